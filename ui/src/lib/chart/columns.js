// Which samples of a long record a chart draws: in the x range shown, the
// lowest and the highest sample of every pixel column (so no spike is lost
// however far the chart is zoomed out), the marked samples with their
// rings, and every sample with its ring once the range is short enough for
// samples to stand apart. Pure; the chart's column plugin (chart/column-plugin.js)
// calls it at every update.

// Records of at most this many samples are drawn sample by sample at every
// zoom, as they always were.
export const LONG_RECORD = 10000;

// A record of more than LONG_RECORD samples is drawn by pixel columns.
export const isLong = (count) => count > LONG_RECORD;

// A range of at most this many samples per pixel column is drawn sample by
// sample, each with its ring: at that density the whole range costs no more
// than its column extremes.
export const SAMPLES_PER_COLUMN = 2;

// The first index in [0, count) whose x is >= v (count when none).
function firstAtOrAbove(xs, count, v) {
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (xs[mid] < v) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The first index in [0, count) whose x is > v (count when none).
function firstAbove(xs, count, v) {
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (xs[mid] <= v) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// The samples [start, end] that the x range [min, max] shows (either end
// undefined: the record's own), widened by one sample on each side so that
// the line runs on out of the plot area. `xs` ascend.
export function shownSamples(xs, count, min, max) {
  if (count === 0) return { start: 0, end: -1 };
  const first = min === undefined || min === null ? 0 : firstAtOrAbove(xs, count, min);
  const last = max === undefined || max === null ? count - 1 : firstAbove(xs, count, max) - 1;
  return { start: Math.max(0, first - 1), end: Math.min(count - 1, Math.max(last, first) + 1) };
}

// The samples to draw, ascending, as `index` (Int32Array of sample
// indices), and `rings` (Uint8Array, 1 where the sample keeps its ring) or
// null when every drawn sample keeps it. `marks` are the marked samples (any
// order, repeats and samples off the record allowed).
export function drawnSamples({ xs, ys, count, min, max, columns, marks = [] }) {
  const { start, end } = shownSamples(xs, count, min, max);
  const shown = end - start + 1;
  const width = Math.max(1, Math.floor(columns));
  if (shown <= 0) return { index: new Int32Array(0), rings: null };
  if (shown <= width * SAMPLES_PER_COLUMN) {
    const index = new Int32Array(shown);
    for (let k = 0; k < shown; k++) index[k] = start + k;
    return { index, rings: null };
  }
  const inRange = [...new Set(marks)].filter((s) => Number.isInteger(s) && s >= start && s <= end).sort((a, b) => a - b);
  const index = new Int32Array(width * 2 + 2 + inRange.length);
  const rings = new Uint8Array(index.length);
  let n = 0;
  let m = 0;
  // Appends sample s (ascending), with the marks up to it before it.
  const put = (s) => {
    while (m < inRange.length && inRange[m] < s) {
      index[n] = inRange[m++];
      rings[n++] = 1;
    }
    if (n > 0 && index[n - 1] === s) return;
    index[n] = s;
    const marked = m < inRange.length && inRange[m] === s;
    if (marked) m++;
    rings[n++] = marked ? 1 : 0;
  };
  put(start);
  let column = 0;
  let i = start + 1;
  while (i < end && column < width) {
    const stop = Math.min(end, start + Math.ceil(((column + 1) * shown) / width));
    let lowAt = i;
    let highAt = i;
    for (let j = i + 1; j < stop; j++) {
      if (ys[j] < ys[lowAt]) lowAt = j;
      if (ys[j] > ys[highAt]) highAt = j;
    }
    if (i < stop) {
      put(Math.min(lowAt, highAt));
      put(Math.max(lowAt, highAt));
    }
    i = Math.max(stop, i);
    column += 1;
  }
  put(end);
  while (m < inRange.length) {
    index[n] = inRange[m++];
    rings[n++] = 1;
  }
  return { index: index.slice(0, n), rings: rings.slice(0, n) };
}

// The position of sample s among the drawn `index` (ascending), or -1.
export function drawnPosition(index, s) {
  let lo = 0;
  let hi = index.length - 1;
  while (lo <= hi) {
    const mid = (lo + hi) >>> 1;
    if (index[mid] === s) return mid;
    if (index[mid] < s) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}
