// What the two chart areas do alike beyond a chart's life (core.js): their
// controllers' (ecg-controller.js, act-controller.js) life in the area's component,
// and "Clear points".
import { onDestroy, onMount } from 'svelte';
import { get } from 'svelte/store';
import { SKIPPED } from '../util/save-result.js';

/**
 * What every chart area's controller offers its view and the area's
 * controls (ChartControls.svelte); each controller's own type adds its own.
 * @typedef {object} ChartController
 * @property {(...args: any[]) => void} createGraph builds the charts of a published record
 * @property {(save: (skipCopy?: boolean) => Promise<string>) => Promise<string>} clearPoints "Clear points" with the view's save
 * @property {(mode: string) => void} setMode the x axis in samples or in time
 * @property {(minText: string, maxText: string) => void} setBounds the y bounds of the bounds fields
 * @property {(shown: boolean) => void} setMedian the median line shown or not
 * @property {() => void} resetZoom
 * @property {() => void} destroy
 */

// A chart area's controller in its component; called while the component
// is set up. `view` is what the area uses of its view: {setCharts(controller),
// charts()}, the view being where the controller is held. `make()` builds
// the controller once the canvases are in the page and hands it to the
// view; with the area the view gets null and the controller's charts go.
export function chartAreaLife({ view, make }) {
  onMount(() => view.setCharts(make()));
  onDestroy(() => {
    const charts = view.charts();
    view.setCharts(null);
    charts?.destroy();
  });
}

// "Clear points" and the clear key, in either area: every user peak goes,
// the chart shows that at once, and the record is saved (`save(true)`: the
// view's save with `skipCopy`, which adopts no computer's peaks).
// Dropped while the view is busy (`isBusy()`): its save would be dropped
// too, and the peaks would be gone from the page but not from the record
// file; dropped as well without a record or before the area has built its
// chart for it (`built()`). `record` is the record's store and
// `editRecord(change)` the view's change of it, `peaks` how its user peaks
// are read and published ({of(r), publish(editRecord, list)}); `unmark(list)`
// restyles the points of the user peaks that go and `draw()` draws the
// area after the published change. Answers the save's outcome, or
// "skipped" when dropped.
export async function clearUserPoints({ isBusy, built, record, editRecord, peaks, unmark, draw, save }) {
  const r = get(record);
  if (isBusy() || r.id === 0 || !built()) return SKIPPED;
  unmark(peaks.of(r));
  peaks.publish(editRecord, []);
  draw();
  return save(true);
}
