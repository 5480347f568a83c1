// The page's chart line: a line whose points take their looks from arrays
// of their own, that draws only the points in view and its circles in runs,
// and that may draw only some samples of a long record (the column plugin,
// chart/column-plugin.js). Also the mapping between a dataset's points and
// the record's samples, and the in-place restyle of single points.
import { LineController } from 'chart.js';
import { drawInStrips } from './column-plugin.js';
import { drawnPosition } from './columns.js';
import { drawPointRuns } from './point-runs.js';
import { styleAt } from './points.js';

// A line whose points take fill, border and radius from arrays of their
// own (a long record's: sparse columns, chart/points.js), one entry per
// point: the dataset's `pointStyles` {fill, border, radius}, read at every
// update. The library can take such arrays as its
// own per-point options, but then resolves each point through its layered
// option lookup, which costs more than the rest of building a chart of a
// few thousand points; here that lookup runs once and the arrays are read
// directly. Without `pointStyles` it is the plain line.
//
// A dataset that draws only some samples of a long record (`columns`, see
// chart/column-plugin.js) has `samples`, the sample each drawn point
// stands for, and `rings` (null: all), which of them keep their circle; the
// arrays stay indexed by sample.
//
// Its circles are drawn in runs of equal style (chart/point-runs.js), each
// run's shapes made once.
/**
 * A dataset of this line, with the members above (the library's types
 * know none of them).
 * @typedef {object} StyledDataset
 * @property {{ fill: any, border: any, radius: any }} [pointStyles]
 * @property {ArrayLike<number>} [samples]
 * @property {ArrayLike<boolean> | null} [rings]
 * @property {number} [room]
 * @property {object} [columns]
 */
/**
 * The dataset's line element as drawn here: the library's types leave out
 * its draw's start and count.
 * @typedef {object} DrawnLine
 * @property {(area: object, axis: string) => void} updateControlPoints
 * @property {(ctx: CanvasRenderingContext2D, area: object, start: number, count: number) => void} draw
 */
// The controller's resolved options, and the line controller's overrides,
// which the library's types do not declare.
const optionsOf = (controller) => controller.options;
const lineOverrides = /** @type {any} */ (LineController).overrides;
const styledDataset = (controller) => /** @type {StyledDataset} */ (controller.getDataset());

export const STYLED_LINE = 'qvStyledLine';
let batchedPoints = true;
export class StyledLineController extends LineController {
  static id = STYLED_LINE;
  static defaults = { ...LineController.defaults };
  static overrides = lineOverrides;

  resolveDataElementOptions(index, mode) {
    const base = super.resolveDataElementOptions(index, mode);
    const dataset = styledDataset(this);
    const styles = dataset.pointStyles;
    if (!styles) return base;
    const s = dataset.samples ? dataset.samples[index] : index;
    const radius = dataset.rings && !dataset.rings[index] ? 0 : (styleAt(styles.radius, s) ?? base.radius);
    return {
      ...base,
      // Not shared: every point has options of its own.
      $shared: false,
      backgroundColor: styleAt(styles.fill, s) ?? base.backgroundColor,
      borderColor: styleAt(styles.border, s) ?? base.borderColor,
      radius,
      hoverRadius: radius,
    };
  }

  // The library keeps room beside the plot area for the largest first or
  // last point of any dataset, so marking the record's first peak (whose
  // marker is larger than anything drawn before) would narrow the plot and
  // move every point under the pointer. A dataset with `room` (px) answers
  // that fixed room instead: the room of the largest point the chart can
  // ever show, whatever is marked.
  getMaxOverflow() {
    const room = styledDataset(this).room;
    return room === undefined ? super.getMaxOverflow() : room;
  }

  // The points drawn are those the update found in view, taken before the
  // points move to their new places, as the library's own line does. An
  // update without animation (mode 'none': a wheel step, a click's update)
  // puts every point in its new place at once, so the places the points
  // had before count for nothing: a step in would otherwise draw every
  // point that was in view before it, the line's ends beyond the plot's
  // edges otherwise than the next update draws them.
  update(mode) {
    const meta = this.getMeta();
    const parsing = optionsOf(this).parsing !== false;
    const direct = mode === 'none' || !this.chart.options.animation;
    drawRanges.set(
      this,
      visiblePoints(meta, (i) => this.getParsed(i), parsing, direct),
    );
    super.update(mode);
  }

