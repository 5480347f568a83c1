// The ACT chart's set-up and its changes in place: the shown axis's values,
// x values by the axis mode, the median line, the y bounds, the title, the
// tooltip footer and the zoom range. The point styles live in
// chart/points.js and are kept by reference in the chart's options, so a
// click restyles single entries and only the chart's data change here.
// Every function takes the chart as {data, options} (a built chart or the
// config it was built from) and leaves the redraw to the caller.
import { actChartTitle, applyBounds, boundsOf, initialDisplay, MEDIAN_COLOR, medianData, peakFooter, SAMPLE_MODE, TIME_MODE, xTicks, xValues } from './axis.js';
import { isLong } from './columns.js';
import { instantTooltip, mainChartPointer, setZoomRange } from './pointer.js';
import { actLineColor, MARKED_ROOM, TRANSPARENT } from './points.js';
import { markClip, STYLED_LINE } from './styled-line.js';

export { applyBounds, boundsOf, isLong, SAMPLE_MODE, TIME_MODE };

// The name the page's hooks know the chart by.
export const ACT_CHART = 'act';
export const AXES = Object.freeze(['x', 'y', 'z']);
export const ACT_SERIES = 'ACT';
export const MEDIAN_SERIES = 'Median';

// The area's display at start (what its controls and axis buttons
// choose): axis x.
export const initialActDisplay = () => ({ axis: 'x', ...initialDisplay() });

export function axisValues(measurements, axis) {
  return measurements.map((m) => m[axis]);
}

const usableRate = (frequency) => Number.isFinite(frequency) && frequency > 0;

// The axis switch's title: with frequency 0 the time axis has no scale and
// shows sample numbers.
export function axisSwitchTitle(frequency) {
  return usableRate(frequency) ? '' : 'No sampling frequency: the "Time [ms]" axis shows sample numbers';
}

// The record's full x range in a mode: zoom never goes beyond it.
export function xRange(count, mode, frequency) {
  if (count === 0) return { min: 0, max: 0 };
  const xs = xValues(count, mode, frequency);
  return { min: xs[0], max: xs[count - 1] };
}

// The library's point radius (3 px) and the 1 px hit radius every line
// here takes.
const MEDIAN_HIT_RADIUS = 3 + 1;

// Everything the chart library gets for `record` in `display`. `arrays` are
// the point style arrays; `zoom` the main chart's zoom settings for the
// record's full x range (xRange); `peaks()`
// answers the user's peaks at the time of asking (ascending), so the footer
// follows every click; the footer reads `display.mode` when it is asked too,
// so `display` is the area's live state. The chart's clicks come from its
// canvas (chart/pointer.js takeClicks).
//
// A record of more than LONG_RECORD measurements (chart/columns.js) is
// drawn by pixel columns: the dataset's `columns` hold its x and y values
// and its user peaks keep their rings; it is drawn without animation, since
// its drawn points change with every zoom step.

export function actChartConfig({ record, display, arrays, colors, zoom, peaks, animation }) {
  const values = axisValues(record.measurements, display.axis);
  const count = values.length;
  const long = isLong(count);
  const xs = xValues(count, display.mode, record.frequency);
  const options = {
    animation: long ? false : { duration: animation },
    // The points move into place; their colours and sizes change at once.
    animations: { colors: false, numbers: { type: 'number', properties: ['x', 'y'] } },
    maintainAspectRatio: false,
    responsive: true,
    normalized: true,
    interaction: { mode: 'nearest', intersect: true },
    // Clicks come from the canvas (chart/pointer.js takeClicks).
    ...mainChartPointer(),
    scales: {
      x: { type: 'linear', bounds: 'data', ticks: xTicks(display.mode, record.frequency) },
      y: { title: { display: false, text: '' }, suggestedMin: display.bounds.min, suggestedMax: display.bounds.max },
    },
    plugins: {
      title: { display: true, text: actChartTitle(record.id, record.frequency, record.timestamp) },
      legend: { display: false },
      tooltip: {
        ...instantTooltip,
        callbacks: {
          footer: (items) => (items.length ? peakFooter(items[0].parsed.x, display.mode, record.frequency, peaks()) : ''),
        },
      },
      zoom,
    },
  };
  return {
    type: 'line',
    data: {
      labels: long ? [] : xs,
      datasets: [
        {
          label: ACT_SERIES,
          // The points' looks come from the shared arrays, read at each
          // update without the library's per-point option lookup.
          type: STYLED_LINE,
          data: long ? [] : values,
          columns: long ? { xs, ys: values, count, marks: peaks } : undefined,
          borderColor: actLineColor(colors),
          borderWidth: 1.5,
          pointStyles: { fill: arrays.R_pointColors, border: arrays.R_pointBorders, radius: arrays.R_pointRadii },
          pointHitRadius: 1,
          // A marked point on the plot's top or bottom edge drawn whole.
          clip: markClip(MARKED_ROOM),
          order: 2,
        },
        {
          label: MEDIAN_SERIES,
          // Holds the room beside the plot for a marked point, so a mark on
          // the first or last measurement never moves the plot.
          type: STYLED_LINE,
          room: MARKED_ROOM,
          data: medianData(values, display.medianShown, xs, long),
          borderColor: MEDIAN_COLOR,
          borderWidth: 1.5,
          pointBackgroundColor: TRANSPARENT,
          pointBorderColor: TRANSPARENT,
          // Its points are never seen, only hovered: circles of no size,
          // so no drawing of 1,500 invisible rings, whose hit area is that
          // of the library's 3 px point widened by 1 px, as before.
          pointRadius: 0,
          pointHitRadius: MEDIAN_HIT_RADIUS,
          order: 1,
        },
      ],
    },
    options,
  };
}

const series = (chart, label) => chart.data.datasets.find((d) => d.label === label);

// The median series as the flag and the shown values say.
export function applyMedian(chart, record, display) {
  const xs = xValues(record.measurements.length, display.mode, record.frequency);
  const values = axisValues(record.measurements, display.axis);
  series(chart, MEDIAN_SERIES).data = medianData(values, display.medianShown, xs, isLong(values.length));
}

// Another axis: the ACT series takes that member of every measurement; the
// point styles (and so the marks) stay on their measurements.
export function applyAxis(chart, record, display) {
  const act = series(chart, ACT_SERIES);
  const values = axisValues(record.measurements, display.axis);
  if (act.columns) act.columns.ys = values;
  else act.data = values;
  applyMedian(chart, record, display);
}

// Another axis mode: new x values; the zoom's range becomes the new full
// range, and a zoomed chart keeps showing the same measurements.
export function applyMode(chart, record, display) {
  const count = record.measurements.length;
  const act = series(chart, ACT_SERIES);
  const labels = act.columns ? act.columns.xs : chart.data.labels;
  const old = count ? { min: labels[0], max: labels[count - 1] } : { min: 0, max: 0 };
  const xs = xValues(count, display.mode, record.frequency);
  if (act.columns) {
    act.columns.xs = xs;
    applyMedian(chart, record, display);
  } else chart.data.labels = xs;
  chart.options.scales.x.ticks = xTicks(display.mode, record.frequency);
  setZoomRange(chart, old, xRange(count, display.mode, record.frequency));
}
