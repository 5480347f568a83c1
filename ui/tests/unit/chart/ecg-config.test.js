import { describe, expect, it } from 'vitest';
import { MARKER_ROOM, SAMPLE_MODE, TIME_MODE, xValues } from '../../../src/lib/chart/axis.js';
import {
  applyBounds,
  applyMarkers,
  applyMedian,
  applyMode,
  applyRecord,
  boundsOf,
  ecgChartConfig,
  ecgFooter,
  initialEcgDisplay,
  isLong,
  MARKERS,
  MEDIAN,
  peakSamples,
  RECORD,
} from '../../../src/lib/chart/ecg-config.js';
import { MARKED_ROOM, ecgPointArrays } from '../../../src/lib/chart/points.js';

const colors = { ecg: '#4287f5', bandpass: 'green', userPoint: '#d26a77', filterPoint: 'black', filterRejectPoint: 'orange', xPoints: 'grey' };
// Eight samples at 100 Hz; computer peaks 14 samples after samples 2 and 6.
const record = (over = {}) => ({
  id: 7,
  timestamp: '04.03.2024 09:00:00,000',
  ecg: [1, 5, 9, 2, 3, 8, 4, 6],
  bandpass: [0, 1, 2, 3, 4, 5, 6, 7],
  rPoints: { user: [], pc: [16, 20], rejects: [] },
  ...over,
});

function build({ series = 'ecg', isMain = true, rec = record(), display = initialEcgDisplay(), frequency = 100 } = {}) {
  const arrays = ecgPointArrays(rec, colors);
  const xs = xValues(rec.ecg.length, display.mode, frequency);
  let now = rec;
  const current = { record: () => now, frequency: () => frequency };
  const clicks = [];
  const chart = ecgChartConfig({ series, isMain, record: rec, frequency, arrays, xs, long: isLong(rec.ecg.length), display, colors, current, onClick: (e) => clicks.push(e) });
  return { chart, arrays, xs, display, current, clicks, setRecord: (r) => (now = r) };
}

const labels = (chart) => chart.data.datasets.map((d) => d.label);
const markerXs = (chart) => chart.data.datasets[MARKERS].data.map((m) => m.x);

