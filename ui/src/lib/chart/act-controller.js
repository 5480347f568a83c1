// The life of the ACT chart area's chart: marking by click, zoom, the axis
// buttons, the axis mode, the bounds and the median line, built into its
// laid-out place for every record and destroyed with the area. What the
// chart shows comes from act-config.js and points.js; the area's component
// hands in the stores it reads and the view's operations it calls, so this
// layer knows no view.
import { get } from 'svelte/store';
import { ACT_CHART, actChartConfig, applyAxis, applyMedian, applyMode, initialActDisplay, xRange } from './act-config.js';
import { applyBounds, boundsOf } from './axis.js';
import { clearUserPoints } from './area.js';
import { ANIMATION_MS, destroyChart, reuseOrCreate } from './core.js';
import { mainChartZoom, refreshTooltip, resetZoom, sampleUnder, takeClicks } from './pointer.js';
import { actPointArrays, clearActPeaks, clickActPoint, restyleActPoints } from './points.js';
import { drawRestyled } from './styled-line.js';

export { ACT_CHART };

// The user's peaks of an ACT record, read and published through the view's
// change of the record (which recomputes BPM and Hz).
export const actUserPeaks = {
  of: (r) => r.peaks.user,
  publish: (editRecord, peaks) =>
    editRecord((r) => {
      r.peaks.user = peaks;
      return r;
    }),
};

/**
 * The ACT chart area's controller: the axis buttons also choose the axis.
 * @typedef {import('./area.js').ChartController & {
 *   createGraph: (record: any, animation?: number) => void,
 *   setAxis: (axis: string) => void,
 * }} ActCharts
 */

// `canvas`: the chart's canvas; `record` and `colors`: the stores of the
// loaded record and the chart colours; `editRecord(change)`: the view's
// change of the record, which the user's marks go through. `actions`: what
// the area asks of its view, {isBusy()}: "Clear points" is dropped while
// the view is busy.
// `layout()` lays out the rows that come with a record, so the chart is
// built into its place at the height it keeps, not into a hidden one.
/** @returns {ActCharts} */
export function createActCharts({ canvas, record, editRecord, colors, actions, layout }) {
  // The area's state, as long as the area lives; the chart reads it when
  // it is built and on each change (the footer reads the axis mode of the
  // moment).
  const display = initialActDisplay();
  let chart = null;
  let arrays = null;
  // The record the chart was built for: its measurements and frequency.
  let drawn = null;

  const userPeaks = () => actUserPeaks.of(get(record));

  // A click on the chart, taken from its canvas (chart/pointer.js
  // takeClicks): a mark changes the looks of the clicked point alone, so
  // takeClicks restyles that point in place and draws the chart within the
  // click's task, a shown tooltip taking the point's new looks; scales and
  // every other point stay as they are.
  function click(event) {
    if (!chart) return false;
    const s = sampleUnder(chart, event);
    if (s === null) return false;
    actUserPeaks.publish(editRecord, clickActPoint(arrays, userPeaks(), s, get(colors)));
    return [s];
  }

  // Builds the chart for `record` into its place: every point styled from
  // the record's user peaks, the zoom over its full x range.
  function createGraph(r, animation = ANIMATION_MS) {
    if (!r || r.id === 0) return;
    const started = performance.now();
    layout();
    if (!canvas) return;
    arrays = actPointArrays(r.measurements.length, [], get(colors));
    restyleActPoints(arrays, userPeaks(), userPeaks(), get(colors));
    drawn = r;
    const zoom = mainChartZoom(xRange(r.measurements.length, display.mode, r.frequency));
    const config = actChartConfig({ record: r, display, arrays, colors: get(colors), zoom, peaks: userPeaks, animation });
    chart = reuseOrCreate(chart, ACT_CHART, canvas, config, (made) => takeClicks(made, click));
    // For the benchmarks: when the latest build began and what it cost, up
    // to the chart's first frame (performance.getEntriesByName).
    performance.clearMeasures('act createGraph');
    performance.measure('act createGraph', { start: started, end: performance.now() });
  }

  // "Clear points" and the clear key (chart/area.js); `save` is the view's
  // save, called with `skipCopy`.
  function clearPoints(save) {
    let cleared = [];
    return clearUserPoints({
      isBusy: actions.isBusy,
      built: () => chart !== null,
      record,
      editRecord,
      peaks: actUserPeaks,
      unmark: (peaks) => {
        cleared = [...peaks];
        clearActPeaks(arrays, peaks, get(colors));
      },
      draw: () => {
        refreshTooltip(chart);
        drawRestyled(chart, cleared);
      },
      save,
    });
  }

  function redraw(change) {
    if (!chart || !drawn) return;
    change(chart, drawn);
    chart.update();
  }

  function destroy() {
    destroyChart(chart);
    chart = null;
    drawn = null;
  }

  return {
    createGraph,
    clearPoints,
    setAxis(axis) {
      display.axis = axis;
      redraw((c, r) => applyAxis(c, r, display));
    },
    setMode(mode) {
      display.mode = mode;
      redraw((c, r) => applyMode(c, r, display));
    },
    setBounds(minText, maxText) {
      display.bounds = boundsOf(minText, maxText);
      redraw((c) => applyBounds(c, display.bounds));
    },
    setMedian(shown) {
      display.medianShown = shown;
      redraw((c, r) => applyMedian(c, r, display));
    },
    resetZoom: () => resetZoom(chart),
    destroy,
  };
}
