// The zoom and the pointer of the page's charts: the zoom settings of a
// view's one main chart, how that chart takes the pointer and its clicks,
// the points under the pointer, and the tooltip kept up to date with the
// points' looks.
import { sampleFromHits } from './points.js';
import { drawCount } from './registry.js';
import { drawRestyled, sampleOfPoint } from './styled-line.js';

// A drag at most this wide zooms nothing; the click that ends it marks.
export const DRAG_CLICK_PX = 15;

// A tooltip asked to take the chart's new state at its next update: after
// the update the points hold their new looks, which the tooltip's colour
// boxes copy.
const staleTooltips = new WeakSet();
export const tooltipPlugin = {
  id: 'qvTooltipRefresh',
  afterUpdate(chart) {
    if (!staleTooltips.has(chart)) return;
    staleTooltips.delete(chart);
    refreshTooltip(chart);
  },
};

// The zoom of a view's main chart: the wheel and a dragged rectangle, along
// x only, never past the full x range, no panning. `xRange` {min, max} is
// that range; without it the range the chart had at its first zoom counts
// (which goes stale when its x values change: see setZoomRange). A drag of
// at most DRAG_CLICK_PX zooms nothing and counts as a click; the release
// that ends a wider one marks nothing (takeClicks applies the same rule).
// A wheel step is drawn within the wheel event's task (wheelStepNow).
export function mainChartZoom(xRange) {
  return {
    zoom: {
      mode: 'x',
      wheel: { enabled: true, speed: WHEEL_SPEED },
      drag: { enabled: true, threshold: DRAG_CLICK_PX },
      pinch: { enabled: false },
      onZoomStart: ({ chart, event }) => (event?.type === 'wheel' ? wheelStepNow(chart, event) : true),
    },
    pan: { enabled: false },
    limits: { x: xRange ? { min: xRange.min, max: xRange.max } : { min: 'original', max: 'original' } },
  };
}

// The zoom plugin's share of the range a wheel step takes away or adds.
export const WHEEL_SPEED = 0.1;

// One wheel step, zoomed as the plugin's wheel handler zooms it (the same
// factor, about the pointer) but drawn at once: the plugin animates the
// step, which puts its first frame a frame after the input and every frame
// of it at the cost of a full update. Answers false, which tells the
// plugin not to zoom the step itself.
function wheelStepNow(chart, event) {
  if (event.cancelable) event.preventDefault();
  if (event.deltaY === undefined) return false;
  const box = event.target.getBoundingClientRect();
  const factor = event.deltaY >= 0 ? 2 - 1 / (1 - WHEEL_SPEED) : 1 + WHEEL_SPEED;
  chart.zoom({ x: factor, y: factor, focalPoint: { x: event.clientX - box.left, y: event.clientY - box.top } }, 'none');
  return false;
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
// chart)` answers what it changed of what the chart shows: false for
// nothing, a list of samples of the chart's first dataset when only their
// points' looks changed, true for anything else. The chart is drawn once
// for the release, in the same task, when the plugin is through with it:
// a list is restyled in place and drawn (drawRestyled), true updates the
// chart without animation, and a release with nothing changed is drawn
// only when something drew while the button was down (the plugin's drag
// rectangle, which must go). The plugin's own update on such a release is
// dropped: it would update the chart whole, scales and every point, for a
// click that changes one point's looks or nothing. While the release's
// mouseup goes through the page the chart's update without animation does
// nothing; the window sees the mouseup before (capture) and after (bubble)
// the plugin does on the document.
// Answers the function that takes the listeners away.
const detachers = new WeakMap(); // chart -> () => void
export function takeClicks(chart, onClick) {
  const canvas = chart.canvas;
  const page = canvas.ownerDocument.defaultView;
  let press = null;
  // What the release still has to draw: {change, drewWhilePressed}.
  let pending = null;
  const down = (e) => {
    press = e.button === 0 ? { x: e.clientX, id: e.pointerId, frames: drawCount(chart) } : null;
  };
  const dropUpdate = (mode) => (mode === 'none' ? undefined : Object.getPrototypeOf(chart).update.call(chart, mode));
  const endRelease = () => {
    if (chart.update === dropUpdate) delete chart.update;
  };
  const drawRelease = () => {
    endRelease();
    const r = pending;
    pending = null;
    if (!r) return;
    if (Array.isArray(r.change)) {
      refreshTooltip(chart);
      drawRestyled(chart, r.change);
    } else if (r.change) chart.update('none');
    else if (r.drewWhilePressed) chart.render();
  };
  const up = (e) => {
    const from = press;
    press = null;
    if (!from || e.button !== 0 || e.pointerId !== from.id) return;
    if (dragTravel(chart, from.x, e.clientX) > DRAG_CLICK_PX) return;
    pending = { change: onClick(e, chart), drewWhilePressed: drawCount(chart) !== from.frames };
    // A release without a mouseup after it.
    setTimeout(drawRelease, 0);
  };
  const releaseStarts = () => {
    if (pending) chart.update = dropUpdate;
  };
  canvas.addEventListener('pointerdown', down);
  canvas.addEventListener('pointerup', up);
  page.addEventListener('mouseup', releaseStarts, true);
  page.addEventListener('mouseup', drawRelease);
  const detach = () => {
    canvas.removeEventListener('pointerdown', down);
    canvas.removeEventListener('pointerup', up);
    page.removeEventListener('mouseup', releaseStarts, true);
    page.removeEventListener('mouseup', drawRelease);
    endRelease();
    detachers.delete(chart);
  };
  detachers.set(chart, detach);
  return detach;
}

// Takes a chart's click listeners away, if it has any.
export function detachClicks(chart) {
  detachers.get(chart)?.();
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

// The sample a click on a main chart marks or unmarks: that of the point
// under the pointer (a long record's drawn point stands for its sample);
// null for none, or for a point of dataset `markers` (a peak marker).
export function sampleUnder(chart, event, markers = -1) {
  const hit = sampleFromHits(pointsUnder(chart, event), markers);
  return hit === null ? null : sampleOfPoint(chart, 0, hit);
}