describe('the built charts', () => {
  it.each([
    {
      name: 'ECG as the main chart: the title, the y title, zoom along x over the full range, markers of the computer peaks',
      series: 'ecg',
      isMain: true,
      title: 'Record #: 7    -    ECG Sampling Frequency:  100 Hz    -    04.03.2024 09:00:00,000',
      yTitle: 'Amplitude (a.u.)',
      markers: [3, 7],
      zoomX: { min: 1, max: 8 },
      room: MARKER_ROOM,
      border: 'R_pointBorders_ecg',
    },
    {
      name: 'band-pass as the side chart: its own title, no y title, no zoom, no markers',
      series: 'bandpass',
      isMain: false,
      title: 'Bandpass',
      yTitle: null,
      markers: [],
      zoomX: null,
      room: MARKED_ROOM,
      border: 'R_pointBorders_bandpass',
    },
    {
      name: 'band-pass as the main chart (swapped): the markers and the zoom go with the place',
      series: 'bandpass',
      isMain: true,
      title: 'Bandpass',
      yTitle: 'Amplitude (a.u.)',
      markers: [3, 7],
      zoomX: { min: 1, max: 8 },
      room: MARKER_ROOM,
      border: 'R_pointBorders_bandpass',
    },
    {
      name: 'ECG as the side chart (swapped)',
      series: 'ecg',
      isMain: false,
      title: 'Record #: 7    -    ECG Sampling Frequency:  100 Hz    -    04.03.2024 09:00:00,000',
      yTitle: null,
      markers: [],
      zoomX: null,
      room: MARKED_ROOM,
      border: 'R_pointBorders_ecg',
    },
  ])('$name', ({ series, isMain, title, yTitle, markers, zoomX, room, border }) => {
    const { chart, arrays } = build({ series, isMain });
    const rec = record();
    expect(labels(chart)).toEqual([series === 'ecg' ? 'ECG' : 'Bandpass', 'Peaks', 'Median']);
    expect(chart.data.labels).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
    expect(chart.data.datasets[RECORD].data).toEqual(rec[series]);
    expect(chart.data.datasets[RECORD].borderColor).toBe(colors[series]);
    // The arrays are shared, not copied: a click restyles them in place.
    expect(chart.data.datasets[RECORD].pointStyles.fill).toBe(arrays.R_pointColors);
    expect(chart.data.datasets[RECORD].pointStyles.border).toBe(arrays[border]);
    expect(chart.data.datasets[RECORD].pointStyles.radius).toBe(arrays.R_pointRadii);
    expect(chart.options.plugins.title.text).toBe(title);
    expect(chart.options.scales.y.title.display ? chart.options.scales.y.title.text : null).toBe(yTitle);
    expect(markerXs(chart)).toEqual(markers);
    expect(chart.options.plugins.legend.display).toBe(false);
    expect(chart.options.animation).toEqual({ duration: 200 });
    expect(chart.options.plugins.zoom.zoom.wheel.enabled).toBe(zoomX !== null);
    if (zoomX) expect(chart.options.plugins.zoom.limits.x).toEqual(zoomX);
    expect(chart.data.datasets[MEDIAN].room).toBe(room);
    expect(chart.data.datasets[MEDIAN].data).toEqual([]);
  });

  it.each([
    { name: 'sample numbers from 1', mode: SAMPLE_MODE, xs: [1, 2, 3, 4, 5, 6, 7, 8], markers: [3, 7], ticks: { precision: 0, includeBounds: false } },
    { name: 'time in whole ms at 100 Hz, from 0', mode: TIME_MODE, xs: [0, 10, 20, 30, 40, 50, 60, 70], markers: [20, 60], ticks: {} },
  ])('x values and markers: $name', ({ mode, xs, markers, ticks }) => {
    const { chart } = build({ display: { ...initialEcgDisplay(), mode } });
    expect(chart.data.labels).toEqual(xs);
    expect(markerXs(chart)).toEqual(markers);
    expect(chart.options.scales.x.ticks).toEqual(ticks);
  });

  it('the bounds and the median flag of the view go into a new chart', () => {
    const display = { ...initialEcgDisplay(), bounds: boundsOf('-5', '20'), medianShown: true };
    const { chart } = build({ display });
    expect([chart.options.scales.y.suggestedMin, chart.options.scales.y.suggestedMax]).toEqual([-5, 20]);
    expect(new Set(chart.data.datasets[MEDIAN].data)).toEqual(new Set([4.5]));
  });

  it('the click handler is the one given', () => {
    const { chart, clicks } = build();
    chart.options.onClick('event');
    expect(clicks).toEqual(['event']);
  });
});

describe('the tooltip footer', () => {
  it.each([
    { name: 'user peaks when there are any', user: [1, 4], x: 7, footer: 'ms to prev peak: 20' },
    { name: 'else the computer peaks, 14 samples back', user: [], x: 5, footer: 'ms to prev peak: 20' },
    { name: 'no earlier peak: none', user: [4], x: 3, footer: '' },
    { name: 'no item: none', user: [], x: null, footer: '' },
  ])('$name', ({ user, x, footer }) => {
    const rec = record({ rPoints: { user, pc: [16, 20], rejects: [] } });
    const items = x === null ? [] : [{ parsed: { x } }];
    expect(ecgFooter(items, rec, SAMPLE_MODE, 100)).toBe(footer);
  });

  it('reads the record of the moment, not the one the chart was built for', () => {
    const { chart, setRecord } = build();
    const footer = (x) => chart.options.plugins.tooltip.callbacks.footer([{ parsed: { x } }]);
    expect(footer(8)).toBe('ms to prev peak: 10');
    setRecord(record({ rPoints: { user: [3], pc: [16, 20], rejects: [] } }));
    expect(footer(8)).toBe('ms to prev peak: 40');
  });

  it('a failure gives an empty footer', () => {
    expect(ecgFooter([{ parsed: { x: 3 } }], { rPoints: null, ecg: [] }, SAMPLE_MODE, 100)).toBe('');
  });
});

