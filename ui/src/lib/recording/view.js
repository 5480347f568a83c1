// What a recording view (the ECG and the ACT view alike) does with the
// native side: its commands' one gate, the reload mark, the ids of a chosen
// file, loading a record with its recording when needed, the save's steps,
// the view's set-up and its chart area's controller. A view gives its
// stores, its commands and the few steps of its own; see ecg/actions.js and
// act/actions.js.
import { onDestroy, onMount } from 'svelte';
import { get } from 'svelte/store';
import { invoke, path } from '../../bridge.js';
import { whenIdle } from '../util/busy.js';
import { errorText, logged, recordFileChanged } from '../util/errors.js';
import { latestWins } from '../util/latest.js';
import { changeReactions } from '../util/reactions.js';
import { FAILED, runSave } from '../util/save-result.js';
import { emptyMessage, errorMessage, timeZoneDropdownValue } from '../stores.js';
import { guessTimeZone } from '../timezones.js';
import { needsRecordingLoad, recordFileName, saveFailedMessage, savedMetaData, zoneAfterRecordingLoad } from './rules.js';

// What a load ended in (a load asked for while busy answers BUSY).
export const LOADED = 'loaded';
export const LOAD_FAILED = 'load-failed';
export const LOAD_REFUSED = 'load-refused';

const noStep = () => {};

// What sets one view apart, as recordingView(kind) takes it. The checker
// (svelte-check, with checkJs in ui/jsconfig.json) holds every view's kind
// and every call on its chart controller to these.
/** @typedef {import('../chart/area.js').ChartController} ChartController */
/**
 * The view's stores, as viewStores (stores.js) makes them.
 * @typedef {object} ViewStores
 * @property {() => any} emptyRecord
 * @property {import('svelte/store').Writable<{ value: string, selectedIndex: number }>} idDropdown
 * @property {import('svelte/store').Writable<string[]>} idList
 * @property {import('svelte/store').Writable<string>} currentFile
 * @property {import('svelte/store').Writable<string>} dropdownValue
 * @property {import('svelte/store').Writable<any>} metaData
 * @property {import('svelte/store').Writable<any>} record
 * @property {import('svelte/store').Writable<{ isErr: boolean, text: string }>} message
 * @property {import('svelte/store').Writable<string>} sourceFolder
 * @property {import('svelte/store').Writable<string>} workingFolder
 * @property {import('svelte/store').Writable<string>} filterFolder
 * @property {import('svelte/store').Writable<string>} currentSourceFolder
 * @property {import('svelte/store').Writable<string>} currentWorkingFolder
 */
/**
 * The steps of a view's save, in the order the save takes them.
 * @template {ChartController} C
 * @typedef {object} SaveSteps
 * @property {(record: any) => boolean} loaded whether a record is loaded to save
 * @property {(zone: string, meta: any, record: any) => { ok: boolean, message?: string, timeZoneHours?: number, datetimeFormat?: string }} facts the zone's facts, or the message that ends the save
 * @property {(skipCopy: boolean, charts: () => C | null) => void} [beforeWrite] before the record is read for the write; `skipCopy` is the flag of the save after "Clear points", `charts()` the chart area's controller of the moment
 * @property {(record: any, zone: string, hours: number) => any} data the record's values as the save command reads them
 * @property {(a: { protobufFile: string, record: any, saveData: any, file: string, workingDir: string }) => object} args the save command's arguments
 * @property {(a: { file: string, workingDir: string, facts: any, report: (text: string) => void }) => Promise<string>} exports the exports after the write: SAVED or FAILED
 */
