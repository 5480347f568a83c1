// The life of the ECG chart area's two charts: the main chart (marking by
// click, zoom, y-axis title, peak markers) and the side chart (a click swaps
// the two), built into their places by the arrangement, a long record's
// point styles and x values made ahead of its build, its first main chart
// made after a drawn frame and its side chart a task after the main one,
// and both destroyed with the area. What the
// charts show comes from ecg-config.js and points.js; the area's component
// hands in the stores it reads and the view's operations it calls, so this
// layer knows no view.
import { get } from 'svelte/store';
import { clearUserPoints } from './area.js';
import { applyBounds, boundsOf, chartPlaces, typedXValues, xValues } from './axis.js';
import { isLong } from './columns.js';
import { destroyChart, reuseOrCreate } from './core.js';
import { applyMarkers, applyMedian, applyMode, applyRecord, ecgChartConfig, initialEcgDisplay, MAIN_CHART, MARKERS, SIDE_CHART } from './ecg-config.js';
import { refreshTooltip, refreshTooltipAtUpdate, resetZoom, sampleUnder, takeClicks } from './pointer.js';
import { clearEcgPeaks, clickEcgPoint, ecgPointArrays, markEcgPeaks } from './points.js';
import { drawRestyled } from './styled-line.js';
import { afterNextFrame } from '../util/frames.js';

export { MAIN_CHART, MARKERS_LABEL, MEDIAN_LABEL, SIDE_CHART } from './ecg-config.js';

// The user's peaks of an ECG record, read and published through the view's
// change of the record (which recomputes the user's values and sorts the
// list).
export const ecgUserPeaks = {
  of: (r) => r.rPoints.user,
  publish: (editRecord, user) => editRecord((r) => ({ ...r, rPoints: { ...r.rPoints, user } })),
};

/**
 * The ECG chart area's controller: its view also prepares a long record's
 * charts ahead of their build and marks and draws the adopted peaks.
 * @typedef {import('./area.js').ChartController & {
 *   createGraph: (record: any, frequency: number) => void,
 *   prepareGraph: (record: any, frequency: number) => void,
 *   addMarkedPointsToGraph: () => void,
 *   updateCharts: () => void,
 *   readonly ecgIsMain: boolean,
 * }} EcgCharts
 */

