import { get } from 'svelte/store';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { ecgMeta, ecgRecordOf } from '../ecg-fixture.js';
import { fresh } from '../fresh.js';

vi.mock('../../../src/bridge.js', () => import('../fake-bridge.js'));

let fake;
let stores;
let actions;

// What the ECG view alone does: the record's user values, the long
// record's tasks, the save's adoption and exports, the export buttons. The
// rules it shares with the ACT view are tested over both in
// recording/views.test.js.

// A native side with two recordings: A (ids 1..3, day-first stamps) and B.
const META = ecgMeta();
const record = ecgRecordOf(1500);

let native;
function nativeSide() {
  native = { meta: { ...META }, records: { 1: record(1), 2: record(2), 3: record(3) }, ids: { '/s1/A.HAT': ['1', '2', '3'], '/s1/B.HAT': ['7', '8'] } };
  fake.answer('get_ids_from_hat', ({ filePath }) => {
    if (!native.ids[filePath]) throw `Failed to open file: No such file or directory`;
    return native.ids[filePath];
  });
  fake.answer('get_ecg_from_file', () => JSON.stringify(native.meta));
  fake.answer('get_record', ({ id }) => {
    if (!native.records[id]) throw 'Could not locate record';
    return JSON.stringify(native.records[id]);
  });
  fake.answer('save_record', ({ saveData }) =>
    JSON.stringify({ TimeZoneHours: saveData.timeZoneHours, TimeZoneLabel: saveData.timeZoneLabel, userAnnotated: saveData.peaks.length ? 1 : 0 }),
  );
  fake.answer('write_to_zev_hrv_cqi', () => '');
  fake.answer('export_to_edf', () => 'success');
  fake.answer('write_to_enhanced_dat', () => 'success');
}

beforeEach(async () => {
  ({ fake, stores } = await fresh());
  actions = await import('../../../src/lib/ecg/actions.js');
  fake.addFile('/s1/A.HAT');
  fake.addFile('/s1/A.DAT');
  fake.addFile('/s1/B.HAT');
  fake.addDir('/s2');
  fake.addDir('/w1');
  fake.addDir('/w2');
  nativeSide();
  stores.ecgStores.sourceFolder.set('/s1');
  stores.ecgStores.workingFolder.set('/w1');
});

async function loaded(hat = '/s1/A.HAT', id = 1) {
  await actions.ecgView.loadRecord(hat, id);
  expect(get(actions.ecgView.record).id).toBe(id);
  fake.clearCalls();
}

describe('the user values of ecgView.record', () => {
  test('are computed before any subscriber sees the record', async () => {
    native.records[1] = record(1, { rPoints: { user: [750, 100, 400], pc: [], rejects: [] }, bpm: { logger: 0, pc: 0, user: 5 } });
    const seen = [];
    const stop = actions.ecgView.record.subscribe((r) => seen.push({ bpm: r.bpm.user, sdnn: r.hrv.sdnn.user, peaks: [...r.rPoints.user] }));
    await actions.ecgView.loadRecord('/s1/A.HAT', 1);
    actions.ecgView.editRecord((r) => ({ ...r, rPoints: { ...r.rPoints, user: [100, 100] } }));
    stop();
    expect(seen.slice(1)).toEqual(
      [
        { bpm: 111, sdnn: 58.93, peaks: [100, 400, 750] },
        { bpm: -1, sdnn: -1, peaks: [100, 100] },
      ].map((v) => ({ ...v, sdnn: v.sdnn === -1 ? -1 : expect.closeTo(v.sdnn, 2) })),
    );
  });
});

describe('the tasks of a load', () => {
  // A task queued when the answer comes runs before the charts are built
  // when the load yields to the page, after them when it does not.
  test.each([
    { name: "a 1,500-sample record: in the answer's task", samples: 1500, order: ['charts', 'next task'] },
    { name: "a record just at the long-record limit: in the answer's task", samples: 10000, order: ['charts', 'next task'] },
    { name: 'a long record: the page gets a task first', samples: 200000, order: ['next task', 'charts'] },
  ])('$name', async ({ samples, order }) => {
    const seen = [];
    actions.ecgView.setCharts({ prepareGraph: () => {}, createGraph: (r) => seen.push(r.ecg.length === samples ? 'charts' : 'wrong record') });
    fake.answer('get_record', ({ id }) => {
      setTimeout(() => seen.push('next task'), 0);
      return JSON.stringify(ecgRecordOf(samples)(id));
    });
    await expect(actions.ecgView.loadRecord('/s1/A.HAT', 1)).resolves.toBe(actions.LOADED);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(seen).toEqual(order);
    expect(get(actions.ecgView.record).ecg).toHaveLength(samples);
    actions.ecgView.setCharts(null);
  });
});

