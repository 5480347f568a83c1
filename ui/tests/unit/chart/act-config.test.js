import { describe, expect, it } from 'vitest';
import {
  actChartConfig,
  applyAxis,
  applyBounds,
  applyMedian,
  applyMode,
  axisSwitchTitle,
  boundsOf,
  initialActDisplay,
  SAMPLE_MODE,
  TIME_MODE,
  xRange,
} from '../../../src/lib/chart/act-config.js';
import { mainChartZoom } from '../../../src/lib/chart/pointer.js';
import { restylePoints } from '../../../src/lib/chart/styled-line.js';
import { actPointArrays, clearActPeaks, clickActPoint, TRANSPARENT } from '../../../src/lib/chart/points.js';

const colors = { ecg: '#4287f5', userPoint: '#d26a77' };
// Five measurements: x rises, y falls, z is flat but for one.
const record = (over = {}) => ({
  id: 4,
  frequency: 25,
  timestamp: '01.07.2024 10:00:00,000',
  measurements: [
    { x: 1, y: 50, z: 7 },
    { x: 2, y: 40, z: 7 },
    { x: 3, y: 30, z: 100 },
    { x: 4, y: 20, z: 7 },
    { x: 10, y: 10, z: 7 },
  ],
  peaks: { user: [], pc: [] },
  ...over,
});

function build(rec = record(), display = initialActDisplay()) {
  const arrays = actPointArrays(rec.measurements.length, rec.peaks.user, colors);
  let peaks = [...rec.peaks.user];
  const zoom = mainChartZoom(xRange(rec.measurements.length, display.mode, rec.frequency));
  const chart = actChartConfig({ record: rec, display, arrays, colors, zoom, peaks: () => peaks, animation: 200 });
  return { chart, arrays, display, rec, click: (s) => (peaks = clickActPoint(arrays, peaks, s, colors)), clear: () => (peaks = clearActPeaks(arrays, peaks, colors)), peaks: () => peaks };
}

const actSeries = (chart) => chart.data.datasets[0];
const medianData = (chart) => chart.data.datasets[1].data;
const marked = (arrays, i) => [arrays.R_pointColors[i], arrays.R_pointBorders[i], arrays.R_pointRadii[i]];

describe('the built chart', () => {
  it('draws the shown axis at sample numbers, with the title, no legend and the full range as zoom limit', () => {
    const { chart, arrays } = build();
    expect(chart.data.labels).toEqual([1, 2, 3, 4, 5]);
    expect(actSeries(chart).data).toEqual([1, 2, 3, 4, 10]);
    expect(actSeries(chart).pointStyles).toEqual({ fill: arrays.R_pointColors, border: arrays.R_pointBorders, radius: arrays.R_pointRadii });
    expect(actSeries(chart).pointStyles.fill).toBe(arrays.R_pointColors);
    expect(chart.options.plugins.title.text).toBe('Record #: 4    -    Sampling Frequency:  25 Hz    -    01.07.2024 10:00:00,000');
    expect(chart.options.plugins.legend.display).toBe(false);
    expect(chart.options.plugins.zoom.limits).toEqual({ x: { min: 1, max: 5 } });
    expect(medianData(chart)).toEqual([]);
  });

  it.each([
    { name: 'index 0 in sample mode is 1', mode: SAMPLE_MODE, frequency: 25, labels: [1, 2, 3, 4, 5] },
    { name: 'time mode at 25 per second: 40 ms apart, from 0', mode: TIME_MODE, frequency: 25, labels: [0, 40, 80, 120, 160] },
    { name: 'time mode at frequency 0: sample numbers', mode: TIME_MODE, frequency: 0, labels: [1, 2, 3, 4, 5] },
  ])('x values: $name', ({ mode, frequency, labels }) => {
    const { chart } = build(record({ frequency }), { ...initialActDisplay(), mode });
    expect(chart.data.labels).toEqual(labels);
    expect(chart.options.plugins.zoom.limits.x).toEqual({ min: labels[0], max: labels.at(-1) });
  });

  it('index 10 at 25 per second stands at 400 ms', () => {
    expect(xRange(11, TIME_MODE, 25)).toEqual({ min: 0, max: 400 });
  });

  it.each([
    { name: 'a usable frequency: no note', frequency: 25, title: '' },
    { name: 'frequency 0: the note', frequency: 0, title: 'No sampling frequency: the "Time [ms]" axis shows sample numbers' },
  ])('the axis switch title: $name', ({ frequency, title }) => {
    expect(axisSwitchTitle(frequency)).toBe(title);
  });
});

