import { get } from 'svelte/store';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { fresh } from '../fresh.js';

vi.mock('../../../src/bridge.js', () => import('../fake-bridge.js'));

let fake;
let stores;
let actions;

// A native side with two ACT recordings: A (ids 1..3) and B (ids 7, 8).
const META = {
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
const record = (id, over = {}) => ({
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

let native;
function nativeSide() {
  native = { meta: { ...META }, records: { 1: record(1), 2: record(2), 3: record(3), 7: record(7), 8: record(8) }, ids: { '/s1/A.ACT': ['1', '2', '3'], '/s1/B.ACT': ['7', '8'] } };
  fake.answer('get_ids_from_act', ({ filePath }) => {
    if (!native.ids[filePath]) throw 'Failed to open file: No such file or directory';
    return native.ids[filePath];
  });
  fake.answer('get_act_from_file', () => JSON.stringify(native.meta));
  fake.answer('get_act_record', ({ id, idx }) => {
    if (!native.records[id]) throw 'Could not locate record';
    return JSON.stringify({ ...native.records[id], idx });
  });
  fake.answer('save_act_record', ({ saveData }) =>
    JSON.stringify({ TimeZoneHours: saveData.timeZoneHours, TimeZoneLabel: saveData.timeZoneLabel, userAnnotated: saveData.peaks.length ? 1 : 0 }),
  );
  fake.answer('write_to_bpm_file', () => 'success');
}

const commandNames = () => fake.calls.filter(([, args]) => typeof args === 'object').map(([cmd]) => cmd);
const argsOf = (cmd) => fake.calls.filter(([name]) => name === cmd).map(([, args]) => args);
const clearCalls = () => (fake.calls.length = 0);
const LOADS = ['get_act_from_file', 'get_act_record'];

beforeEach(async () => {
  ({ fake, stores } = await fresh());
  actions = await import('../../../src/lib/act/actions.js');
  fake.addFile('/s1/A.ACT');
  fake.addFile('/s1/B.ACT');
  fake.addDir('/w1');
  fake.addDir('/w2');
  nativeSide();
  stores.actSourceFolder.set('/s1');
  stores.actWorkingFolder.set('/w1');
});

async function loaded(file = '/s1/A.ACT', id = 1) {
  await actions.loadActRecord(file, id);
  expect(get(stores.actRecord).id).toBe(id);
  clearCalls();
}

// The working folder changed as the folder box changes it: the view marks.
function chooseWorking(folder) {
  stores.actWorkingFolder.set(folder);
  actions.markReload();
}

describe('the user values of actRecord', () => {
  test('are computed, and the peaks sorted, before any subscriber sees the record', () => {
    const seen = [];
    const stop = stores.actRecord.subscribe((r) => seen.push({ bpm: r.bpm.user, hz: r.hz.user, peaks: [...r.peaks.user] }));
    stores.actRecord.set(record(1, { peaks: { pc: [], user: [200, 100, 150] }, bpm: { pc: 0, user: 77 } }));
    stores.actRecord.update((r) => ({ ...r, peaks: { ...r.peaks, user: [40] } }));
    stop();
    expect(seen.slice(1)).toEqual([
      { bpm: 30, hz: 0.5, peaks: [100, 150, 200] },
      { bpm: 1, hz: 1, peaks: [40] },
    ]);
  });
});

describe('loadActRecord', () => {
  test.each([
    { name: 'no ACT file', file: '', id: 1, text: 'No .ACT file selected' },
    { name: 'no id', file: '/s1/A.ACT', id: Number.NaN, text: 'No record ID selected' },
    { name: 'id 0', file: '/s1/A.ACT', id: 0, text: 'No record ID selected' },
    { name: 'no working folder', file: '/s1/A.ACT', id: 1, working: '', text: 'No working folder selected' },
  ])('stops before any call: $name', async ({ file, id, working, text }) => {
    if (working !== undefined) stores.actWorkingFolder.set(working);
    await actions.loadActRecord(file, id);
    expect(get(stores.actMessage)).toEqual({ isErr: true, text });
    expect(commandNames()).toEqual([]);
  });

  test.each([
    { name: 'the same file again', next: () => actions.loadActRecord('/s1/A.ACT', 2), calls: ['get_act_record'] },
    { name: 'another file', next: () => actions.loadActRecord('/s1/B.ACT', 7), calls: LOADS },
    { name: 'after a change of the working folder', next: () => (chooseWorking('/w2'), actions.loadActRecord('/s1/A.ACT', 2)), calls: LOADS },
    { name: 'forced', next: () => actions.loadActRecord('/s1/A.ACT', 2, -1, true), calls: LOADS },
  ])('a second load: $name', async ({ next, calls }) => {
    await loaded();
    await next();
    expect(commandNames()).toEqual(calls);
    expect(get(stores.actMessage)).toEqual({ isErr: false, text: '' });
  });

  test('a loaded record remembers its file and folders and clears the message', async () => {
    stores.actMessage.set({ isErr: true, text: 'old' });
    await actions.loadActRecord('/s1/A.ACT', 2);
    expect(argsOf('get_act_from_file')).toEqual([{ actFile: '/s1/A.ACT', workingDir: '/w1' }]);
    expect(argsOf('get_act_record')).toEqual([{ id: 2, idx: -1 }]);
    expect([get(stores.currentActFile), get(stores.currentActSourceFolder), get(stores.currentActWorkingFolder)]).toEqual(['/s1/A.ACT', '/s1', '/w1']);
    expect(get(stores.actMetaData)).toEqual(META);
    expect(get(stores.actMessage)).toEqual({ isErr: false, text: '' });
    expect(get(stores.isLoading)).toBe(false);
  });

  test.each([
    { name: 'no stored zone: the guessed one', label: '', zone: Intl.DateTimeFormat().resolvedOptions().timeZone },
    { name: 'the stored zone', label: 'America/St_Johns', zone: 'America/St_Johns' },
  ])('time zone after the recording loaded: $name', async ({ label, zone }) => {
    native.meta.timeZoneLabel = label;
    await actions.loadActRecord('/s1/A.ACT', 1);
    expect(get(stores.timeZoneDropdownValue)).toBe(zone);
  });

  test('a failed metadata read shows its text unchanged, changes nothing and keeps the reload flag', async () => {
    await loaded();
    chooseWorking('/w2');
    fake.fail('get_act_from_file', '/w2', 'Error reading protobuf: truncated');
    await actions.loadActRecord('/s1/A.ACT', 2);
    expect(get(stores.actMessage)).toEqual({ isErr: true, text: 'Error reading protobuf: truncated' });
    expect(commandNames()).toEqual(['get_act_from_file']);
    expect(get(stores.actRecord).id).toBe(1);
    expect(get(stores.currentActWorkingFolder)).toBe('/w1');
    expect(get(stores.isLoading)).toBe(false);
    // The next load of the same file reads the metadata again, rather than
    // taking a record from the old folder's recording.
    clearCalls();
    await actions.loadActRecord('/s1/A.ACT', 2);
    expect(commandNames()).toEqual(['get_act_from_file']);
  });

  test('a failed record read of a new recording leaves no record, names the new recording, and Save does nothing', async () => {
    await loaded();
    fake.fail('get_act_record', '"id":7', 'Could not locate record');
    chooseWorking('/w2');
    await actions.loadActRecord('/s1/B.ACT', 7);
    expect(get(stores.actMessage)).toEqual({ isErr: true, text: 'Error getting record' });
    expect(get(stores.actRecord)).toEqual(stores.emptyActRecord());
    expect([get(stores.currentActFile), get(stores.currentActWorkingFolder)]).toEqual(['/s1/B.ACT', '/w2']);
    expect(get(stores.isLoading)).toBe(false);
    clearCalls();
    expect(await actions.save()).toBe('skipped');
    expect(commandNames()).toEqual([]);
  });

  test('a failed record read of the same recording keeps the record shown', async () => {
    await loaded();
    await actions.loadActRecord('/s1/A.ACT', 9);
    expect(get(stores.actMessage)).toEqual({ isErr: true, text: 'Error getting record' });
    expect(get(stores.actRecord).id).toBe(1);
  });

  test('a change of the working folder while the metadata load keeps the reload flag', async () => {
    const release = fake.hold('get_act_from_file', '/w1');
    const load = actions.loadActRecord('/s1/A.ACT', 1);
    chooseWorking('/w2');
    release();
    await load;
    expect(actions.reloadMarked()).toBe(true);
  });

  test('a load or a save asked for while a load runs is dropped', async () => {
    await loaded();
    const release = fake.hold('get_act_record', '"id":2');
    const first = actions.loadActRecord('/s1/A.ACT', 2);
    await actions.loadActRecord('/s1/A.ACT', 3);
    expect(await actions.save()).toBe('skipped');
    release();
    await first;
    expect(commandNames()).toEqual(['get_act_record']);
    expect(get(stores.actRecord).id).toBe(2);
  });
});

describe('save', () => {
  test('sends the sorted peaks and the values of the table, then the BPM table; the answer goes into the metadata', async () => {
    await loaded();
    stores.timeZoneDropdownValue.set('Europe/Berlin');
    stores.actRecord.update((r) => ({ ...r, comment: 'walk', peaks: { ...r.peaks, user: [200, 100, 150] } }));
    expect(await actions.save()).toBe('saved');
    expect(commandNames()).toEqual(['save_act_record', 'write_to_bpm_file']);
    expect(argsOf('save_act_record')).toEqual([
      {
        hatFile: '/s1/A.ACT',
        workingDir: '/w1',
        protobufFile: '/w1/A.protobuf',
        recordId: 1,
        saveData: { peaks: [100, 150, 200], bpm_user: 30, hz_user: 0.5, comment: 'walk', timeZoneLabel: 'Europe/Berlin', timeZoneHours: 2 },
      },
    ]);
    expect(argsOf('write_to_bpm_file')).toEqual([{ filename: 'A', workingDir: '/w1', datetimeFormat: 'dd.mm.yyyy HH:MM:SS,f' }]);
    expect(get(stores.actMetaData)).toEqual({ ...META, userAnnotated: 1, timeZoneLabel: 'Europe/Berlin', timeZoneHours: 2 });
    expect(get(stores.isLoading)).toBe(false);
  });

  test('after a change of the working folder both writes go to the loaded folder', async () => {
    await loaded();
    chooseWorking('/w2');
    expect(await actions.save()).toBe('saved');
    expect(argsOf('save_act_record')[0]).toMatchObject({ workingDir: '/w1', protobufFile: '/w1/A.protobuf' });
    expect(argsOf('write_to_bpm_file')[0]).toMatchObject({ workingDir: '/w1', filename: 'A' });
  });

  test('after another file was chosen the save still names the loaded one', async () => {
    await loaded();
    await actions.chooseActFile('/s1/B.ACT');
    expect(await actions.save()).toBe('saved');
    expect(argsOf('save_act_record')[0]).toMatchObject({ hatFile: '/s1/A.ACT', protobufFile: '/w1/A.protobuf' });
    expect(argsOf('write_to_bpm_file')[0].filename).toBe('A');
  });

  test.each([
    {
      name: 'the record write fails',
      setUp: () => fake.fail('save_act_record', '', 'Error writing data to protobuf file: No such file or directory'),
      text: 'Saving failed: Error writing data to protobuf file: No such file or directory',
      calls: ['save_act_record'],
    },
    {
      name: 'the BPM table fails after a good record write',
      setUp: () => fake.fail('write_to_bpm_file', '', 'Error writing to BPM file: Permission denied'),
      text: 'Saving BPM file failed: Error writing to BPM file: Permission denied',
      calls: ['save_act_record', 'write_to_bpm_file'],
    },
    {
      name: 'the first time stamp cannot be read',
      setUp: () => stores.actMetaData.update((m) => ({ ...m, timestamp: '01.07.2024' })),
      text: 'Saving failed: Invalid time stamp: 01.07.2024',
      calls: [],
    },
    {
      name: 'the answer is no JSON',
      setUp: () => fake.answer('save_act_record', () => 'garbage'),
      text: expect.stringContaining('JSON'),
      calls: ['save_act_record'],
    },
  ])('failed, with its message, when $name', async ({ setUp, text, calls }) => {
    await loaded();
    setUp();
    expect(await actions.save()).toBe('failed');
    expect(get(stores.actMessage)).toEqual({ isErr: true, text });
    expect(commandNames()).toEqual(calls);
    expect(get(stores.isLoading)).toBe(false);
  });

  test('a record file another program saved into is read again by the next load of the same file', async () => {
    await loaded();
    fake.answer('save_act_record', () => {
      throw 'Record file changed on disk since it was loaded: /w1/A.protobuf';
    });
    expect(await actions.save()).toBe('failed');
    expect(get(stores.actMessage)).toEqual({
      isErr: true,
      text: 'Saving failed: Record file changed on disk since it was loaded: /w1/A.protobuf',
    });
    clearCalls();
    await actions.loadActRecord('/s1/A.ACT', 1);
    expect(commandNames()).toEqual(LOADS);
    // Any other failure keeps the loaded recording: the same load reads only the record.
    fake.answer('save_act_record', () => {
      throw 'Error writing data to protobuf file: No space left on device';
    });
    expect(await actions.save()).toBe('failed');
    clearCalls();
    await actions.loadActRecord('/s1/A.ACT', 1);
    expect(commandNames()).toEqual(['get_act_record']);
  });

  test('with no record loaded nothing is sent', async () => {
    expect(await actions.save()).toBe('skipped');
    expect(commandNames()).toEqual([]);
  });
});

describe('clearUserPeaks', () => {
  test('empties the peaks and saves -1 for both values', async () => {
    native.records[1] = record(1, { peaks: { pc: [], user: [10, 20] } });
    await loaded();
    const unmarked = [];
    expect(await actions.clearUserPeaks((peaks) => unmarked.push(...peaks))).toBe('saved');
    expect(unmarked).toEqual([10, 20]);
    expect(argsOf('save_act_record')[0].saveData).toMatchObject({ peaks: [], bpm_user: -1, hz_user: -1 });
    expect(get(stores.actRecord).peaks.user).toEqual([]);
  });

  test('is dropped while a load runs: the peaks stay', async () => {
    native.records[1] = record(1, { peaks: { pc: [], user: [10, 20] } });
    await loaded();
    const release = fake.hold('get_act_record', '"id":2');
    const load = actions.loadActRecord('/s1/A.ACT', 2);
    const unmark = vi.fn();
    expect(await actions.clearUserPeaks(unmark)).toBe('skipped');
    expect(unmark).not.toHaveBeenCalled();
    expect(get(stores.actRecord).peaks.user).toEqual([10, 20]);
    release();
    await load;
    expect(commandNames()).toEqual(['get_act_record']);
  });

  test('does nothing without a record', async () => {
    expect(await actions.clearUserPeaks()).toBe('skipped');
    expect(commandNames()).toEqual([]);
  });
});

describe('the id list', () => {
  test('a chosen file empties the list, then its ids come with the first chosen', async () => {
    stores.actIdList.set(['x']);
    const choosing = actions.chooseActFile('/s1/B.ACT');
    expect(get(stores.actIdList)).toEqual([]);
    await choosing;
    expect(get(stores.actIdList)).toEqual(['7', '8']);
    expect(get(stores.actIdDropdown)).toEqual({ value: '7', selectedIndex: 0 });
  });

  test('a failed read leaves the list empty and shows its reason until the next choice', async () => {
    fake.fail('get_ids_from_act', 'loop.ACT', 'Failed to open file: Too many levels of symbolic links');
    await actions.chooseActFile('/s1/loop.ACT');
    expect(get(stores.actIdList)).toEqual([]);
    expect(get(stores.actMessage)).toEqual({ isErr: true, text: 'Failed to open file: Too many levels of symbolic links' });
    await actions.chooseActFile('/s1/B.ACT');
    expect(get(stores.actIdList)).toEqual(['7', '8']);
    expect(get(stores.actMessage)).toEqual({ isErr: false, text: '' });
  });

  test('a failed read overtaken by a later choice shows nothing', async () => {
    const release = fake.hold('get_ids_from_act', 'missing.ACT');
    const first = actions.chooseActFile('/s1/missing.ACT');
    await actions.chooseActFile('/s1/B.ACT');
    release();
    await first;
    expect(get(stores.actMessage)).toEqual({ isErr: false, text: '' });
  });

  test('the ids of the file chosen last win over an earlier read that ends later', async () => {
    const release = fake.hold('get_ids_from_act', 'A.ACT');
    const first = actions.chooseActFile('/s1/A.ACT');
    await actions.chooseActFile('/s1/B.ACT');
    release();
    await first;
    expect(get(stores.actIdList)).toEqual(['7', '8']);
  });
});

describe('createView', () => {
  const systemZone = Intl.DateTimeFormat().resolvedOptions().timeZone;
  // A zone that is not the system's, as the ECG view may have left it.
  const otherZone = systemZone === 'Pacific/Chatham' ? 'Asia/Kathmandu' : 'Pacific/Chatham';

  test('without a record: the id blank, the list empty when no file is chosen, nothing loaded, the system\'s zone', async () => {
    stores.actIdDropdown.set({ value: '3', selectedIndex: 2 });
    stores.actIdList.set(['1', '2', '3']);
    stores.timeZoneDropdownValue.set(otherZone);
    await actions.createView();
    expect(get(stores.actIdDropdown)).toEqual({ value: '', selectedIndex: 2 });
    expect(get(stores.actIdList)).toEqual([]);
    expect(commandNames()).toEqual([]);
    expect(get(stores.timeZoneDropdownValue)).toBe(systemZone);
  });

  const zones = [
    { name: 'a recording without a label: the system\'s zone', label: '', zone: systemZone },
    { name: 'a recording with its own label: that zone', label: 'Asia/Kathmandu', zone: 'Asia/Kathmandu' },
  ];
  test.each(zones)('with a record, the zone the ECG view left goes: $name', async ({ label, zone }) => {
    native.meta.timeZoneLabel = label;
    await loaded('/s1/A.ACT', 2);
    stores.timeZoneDropdownValue.set(otherZone);
    await actions.createView();
    expect(get(stores.timeZoneDropdownValue)).toBe(zone);
  });

  test('with a record: its file is picked again with its own ids, and the record is loaded by id after the metadata', async () => {
    await loaded('/s1/A.ACT', 2);
    await actions.chooseActFile('/s1/B.ACT'); // ids 7, 8 in the picker
    clearCalls();
    await actions.createView();
    expect(get(stores.actDropdownValue)).toBe('/s1/A.ACT');
    expect(argsOf('get_ids_from_act')).toEqual([{ filePath: '/s1/A.ACT' }]);
    expect(get(stores.actIdList)).toEqual(['1', '2', '3']);
    expect(get(stores.actIdDropdown)).toEqual({ value: '2', selectedIndex: 1 });
    expect(commandNames().filter((c) => LOADS.includes(c))).toEqual(LOADS);
    expect(argsOf('get_act_record')).toEqual([{ id: 2, idx: -1 }]);
  });
});