describe('a long record', () => {
  // The chart area makes its point styles and x values in a task before
  // the one that builds the charts, for the very record it then builds.
  test('is prepared by the chart area a task before its build, as the record it builds', async () => {
    const seen = [];
    actions.ecgView.setCharts({
      prepareGraph: (r) => {
        seen.push({ step: 'prepare', r });
        // Runs in a task after the preparation's.
        setTimeout(() => seen.push({ step: 'next task' }), 0);
      },
      createGraph: (r) => seen.push({ step: 'build', r }),
    });
    fake.answer('get_record', ({ id }) => JSON.stringify(ecgRecordOf(200000)(id)));
    await expect(actions.ecgView.loadRecord('/s1/A.HAT', 1)).resolves.toBe(actions.LOADED);
    expect(seen.map((s) => s.step)).toEqual(['prepare', 'next task', 'build']);
    expect(seen[2].r).toBe(seen[0].r);
    expect(get(actions.ecgView.record).ecg).toHaveLength(200000);
    actions.ecgView.setCharts(null);
  });
});

// A long answer's samples are read into typed arrays, which only a record
// drawn by pixel columns keeps; every value stays the one the native side
// sent.
describe('the samples of a long answer', () => {
  const valuesOf = (n, k) => Array.from({ length: n }, (_, i) => ((i * k) % 200003) - 100001);
  // Where `got` first differs from `want` (a value, or the length), or null
  // when they hold the same values: one pass, where a deep equality of
  // 200,000 samples takes seconds on a loaded machine.
  const firstDifference = (got, want) => {
    if (got.length !== want.length) return { length: got.length, want: want.length };
    for (let i = 0; i < want.length; i++) if (!Object.is(got[i], want[i])) return { at: i, got: got[i], want: want[i] };
    return null;
  };
  test.each([
    { name: 'a record at the long-record limit: plain arrays', samples: 10000, kind: Array },
    { name: 'one sample more: typed arrays', samples: 10001, kind: Int32Array },
    { name: 'an hour-long record: typed arrays', samples: 200000, kind: Int32Array },
  ])('$name', async ({ samples, kind }) => {
    const ecg = valuesOf(samples, 7919);
    const bandpass = valuesOf(samples, 104729);
    const text = JSON.stringify(ecgRecordOf(samples)(1, { ecg, bandpass }));
    // The answer is long enough to be parsed a slice at a time.
    expect(text.length).toBeGreaterThan(80000);
    fake.answer('get_record', () => text);
    await expect(actions.ecgView.loadRecord('/s1/A.HAT', 1)).resolves.toBe(actions.LOADED);
    const r = get(actions.ecgView.record);
    for (const [key, want] of [
      ['ecg', ecg],
      ['bandpass', bandpass],
    ]) {
      expect(r[key], key).toBeInstanceOf(kind);
      expect(firstDifference(r[key], want), key).toBeNull();
    }
  });
});

describe('a held load', () => {
  test('drops the exports asked for meanwhile', async () => {
    await loaded();
    const release = fake.hold('get_record', '"id":2');
    const load = actions.ecgView.loadRecord('/s1/A.HAT', 2);
    expect(await actions.exportEdf()).toBe(false);
    expect(await actions.exportEnhancedDat('user')).toBe(false);
    release();
    await load;
    expect(fake.commandNames()).toEqual(['get_record']);
    expect(get(stores.isLoading)).toBe(false);
  });
});

