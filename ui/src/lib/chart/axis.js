// What the ECG and ACT charts hand to the chart library besides the point
// styles: x values, the tooltip's distance to the previous peak, the peak
// markers, the median line, the titles, the y bounds and which chart goes
// where. Pure; the charts call these with the stores' current values.

export const SAMPLE_MODE = 'Sample #';
export const TIME_MODE = 'Time [ms]';

// A computer peak position lies 14 samples after the ECG sample it marks.
export const PC_POINT_OFFSET = -14;

export const MEDIAN_COLOR = 'rgb(240, 138, 36)';
export const BANDPASS_TITLE = 'Bandpass';

const usableRate = (frequency) => Number.isFinite(frequency) && frequency > 0;

// x of sample i (0-based): i + 1, or its time in whole ms. Without a usable
// frequency (an ACT record of rate 0) time has no scale: sample numbers.
export function xValue(i, mode, frequency) {
  if (mode === TIME_MODE && usableRate(frequency)) return Math.round((i * 1000) / frequency);
  return i + 1;
}

export function xValues(count, mode, frequency) {
  return fillXs(new Array(count), mode, frequency);
}

function fillXs(xs, mode, frequency) {
  const count = xs.length;
  if (mode === TIME_MODE && usableRate(frequency)) for (let i = 0; i < count; i++) xs[i] = Math.round((i * 1000) / frequency);
  else for (let i = 0; i < count; i++) xs[i] = i + 1;
  return xs;
}

// The same values in a typed array, for a record drawn by pixel columns
// (chart/columns.js), which reads them only by index: 4 bytes a sample
// while the last (the largest) fits in 32 bits, else 8. The array is only
// read, so the last one made is given again for the same count, mode and
// frequency: a long record loaded after one of its length (the next hour
// of a recording) then costs no second array of megabytes while the one
// shown is still held.
let lastTyped = null;
export function typedXValues(count, mode, frequency) {
  const same = lastTyped && lastTyped.count === count && lastTyped.mode === mode && Object.is(lastTyped.frequency, frequency);
  if (same) return lastTyped.xs;
  const last = count === 0 ? 0 : xValue(count - 1, mode, frequency);
  const xs = fillXs(last <= 0x7fffffff ? new Int32Array(count) : new Float64Array(count), mode, frequency);
  lastTyped = { count, mode, frequency, xs };
  return xs;
}

// The x axis's tick settings. Sample numbers are whole: where the axis
// shows them, its labels stand at whole numbers only, and a zoomed range's
// fractional ends get no labels of their own (they would crowd the label
// next to them). Time in ms keeps the library's ticks.
export function xTicks(mode, frequency) {
  return mode === TIME_MODE && usableRate(frequency) ? {} : { precision: 0, includeBounds: false };
}

// Computer peak positions moved onto their ECG samples, keeping only those
// that fall on a sample (0 <= s < sampleCount), in the computer's order.
export function shiftedPeaks(positions, offset, sampleCount) {
  return positions.map((p) => p + offset).filter((s) => s >= 0 && s < sampleCount);
}

// The peaks that the markers and the tooltip use: the user's when there is
// one, else the computer's accepted ones on their samples. Positions off the
// record (an older record file may hold negative user peaks) are left out.
export function referencePeaks(userPeaks, pcPeaks, sampleCount, offset = PC_POINT_OFFSET) {
  const peaks = userPeaks.length > 0 ? userPeaks : pcPeaks.map((p) => p + offset);
  return peaks.filter((s) => s >= 0 && s < sampleCount);
}

// Whole ms from the nearest earlier peak to the pointer's sample at x; 0
// for x = 0, for no earlier peak and without a usable frequency. `peaks`
// are ascending sample indices; the search runs from the last one back and
// the first that counts decides. In time mode a peak whose time was rounded
// up to x counts as earlier than itself (and gives 0).
export function msToPrevPeak(x, mode, frequency, peaks) {
  if (!x || !usableRate(frequency)) return 0;
  for (let k = peaks.length - 1; k >= 0; k--) {
    const q = peaks[k];
    if (mode === TIME_MODE) {
      const t = (q * 1000) / frequency;
      if (t < x) return Math.round(x - t);
    } else if (q < x - 1) {
      return Math.round(((x - 1 - q) * 1000) / frequency);
    }
  }
  return 0;
}

