// What every chart of the page shares: the chart library with the parts we
// use registered, the zoom settings of a view's one main chart, and the
// page's read-only hooks on its charts (the pixel of a sample, a short
// summary, the next drawn frame), which page flows and benchmarks use. A
// chart takes part by being registered under a name of its own.
import {
  animator,
  Chart,
  LinearScale,
  LineController,
  LineElement,
  PointElement,
  Title,
  Tooltip,
} from 'chart.js';
import { toFont } from 'chart.js/helpers';
import zoomPlugin from 'chartjs-plugin-zoom';
import { drawnPosition, drawnSamples } from './columns.js';
import { drawPointRuns } from './point-runs.js';

export { Chart };

// A drag at most this wide zooms nothing; the click that ends it marks.
export const DRAG_CLICK_PX = 15;
export const ANIMATION_MS = 200;

// ---- charts by name ----

const charts = new Map(); // name -> chart
const names = new WeakMap(); // chart -> name
const frameWaiters = new Map(); // name -> [resolve]
const frameCounts = new Map(); // name -> frames drawn by charts of that name

// Puts `chart` under `name`, replacing whatever chart had it.
export function registerChart(name, chart) {
  charts.set(name, chart);
  names.set(chart, name);
}

// A new chart under `name`. The name is known from the first drawn frame
// on, which a chart without animation draws before its constructor returns.
const canvasNames = new WeakMap(); // canvas -> name of the chart being made
export function createChart(name, canvas, config) {
  canvasNames.set(canvas, name);
  try {
    const chart = new Chart(canvas, config);
    registerChart(name, chart);
    return chart;
  } finally {
    canvasNames.delete(canvas);
  }
}

// Takes the name back, unless another chart has taken it meanwhile.
export function unregisterChart(name, chart) {
  if (charts.get(name) === chart) charts.delete(name);
}

export const chartNamed = (name) => charts.get(name) ?? null;

// Destroys a chart (null is fine) and gives its name up.
export function destroyChart(chart) {
  if (!chart) return;
  detachers.get(chart)?.();
  const name = names.get(chart);
  if (name !== undefined) unregisterChart(name, chart);
  chart.destroy();
}

// Resolves with performance.now() when a chart of this name next draws a
// frame: the first one of an animation, not its end.
export function nextDrawnFrame(name) {
  return new Promise((resolve) => {
    if (!frameWaiters.has(name)) frameWaiters.set(name, []);
    frameWaiters.get(name).push(resolve);
  });
}

// The library's after-render notice comes only once an animation is over;
// afterDraw comes with every drawn frame, the first one included.
const drawCounts = new WeakMap(); // chart -> frames drawn
const framePlugin = {
  id: 'qvFrames',
  afterDraw(chart) {
    drawCounts.set(chart, (drawCounts.get(chart) ?? 0) + 1);
    const name = names.get(chart) ?? canvasNames.get(chart.canvas);
    if (name === undefined) return;
    frameCounts.set(name, (frameCounts.get(name) ?? 0) + 1);
    const waiting = frameWaiters.get(name);
    if (!waiting || waiting.length === 0) return;
    frameWaiters.delete(name);
    const at = performance.now();
    for (const resolve of waiting) resolve(at);
  },
};

// A line whose points take fill, border and radius from arrays of their
// own, one entry per point: the dataset's `pointStyles` {fill, border,
// radius}, read at every update. The library can take such arrays as its
// own per-point options, but then resolves each point through its layered
// option lookup, which costs more than the rest of building a chart of a
// few thousand points; here that lookup runs once and the arrays are read
// directly. Without `pointStyles` it is the plain line.
//
// A dataset that draws only some samples of a long record (`columns`, see
// the column plugin below) has `samples`, the sample each drawn point
// stands for, and `rings` (null: all), which of them keep their circle; the
// arrays stay indexed by sample.
//
// Its circles are drawn in runs of equal style (chart/point-runs.js)
// rather than one by one.
export const STYLED_LINE = 'qvStyledLine';
let batchedPoints = true;
class StyledLineController extends LineController {
  static id = STYLED_LINE;
  static defaults = { ...LineController.defaults };
  static overrides = LineController.overrides;