describe('save', () => {
  test('sends the user values and the zone, then the user exports, into the loaded folder', async () => {
    await loaded();
    actions.ecgView.editRecord((r) => ({ ...r, rPoints: { ...r.rPoints, user: [100, 400, 750] }, qi: { ...r.qi, user: 2 }, comment: 'Tachycardia' }));
    stores.timeZoneDropdownValue.set('Europe/Berlin');
    stores.ecgStores.workingFolder.set('/w2');
    stores.ecgStores.sourceFolder.set('/s2');
    expect(await actions.ecgView.save()).toBe('saved');
    const [call] = fake.argsOf('save_record');
    expect(call).toMatchObject({
      protobufFile: '/w1/A.protobuf',
      recordId: 1,
      hatFile: '/s1/A.HAT',
      workingDir: '/w1',
      saveData: { bpm: 111, qi_user: 2, peaks: [100, 400, 750], comment: 'Tachycardia', timeZoneLabel: 'Europe/Berlin', timeZoneHours: 1 },
    });
    expect(fake.argsOf('write_to_zev_hrv_cqi')).toEqual([{ filename: 'A', workingDir: '/w1', userOrPc: 'user', datetimeFormat: 'dd.mm.yy HH:MM:SS', pcPointOffset: -14 }]);
    expect(get(actions.ecgView.metaData)).toMatchObject({ userAnnotated: 1, timeZoneLabel: 'Europe/Berlin', timeZoneHours: 1 });
    expect(get(stores.isLoading)).toBe(false);
  });

  test.each([
    {
      name: 'save_record refused',
      set: () => fake.fail('save_record', '', 'Could not locate record in protobuf'),
      text: 'Saving failed: Could not locate record in protobuf',
      exported: false,
    },
    { name: 'the export refused', set: () => fake.fail('write_to_zev_hrv_cqi', '', 'error in file name'), text: 'error in file name', exported: true },
    {
      name: 'the export answered failed writes',
      set: () => fake.answer('write_to_zev_hrv_cqi', () => 'Error writing to ZEV file: disk full\nError writing to HRV file: disk full\n'),
      text: 'Error writing to ZEV file: disk full\nError writing to HRV file: disk full',
      exported: true,
    },
    { name: 'a stamp without a time', meta: { timestamp: '14.03.23' }, text: 'Saving failed: Invalid time stamp: 14.03.23', exported: false, saved: false },
    { name: 'a stamp of two date parts', meta: { timestamp: '14.03 10:15:00' }, text: 'Saving failed: Invalid time stamp: 14.03 10:15:00', exported: false, saved: false },
    {
      name: 'a zone Luxon does not know',
      set: () => stores.timeZoneDropdownValue.set('Mars/Olympus_Mons'),
      text: 'Saving failed: Unknown time zone: Mars/Olympus_Mons',
      exported: false,
      saved: false,
    },
  ])('fails and says why: $name', async ({ set = () => {}, meta = {}, text, exported, saved = true }) => {
    // The recording's own metadata as the native side gives them.
    Object.assign(native.meta, meta);
    await loaded();
    stores.timeZoneDropdownValue.set('Europe/Berlin');
    set();
    stores.ecgStores.message.set({ isErr: false, text: 'kept' });
    expect(await actions.ecgView.save()).toBe('failed');
    expect(get(stores.ecgStores.message)).toEqual({ isErr: true, text });
    expect(fake.argsOf('save_record').length).toBe(saved ? 1 : 0);
    expect(fake.argsOf('write_to_zev_hrv_cqi').length).toBe(exported ? 1 : 0);
    expect(get(stores.isLoading)).toBe(false);
  });

  test.each([
    { name: 'adopts the computer peaks on their samples, none off the record', pc: [10, 114, 414, 714, 1514], user: [], skip: false, saved: [100, 400, 700], bpm: 120 },
    { name: 'Clear Points saves no peaks', pc: [114, 414], user: [], skip: true, saved: [], bpm: -1 },
    { name: 'the user peaks win', pc: [114, 414], user: [300], skip: false, saved: [300], bpm: 1 },
  ])('peaks: $name', async ({ pc, user, skip, saved, bpm }) => {
    native.records[1] = record(1, { rPoints: { user, pc, rejects: [] } });
    await loaded();
    expect(await actions.ecgView.save(skip)).toBe('saved');
    expect(fake.argsOf('save_record')[0].saveData).toMatchObject({ peaks: saved, bpm });
    expect(get(actions.ecgView.record).rPoints.user).toEqual(saved);
  });

  // The chart area's controller marks the adopted peaks and draws them, with
  // the record's user peaks already the adopted ones; nothing is drawn when
  // no peak is adopted.
  test.each([
    {
      name: 'adopted peaks are marked, then drawn',
      user: [],
      skip: false,
      calls: [
        ['mark', [100, 400]],
        ['draw', [100, 400]],
      ],
    },
    { name: 'no adoption after Clear Points', user: [], skip: true, calls: [] },
    { name: 'no adoption over the user peaks', user: [300], skip: false, calls: [] },
  ])('the charts: $name', async ({ user, skip, calls }) => {
    native.records[1] = record(1, { rPoints: { user, pc: [114, 414], rejects: [] } });
    await loaded();
    const seen = [];
    const peaks = () => get(actions.ecgView.record).rPoints.user;
    actions.ecgView.setCharts({
      createGraph: () => {},
      clearPoints: async () => 'saved',
      addMarkedPointsToGraph: () => seen.push(['mark', peaks()]),
      updateCharts: () => seen.push(['draw', peaks()]),
    });
    expect(await actions.ecgView.save(skip)).toBe('saved');
    expect(seen).toEqual(calls);
    actions.ecgView.setCharts(null);
  });
});

