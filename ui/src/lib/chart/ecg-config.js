// The ECG charts' set-up and their changes in place: the record's series
// with its shared point styles, the peak markers, the median line, the x
// values by the axis mode, the y bounds, the titles, the tooltip and the
// zoom. Every function takes a chart as {data, options} (a built chart or
// the config it was built from) and leaves the redraw to the caller; the
// charts' life (ecg-controller.js) calls them with the area's live state.
import {
  applyBounds,
  BANDPASS_TITLE,
  boundsOf,
  initialDisplay,
  ecgChartTitle,
  MARKER_ROOM,
  markerPoints,
  markerStyle,
  MEDIAN_COLOR,
  medianData,
  PC_POINT_OFFSET,
  peakFooter,
  referencePeaks,
  xTicks,
} from './axis.js';
import { isLong } from './columns.js';
import { ANIMATION_MS } from './core.js';
import { instantTooltip, mainChartPointer, mainChartZoom, noZoom, setZoomRange } from './pointer.js';
import { markClip, STYLED_LINE } from './styled-line.js';
import { MARKED_ROOM, TRANSPARENT } from './points.js';

export const MAIN_CHART = 'ecg-main';
export const SIDE_CHART = 'ecg-side';

// Dataset order in every chart (record, markers, median line); they are
// drawn in that order from the bottom up.
export const RECORD = 0;
export const MARKERS = 1;
export const MEDIAN = 2;
export const MARKERS_LABEL = 'Peaks';
export const MEDIAN_LABEL = 'Median';
export const Y_TITLE = 'Amplitude (a.u.)';
// The markers sit on an axis of their own, 0 at the bottom and 1 at the top
// of the plot area, so they stand at the y axis's top however it changes and
// take no part in the amplitude range.
const MARKER_AXIS = 'markerY';

// The area's display at start (what its controls and the side chart's
// click choose): the ECG chart is the main chart.
export const initialEcgDisplay = () => ({ ecgIsMain: true, ...initialDisplay() });

export { applyBounds, boundsOf, isLong };

export const xRangeOf = (xs) => ({ min: xs[0], max: xs[xs.length - 1] });

// Every sample a peak list names (user, computer, rejected on its sample):
// the samples that keep their ring when a long record is drawn by columns.
export function peakSamples(rPoints, offset = PC_POINT_OFFSET) {
  return [...rPoints.user, ...rPoints.pc.map((p) => p + offset), ...rPoints.rejects.map((p) => p + offset)];
}

// The main chart's markers for the record's peaks.
export function ecgMarkers(record, mode, frequency) {
  return markerPoints(referencePeaks(record.rPoints.user, record.rPoints.pc, record.ecg.length), mode, frequency, 1);
}

// The tooltip's footer for the library's tooltip items; '' on any failure.
export function ecgFooter(items, record, mode, frequency) {
  try {
    const item = items[0];
    if (!item) return '';
    return peakFooter(item.parsed.x, mode, frequency, referencePeaks(record.rPoints.user, record.rPoints.pc, record.ecg.length));
  } catch {
    return '';
  }
}

// The record's dataset's data: every sample, or for a long record the
// column plugin's pick of them (chart/column-plugin.js), made at each update.
function recordData(series, record, xs, long, current) {
  if (!long) return { labels: xs, data: record[series], columns: undefined };
  const ys = record[series];
  return { labels: [], data: [], columns: { xs, ys, count: Math.min(xs.length, ys.length), marks: () => peakSamples(current.record().rPoints) } };
}

const pointStyles = (series, arrays) => ({
  fill: arrays.R_pointColors,
  border: series === 'ecg' ? arrays.R_pointBorders_ecg : arrays.R_pointBorders_bandpass,
  radius: arrays.R_pointRadii,
});