  resolveDataElementOptions(index, mode) {
    const base = super.resolveDataElementOptions(index, mode);
    const dataset = this.getDataset();
    const styles = dataset.pointStyles;
    if (!styles) return base;
    const s = dataset.samples ? dataset.samples[index] : index;
    const radius = dataset.rings && !dataset.rings[index] ? 0 : (styles.radius[s] ?? base.radius);
    return {
      ...base,
      // Not shared: every point has options of its own.
      $shared: false,
      backgroundColor: styles.fill[s] ?? base.backgroundColor,
      borderColor: styles.border[s] ?? base.borderColor,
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
    const room = this.getDataset().room;
    return room === undefined ? super.getMaxOverflow() : room;
  }

  // The points drawn are those the update found in view, taken before the
  // points move to their new places, as the library's own line does.
  update(mode) {
    const meta = this.getMeta();
    const parsing = this.options.parsing !== false;
    drawRanges.set(this, visiblePoints(meta, (i) => this.getParsed(i), parsing, !this.chart.options.animation));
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
    meta.dataset.updateControlPoints(area, meta.iScale.axis);
    const elements = meta.data || [];
    // Before the first update, and for an empty range, the library draws
    // every point; so does this.
    const range = drawRanges.get(this);
    const start = range?.start || 0;
    const count = range?.count || elements.length - start;
    meta.dataset.draw(ctx, area, start, count);
    drawPointRuns(ctx, elements, area, start, count, this.options.drawActiveElementsOnTop);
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

// ---- long records ----

// A dataset with `columns` {xs, ys, count, marks()} draws, at every update,
// only the samples drawnSamples picks for the x range and the plot's width
// (xs and ys: the record's x and y values; marks(): the samples that keep
// their ring). It must be the chart's only dataset on the labels, which
// become the drawn samples' x values.
function plotColumns(chart) {
  const area = chart.chartArea;
  const width = area && area.right > area.left ? area.right - area.left : chart.width;
  return Math.max(1, Math.round(width || 1));
}

export function pickColumns(chart) {
  const x = chart.options.scales?.x ?? {};
  for (const dataset of chart.data.datasets) {
    const columns = dataset.columns;
    if (!columns) continue;
    const { index, rings } = drawnSamples({ ...columns, min: x.min, max: x.max, columns: plotColumns(chart), marks: columns.marks() });
    const labels = new Array(index.length);
    const data = new Array(index.length);
    for (let k = 0; k < index.length; k++) {
      labels[k] = columns.xs[index[k]];
      data[k] = columns.ys[index[k]];
    }
    chart.data.labels = labels;
    dataset.data = data;
    dataset.samples = index;
    dataset.rings = rings;
  }
}

const columnsPlugin = {
  id: 'qvColumns',
  beforeUpdate(chart) {
    pickColumns(chart);
  },
};

// A tooltip asked to take the chart's new state at its next update: after
// the update the points hold their new looks, which the tooltip's colour
// boxes copy.
const staleTooltips = new WeakSet();
const tooltipPlugin = {
  id: 'qvTooltipRefresh',
  afterUpdate(chart) {
    if (!staleTooltips.has(chart)) return;
    staleTooltips.delete(chart);
    refreshTooltip(chart);
  },
};

Chart.register(LineController, StyledLineController, LineElement, PointElement, LinearScale, Title, Tooltip, zoomPlugin, framePlugin, columnsPlugin, tooltipPlugin);

// ---- zoom ----

// The zoom of a view's main chart: the wheel and a dragged rectangle, along
// x only, never past the full x range, no panning. `xRange` {min, max} is
// that range; without it the range the chart had at its first zoom counts
// (which goes stale when its x values change: see setZoomRange). A drag of
// at most DRAG_CLICK_PX zooms nothing and counts as a click; the release
// that ends a wider one marks nothing (takeClicks applies the same rule).
export function mainChartZoom(xRange) {
  return {
    zoom: {
      mode: 'x',
      wheel: { enabled: true },
      drag: { enabled: true, threshold: DRAG_CLICK_PX },
      pinch: { enabled: false },
    },
    pan: { enabled: false },
    limits: { x: xRange ? { min: xRange.min, max: xRange.max } : { min: 'original', max: 'original' } },
  };
}

// New x values (another unit): the zoom's limits become the new full range
// and a zoomed view keeps showing the same stretch of the record, mapped
// from the old range onto the new one. The caller updates the chart.
export function setZoomRange(chart, oldRange, newRange) {
  const limits = chart.options.plugins?.zoom?.limits;
  if (limits) limits.x = { min: newRange.min, max: newRange.max };
  const x = chart.options.scales.x;
  const oldSpan = oldRange.max - oldRange.min;
  const map = (v) => newRange.min + ((v - oldRange.min) / oldSpan) * (newRange.max - newRange.min);
  if (x.min === undefined && x.max === undefined) return;
  if (!(oldSpan > 0)) {
    delete x.min;
    delete x.max;
    return;
  }
  if (x.min !== undefined) x.min = map(x.min);
  if (x.max !== undefined) x.max = map(x.max);
}

// How a view's main chart takes the pointer. The library handles canvas
// events in a frame-throttled handler, so it would take a click a frame
// after the input and draw it a frame later still: the click comes from the
// canvas's own pointer events instead (takeClicks), and the library keeps
// only the events that move the tooltip. Hover and tooltip changes show at
// once: animated, they redraw the chart on every frame for a while after
// each click.
export function mainChartPointer() {
  return {
    events: ['mousemove', 'mouseout', 'touchstart', 'touchmove'],
    transitions: { active: { animation: { duration: 0 } } },
  };
}
export const instantTooltip = { animations: false };

// The horizontal travel of a press from x0 to x1 (client pixels) clamped to
// the plot area: what the zoom plugin measures a drag by.
function dragTravel(chart, x0, x1) {
  const box = chart.canvas.getBoundingClientRect();
  const { left, right } = chart.chartArea;
  const clamp = (x) => Math.min(Math.max(x - box.left, left), right);
  return Math.abs(clamp(x1) - clamp(x0));
}

// Takes the clicks of a zoomable chart from its canvas's pointer events,
// within the input's task: a press and release of the main button whose
// travel is at most DRAG_CLICK_PX, the zoom plugin's rule for a drag that
// zooms nothing (a wider one zooms and marks nothing). `onClick(event,
// chart)` answers true when it changed what the chart shows; the chart is
// then drawn in the same task: the zoom plugin updates it whole, without
// animation, on the release of a drag that zooms nothing, and where it has
// not drawn by the click event that follows, it is updated here. Answers
// the function that takes the listeners away.
const detachers = new WeakMap(); // chart -> () => void
export function takeClicks(chart, onClick) {
  const canvas = chart.canvas;
  let press = null;
  let drawnBefore = null;
  const down = (e) => {
    press = e.button === 0 ? { x: e.clientX, id: e.pointerId } : null;
  };
  const ensureDrawn = () => {
    if (drawnBefore === null) return;
    const before = drawnBefore;
    drawnBefore = null;
    if ((drawCounts.get(chart) ?? 0) === before) chart.update('none');
  };
  const up = (e) => {
    const from = press;
    press = null;
    if (!from || e.button !== 0 || e.pointerId !== from.id) return;
    if (dragTravel(chart, from.x, e.clientX) > DRAG_CLICK_PX) return;
    const before = drawCounts.get(chart) ?? 0;
    if (!onClick(e, chart)) return;
    drawnBefore = before;
    // A release without a click event after it.
    setTimeout(ensureDrawn, 0);
  };
  canvas.addEventListener('pointerdown', down);
  canvas.addEventListener('pointerup', up);
  canvas.addEventListener('click', ensureDrawn);
  const detach = () => {
    canvas.removeEventListener('pointerdown', down);
    canvas.removeEventListener('pointerup', up);
    canvas.removeEventListener('click', ensureDrawn);
    detachers.delete(chart);
  };
  detachers.set(chart, detach);
  return detach;
}

// The point that stands for sample s takes its looks from the dataset's
// point style arrays in place, without the chart resolving every point's
// options again. False where that cannot be done (no such point, a long
// record drawn by columns, options the library shares); the caller then
// updates the chart.
export function restylePoint(chart, s, datasetIndex = 0) {
  const dataset = chart.data.datasets[datasetIndex];
  const styles = dataset?.pointStyles;
  if (!styles || dataset.columns) return false;
  const options = chart.getDatasetMeta(datasetIndex)?.data?.[s]?.options;
  if (!options || Object.isFrozen(options)) return false;
  options.backgroundColor = styles.fill[s];
  options.borderColor = styles.border[s];
  options.radius = styles.radius[s];
  options.hoverRadius = styles.radius[s];
  return true;
}

// Any other chart: no zoom of any kind.
export function noZoom() {
  return {
    zoom: { wheel: { enabled: false }, drag: { enabled: false }, pinch: { enabled: false } },
    pan: { enabled: false },
  };
}

export function resetZoom(chart) {
  if (chart && typeof chart.resetZoom === 'function') chart.resetZoom();
}

// After a point's looks or the peaks changed: a tooltip shown now takes
// the current state (its colour box, its footer) instead of keeping what it
// showed when the pointer came to the point. The caller draws the chart.
export function refreshTooltip(chart) {
  const tooltip = chart?.tooltip;
  if (tooltip && tooltip.getActiveElements().length > 0) tooltip.update(true);
}

// The same, once the chart's next update has given the points their looks.
export function refreshTooltipAtUpdate(chart) {
  if (chart) staleTooltips.add(chart);
}

// The points a click or pointer resolves to: the nearest whose circle,
// widened by the hit radius (1 px by default), holds the pointer.
export function pointsUnder(chart, event) {
  return chart.getElementsAtEventForMode(event, 'nearest', { intersect: true }, false);
}

// ---- the page's hooks ----

function scaleRange(scale) {
  return scale ? { min: scale.min, max: scale.max } : null;
}

// Where point `index` of dataset `datasetIndex` of the chart called `name`
// stands in the page (client pixels, where the animation will end), whether
// it lies inside the plot area, and its style at rest; null without one.
export function chartPixel(name, index, datasetIndex = 0) {
  const chart = charts.get(name);
  if (!chart) return null;
  const meta = chart.getDatasetMeta(datasetIndex);
  const element = meta?.data?.[pointOfSample(chart, datasetIndex, index)];
  if (!element) return null;
  const { x, y } = element.getProps(['x', 'y'], true);
  if (!Number.isFinite(x) || !Number.isFinite(y)) return null;
  const box = chart.canvas.getBoundingClientRect();
  const area = chart.chartArea;
  // The style the chart resolves for the point at rest: not the element's
  // own options, which hold hover colours and animated (normalised) values.
  const o = meta.controller.getStyle(pointOfSample(chart, datasetIndex, index), false);
  return {
    x: box.left + x,
    y: box.top + y,
    inArea: x >= area.left && x <= area.right && y >= area.top && y <= area.bottom,
    style: { fill: o.backgroundColor, border: o.borderColor, radius: o.radius },
  };
}

// A summary of the chart called `name`: its scales' ranges, plot area in
// client pixels, titles, x values and datasets; null without one.
export function chartInfo(name) {
  const chart = charts.get(name);
  if (!chart) return null;
  const box = chart.canvas.getBoundingClientRect();
  const a = chart.chartArea;
  const y = chart.options.scales?.y ?? {};
  return {
    x: scaleRange(chart.scales.x),
    y: scaleRange(chart.scales.y),
    area: { left: box.left + a.left, right: box.left + a.right, top: box.top + a.top, bottom: box.top + a.bottom },
    title: chart.options.plugins?.title?.text ?? '',
    yTitle: y.title?.display ? y.title.text : '',
    suggested: { min: y.suggestedMin ?? null, max: y.suggestedMax ?? null },
    labels: chart.data.labels?.length ?? 0,
    firstLabel: chart.data.labels?.[0] ?? null,
    lastLabel: chart.data.labels?.at(-1) ?? null,
    datasets: chart.data.datasets.map((d) => ({ label: d.label, length: d.data.length })),
    // The footer lines of the tooltip shown now and the colours of its
    // boxes; none while it is hidden.
    tooltipFooter: chart.tooltip && chart.tooltip.opacity > 0 ? [...(chart.tooltip.footer ?? [])] : [],
    tooltipColors: chart.tooltip && chart.tooltip.opacity > 0 ? chart.tooltip.labelColors.map((c) => ({ fill: c.backgroundColor, border: c.borderColor })) : [],
    // The x axis's labels as drawn: text, centre and width in client pixels.
    xTicks: xTickBoxes(chart, box.left),
    xLabelRotation: chart.scales.x?.labelRotation ?? 0,
    // Points drawn by the record's dataset (fewer than samples for a long
    // record drawn by pixel columns).
    drawnPoints: chart.getDatasetMeta(0)?.data?.length ?? 0,
    frames: frameCounts.get(name) ?? 0,
    // Hit tests use the points' drawn places, which move while this holds.
    animating: animator.running(chart),
  };
}

function xTickBoxes(chart, left) {
  const scale = chart.scales.x;
  if (!scale) return [];
  const ctx = chart.ctx;
  ctx.save();
  ctx.font = toFont(scale.options.ticks.font).string;
  const boxes = scale.ticks.map((t, i) => {
    const label = Array.isArray(t.label) ? t.label.join(' ') : String(t.label ?? '');
    return { label, value: t.value, x: left + scale.getPixelForTick(i), width: ctx.measureText(label).width };
  });
  ctx.restore();
  return boxes;
}

// Draws the chart called `name` once now, its circles in runs (`batched`)
// or one by one, for a comparison of the two drawings' pixels; the next
// frames draw in runs again. False without a chart.
export function drawChartNow(name, batched) {
  const chart = charts.get(name);
  if (!chart) return false;
  batchedPoints = batched;
  try {
    chart.draw();
  } finally {
    batchedPoints = true;
  }
  return true;
}

// Updates the chart called `name` whole, without animation, as every
// change but a click does: for a comparison of its pixels with what a
// click drew. False without a chart.
export function updateChartNow(name) {
  const chart = charts.get(name);
  if (!chart) return false;
  chart.update('none');
  return true;
}

// Data of one dataset of the chart called `name` (a copy), by its label.
export function chartData(name, label) {
  const chart = charts.get(name);
  const dataset = chart?.data.datasets.find((d) => d.label === label);
  return dataset ? structuredClone(dataset.data) : null;
}

if (typeof window !== 'undefined') {
  window.qvChartPixel = chartPixel;
  window.qvChartInfo = chartInfo;
  window.qvChartData = chartData;
  window.qvNextChartFrame = nextDrawnFrame;
  window.qvDrawChartNow = drawChartNow;
  window.qvUpdateChartNow = updateChartNow;
}

// Runs `fn` once the next frame is on screen: a frame callback comes before
// its frame is drawn, a zero-delay task from it after.
export function afterNextFrame(fn) {
  requestAnimationFrame(() => setTimeout(fn, 0));
}