// "Clear points" and the clear key go to the chart area's controller with
// the view's own save; without an area there is nothing to clear, and a
// failure of the controller's goes to the console.
describe('clearPoints', () => {
  test("hands the view's save to the controller and answers its outcome", async () => {
    await loaded();
    const saves = [];
    actions.ecgView.setCharts({
      createGraph: () => {},
      clearPoints: (save) => {
        saves.push(save);
        return save(true);
      },
    });
    await expect(actions.ecgView.clearPoints()).resolves.toBe('saved');
    expect(saves).toEqual([actions.ecgView.save]);
    expect(fake.argsOf('save_record')).toHaveLength(1);
    actions.ecgView.setCharts(null);
  });

  test('without a chart area does nothing', async () => {
    await loaded();
    expect(actions.ecgView.clearPoints()).toBeUndefined();
    expect(fake.argsOf('save_record')).toHaveLength(0);
  });

  test('a failure goes to the console', async () => {
    const failure = new Error('chart gone');
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    actions.ecgView.setCharts({ createGraph: () => {}, clearPoints: () => Promise.reject(failure) });
    await expect(actions.ecgView.clearPoints()).resolves.toBeUndefined();
    expect(logged).toHaveBeenCalledWith(failure);
    logged.mockRestore();
    actions.ecgView.setCharts(null);
  });
});

describe('exports', () => {
  test('EDF: makes the edf folder of the loaded working folder once and names the file after the HAT file', async () => {
    await loaded();
    stores.ecgStores.workingFolder.set('/w2');
    expect(await actions.exportEdf()).toBe(true);
    expect(fake.isDir('/w1/edf')).toBe(true);
    expect(fake.argsOf('export_to_edf')).toEqual([{ isDdMm: true, dateSep: '.', timeSep: ':', outputFilePath: '/w1/edf/A.edf' }]);
    expect(get(actions.chartMessage)).toEqual({ isErr: false, text: 'exported to /w1/edf/A.edf' });
    await actions.exportEdf();
    expect(fake.calls.filter(([cmd]) => cmd === 'mkdir')).toHaveLength(1);
  });

  test.each([
    { name: 'exists fails', set: () => fake.fail('exists', '/w1/edf', 'Failed to get metadata: Permission denied'), text: 'Failed to get metadata: Permission denied' },
    {
      name: 'mkdir fails',
      set: () => fake.fail('mkdir', '/w1/edf', 'Failed to create directory /w1/edf: Read-only file system'),
      text: 'Failed to create directory /w1/edf: Read-only file system',
    },
    { name: 'the command fails', set: () => fake.fail('export_to_edf', '', 'Error writing to .edf file: no space'), text: 'Error writing to .edf file: no space' },
  ])('EDF failure shown in the chart area: $name', async ({ set, text }) => {
    await loaded();
    set();
    await actions.exportEdf();
    expect(get(actions.chartMessage)).toEqual({ isErr: true, text });
    expect(get(stores.isLoading)).toBe(false);
  });

  test.each([
    { name: 'user values', who: 'user', text: 'A-uenhanced.DAT created in working folder' },
    { name: 'computer values', who: 'pc', text: 'A-cenhanced.DAT created in working folder' },
  ])('enhanced DAT: $name, from the loaded source folder', async ({ who, text }) => {
    await loaded();
    stores.ecgStores.sourceFolder.set('/s2');
    stores.ecgStores.workingFolder.set('/w2');
    await actions.exportEnhancedDat(who);
    expect(fake.argsOf('write_to_enhanced_dat')).toEqual([{ userOrPc: who, datFile: '/s1/A.DAT', workingFolder: '/w1' }]);
    expect(get(actions.chartMessage)).toEqual({ isErr: false, text });
  });

  test.each([
    { name: 'no DAT file', set: () => {}, hat: '/s1/B.HAT', id: 7, text: 'B.DAT not found in source folder', called: false },
    { name: 'the command fails', set: () => fake.fail('write_to_enhanced_dat', '', 'Error reading dat file: bad row'), text: 'Error: Error reading dat file: bad row', called: true },
  ])('enhanced DAT failure: $name', async ({ set, hat = '/s1/A.HAT', id = 1, text, called }) => {
    native.ids['/s1/B.HAT'] = ['7'];
    native.records[7] = record(7);
    await loaded(hat, id);
    set();
    await actions.exportEnhancedDat('user');
    expect(get(actions.chartMessage)).toEqual({ isErr: true, text });
    expect(fake.argsOf('write_to_enhanced_dat').length).toBe(called ? 1 : 0);
  });
});
