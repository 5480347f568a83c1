// Every piece of page state that more than one component reads, with its
// default. The stores live for the whole page; only settings.json (hot keys,
// chart colors) and recentFolders.json (recent folders) keep any of them
// across a restart.
import { get, readable, readonly, writable } from 'svelte/store';
import { applyActUserValues } from './values/act.js';
import { applyUserValues } from './values/ecg.js';

// ECG side
export const emptyEcgRecord = () => ({
  id: 0,
  idx: -1,
  ecg: [],
  bandpass: [],
  timestamp: '',
  rPoints: { user: [], pc: [], rejects: [] },
  temperature: -1,
  bpm: { logger: 0, user: 0, pc: 0 },
  qi: { logger: -1, user: 0, pc: -1 },
  hrv: { sdnn: { user: -1, pc: -1 }, rmssd: { user: -1, pc: -1 } },
  filterId: 0,
  filterPeriod: 0,
  comment: '',
});

// The header of a loaded recording; the ECG and the ACT side share its keys.
export const emptyMetaData = () => ({
  frequency: 0,
  timestamp: '',
  userAnnotated: 0,
  pcAnnotated: 0,
  timeZoneLabel: '',
  timeZoneHours: 0,
  logger: '',
  numOfRecords: 0,
  timeSeparator: '',
  dateSeparator: '',
  dateMonth: '',
  datetimeFormat: '',
});

// A message line's content: no message, a failure's text, a plain report.
export const emptyMessage = () => ({ isErr: false, text: '' });
export const errorMessage = (text) => ({ isErr: true, text });
export const infoMessage = (text) => ({ isErr: false, text });

// A view's loaded recording, one value: the recorder file whose record is
// loaded (`file`), the source and working folder it was loaded from (the
// ones the native side holds: its record file and exports go there), the
// recording's metadata and the loaded record. The view that makes it
// (recording/view.js) alone changes it: a load takes the whole value at
// once, so no subscriber ever sees a record beside another recording's
// metadata or folders. The rest of the page reads `stores`: the whole value
// (`loaded`) and each part under its own name, none with a set or update;
// a part tells its subscribers only when it is another value, so a marked
// peak does not tell the metadata's readers. The record's user values are
// recomputed from the user's peaks (`userValues(record, metaData)`, which
// also sorts them) on every change of the record, before anyone sees it.
export function loadedRecording(emptyRecord, userValues) {
  const inner = writable({ file: '', sourceFolder: '', workingFolder: '', metaData: emptyMetaData(), record: emptyRecord() });
  const part = (key) =>
    readable(undefined, (set) => {
      let last;
      let told = false;
      return inner.subscribe((value) => {
        if (told && value[key] === last) return;
        told = true;
        last = value[key];
        set(last);
      });
    });
  const current = () => get(inner);
  return {
    stores: {
      loaded: readonly(inner),
      currentFile: part('file'),
      currentSourceFolder: part('sourceFolder'),
      currentWorkingFolder: part('workingFolder'),
      metaData: part('metaData'),
      record: part('record'),
    },
    current,
    // A load: file, folders, metadata and record, all of them.
    take: ({ file, sourceFolder, workingFolder, metaData, record }) => inner.set({ file, sourceFolder, workingFolder, metaData, record: userValues(record, metaData) }),
    // The user's changes of the record (peaks, comment, QI); a change made
    // in place still gives the record's readers a new value.
    editRecord(change) {
      const value = current();
      const record = userValues(change(value.record), value.metaData);
      inner.set({ ...value, record: record === value.record ? { ...record } : record });
    },
    // What a write on the native side answered about the recording (a
    // save's counts and zone, a processing run's count).
    editMetaData(change) {
      const value = current();
      inner.set({ ...value, metaData: change(value.metaData) });
    },
  };
}

// The stores of one recording view (ECG, ACT), the same shapes for both:
// the id picker and its list, the file picker, the message line and the
// chosen folders; and what the view's loaded recording starts from and
// recomputes its record's user values with (loadedRecording above).
function viewStores(emptyRecord, userValues) {
  return {
    emptyRecord,
    userValues,
    idDropdown: writable({ value: '', selectedIndex: 0 }),
    idList: writable([]),
    dropdownValue: writable(''),
    message: writable(emptyMessage()),
    sourceFolder: writable(''),
    workingFolder: writable(''),
    filterFolder: writable(''),
  };
}

export const ecgStores = viewStores(emptyEcgRecord, (record, meta) => applyUserValues(record, meta.frequency));
export const filterDropdownValue = writable(null);
export const customFilterDropdownValue = writable(null);
export const customFilters = writable([]);

// Shared by both views and the page frame
export const isLoading = writable(false);
export const timeZoneDropdownValue = writable('');

export const emptyRecentFolders = () => ({
  ECG: { source: [], working: [], filter: [] },
  ACT: { source: [], working: [], filter: [] },
});
export const recentFolders = writable(emptyRecentFolders());

// Member order is the order settings.json is written in.
export const defaultHotkeys = () => ({ save: 's', prev: 'a', next: 'd', clear: 'c', saveAndNext: 'f' });
export const hotkeys = writable(defaultHotkeys());
export const modalIsOpen = writable(false);

const chartColorDefaults = Object.freeze({
  ecg: '#4287f5',
  bandpass: '#5da899',
  userPoint: '#d26a77',
  filterPoint: 'black',
  filterRejectPoint: 'orange',
  xPoints: 'black',
});
export const defaultChartColors = readable(chartColorDefaults);
// A copy, so that editing the colors in use never touches the defaults.
export const initialChartColors = () => ({ ...chartColorDefaults });
export const chartColors = writable(initialChartColors());

export const update = writable(null);
export const inputIsActive = writable(false);
export const showHRFCustomFilters = writable(false);

// ACT side
export const emptyActRecord = () => ({
  id: 0,
  idx: -1,
  frequency: 0,
  bandpass: [],
  timestamp: '',
  measurements: [],
  peaks: { user: [], pc: [] },
  bpm: { user: -1, pc: -1 },
  hz: { user: -1, pc: -1 },
  filterId: 0,
  filterPeriod: 0,
  variance: -1,
  act: -1,
  comment: '',
});

// The activity record's user values are its BPM and Hz from the user's peaks.
export const actStores = viewStores(emptyActRecord, (record) => applyActUserValues(record));

// Each view's stores by the group its folders and files belong to.
export const groupStores = { ECG: ecgStores, ACT: actStores };

// The folder store of each group and kind of the recent-folder lists.
export const folderStores = {
  ECG: { source: ecgStores.sourceFolder, working: ecgStores.workingFolder, filter: ecgStores.filterFolder },
  ACT: { source: actStores.sourceFolder, working: actStores.workingFolder, filter: actStores.filterFolder },
};