// The tooltip's footer line; '' when n is not positive or anything fails.
export function peakFooter(x, mode, frequency, peaks) {
  try {
    const n = msToPrevPeak(x, mode, frequency, peaks);
    return n > 0 ? `ms to prev peak: ${n}` : '';
  } catch {
    return '';
  }
}

// One marker per peak, at its sample's x and at the top of the y axis.
export function markerPoints(peaks, mode, frequency, yTop) {
  return peaks.map((p) => ({ x: xValue(p, mode, frequency), y: yTop }));
}

const MARKER_RADIUS = 10;
const MARKER_HOVER_RADIUS = 12;
const MARKER_BORDER = 4;
// Room a marker needs beyond its centre: the larger of its radii and its
// border, as the library sizes a point.
export const MARKER_ROOM = Math.max(MARKER_RADIUS, MARKER_HOVER_RADIUS) + MARKER_BORDER;

// Look of the marker series: unjoined diagonal crosses.
export function markerStyle(colors) {
  return {
    showLine: false,
    pointStyle: 'crossRot',
    backgroundColor: colors.xPoints,
    borderColor: colors.xPoints,
    pointBorderWidth: MARKER_BORDER,
    pointHoverBorderWidth: 5,
    pointRadius: MARKER_RADIUS,
    pointHoverRadius: MARKER_HOVER_RADIUS,
  };
}

// Median of the samples (sorted copy; mean of the middle two for an even
// count); null for none.
export function median(values) {
  if (values.length === 0) return null;
  // A typed copy sorts numbers as numbers, many times faster than a
  // compare function on a long record.
  const sorted = Float64Array.from(values).sort();
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

// Data of the median series: one value per sample while shown, else none.
export function medianSeries(values, shown) {
  const m = shown ? median(values) : null;
  return m === null ? [] : new Array(values.length).fill(m);
}

// The median line of a record drawn by pixel columns: its two ends, not
// one point a sample; none while hidden.
export function medianLine(values, shown, xs) {
  const m = shown ? median(values) : null;
  return m === null || xs.length === 0
    ? []
    : [
        { x: xs[0], y: m },
        { x: xs[xs.length - 1], y: m },
      ];
}

// The median series of a chart's values: one value per sample, or the two
// ends of the line where the record is drawn by pixel columns (`long`).
export function medianData(values, shown, xs, long) {
  return long ? medianLine(values, shown, xs) : medianSeries(values, shown);
}

export function ecgChartTitle(id, frequency, timestamp) {
  return `Record #: ${id}    -    ECG Sampling Frequency:  ${frequency} Hz    -    ${timestamp}`;
}

export function actChartTitle(id, frequency, timestamp) {
  return `Record #: ${id}    -    Sampling Frequency:  ${frequency} Hz    -    ${timestamp}`;
}

// A "min"/"max" field as a suggested bound; undefined (none) for an empty
// field, 0 or anything that is not a number.
export function suggestedBound(text) {
  if (text === '' || text === null || text === undefined) return undefined;
  const value = Number(text);
  return Number.isFinite(value) && value !== 0 ? value : undefined;
}

// What a chart area's controls set, in either area: the x axis's mode, the
// y bounds of the "min" and "max" fields and the median flag; at start
// sample numbers, no bounds, no median line. Each area adds its own.
export const initialDisplay = () => ({ mode: SAMPLE_MODE, bounds: { min: undefined, max: undefined }, medianShown: false });

// What a chart area's controls show at start: the axis switch on sample
// numbers, empty "min" and "max" fields, the median line unticked.
export const initialControls = () => ({ mode: SAMPLE_MODE, min: '', max: '', medianShown: false });

// The bounds the "min" and "max" fields give.
export const boundsOf = (minText, maxText) => ({ min: suggestedBound(minText), max: suggestedBound(maxText) });

// A chart's y axis takes the bounds of the fields as suggested bounds:
// the data still widen it.
export function applyBounds(chart, bounds) {
  chart.options.scales.y.suggestedMin = bounds.min;
  chart.options.scales.y.suggestedMax = bounds.max;
}

// Which series the main (left) and the side chart show: 'ecg', 'bandpass'
// or null for an empty place. A record without a band-pass series leaves
// the band-pass place empty.
export function chartPlaces(ecgIsMain, hasBandpass) {
  const bandpass = hasBandpass ? 'bandpass' : null;
  return ecgIsMain ? { main: 'ecg', side: bandpass } : { main: bandpass, side: 'ecg' };
}