  draw() {
    if (!batchedPoints) {
      super.draw();
      return;
    }
    const meta = this.getMeta();
    const ctx = this.chart.ctx;
    const area = this.chart.chartArea;
    const line = /** @type {DrawnLine} */ (/** @type {unknown} */ (meta.dataset));
    line.updateControlPoints(area, meta.iScale.axis);
    const elements = meta.data || [];
    // Before the first update, and for an empty range, the library draws
    // every point; so does this.
    const range = drawRanges.get(this);
    const start = range?.start || 0;
    const count = range?.count || elements.length - start;
    // A long record's line in strips (chart/column-plugin.js).
    if (styledDataset(this).columns) drawInStrips(ctx, () => line.draw(ctx, area, start, count));
    else line.draw(ctx, area, start, count);
    drawPointRuns(ctx, elements, area, start, count, optionsOf(this).drawActiveElementsOnTop);
  }
}

// The range of points a line draws, {start, count}, by the library's rule
// for a line but from its public interface only: with x values in order
// (`parsed(i)`, the controller's parsed point i; always in order without
// parsing), the points from the last one at or before the x scale's user
// min to the first one at or after its max, also counting the points'
// present pixels when animated (they may still be on their way into
// view); with spanGaps, widened to the nearest points with a value. Every
// point otherwise.
const drawRanges = new WeakMap(); // controller -> {start, count}

function visiblePoints(meta, parsed, parsing, animationsDisabled) {
  const points = meta.data ?? [];
  const pointCount = points.length;
  let start = 0;
  let count = pointCount;
  const { iScale, vScale } = meta;
  const axis = iScale.axis;
  const { min, max, minDefined, maxDefined } = iScale.getUserBounds();
  if (pointCount === 0 || (!minDefined && !maxDefined) || (parsing && !inOrder(parsed, pointCount, axis))) return { start, count };
  const spanGaps = meta.dataset?.options?.spanGaps ?? null;
  const hasValue = (i) => {
    const v = parsed(i)[vScale.axis];
    return v !== null && v !== undefined;
  };
  const parsedAt = (i) => parsed(i)[axis];
  const pixelAt = (i) => points[i][axis];
  if (minDefined) {
    start = Math.min(lookup(pointCount, parsedAt, min).lo, animationsDisabled ? pointCount : lookup(pointCount, pixelAt, iScale.getPixelForValue(min)).lo);
    if (spanGaps) {
      let back = 0;
      while (start - back >= 0 && start - back < pointCount && !hasValue(start - back)) back++;
      if (start - back >= 0 && start - back < pointCount) start -= back;
    }
    start = clamp(start, 0, pointCount - 1);
  }
  if (maxDefined) {
    let end = Math.max(lookup(pointCount, parsedAt, max, true).hi + 1, animationsDisabled ? 0 : lookup(pointCount, pixelAt, iScale.getPixelForValue(max), true).hi + 1);
    if (spanGaps) {
      let ahead = 0;
      while (end - 1 + ahead < pointCount && !hasValue(end - 1 + ahead)) ahead++;
      if (end - 1 + ahead < pointCount) end += ahead;
    }
    count = clamp(end, start, pointCount) - start;
  } else {
    count = pointCount - start;
  }
  return { start, count };
}

// Whether the x values of points 0..count-1 never fall and none is null.
function inOrder(parsed, count, axis) {
  let prev = null;
  for (let i = 0; i < count; i++) {
    const v = parsed(i)[axis];
    if (v === null || (prev !== null && v < prev)) return false;
    prev = v;
  }
  return true;
}

// Binary search over values at(0..n-1) in order: lo the last index below
// `value` (with `last`, also the last of a run equal to it), hi the next.
function lookup(n, at, value, last = false) {
  let hi = n - 1;
  let lo = 0;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    const v = at(mid);
    if (v < value || (last && v === value && at(mid + 1) === value)) lo = mid;
    else hi = mid;
  }
  return { lo, hi };
}

const clamp = (v, lo, hi) => Math.max(lo, Math.min(v, hi));