/**
 * A view's kind: its stores, its commands and the few steps of its own.
 * Each step a kind leaves out does nothing.
 * @template {ChartController} C
 * @typedef {object} RecordingKind
 * @property {ViewStores} stores
 * @property {{ ids: string, recording: string, record: string, save: string }} commands the native commands
 * @property {(file: string, id: number, workingDir: string) => string} loadError '' or the text that stops a load
 * @property {(file: string, workingDir: string) => object} recordingArgs
 * @property {(a: { id: number, idx: number, file: string, workingDir: string }) => object} recordArgs
 * @property {(text: any) => any} parseRecord the record answer read (may yield to the page)
 * @property {(err: unknown) => string} recordFailedText the message of a failed record read
 * @property {(record: any, charts: () => C | null) => Promise<void> | void} [beforeShow] awaited before the record is published; `charts()` as in the save's beforeWrite
 * @property {() => void} [onShown] after it is published, before the charts
 * @property {(record: any) => any[]} graphArgs the controller's createGraph arguments
 * @property {() => void} [onRecording] after a recording's metadata came
 * @property {() => void} [onDrop] with the record dropped
 * @property {() => void} [onCreate] in the set-up, after the zone
 * @property {(record: any) => number} reloadIdx the index the set-up reloads by (-1: by id)
 * @property {SaveSteps<C>} save
 */

/**
 * @template {ChartController} C
 * @param {RecordingKind<C>} kind
 */