describe('marks and axes', () => {
  it.each([
    { name: 'marked on x, shown on y', from: 'x', to: 'y', data: [50, 40, 30, 20, 10] },
    { name: 'marked on y, shown on z', from: 'y', to: 'z', data: [7, 7, 100, 7, 7] },
    { name: 'marked on z, back to x', from: 'z', to: 'x', data: [1, 2, 3, 4, 10] },
  ])('$name: the marks stay on their measurements', ({ from, to, data }) => {
    const b = build(record(), { ...initialActDisplay(), axis: from });
    b.click(3);
    b.click(1);
    b.display.axis = to;
    applyAxis(b.chart, b.rec, b.display);
    expect(actSeries(b.chart).data).toEqual(data);
    expect(b.peaks()).toEqual([3, 1]);
    expect(marked(b.arrays, 1)).toEqual([colors.userPoint, colors.userPoint, 5]);
    expect(marked(b.arrays, 3)).toEqual([colors.userPoint, colors.userPoint, 5]);
    expect(marked(b.arrays, 2)).toEqual([TRANSPARENT, colors.ecg, 3]);
    expect(actSeries(b.chart).pointStyles.fill).toBe(b.arrays.R_pointColors);
    // Unmarking on the new axis unmarks the same measurement.
    b.click(3);
    expect(b.peaks()).toEqual([1]);
    expect(marked(b.arrays, 3)).toEqual([TRANSPARENT, colors.ecg, 3]);
  });

  it('a record built with peaks shows them marked; a clear unmarks every one', () => {
    const b = build(record({ peaks: { user: [0, 4], pc: [] } }));
    expect(marked(b.arrays, 4)).toEqual([colors.userPoint, colors.userPoint, 5]);
    expect(b.clear()).toEqual([]);
    expect([0, 1, 2, 3, 4].map((i) => marked(b.arrays, i)[0])).toEqual(new Array(5).fill(TRANSPARENT));
  });
});

describe('the median line', () => {
  it.each([
    { name: 'on x (odd count: the middle value)', axis: 'x', median: 3 },
    { name: 'on y', axis: 'y', median: 30 },
    { name: 'on z (a spike does not move it)', axis: 'z', median: 7 },
  ])('follows the axis: $name', ({ axis, median }) => {
    const b = build();
    b.display.medianShown = true;
    applyMedian(b.chart, b.rec, b.display);
    b.display.axis = axis;
    applyAxis(b.chart, b.rec, b.display);
    expect(medianData(b.chart)).toEqual(new Array(5).fill(median));
  });

  it('an even count takes the mean of the middle two; unticking empties the line', () => {
    const rec = record({ measurements: [{ x: 1 }, { x: 4 }, { x: 2 }, { x: 9 }] });
    const b = build(rec, { ...initialActDisplay(), medianShown: true });
    expect(medianData(b.chart)).toEqual([3, 3, 3, 3]);
    b.display.medianShown = false;
    applyMedian(b.chart, b.rec, b.display);
    expect(medianData(b.chart)).toEqual([]);
  });
});

describe('the axis mode and the bounds', () => {
  it('the mode sets new x values and the zoom range; a zoomed chart keeps its measurements in view', () => {
    const b = build();
    b.chart.options.scales.x.min = 2;
    b.chart.options.scales.x.max = 4;
    b.display.mode = TIME_MODE;
    applyMode(b.chart, b.rec, b.display);
    expect(b.chart.data.labels).toEqual([0, 40, 80, 120, 160]);
    expect(b.chart.options.plugins.zoom.limits.x).toEqual({ min: 0, max: 160 });
    expect([b.chart.options.scales.x.min, b.chart.options.scales.x.max]).toEqual([40, 120]);
    b.display.mode = SAMPLE_MODE;
    applyMode(b.chart, b.rec, b.display);
    expect([b.chart.options.scales.x.min, b.chart.options.scales.x.max]).toEqual([2, 4]);
  });

  it.each([
    { name: 'both given', min: '-20', max: '300', bounds: [-20, 300] },
    { name: 'empty fields give none', min: '', max: '', bounds: [undefined, undefined] },
    { name: '0 gives none', min: '0', max: '50', bounds: [undefined, 50] },
  ])('bounds: $name', ({ min, max, bounds }) => {
    const b = build();
    applyBounds(b.chart, boundsOf(min, max));
    expect([b.chart.options.scales.y.suggestedMin, b.chart.options.scales.y.suggestedMax]).toEqual(bounds);
  });
});

