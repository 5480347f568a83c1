import { get } from 'svelte/store';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { fresh } from '../fresh.js';
import { actRecordOf, VIEWS } from '../views-fixture.js';

vi.mock('../../../src/bridge.js', () => import('../fake-bridge.js'));

let fake;
let stores;
let actions;

// What the ACT view alone does: the activity record's user values, the
// save's arguments and BPM table, "Clear points" on the data. The rules it
// shares with the ECG view are tested over both in recording/views.test.js.

// A native side with two ACT recordings: A (ids 1..3) and B (ids 7, 8).
const ACT = VIEWS.find((view) => view.name === 'ACT');
const META = ACT.meta;
const record = actRecordOf;

let native;
function nativeSide() {
  native = ACT.nativeSide(fake);
}

beforeEach(async () => {
  ({ fake, stores } = await fresh());
  actions = await import('../../../src/lib/act/actions.js');
  fake.addFile('/s1/A.ACT');
  fake.addFile('/s1/B.ACT');
  fake.addDir('/w1');
  fake.addDir('/w2');
  nativeSide();
  stores.actStores.sourceFolder.set('/s1');
  stores.actStores.workingFolder.set('/w1');
});

async function loaded(file = '/s1/A.ACT', id = 1) {
  await actions.actView.loadRecord(file, id);
  expect(get(actions.actView.record).id).toBe(id);
  fake.clearCalls();
}

// The working folder changed as the folder box changes it: the view marks.
function chooseWorking(folder) {
  stores.actStores.workingFolder.set(folder);
  actions.actView.markReload();
}

describe('the user values of actView.record', () => {
  test('are computed, and the peaks sorted, before any subscriber sees the record', async () => {
    native.records[1] = record(1, { peaks: { pc: [], user: [200, 100, 150] }, bpm: { pc: 0, user: 77 } });
    const seen = [];
    const stop = actions.actView.record.subscribe((r) => seen.push({ bpm: r.bpm.user, hz: r.hz.user, peaks: [...r.peaks.user] }));
    await actions.actView.loadRecord('/s1/A.ACT', 1);
    actions.actView.editRecord((r) => ({ ...r, peaks: { ...r.peaks, user: [40] } }));
    stop();
    expect(seen.slice(1)).toEqual([
      { bpm: 30, hz: 0.5, peaks: [100, 150, 200] },
      { bpm: 1, hz: 1, peaks: [40] },
    ]);
  });
});

describe('save', () => {
  test('sends the sorted peaks and the values of the table, then the BPM table; the answer goes into the metadata', async () => {
    await loaded();
    stores.timeZoneDropdownValue.set('Europe/Berlin');
    actions.actView.editRecord((r) => ({ ...r, comment: 'walk', peaks: { ...r.peaks, user: [200, 100, 150] } }));
    expect(await actions.actView.save()).toBe('saved');
    expect(fake.commandNames()).toEqual(['save_act_record', 'write_to_bpm_file']);
    expect(fake.argsOf('save_act_record')).toEqual([
      {
        hatFile: '/s1/A.ACT',
        workingDir: '/w1',
        protobufFile: '/w1/A.protobuf',
        recordId: 1,
        saveData: { peaks: [100, 150, 200], bpm_user: 30, hz_user: 0.5, comment: 'walk', timeZoneLabel: 'Europe/Berlin', timeZoneHours: 2 },
      },
    ]);
    expect(fake.argsOf('write_to_bpm_file')).toEqual([{ filename: 'A', workingDir: '/w1', datetimeFormat: 'dd.mm.yyyy HH:MM:SS,f' }]);
    expect(get(actions.actView.metaData)).toEqual({ ...META, userAnnotated: 1, timeZoneLabel: 'Europe/Berlin', timeZoneHours: 2 });
    expect(get(stores.isLoading)).toBe(false);
  });

  test('after a change of the working folder both writes go to the loaded folder', async () => {
    await loaded();
    chooseWorking('/w2');
    expect(await actions.actView.save()).toBe('saved');
    expect(fake.argsOf('save_act_record')[0]).toMatchObject({ workingDir: '/w1', protobufFile: '/w1/A.protobuf' });
    expect(fake.argsOf('write_to_bpm_file')[0]).toMatchObject({ workingDir: '/w1', filename: 'A' });
  });

  test('after another file was chosen the save still names the loaded one', async () => {
    await loaded();
    await actions.actView.chooseFile('/s1/B.ACT');
    expect(await actions.actView.save()).toBe('saved');
    expect(fake.argsOf('save_act_record')[0]).toMatchObject({ hatFile: '/s1/A.ACT', protobufFile: '/w1/A.protobuf' });
    expect(fake.argsOf('write_to_bpm_file')[0].filename).toBe('A');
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
      meta: { timestamp: '01.07.2024' },
      text: 'Saving failed: Invalid time stamp: 01.07.2024',
      calls: [],
    },
    {
      name: 'the answer is no JSON',
      setUp: () => fake.answer('save_act_record', () => 'garbage'),
      text: expect.stringContaining('JSON'),
      calls: ['save_act_record'],
    },
  ])('failed, with its message, when $name', async ({ setUp = () => {}, meta = {}, text, calls }) => {
    // The recording's own metadata as the native side gives them.
    Object.assign(native.meta, meta);
    await loaded();
    setUp();
    expect(await actions.actView.save()).toBe('failed');
    expect(get(stores.actStores.message)).toEqual({ isErr: true, text });
    expect(fake.commandNames()).toEqual(calls);
    expect(get(stores.isLoading)).toBe(false);
  });
});

// "Clear points" of the ACT area as its chart controller runs it, on the
// view's record, its change and its save; `unmark` sees the peaks whose
// points it restyles.
async function clearUserPeaks(unmark = () => {}) {
  const { clearUserPoints } = await import('../../../src/lib/chart/area.js');
  const { actUserPeaks } = await import('../../../src/lib/chart/act-controller.js');
  return clearUserPoints({
    isBusy: () => get(stores.isLoading),
    built: () => true,
    record: actions.actView.record,
    editRecord: actions.actView.editRecord,
    peaks: actUserPeaks,
    unmark,
    draw: () => {},
    save: actions.actView.save,
  });
}

describe('clearUserPeaks', () => {
  test('empties the peaks and saves -1 for both values', async () => {
    native.records[1] = record(1, { peaks: { pc: [], user: [10, 20] } });
    await loaded();
    const unmarked = [];
    expect(await clearUserPeaks((peaks) => unmarked.push(...peaks))).toBe('saved');
    expect(unmarked).toEqual([10, 20]);
    expect(fake.argsOf('save_act_record')[0].saveData).toMatchObject({ peaks: [], bpm_user: -1, hz_user: -1 });
    expect(get(actions.actView.record).peaks.user).toEqual([]);
  });

  test('is dropped while a load runs: the peaks stay', async () => {
    native.records[1] = record(1, { peaks: { pc: [], user: [10, 20] } });
    await loaded();
    const release = fake.hold('get_act_record', '"id":2');
    const load = actions.actView.loadRecord('/s1/A.ACT', 2);
    const unmark = vi.fn();
    expect(await clearUserPeaks(unmark)).toBe('skipped');
    expect(unmark).not.toHaveBeenCalled();
    expect(get(actions.actView.record).peaks.user).toEqual([10, 20]);
    release();
    await load;
    expect(fake.commandNames()).toEqual(['get_act_record']);
  });

  test('does nothing without a record', async () => {
    expect(await clearUserPeaks()).toBe('skipped');
    expect(fake.commandNames()).toEqual([]);
  });
});