export function recordingView(kind) {
  const s = kind.stores;
  const showError = (text) => s.message.set(errorMessage(text));

  // The reload mark: the next load reads the recording again. Set when the
  // view is created, on every change of the working folder and on any
  // answer saying the record file changed on disk (record-file rule R5 in
  // src/record_file/record_file.h); a load answers it only once the recording's
  // read has succeeded, and only when no new mark came while it ran.
  let markedAt = 1;
  let loadedAt = 0;
  const markReload = () => {
    markedAt += 1;
  };
  const reloadMarked = () => markedAt !== loadedAt;

  // Every command of the view goes through here, so that any answer of R5
  // (a save, a read that extends the record list, a processing run) marks
  // the recording and the next Load Record recovers with what the other
  // program wrote.
  async function call(cmd, args) {
    try {
      return await invoke(cmd, args);
    } catch (err) {
      if (recordFileChanged(errorText(err))) markReload();
      throw err;
    }
  }

  // The chart area's controller, once the area is there (null before and
  // after it): the view calls its methods, and the kind's steps get it
  // (currentCharts) to call theirs; without an area there is no chart to draw.
  /** @type {C | null} */
  let charts = null;
  /** @param {C | null} controller */
  const setCharts = (controller) => {
    charts = controller;
  };
  const currentCharts = () => charts;

  // The ids of a chosen file; the latest request wins, so ids of a file
  // chosen earlier can never replace those of the one chosen last.
  const beginIdsRead = latestWins();

  function setIds(ids) {
    s.idList.set(ids);
    s.idDropdown.set({ value: ids.length ? ids[0] : '', selectedIndex: 0 });
  }

  // Reads the ids of `file`; a failure leaves the list empty and shows
  // nothing. `select` picks the entry afterwards (default: the first id).
  async function readIds(file, select) {
    const isLatest = beginIdsRead();
    let ids;
    try {
      ids = await call(kind.commands.ids, { filePath: file });
    } catch {
      return;
    }
    if (!isLatest()) return;
    const list = Array.isArray(ids) ? ids.map(String) : [];
    setIds(list);
    if (select) select(list);
  }

  // The user chose a file in the view's file picker.
  async function chooseFile(file) {
    s.dropdownValue.set(file);
    setIds([]);
    if (!file) {
      beginIdsRead(); // a read still under way is void now
      return;
    }
    await readIds(file);
  }

  // No record is loaded any more (its recording is no longer the one held).
  function dropRecord() {
    s.record.set(s.emptyRecord());
    (kind.onDrop ?? noStep)();
  }

  // What a load finds on screen: the record, its file and folders and the
  // zone chosen.
  const onScreen = () => ({
    record: get(s.record),
    file: get(s.currentFile),
    sourceDir: get(s.currentSourceFolder),
    workingDir: get(s.currentWorkingFolder),
    zone: get(timeZoneDropdownValue),
  });

  // A new recording was read but none of its records: the record on screen
  // stays, drawn and usable, so the native side takes that record's
  // recording back from its own record file (a save then goes there, as
  // record-file rule R1 asks, never into the file that failed). Without a
  // record on screen, or when its recording cannot be read again, no record
  // is loaded, and the next load reads the recording again.
  async function keepShown(shown) {
    if (shown.record.id === 0 || !shown.file) {
      dropRecord();
      return;
    }
    let meta;
    try {
      meta = JSON.parse(await call(kind.commands.recording, kind.recordingArgs(shown.file, shown.workingDir)));
    } catch {
      // The message keeps the failed load's text: that is what the user asked for.
      dropRecord();
      markReload();
      return;
    }
    s.metaData.set(meta);
    timeZoneDropdownValue.set(shown.zone);
    s.currentFile.set(shown.file);
    s.currentSourceFolder.set(shown.sourceDir);
    s.currentWorkingFolder.set(shown.workingDir);
    (kind.onRecording ?? noStep)();
    // The record's own folder may no longer be the one chosen.
    if (shown.workingDir !== get(s.workingFolder)) markReload();
  }

  // Loads record `id` of `file` (by its position `idx` when that is not
  // -1), reading the recording first for another file, after the reload
  // mark or when forced. `folders` names the working and source folder to
  // load from (the processing reloads take the loaded recording's); by
  // default they are the chosen ones. Resolves, once the load has ended, to
  // LOADED, LOAD_FAILED, LOAD_REFUSED or BUSY (dropped: another request runs).
  async function loadRecord(file, id, idx = -1, force = false, folders = {}) {
    const workingDir = folders.workingDir ?? get(s.workingFolder);
    const sourceDir = folders.sourceDir ?? get(s.sourceFolder);
    const stop = kind.loadError(file, id, workingDir);
    if (stop) {
      showError(stop);
      return LOAD_REFUSED;
    }
    return whenIdle(async () => {
      const shown = onScreen();
      let newRecording = false;
      if (needsRecordingLoad({ hatFile: file, currentHatFile: get(s.currentFile), workingFolderMark: reloadMarked(), force })) {
        const mark = markedAt;
        let meta;
        try {
          meta = JSON.parse(await call(kind.commands.recording, kind.recordingArgs(file, workingDir)));
        } catch (err) {
          showError(errorText(err));
          return LOAD_FAILED;
        }
        // Only a load from the chosen working folder answers its mark.
        if (workingDir === get(s.workingFolder)) loadedAt = mark;
        newRecording = true;
        s.metaData.set(meta);
        timeZoneDropdownValue.set(zoneAfterRecordingLoad(meta, guessTimeZone()));
        (kind.onRecording ?? noStep)();
        // The native side holds this recording now, whatever the record read gives.
        s.currentFile.set(file);
        s.currentSourceFolder.set(sourceDir);
        s.currentWorkingFolder.set(workingDir);
      }
      let record;
      try {
        record = await kind.parseRecord(await call(kind.commands.record, kind.recordArgs({ id, idx, file, workingDir })));
      } catch (err) {
        showError(kind.recordFailedText(err));
        // The native side holds the new recording, not the shown record's.
        if (newRecording) await keepShown(shown);
        return LOAD_FAILED;
      }
      await (kind.beforeShow ?? noStep)(record, currentCharts);
      s.record.set(record);
      s.currentFile.set(file);
      (kind.onShown ?? noStep)();
      charts?.createGraph(...kind.graphArgs(get(s.record)));
      s.message.set(emptyMessage());
      return LOADED;
    });
  }

  // Saves the loaded record's user values and the recording's time zone
  // into the loaded recording's record file, then the view's exports.
  // `skipCopy` is the flag of the save after "Clear points". Answers
  // "saved", "skipped" or "failed".
  function save(skipCopy = false) {
    const steps = kind.save;
    return runSave({
      loaded: steps.loaded(get(s.record)),
      report: showError,
      body: async () => {
        const zone = get(timeZoneDropdownValue);
        const facts = steps.facts(zone, get(s.metaData), get(s.record));
        if (!facts.ok) {
          showError(facts.message);
          return FAILED;
        }
        (steps.beforeWrite ?? noStep)(skipCopy, currentCharts);
        const record = get(s.record);
        const file = get(s.currentFile);
        const workingDir = get(s.currentWorkingFolder);
        const protobufFile = await path.join(workingDir, recordFileName(file));
        const saveData = steps.data(record, zone, facts.timeZoneHours);
        let result;
        try {
          result = await call(kind.commands.save, steps.args({ protobufFile, record, saveData, file, workingDir }));
        } catch (err) {
          showError(saveFailedMessage(errorText(err)));
          return FAILED;
        }
        s.metaData.update((m) => ({ ...m, ...savedMetaData(result) }));
        return steps.exports({ file, workingDir, facts, report: showError });
      },
    });
  }

  // The view's set-up when it is created (at start and on each return from
  // the other tab): the reload mark, the system's zone and, with a record
  // loaded, the picker on its file with that file's ids read again, and the
  // reload, which brings the recording's own zone. Resolves when the reload
  // has ended.
  async function createView() {
    markReload();
    timeZoneDropdownValue.set(guessTimeZone());
    (kind.onCreate ?? noStep)();
    const record = get(s.record);
    const file = get(s.currentFile);
    if (record.id === 0 || !file) {
      // Without a loaded record the id starts blank, and so does the list
      // without a chosen file.
      s.idDropdown.update((d) => ({ ...d, value: '' }));
      if (!get(s.dropdownValue)) s.idList.set([]);
      return;
    }
    s.dropdownValue.set(file);
    // Until the file's ids are read again, previous and next find no list,
    // rather than the ids of whatever file was picked last.
    const shown = String(record.id);
    s.idList.set([]);
    s.idDropdown.set({ value: shown, selectedIndex: 0 });
    const ids = readIds(file, (list) => {
      const at = list.indexOf(shown);
      s.idDropdown.set({ value: shown, selectedIndex: at < 0 ? 0 : at });
    });
    await Promise.all([ids, loadRecord(file, record.id, kind.reloadIdx(record), false)]);
  }

  // The view on screen: its reactions to later changes of its stores (a
  // new working folder marks the reload, another source folder blanks the
  // chosen id, an emptied file picker empties the id list; only a
  // successful load clears the message line), `more` pairs of
  // [store, react] of the view's own, then its set-up. Answers stop(),
  // which ends the reactions, and the set-up's promise.
  function mount(more = []) {
    const { onChange, stop } = changeReactions();
    onChange(s.workingFolder, () => markReload());
    onChange(s.sourceFolder, () => {
      s.idDropdown.update((d) => ({ ...d, value: '' }));
    });
    onChange(s.dropdownValue, (value) => {
      if (!value) setIds([]);
    });
    for (const [store, react] of more) onChange(store, react);
    return { stop, created: createView() };
  }

  // mount(more) for the view's component, called while it is set up: once
  // the component is in the page, with its reactions ended when it goes. A
  // failed set-up goes to the console, as the page has no other place for it.
  function mountWithComponent(more = []) {
    let stop = noStep;
    onMount(() => {
      const mounted = mount(more);
      stop = mounted.stop;
      logged(mounted.created);
    });
    onDestroy(() => stop());
  }

  // One shape for both views: the view's stores under their own names
  // (message, record, idList, ...) and the one method set, so navigation,
  // the components and the tests reach either view the same way.
  return {
    ...s,
    call,
    markReload,
    reloadMarked,
    setCharts,
    setIds,
    chooseFile,
    loadRecord,
    dropRecord,
    save,
    createView,
    mount,
    mountWithComponent,
    // "Clear points" and the clear key: the chart area's, with the view's
    // save; skipped without an area. A failure goes to the console.
    clearPoints: () => (charts ? logged(charts.clearPoints(save)) : undefined),
  };
}