describe('the tooltip footer', () => {
  const footer = (b, x, mode = SAMPLE_MODE) => {
    b.display.mode = mode;
    return b.chart.options.plugins.tooltip.callbacks.footer([{ parsed: { x } }]);
  };

  it.each([
    { name: 'on a user peak: the interval to the one before', peaks: [1, 3], x: 4, text: 'ms to prev peak: 80' },
    { name: 'before the first peak: none', peaks: [3], x: 2, text: '' },
    { name: 'no peaks: none', peaks: [], x: 5, text: '' },
  ])('$name', ({ peaks, x, text }) => {
    const b = build();
    for (const p of peaks) b.click(p);
    expect(footer(b, x)).toBe(text);
  });

  it('frequency 0: no footer in either mode', () => {
    const b = build(record({ frequency: 0 }));
    b.click(0);
    expect(footer(b, 4)).toBe('');
    expect(footer(b, 4, TIME_MODE)).toBe('');
  });
});

describe('restylePoints', () => {
  // A drawn chart of the ACT series: its points and the style arrays it reads.
  const drawn = (points, arrays) => ({
    data: { datasets: [{ pointStyles: { fill: arrays.R_pointColors, border: arrays.R_pointBorders, radius: arrays.R_pointRadii } }] },
    getDatasetMeta: () => ({ data: points }),
  });
  const unmarkedPoint = () => ({ options: { backgroundColor: TRANSPARENT, borderColor: colors.ecg, radius: 3, borderWidth: 1 } });

  it('the clicked points take the arrays entries, the others and the other options stay', () => {
    const arrays = actPointArrays(3, [], colors);
    const points = [unmarkedPoint(), unmarkedPoint(), unmarkedPoint()];
    clickActPoint(arrays, [], 1, colors);
    expect(restylePoints(drawn(points, arrays), [1])).toBe(true);
    expect(points[1].options).toEqual({ backgroundColor: colors.userPoint, borderColor: colors.userPoint, radius: 5, borderWidth: 1 });
    expect(points[0].options).toEqual(unmarkedPoint().options);
  });

  it.each([
    { name: 'shared (frozen) options', points: () => [unmarkedPoint(), { options: Object.freeze({ radius: 3 }) }] },
    { name: 'a point not drawn yet', points: () => [unmarkedPoint()] },
  ])('$name: nothing changes, and the caller updates the chart', ({ points }) => {
    const arrays = actPointArrays(2, [0, 1], colors);
    const list = points();
    expect(restylePoints(drawn(list, arrays), [0, 1])).toBe(false);
    expect(list[0].options).toEqual(unmarkedPoint().options);
  });
});

describe('a record of more than 10,000 measurements', () => {
  const long = (n) => record({ measurements: Array.from({ length: n }, (_, i) => ({ x: i % 7, y: -i, z: 0 })) });

  it('is drawn by columns: the values go to the column plugin, no animation, a two-point median line', () => {
    const b = build(long(10001), { ...initialActDisplay(), medianShown: true });
    const act = actSeries(b.chart);
    expect(b.chart.data.labels).toEqual([]);
    expect(act.data).toEqual([]);
    expect(act.columns.count).toBe(10001);
    expect(act.columns.xs[10000]).toBe(10001);
    expect(act.columns.ys[9]).toBe(2);
    expect(b.chart.options.animation).toBe(false);
    expect(medianData(b.chart)).toEqual([
      { x: 1, y: 3 },
      { x: 10001, y: 3 },
    ]);
    b.click(40);
    expect(act.columns.marks()).toEqual([40]);
  });

  it('another axis and mode change the column values, not the drawn data; a click restyles by a full update', () => {
    const b = build(long(20000));
    b.display.axis = 'y';
    applyAxis(b.chart, b.rec, b.display);
    expect(actSeries(b.chart).columns.ys[5]).toBe(-5);
    b.display.mode = TIME_MODE;
    applyMode(b.chart, b.rec, b.display);
    expect(actSeries(b.chart).columns.xs[25]).toBe(1000);
    expect(b.chart.options.plugins.zoom.limits.x).toEqual({ min: 0, max: Math.round((19999 * 1000) / 25) });
    expect(b.chart.options.scales.x.ticks).toEqual({});
    expect(restylePoints(b.chart, [3])).toBe(false);
  });

  it('a record of 10,000 is drawn sample by sample, animated, as any other', () => {
    const b = build(long(10000));
    expect(b.chart.data.labels).toHaveLength(10000);
    expect(actSeries(b.chart).columns).toBeUndefined();
    expect(b.chart.options.animation).toEqual({ duration: 200 });
  });
});