// Everything the chart library gets for `series` ('ecg' or 'bandpass') in
// the main place or the side place (`isMain`). `record` is the record built
// for and `frequency` the one createGraph was given (the time ticks);
// `arrays` the point style arrays, kept by reference; `xs` the x values;
// `long` drawn by pixel columns; `display` the area's live state; `colors`
// the chart colours; `current` {record(), frequency()} the record and the
// recording's frequency of the moment, which the tooltip, the markers and
// the columns' rings read when they are asked; `onClick` receives the
// library's click event (the side chart's; the main chart's clicks come
// from its canvas).
export function ecgChartConfig({ series, isMain, record, frequency, arrays, xs, long, display, colors, current, onClick }) {
  const isEcg = series === 'ecg';
  const shown = recordData(series, record, xs, long, current);
  return {
    type: 'line',
    data: {
      labels: shown.labels,
      datasets: [
        {
          label: isEcg ? 'ECG' : 'Bandpass',
          type: STYLED_LINE,
          data: shown.data,
          columns: shown.columns,
          order: 2,
          borderColor: colors[series],
          backgroundColor: colors[series],
          borderWidth: 1.5,
          // The shared arrays, read as they are at each redraw.
          pointStyles: pointStyles(series, arrays),
          // A marked point on the plot's top or bottom edge drawn whole.
          clip: markClip(MARKED_ROOM),
        },
        {
          label: MARKERS_LABEL,
          data: isMain ? ecgMarkers(current.record(), display.mode, current.frequency()) : [],
          order: 1,
          yAxisID: MARKER_AXIS,
          clip: false,
          ...markerStyle(colors),
        },
        {
          label: MEDIAN_LABEL,
          // Holds the room beside the plot for the chart's largest point
          // (a marker on the main chart), so marks never move the plot.
          type: STYLED_LINE,
          room: isMain ? MARKER_ROOM : MARKED_ROOM,
          data: medianData(record.ecg, display.medianShown, xs, long),
          order: 0,
          borderColor: MEDIAN_COLOR,
          backgroundColor: MEDIAN_COLOR,
          borderWidth: 1.5,
          pointBackgroundColor: TRANSPARENT,
          pointBorderColor: TRANSPARENT,
          pointHoverBackgroundColor: TRANSPARENT,
          pointHoverBorderColor: TRANSPARENT,
        },
      ],
    },
    options: {
      responsive: true,
      maintainAspectRatio: false,
      // A long record's drawn points change with every zoom step: moved
      // into place they would sweep across the chart.
      animation: long ? false : { duration: ANIMATION_MS },
      // The main chart takes its clicks from the canvas (chart/pointer.js).
      ...(isMain ? mainChartPointer() : {}),
      scales: {
        // The x range is the data's: the zoom's full range, in either unit.
        x: { type: 'linear', bounds: 'data', ticks: xTicks(display.mode, frequency) },
        y: {
          type: 'linear',
          title: isMain ? { display: true, text: Y_TITLE, font: { size: 14, weight: 'bold' } } : { display: false },
          suggestedMin: display.bounds.min,
          suggestedMax: display.bounds.max,
        },
        [MARKER_AXIS]: { type: 'linear', axis: 'y', display: false, min: 0, max: 1 },
      },
      plugins: {
        legend: { display: false },
        title: { display: true, text: isEcg ? ecgChartTitle(record.id, current.frequency(), record.timestamp) : BANDPASS_TITLE },
        tooltip: {
          ...(isMain ? instantTooltip : {}),
          callbacks: {
            footer: (items) => ecgFooter(items, current.record(), display.mode, current.frequency()),
            // A marker's height means nothing; it names its x.
            label: (item) => (item.datasetIndex === MARKERS ? `${MARKERS_LABEL}: ${item.parsed.x}` : undefined),
          },
        },
        zoom: isMain ? mainChartZoom(xRangeOf(xs)) : noZoom(),
      },
      onClick,
    },
  };
}

// A new record in a chart built for the same series, place and kind of
// drawing: the record's data, colours, markers, median, title and zoom
// range; the zoom ends. Takes what ecgChartConfig takes.
export function applyRecord(chart, { series, isMain, record, arrays, xs, long, display, colors, current }) {
  const shown = recordData(series, record, xs, long, current);
  const [line, peaks, medianSet] = chart.data.datasets;
  chart.data.labels = shown.labels;
  line.borderColor = colors[series];
  line.backgroundColor = colors[series];
  Object.assign(peaks, markerStyle(colors));
  line.data = shown.data;
  line.columns = shown.columns;
  Object.assign(line.pointStyles, pointStyles(series, arrays));
  peaks.data = isMain ? ecgMarkers(current.record(), display.mode, current.frequency()) : [];
  medianSet.data = medianData(record.ecg, display.medianShown, xs, long);
  const { options } = chart;
  if (series === 'ecg') options.plugins.title.text = ecgChartTitle(record.id, current.frequency(), record.timestamp);
  delete options.scales.x.min;
  delete options.scales.x.max;
  if (isMain) options.plugins.zoom.limits.x = xRangeOf(xs);
}

// The markers for the record's peaks as they are now (main chart only).
export function applyMarkers(chart, record, mode, frequency) {
  chart.data.datasets[MARKERS].data = ecgMarkers(record, mode, frequency);
}

// Another axis mode: new x values `xs` (the old ones `oldXs`), the ticks of
// the mode; on the main chart the zoom's range becomes the new full range
// and a zoomed chart keeps showing the same samples. A long record's median
// line takes the new ends.
export function applyMode(chart, { record, xs, oldXs, display, frequency, isMain }) {
  const line = chart.data.datasets[RECORD];
  if (line.columns) line.columns.xs = xs;
  else chart.data.labels = xs;
  chart.options.scales.x.ticks = xTicks(display.mode, frequency);
  if (line.columns) chart.data.datasets[MEDIAN].data = medianData(record.ecg, display.medianShown, xs, true);
  if (isMain) setZoomRange(chart, xRangeOf(oldXs), xRangeOf(xs));
}

// The median series as the flag says, always the median of the ECG samples.
export function applyMedian(chart, record, display, xs) {
  chart.data.datasets[MEDIAN].data = medianData(record.ecg, display.medianShown, xs, Boolean(chart.data.datasets[RECORD].columns));
}
