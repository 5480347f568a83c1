// What a recording view (the ECG and the ACT view alike) does with the
// native side: its commands' one gate, the reload mark, the ids of a chosen
// file, loading a record with its recording when needed, the save's steps,
// the view's set-up and the handle of its chart area. A view gives its
// stores, its commands and the few steps of its own; see ecg/actions.js and
// act/actions.js.
import { onDestroy, onMount } from 'svelte';
import { get } from 'svelte/store';
import { invoke, path } from '../../bridge.js';
import { whenIdle } from '../util/busy.js';
import { errorText, recordFileChanged } from '../util/errors.js';
import { idReadReport } from '../util/id-read.js';
import { latestWins } from '../util/latest.js';
import { changeReactions } from '../util/reactions.js';
import { FAILED, runSave } from '../util/save-result.js';
import { emptyMessage, timeZoneDropdownValue } from '../stores.js';
import { guessTimeZone } from '../timezones.js';
import { needsRecordingLoad, recordFileName, saveFailedMessage, savedMetaData, zoneAfterRecordingLoad } from './rules.js';

// What a load ended in (a load asked for while busy answers BUSY).
export const LOADED = 'loaded';
export const LOAD_FAILED = 'load-failed';
export const LOAD_REFUSED = 'load-refused';

const error = (text) => ({ isErr: true, text });
const noStep = () => {};

// `kind`, what sets one view apart:
//   stores       the view's stores, as viewStores (stores.js) makes them
//   commands     { ids, recording, record, save }: the native commands
//   loadError(file, id, workingDir)          '' or the text that stops a load
//   recordingArgs(file, workingDir), recordArgs({ id, idx, file, workingDir })
//   parseRecord(text)        the record answer read (may yield to the page)
//   recordFailedText(err)    the message of a failed record read
//   beforeShow(record)       awaited before the record is published
//   onShown()                after it is published, before the charts
//   graphArgs(record)        the chart area's createGraph arguments
//   onRecording()            after a recording's metadata came
//   onDrop()                 with the record dropped
//   onCreate()               in the set-up, after the zone
//   reloadIdx(record)        the index the set-up reloads by (-1: by id)
//   save: { loaded(record), facts(zone, meta, record), beforeWrite(skipCopy),
//           data(record, zone, hours), args({ protobufFile, record,
//           saveData, file, workingDir }), exports({ file, workingDir,
//           facts, report }) }
export function recordingView(kind) {
  const s = kind.stores;
  const showError = (text) => s.message.set(error(text));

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

  // The chart area, once it is there; every call on a missing area (or an
  // area without that method) is skipped.
  let chartArea = null;
  const setChartArea = (handle) => {
    chartArea = handle;
  };
  function onChart(method, ...args) {
    if (chartArea && typeof chartArea[method] === 'function') return chartArea[method](...args);
    return undefined;
  }

  // The ids of a chosen file; the latest request wins, so ids of a file
  // chosen earlier can never replace those of the one chosen last.
  const beginIdsRead = latestWins();
  const idRead = idReadReport(s.message);

  function setIds(ids) {
    s.idList.set(ids);
    s.idDropdown.set({ value: ids.length ? ids[0] : '', selectedIndex: 0 });
  }

  // Reads the ids of `file`; a failure leaves the list empty and shows its
  // reason. `select` picks the entry afterwards (default: the first id).
  async function readIds(file, select) {
    const isLatest = beginIdsRead();
    let ids;
    try {
      ids = await call(kind.commands.ids, { filePath: file });
    } catch (err) {
      if (isLatest()) idRead.failed(err);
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
    idRead.chosen();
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
        // The record shown belongs to the recording the native side dropped:
        // no record is loaded, so none can be saved into the new record file.
        if (newRecording) dropRecord();
        return LOAD_FAILED;
      }
      await (kind.beforeShow ?? noStep)(record);
      s.record.set(record);
      s.currentFile.set(file);
      (kind.onShown ?? noStep)();
      onChart('createGraph', ...kind.graphArgs(get(s.record)));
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
        (steps.beforeWrite ?? noStep)(skipCopy);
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
  // chosen id, an emptied file picker empties the id list), `more` pairs of
  // [store, react] of the view's own, then its set-up. Answers stop(),
  // which ends the reactions, and the set-up's promise.
  function mount(more = []) {
    const { onChange, stop } = changeReactions();
    onChange(s.workingFolder, () => markReload());
    onChange(s.sourceFolder, () => s.idDropdown.update((d) => ({ ...d, value: '' })));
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
      mounted.created.catch((err) => console.error(err));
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
    setChartArea,
    onChart,
    setIds,
    chooseFile,
    loadRecord,
    dropRecord,
    save,
    createView,
    mount,
    mountWithComponent,
    // The clear key: the chart area's "Clear points"; skipped without an area.
    clearPoints: () => onChart('clearPoints'),
  };
}
