// What a recording view (the ECG and the ACT view alike) does with the
// native side: its commands' one gate, the reload mark, the ids of a chosen
// file, loading a record with its recording when needed into the loaded
// recording it alone changes, the save's steps, the view's set-up and its
// chart area's controller. A view gives its stores, its commands and the
// few steps of its own; see ecg/actions.js and act/actions.js.
import { onDestroy, onMount } from 'svelte';
import { get } from 'svelte/store';
import { invoke, path } from '../../bridge.js';
import { whenIdle } from '../util/busy.js';
import { errorText, logged, recordFileChanged } from '../util/errors.js';
import { latestWins } from '../util/latest.js';
import { changeReactions } from '../util/reactions.js';
import { FAILED, runSave } from '../util/save-result.js';
import { emptyMessage, errorMessage, loadedRecording, timeZoneDropdownValue } from '../stores.js';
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
 * The view's stores, as viewStores (stores.js) makes them, and what its
 * loaded recording starts from and recomputes its record's user values with.
 * @typedef {object} ViewStores
 * @property {() => any} emptyRecord
 * @property {(record: any, metaData: any) => any} userValues
 * @property {import('svelte/store').Writable<{ value: string, selectedIndex: number }>} idDropdown
 * @property {import('svelte/store').Writable<string[]>} idList
 * @property {import('svelte/store').Writable<string>} dropdownValue
 * @property {import('svelte/store').Writable<{ isErr: boolean, text: string }>} message
 * @property {import('svelte/store').Writable<string>} sourceFolder
 * @property {import('svelte/store').Writable<string>} workingFolder
 * @property {import('svelte/store').Writable<string>} filterFolder
 */
/**
 * A view's loaded recording, as loadedRecording (stores.js) holds it.
 * @typedef {{ file: string, sourceFolder: string, workingFolder: string, metaData: any, record: any }} Loaded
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
 * @property {() => { write: (piece: string) => void, end: () => any }} [readRecord] a reader of a long record answer as it arrives (bridge.js invoke's `read`); parseRecord then takes what its end() gives
 * @property {(err: unknown) => string} recordFailedText the message of a failed record read
 * @property {(record: any, metaData: any, charts: () => C | null) => Promise<void> | void} [beforeShow] awaited before the record is published with the recording's `metaData`; `charts()` as in the save's beforeWrite
 * @property {() => void} [onShown] after it is published, before the charts
 * @property {(loaded: Loaded) => any[]} graphArgs the controller's createGraph arguments for the loaded recording
 * @property {(metaData: any) => void} [onRecording] after a recording's metadata came
 * @property {() => void} [onDrop] with the record dropped
 * @property {() => void} [onCreate] in the set-up, after the zone
 * @property {(record: any) => number} reloadIdx the index the set-up reloads by (-1: by id)
 * @property {SaveSteps<C>} save
 */

/**
 * What loadRecord takes besides the file and the id.
 * @typedef {object} LoadOptions
 * @property {number} [idx] the record's position in the loaded list; -1 (the default) finds it by its id
 * @property {boolean} [force] read the recording again, whatever the file and the reload mark
 * @property {string} [workingDir] the working folder to load from (default: the chosen one)
 * @property {string} [sourceDir] the source folder to load from (default: the chosen one)
 */

/**
 * @template {ChartController} C
 * @param {RecordingKind<C>} kind
 */