// A dataset's `clip` (scriptable) that lets its points overflow the plot's
// top and bottom edge by `room` px: a marked point at the data's maximum
// or minimum stands on that edge and is drawn whole. Left and right it is
// the library's own clip: the line stops at a zoomed x edge, and the
// first and last points overflow by their size otherwise. Only such points
// reach the top and bottom edge, since the y range holds every point in
// view, so the room changes nothing else; nor does it move the plot, which
// takes no part in the layout.
//
// Each edge of the clip is moved onto a whole device pixel, by less than
// one: the plot's edges mostly fall between pixels, and the window's
// software canvas draws everything inside a clip whose edge is not on a
// pixel through a coverage mask, which costs a fifth of the line's and its
// rings' drawing. An edge with room beyond the plot moves out, into room
// nothing reaches; one without (a zoomed x edge) moves in, so that nothing
// beyond the plot shows that did not before.
export const markClip =
  (room) =>
  ({ chart, datasetIndex }) => {
    const meta = chart.getDatasetMeta(datasetIndex);
    const overflow = Number(meta.controller.getMaxOverflow()) || 0;
    const x = meta.xScale?.options ?? {};
    const y = Math.max(room, overflow);
    const margins = { left: x.min === undefined ? overflow : 0, right: x.max === undefined ? overflow : 0, top: y, bottom: y };
    return onWholePixels(margins, datasetArea(meta, chart.chartArea), chart.currentDevicePixelRatio || 1);
  };

// The box a dataset is clipped around, as the library takes it: its x
// scale's width and its y scale's height, else the chart area.
const datasetArea = ({ xScale, yScale }, chartArea) => (xScale && yScale ? { left: xScale.left, right: xScale.right, top: yScale.top, bottom: yScale.bottom } : chartArea);

// Clip margins {left, right, top, bottom} around `area` (chart pixels)
// changed so that each edge of the clip falls on a whole device pixel at
// `ratio` device pixels a chart pixel: out for a margin above 0, in for a
// margin of 0.
export function onWholePixels(margins, area, ratio) {
  const down = (v) => Math.floor(v * ratio) / ratio;
  const up = (v) => Math.ceil(v * ratio) / ratio;
  const low = (edge, m) => edge - (m > 0 ? down : up)(edge - m);
  const high = (edge, m) => (m > 0 ? up : down)(edge + m) - edge;
  return { left: low(area.left, margins.left), right: high(area.right, margins.right), top: low(area.top, margins.top), bottom: high(area.bottom, margins.bottom) };
}

// The sample that point `index` of dataset `datasetIndex` stands for.
export function sampleOfPoint(chart, datasetIndex, index) {
  const samples = chart.data.datasets[datasetIndex]?.samples;
  return samples ? samples[index] : index;
}

// The point that stands for sample s in dataset `datasetIndex`; -1 when
// the sample is not drawn.
export function pointOfSample(chart, datasetIndex, s) {
  const samples = chart.data.datasets[datasetIndex]?.samples;
  return samples ? drawnPosition(samples, s) : s;
}

// After a click or a clear only the points of the given samples changed
// their looks: they take the dataset's point style arrays in place, so the
// chart can be drawn again without resolving every point's options anew
// (with one entry per point, that costs more than the drawing). False, with
// nothing changed, where that cannot be done (no such point, a long record
// drawn by columns, whose points stand for other samples after a change of
// the marks, options the library shares); the caller then updates the
// chart.
export function restylePoints(chart, samples, datasetIndex = 0) {
  const dataset = chart.data?.datasets[datasetIndex];
  const styles = dataset?.pointStyles;
  if (!styles || dataset.columns) return false;
  const points = chart.getDatasetMeta(datasetIndex)?.data ?? [];
  for (const s of samples) {
    const options = points[s]?.options;
    if (!options || Object.isFrozen(options)) return false;
  }
  for (const s of samples) {
    const { options } = points[s];
    options.backgroundColor = styles.fill[s];
    options.borderColor = styles.border[s];
    options.radius = styles.radius[s];
    // The hover radius follows the radius, as the controller resolves it.
    if ('hoverRadius' in options) options.hoverRadius = styles.radius[s];
  }
  return true;
}

// Draws the chart after a change of the given samples' looks: in place
// where restylePoints can, else by an update without animation.
export function drawRestyled(chart, samples, datasetIndex = 0) {
  if (restylePoints(chart, samples, datasetIndex)) chart.render();
  else chart.update('none');
}

// Draws the chart once now, its circles in runs (`batched`) or by the
// library's own drawing, for a comparison of the two drawings' pixels; the
// next frames draw in runs again.
export function drawNow(chart, batched) {
  batchedPoints = batched;
  try {
    chart.draw();
  } finally {
    batchedPoints = true;
  }
}