// `record`, `metaData` and `colors`: the stores of the loaded record, its
// recording's metadata and the chart colours; `editRecord(change)`: the
// view's change of the record, which the user's marks go through.
// `actions`: what the area asks of its view, {clearMessage(), isBusy()}:
// createGraph empties the area's message, and "Clear Points" is dropped
// while the view is busy.
// `layout()` lays out the rows that come with a record, so the charts are
// built at the height they keep.
/** @returns {EcgCharts} */
export function createEcgCharts({ mainCanvas, sideCanvas, record, editRecord, metaData, colors, actions, layout }) {
  // The area's state, as long as the area lives.
  const display = initialEcgDisplay();
  // What createGraph built from: the point styles and the x values.
  let arrays = null;
  let xs = [];
  let long = false;
  let main = null;
  let side = null;

  const current = { record: () => get(record), frequency: () => get(metaData).frequency };
  const xValuesOf = (r, frequency) => (isLong(r.ecg.length) ? typedXValues : xValues)(r.ecg.length, display.mode, frequency);

  const publishUserPeaks = (user) => ecgUserPeaks.publish(editRecord, user);

  const drawn = (series, isMain, r) => ({ series, isMain, record: r, arrays, xs, long, display, colors: get(colors), current });

  // The chart of one place built for `series`, or none for an empty place;
  // a chart already in the place is used again (core.js reuseOrCreate).
  //
  // A chart that shows the same series in the same place, with the same
  // kind of drawing, keeps its settings: it takes the new record's data,
  // title and zoom range only, and its zoom ends. It is drawn at once,
  // within the task that shows the record: points sweeping from the last
  // record's values to this one's would show nothing of either, and the
  // animation put the record's first frame a frame later, at several times
  // the cost of the drawing itself.
  const built = new WeakMap(); // chart -> {series, long}
  function place(chart, canvas, series, isMain, r, frequency, heldDraw = null) {
    if (!series) {
      destroyChart(chart);
      return null;
    }
    const same = chart && built.get(chart)?.series === series && built.get(chart)?.long === long;
    if (same) {
      applyRecord(chart, drawn(series, isMain, r));
      chart.update('none');
      return chart;
    }
    const next = ecgChartConfig({ ...drawn(series, isMain, r), frequency, onClick: isMain ? undefined : sideClick });
    if (heldDraw && !chart) next.plugins = [heldDraw.plugin];
    chart = reuseOrCreate(chart, isMain ? MAIN_CHART : SIDE_CHART, canvas, next, isMain ? (made) => takeClicks(made, mainClick) : undefined);
    built.set(chart, { series, long });
    return chart;
  }

  // A plugin that keeps a new chart from drawing until release(): its
  // constructor sets it up without its first drawing.
  function heldDraw() {
    let held = true;
    return {
      plugin: { id: 'qvHeldDraw', beforeDraw: () => !held },
      release: () => {
        held = false;
      },
    };
  }

  function update(chart) {
    if (chart) chart.update();
  }

  function setMarkers() {
    if (main) applyMarkers(main, current.record(), display.mode, current.frequency());
  }

  // A click on the main chart: the sample under the pointer is marked or
  // unmarked; a marker, or nothing, under the pointer does nothing. Both
  // charts are drawn within the click's task: the side chart here, its one
  // changed point restyled in place, the main chart by the update that
  // follows the click (chart/pointer.js takeClicks), which also gives a shown
  // tooltip the point's new looks.
  function mainClick(event, chart) {
    if (!arrays) return false;
    const s = sampleUnder(chart, event, MARKERS);
    if (s === null) return false;
    publishUserPeaks(clickEcgPoint(arrays, current.record().rPoints, s, get(colors)));
    setMarkers();
    refreshTooltipAtUpdate(main);
    if (side) drawRestyled(side, [s]);
    return true;
  }

  // A click in the side chart's plot area swaps the two charts. The charts
  // are rebuilt once the library is through with the click: it still draws
  // the clicked chart after its handler returns.
  function sideClick(event, _active, chart) {
    const a = chart.chartArea;
    if (event.x < a.left || event.x > a.right || event.y < a.top || event.y > a.bottom) return;
    queueMicrotask(() => {
      if (side !== chart) return; // rebuilt or gone meanwhile
      display.ecgIsMain = !display.ecgIsMain;
      createGraph(current.record(), current.frequency());
    });
  }

  // A long record's side chart is built in the task after its main chart,
  // so the page answers the user in between; a later build or the charts'
  // end voids a build still to come.
  let builds = 0;

  function destroy() {
    builds += 1;
    destroyChart(main);
    destroyChart(side);
    main = null;
    side = null;
  }

  // The point styles and x values of a record made ahead of its build
  // (prepareGraph), so that a long record's build, which must change the
  // record and its charts in one task, does not make them too. Taken by
  // the next build if it is of the same record, colours, mode and
  // frequency; dropped by any build.
  let prepared = null;

  function prepareGraph(r, frequency) {
    if (!r || r.id === 0) return;
    const madeWith = { record: r, colors: get(colors), mode: display.mode, frequency };
    prepared = { ...madeWith, arrays: ecgPointArrays(r, madeWith.colors), xs: xValuesOf(r, frequency) };
  }

  function takePrepared(r, frequency) {
    const p = prepared;
    prepared = null;
    return p && p.record === r && p.colors === get(colors) && p.mode === display.mode && p.frequency === frequency ? p : null;
  }

  // Builds both charts anew from the record: every point styled from its
  // peak lists, the main and side chart by the arrangement, the markers.
  function createGraph(r, frequency) {
    layout();
    const ready = takePrepared(r, frequency);
    if (!r || r.id === 0) return;
    actions.clearMessage();
    arrays = ready ? ready.arrays : ecgPointArrays(r, get(colors));
    xs = ready ? ready.xs : xValuesOf(r, frequency);
    long = isLong(r.ecg.length);
    const places = chartPlaces(display.ecgIsMain, r.bandpass.length > 0);
    const build = ++builds;
    const placeMain = (held = null) => {
      if (build === builds) main = place(main, mainCanvas, places.main, true, r, frequency, held);
    };
    const placeSide = () => {
      if (build === builds) side = place(side, sideCanvas, places.side, false, r, frequency);
    };
    if (!long) {
      placeMain();
      placeSide();
    } else if (main || !places.main) {
      placeMain();
      setTimeout(placeSide, 0);
    } else {
      // The first chart of a long record is made after the frame that
      // shows the rows laid out above, and drawn after the next: making a
      // chart and drawing a long record's line both take long. With no
      // chart before, there is none that a click could mark the new record
      // through meanwhile; a click on the chart not yet drawn marks the
      // record shown.
      const held = heldDraw();
      afterNextFrame()
        .then(() => {
          placeMain(held);
          return afterNextFrame();
        })
        .then(() => {
          held.release();
          if (build !== builds) return;
          if (main) main.render();
          setTimeout(placeSide, 0);
        });
    }
  }

  // Applies the record's peak lists to the styles (after the user's list was
  // replaced by the computer's peaks), without drawing.
  function addMarkedPointsToGraph() {
    if (arrays) markEcgPeaks(arrays, current.record().rPoints, get(colors));
  }

  function updateCharts() {
    update(main);
    update(side);
  }

  // "Clear Points" and the clear key (chart/area.js): the markers show the
  // computer's peaks, and the record is saved by `save`, the view's save,
  // with `skipCopy`, without adopting them.
  function clearPoints(save) {
    return clearUserPoints({
      isBusy: actions.isBusy,
      built: () => arrays !== null,
      record,
      editRecord,
      peaks: ecgUserPeaks,
      unmark: () => clearEcgPeaks(arrays, current.record().rPoints, get(colors)),
      draw: () => {
        // A tooltip shown takes the new state.
        setMarkers();
        refreshTooltip(main);
        updateCharts();
      },
      save,
    });
  }

  function setMode(next) {
    if (next === display.mode) return;
    display.mode = next;
    const oldXs = xs;
    xs = xValuesOf(current.record(), current.frequency());
    for (const chart of [main, side]) {
      if (chart) applyMode(chart, { record: current.record(), xs, oldXs, display, frequency: current.frequency(), isMain: chart === main });
    }
    setMarkers();
    updateCharts();
  }

  function setBounds(minText, maxText) {
    display.bounds = boundsOf(minText, maxText);
    if (!main) return;
    applyBounds(main, display.bounds);
    main.update();
  }

  function setMedian(shown) {
    display.medianShown = shown;
    if (!main) return;
    applyMedian(main, current.record(), display, xs);
    main.update();
  }

  return {
    createGraph,
    prepareGraph,
    addMarkedPointsToGraph,
    updateCharts,
    clearPoints,
    setMode,
    setBounds,
    setMedian,
    resetZoom: () => resetZoom(main),
    destroy: () => {
      destroy();
      arrays = null;
      prepared = null;
    },
    get ecgIsMain() {
      return display.ecgIsMain;
    },
  };
}