describe('changes in place', () => {
  it('the markers follow the peaks of the moment: the user peaks, else the computer peaks', () => {
    const { chart } = build();
    applyMarkers(chart, record({ rPoints: { user: [0, 5], pc: [16, 20], rejects: [] } }), SAMPLE_MODE, 100);
    expect(markerXs(chart)).toEqual([1, 6]);
    applyMarkers(chart, record(), TIME_MODE, 100);
    expect(markerXs(chart)).toEqual([20, 60]);
  });

  it('another axis mode: new x values and ticks, and a zoomed main chart keeps its stretch of samples', () => {
    const { chart, xs: oldXs, display } = build();
    chart.options.scales.x.min = 3;
    chart.options.scales.x.max = 5;
    display.mode = TIME_MODE;
    const xs = xValues(8, TIME_MODE, 100);
    applyMode(chart, { record: record(), xs, oldXs, display, frequency: 100, isMain: true });
    expect(chart.data.labels).toEqual([0, 10, 20, 30, 40, 50, 60, 70]);
    expect(chart.options.scales.x.ticks).toEqual({});
    expect(chart.options.plugins.zoom.limits.x).toEqual({ min: 0, max: 70 });
    expect([chart.options.scales.x.min, chart.options.scales.x.max]).toEqual([20, 40]);
  });

  it('the bounds: a number widens the axis, an empty field or 0 gives none', () => {
    const { chart } = build();
    applyBounds(chart, boundsOf('0', '12'));
    expect([chart.options.scales.y.suggestedMin, chart.options.scales.y.suggestedMax]).toEqual([undefined, 12]);
  });

  it('the median line is the median of the ECG samples, also on a band-pass chart, and goes when unticked', () => {
    const { chart, display, xs } = build({ series: 'bandpass' });
    display.medianShown = true;
    applyMedian(chart, record(), display, xs);
    expect(chart.data.datasets[MEDIAN].data).toEqual(new Array(8).fill(4.5));
    display.medianShown = false;
    applyMedian(chart, record(), display, xs);
    expect(chart.data.datasets[MEDIAN].data).toEqual([]);
  });

  it('a new record in the same place: its data, title, colours and markers, its full range, the zoom ended', () => {
    const { chart, display, current, setRecord } = build();
    chart.options.scales.x.min = 2;
    chart.options.scales.x.max = 4;
    const next = record({ id: 9, ecg: [3, 1, 2, 7], bandpass: [], rPoints: { user: [2], pc: [], rejects: [] } });
    setRecord(next);
    const arrays = ecgPointArrays(next, { ...colors, ecg: 'teal' });
    const xs = xValues(4, SAMPLE_MODE, 100);
    applyRecord(chart, { series: 'ecg', isMain: true, record: next, arrays, xs, long: false, display, colors: { ...colors, ecg: 'teal' }, current });
    expect(chart.data.labels).toEqual([1, 2, 3, 4]);
    expect(chart.data.datasets[RECORD].data).toEqual([3, 1, 2, 7]);
    expect(chart.data.datasets[RECORD].borderColor).toBe('teal');
    expect(chart.data.datasets[RECORD].pointStyles.fill).toBe(arrays.R_pointColors);
    expect(chart.options.plugins.title.text).toMatch(/^Record #: 9 /);
    expect(markerXs(chart)).toEqual([3]);
    expect(chart.options.scales.x.min).toBeUndefined();
    expect(chart.options.scales.x.max).toBeUndefined();
    expect(chart.options.plugins.zoom.limits.x).toEqual({ min: 1, max: 4 });
  });
});

describe('a long record', () => {
  it('is drawn by columns that ring every peak of the record of the moment, without animation, its median line two points', () => {
    const n = 10001;
    const rec = record({ ecg: Array.from({ length: n }, (_, i) => i % 7), bandpass: [], rPoints: { user: [5], pc: [30], rejects: [44] } });
    const display = { ...initialEcgDisplay(), medianShown: true };
    const { chart, setRecord } = build({ rec, display });
    const line = chart.data.datasets[RECORD];
    expect(chart.options.animation).toBe(false);
    expect(line.data).toEqual([]);
    expect(line.columns.count).toBe(n);
    expect(line.columns.marks()).toEqual([5, 16, 30]);
    setRecord({ ...rec, rPoints: { user: [7, 9], pc: [30], rejects: [44] } });
    expect(line.columns.marks()).toEqual([7, 9, 16, 30]);
    expect(chart.data.datasets[MEDIAN].data).toEqual([
      { x: 1, y: 3 },
      { x: n, y: 3 },
    ]);
  });

  it('peakSamples: the user peaks as they stand, the computer lists 14 samples back', () => {
    expect(peakSamples({ user: [3], pc: [20, 40], rejects: [50] })).toEqual([3, 6, 26, 36]);
  });
});