export function recordingView(kind) {
  const s = kind.stores;
  const showError = (text) => s.message.set(errorMessage(text));

  // The loaded recording: the view alone changes it, the page reads its
  // stores (loaded, currentFile, currentSourceFolder, currentWorkingFolder,
  // metaData, record).
  const loaded = loadedRecording(s.emptyRecord, s.userValues);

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
  async function call(cmd, args, options) {
    try {
      return await invoke(cmd, args, options);
    } catch (err) {
      if (recordFileChanged(errorText(err))) markReload();
      throw err;
    }
  }

  // The chart area's controller, held here alone: the area hands it in
  // once its canvases are in the page and null when it goes (chart/area.js).
  // The view calls its methods, and the kind's steps and the area's
  // controls get it through charts(); without an area there is no chart to
  // draw.
  /** @type {C | null} */
  let controller = null;
  /** @param {C | null} next */
  const setCharts = (next) => {
    controller = next;
  };
  const charts = () => controller;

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

  // The recording `recording` ({file, sourceFolder, workingFolder,
  // metaData}) is held without a record: the charts go with the record.
  function dropInto(recording) {
    loaded.take({ ...recording, record: s.emptyRecord() });
    controller?.destroy();
    kind.onDrop?.();
  }

  // No record is loaded any more (its recording is no longer the one held).
  const dropRecord = () => dropInto(loaded.current());

  // A new recording (`recording`) was read but none of its records: the
  // record on screen stays, drawn and usable, so the native side takes that
  // record's recording back from its own record file (a save then goes
  // there, as record-file rule R1 asks, never into the file that failed),
  // with the zone chosen before the load (`zone`). Without a record on
  // screen, or when its recording cannot be read again, the new recording
  // is held without a record, and the next load reads the recording again.
  async function keepShown(recording, zone) {
    const shown = loaded.current();
    if (shown.record.id === 0 || !shown.file) {
      dropInto(recording);
      return;
    }
    let metaData;
    try {
      metaData = JSON.parse(await call(kind.commands.recording, kind.recordingArgs(shown.file, shown.workingFolder)));
    } catch {
      // The message keeps the failed load's text: that is what the user asked for.
      dropInto(recording);
      markReload();
      return;
    }
    timeZoneDropdownValue.set(zone);
    loaded.take({ ...shown, metaData });
    kind.onRecording?.(metaData);
    // The record's own folder may no longer be the one chosen.
    if (shown.workingFolder !== get(s.workingFolder)) markReload();
  }

  // Loads record `id` of `file` (by its position `idx` when that is not
  // -1), reading the recording first for another file, after the reload
  // mark or when forced; `workingDir` and `sourceDir` name the folders to
  // load from (the processing reloads take the loaded recording's), by
  // default the chosen ones. The loaded recording changes once, whole,
  // when the record has come. Resolves, once the load has ended, to
  // LOADED, LOAD_FAILED, LOAD_REFUSED or BUSY (dropped: another request runs).
  /**
   * @param {string} file
   * @param {number} id
   * @param {LoadOptions} [options]
   */
  async function loadRecord(file, id, { idx = -1, force = false, workingDir = get(s.workingFolder), sourceDir = get(s.sourceFolder) } = {}) {
    const stop = kind.loadError(file, id, workingDir);
    if (stop) {
      showError(stop);
      return LOAD_REFUSED;
    }
    return whenIdle(async () => {
      const zone = get(timeZoneDropdownValue);
      // The recording read anew, when it was: the native side holds it now,
      // whatever the record read gives.
      let recording = null;
      if (needsRecordingLoad({ hatFile: file, currentHatFile: loaded.current().file, workingFolderMark: reloadMarked(), force })) {
        const mark = markedAt;
        let metaData;
        try {
          metaData = JSON.parse(await call(kind.commands.recording, kind.recordingArgs(file, workingDir)));
        } catch (err) {
          showError(errorText(err));
          return LOAD_FAILED;
        }
        // Only a load from the chosen working folder answers its mark.
        if (workingDir === get(s.workingFolder)) loadedAt = mark;
        recording = { file, sourceFolder: sourceDir, workingFolder: workingDir, metaData };
        timeZoneDropdownValue.set(zoneAfterRecordingLoad(metaData, guessTimeZone()));
        kind.onRecording?.(metaData);
      }
      let record;
      try {
        const read = kind.readRecord ? { read: kind.readRecord } : undefined;
        record = await kind.parseRecord(await call(kind.commands.record, kind.recordArgs({ id, idx, file, workingDir }), read));
      } catch (err) {
        showError(kind.recordFailedText(err));
        if (recording) await keepShown(recording, zone);
        return LOAD_FAILED;
      }
      const held = recording ?? loaded.current();
      await kind.beforeShow?.(record, held.metaData, charts);
      loaded.take({ ...held, record });
      kind.onShown?.();
      controller?.createGraph(...kind.graphArgs(loaded.current()));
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
      loaded: steps.loaded(loaded.current().record),
      report: showError,
      body: async () => {
        const zone = get(timeZoneDropdownValue);
        const before = loaded.current();
        const facts = steps.facts(zone, before.metaData, before.record);
        if (!facts.ok) {
          showError(facts.message);
          return FAILED;
        }
        steps.beforeWrite?.(skipCopy, charts);
        const { record, file, workingFolder: workingDir } = loaded.current();
        const protobufFile = await path.join(workingDir, recordFileName(file));
        const saveData = steps.data(record, zone, facts.timeZoneHours);
        let result;
        try {
          result = await call(kind.commands.save, steps.args({ protobufFile, record, saveData, file, workingDir }));
        } catch (err) {
          showError(saveFailedMessage(errorText(err)));
          return FAILED;
        }
        loaded.editMetaData((m) => ({ ...m, ...savedMetaData(result) }));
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
    kind.onCreate?.();
    const { record, file } = loaded.current();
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
    await Promise.all([ids, loadRecord(file, record.id, { idx: kind.reloadIdx(record) })]);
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
  // (message, record, idList, ...; those of the loaded recording without a
  // set) and the one method set, so navigation, the components and the
  // tests reach either view the same way.
  return {
    ...s,
    ...loaded.stores,
    call,
    markReload,
    reloadMarked,
    setCharts,
    charts,
    setIds,
    chooseFile,
    loadRecord,
    dropRecord,
    editRecord: loaded.editRecord,
    editMetaData: loaded.editMetaData,
    save,
    createView,
    mount,
    mountWithComponent,
    // "Clear points" (the chart area's button) and the clear key: the
    // controller's, with the view's save; skipped without an area. A
    // failure goes to the console.
    clearPoints: () => (controller ? logged(controller.clearPoints(save)) : undefined),
  };
}
