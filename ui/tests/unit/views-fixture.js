// The ECG and the ACT view side by side for the tables that hold for both:
// each entry names the view's module, its stores, its commands and a fake
// native side with one recording A (ids 1 to 3) in /s1, loaded from /w1.
import { ecgMeta, ecgRecordOf } from './ecg-fixture.js';

const ACT_META = {
  dateMonth: 'dd_mm',
  dateSeparator: '.',
  datetimeFormat: 'dd.mm.yyyy HH:MM:SS,f',
  logger: 'NaN',
  numOfRecords: 3,
  timeSeparator: ':',
  timeZoneHours: 0,
  timeZoneLabel: '',
  timestamp: '01.07.2024 10:00:00,000',
  userAnnotated: 0,
};
const actRecordOf = (id, over = {}) => ({
  act: 17,
  bandpass: [],
  bpm: { pc: 0, user: 0 },
  comment: '',
  filterId: 0,
  filterPeriod: 0,
  frequency: 25,
  hz: { pc: 0, user: 0 },
  id,
  idx: id - 1,
  measurements: Array.from({ length: 300 }, (_, i) => ({ timestamp: '01.07.2024 10:00:00,000', x: i, y: -i, z: 1000 })),
  peaks: { pc: [], user: [] },
  timestamp: '01.07.2024 10:00:00,000',
  variance: 1.5,
  ...over,
});
const saveAnswer = (peaks, saveData) =>
  JSON.stringify({ TimeZoneHours: saveData.timeZoneHours, TimeZoneLabel: saveData.timeZoneLabel, userAnnotated: peaks.length ? 1 : 0 });

export const VIEWS = [
  {
    name: 'ECG',
    module: () => import('../../src/lib/ecg/actions.js'),
    file: '/s1/A.HAT',
    extension: 'HAT',
    stores: { record: 'ecgRecord', message: 'message', metaData: 'ecgMetaData', source: 'sourceFolder', working: 'workingFolder', currentFile: 'currentHatFile' },
    load: (actions, ...args) => actions.loadRecord(...args),
    idsCommand: 'get_ids_from_hat',
    recordingCommand: 'get_ecg_from_file',
    recordCommand: 'get_record',
    saveCommand: 'save_record',
    // Each command's text for "the native side has this recording": the
    // meta answer, the record answer of an id, the save's answer.
    nativeSide(fake) {
      const meta = ecgMeta();
      const record = ecgRecordOf(1500);
      fake.answer('get_ids_from_hat', () => ['1', '2', '3']);
      fake.answer('get_ecg_from_file', () => JSON.stringify(meta));
      fake.answer('get_record', ({ id }) => JSON.stringify(record(id)));
      fake.answer('save_record', ({ saveData }) => saveAnswer(saveData.peaks, saveData));
      fake.answer('write_to_zev_hrv_cqi', () => '');
    },
  },
  {
    name: 'ACT',
    module: () => import('../../src/lib/act/actions.js'),
    file: '/s1/A.ACT',
    extension: 'ACT',
    stores: { record: 'actRecord', message: 'actMessage', metaData: 'actMetaData', source: 'actSourceFolder', working: 'actWorkingFolder', currentFile: 'currentActFile' },
    load: (actions, ...args) => actions.loadActRecord(...args),
    idsCommand: 'get_ids_from_act',
    recordingCommand: 'get_act_from_file',
    recordCommand: 'get_act_record',
    saveCommand: 'save_act_record',
    nativeSide(fake) {
      fake.answer('get_ids_from_act', () => ['1', '2', '3']);
      fake.answer('get_act_from_file', () => JSON.stringify(ACT_META));
      fake.answer('get_act_record', ({ id, idx }) => JSON.stringify({ ...actRecordOf(id), idx }));
      fake.answer('save_act_record', ({ saveData }) => saveAnswer(saveData.peaks, saveData));
      fake.answer('write_to_bpm_file', () => 'success');
    },
  },
];
