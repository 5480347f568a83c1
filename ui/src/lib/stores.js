// Every piece of page state that more than one component reads, with its
// default. The stores live for the whole page; only settings.json (hot keys,
// chart colours) and recentFolders.json (recent folders) keep any of them
// across a restart.
import { get, readable, writable } from 'svelte/store';
import { applyActUserValues } from './act/values.js';
import { applyUserValues } from './ecg/values.js';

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

export const emptyMessage = () => ({ isErr: false, text: '' });

export const idDropdown = writable({ value: '', selectedIndex: 0 });
export const idList = writable([]);
export const currentHatFile = writable('');
export const hatDropdownValue = writable('');
export const ecgMetaData = writable(emptyMetaData());

// The loaded record. Every set or update first recomputes the user's BPM,
// SDNN and RMSSD from the user's peaks (and sorts them), so no subscriber
// ever sees values that belong to other peaks.
function recordStore(initial, apply) {
  const inner = writable(initial);
  const set = (record) => inner.set(apply(record));
  return { subscribe: inner.subscribe, set, update: (fn) => set(fn(get(inner))) };
}
export const ecgRecord = recordStore(emptyEcgRecord(), (record) => applyUserValues(record, get(ecgMetaData).frequency));
export const filterDropdownValue = writable(null);
export const customFilterDropdownValue = writable(null);
export const message = writable(emptyMessage());
export const sourceFolder = writable('');
export const workingFolder = writable('');
export const filterFolder = writable('');
export const customFilters = writable([]);
// The source and working folder of the loaded ECG recording (the one the
// native side holds): its DAT file and its record file and exports.
export const currentSourceFolder = writable('');
export const currentWorkingFolder = writable('');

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
// A copy, so that editing the colours in use never touches the defaults.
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

export const actIdDropdown = writable({ value: '', selectedIndex: 0 });
export const actIdList = writable([]);
export const currentActFile = writable('');
export const actDropdownValue = writable('');
export const actSourceFolder = writable('');
export const actWorkingFolder = writable('');
export const actFilterFolder = writable('');
// The loaded activity record; like ecgRecord, every publication first
// recomputes the user's BPM and Hz from the user's peaks (sorted).
export const actRecord = recordStore(emptyActRecord(), applyActUserValues);
export const actMetaData = writable(emptyMetaData());
export const actMessage = writable(emptyMessage());
// The source and working folder of the loaded ACT recording (the one the
// native side holds): its record file and its BPM table go there.
export const currentActSourceFolder = writable('');
export const currentActWorkingFolder = writable('');

// The folder store of each group and kind of the recent-folder lists.
export const folderStores = {
  ECG: { source: sourceFolder, working: workingFolder, filter: filterFolder },
  ACT: { source: actSourceFolder, working: actWorkingFolder, filter: actFilterFolder },
};
