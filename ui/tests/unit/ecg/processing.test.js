import { get } from 'svelte/store';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { builtInFilters, findBuiltInFilter } from '../../../src/lib/filters/builtin.js';
import { ecgMeta, ecgRecordOf } from '../ecg-fixture.js';
import { fresh } from '../fresh.js';

vi.mock('../../../src/bridge.js', () => import('../fake-bridge.js'));

let fake;
let stores;
let actions;
let processing;

const META = ecgMeta({ logger: 'TZK0100' });
const record = ecgRecordOf(600);

const FOLDER = '/home/user/.local/share/QV-JVX-Analyzer/filter_files';
const CONSTANTS = `${FOLDER}/filter.jvx.filters.v1`;
const TZK_600_BYTES = [88, 2, 14, 0, 116, 218, 58, 32, 3, 24, 0, 1, 255, 253, 1, 10, 14, 30, 76, 57, 192, 242, 50, 64, 139, 102, 191, 1, 3, 0, 0];

// The native side: recording A in /s1 (ids 1..3), B in /s1 too; processing
// gives every record the computer's peaks 100 and 250.
let native;
function nativeSide() {
  native = { meta: { ...META }, records: { 1: record(1), 2: record(2), 3: record(3) }, processed: 0 };
  fake.answer('get_ids_from_hat', () => ['1', '2', '3']);
  fake.answer('get_ecg_from_file', () => JSON.stringify(native.meta));
  fake.answer('get_record', ({ id }) => {
    if (!native.records[id]) throw 'Could not locate record';
    return JSON.stringify(native.records[id]);
  });
  const processed = (ids) => {
    for (const id of ids) native.records[id] = record(id, { rPoints: { user: [], pc: [100, 250], rejects: [] }, filterId: 48 });
    native.processed += ids.length;
    native.meta.pcAnnotated = native.processed;
    return JSON.stringify({ PcAnnotated: native.processed, Records: [] });
  };
  fake.answer('process_record_command', ({ id }) => processed([id]));
  fake.answer('process_file', () => processed([1, 2, 3]));
  fake.answer('process_folder', () => 'success');
  fake.answer('write_to_zev_hrv_cqi', () => '');
}

const names = () => fake.calls.map(([cmd]) => cmd);
const shown = () => get(stores.ecgStores.message);
const PROCESSING = ['process_record_command', 'process_file', 'process_folder', 'write_file', 'write_to_zev_hrv_cqi'];
const processingCalls = () => names().filter((n) => PROCESSING.includes(n));
// The next animation frame: the progress text is drawn on it.
const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
const run = (action) => ({ record: processing.processRecord, file: processing.processFile, folder: processing.processFolder })[action]();

beforeEach(async () => {
  ({ fake, stores } = await fresh());
  actions = await import('../../../src/lib/ecg/actions.js');
  processing = await import('../../../src/lib/ecg/processing.js');
  fake.addFile('/s1/A.HAT');
  fake.addFile('/s1/B.HAT');
  fake.addFile('/s1/notes.txt');
  fake.addDir('/w1');
  fake.addDir('/w2');
  nativeSide();
  stores.ecgStores.sourceFolder.set('/s1');
  stores.ecgStores.workingFolder.set('/w1');
  stores.filterDropdownValue.set(findBuiltInFilter(META.logger, META.frequency));
});

// Record 2 of A loaded from /w1, its record file there.
async function loaded({ recordFile = true } = {}) {
  await actions.ecgView.loadRecord('/s1/A.HAT', 2);
  if (recordFile) fake.addFile('/w1/A.protobuf', 'list');
  fake.clearCalls();
}

describe('refusals', () => {
  const short = { ...builtInFilters.TZK[8], Title: 'short one', Period: [1, 2] };
  test.each([
    ['record: no filter', 'record', { noFilter: true }, 'No filter selected'],
    ['file: no filter', 'file', { noFilter: true }, 'No filter selected'],
    ['folder: no filter', 'folder', { noFilter: true }, 'No filter selected'],
    ['record: no record loaded', 'record', { noRecord: true }, 'No record loaded'],
    ['file: no record loaded', 'file', { noRecord: true }, 'No record loaded'],
    ['folder: no working folder', 'folder', { noWorking: true }, 'No working folder selected'],
    ['record: the record file was deleted', 'record', { deleted: true }, 'Cannot find protobuf file'],
    ['file: the record file was deleted', 'file', { deleted: true }, 'Cannot find protobuf file'],
    ['record: lists that cannot make the block', 'record', { custom: short }, 'Invalid filter constants: short one'],
    ['folder: lists that cannot make the block', 'folder', { custom: short }, 'Invalid filter constants: short one'],
  ])('%s', async (_name, action, setup, text) => {
    if (!setup.noRecord) await loaded({ recordFile: !setup.deleted });
    if (setup.noFilter) stores.filterDropdownValue.set(null);
    if (setup.noWorking) stores.ecgStores.workingFolder.set('');
    if (setup.custom) stores.customFilterDropdownValue.set(setup.custom);
    await run(action);
    expect(shown()).toEqual({ isErr: true, text });
    expect(processingCalls()).toEqual([]);
    expect(fake.readFile(CONSTANTS)).toBeUndefined();
    expect(get(stores.isLoading)).toBe(false);
  });

  test('a second click while busy does nothing', async () => {
    await loaded();
    const release = fake.hold('process_file', '');
    const first = processing.processFile();
    await vi.waitFor(() => expect(fake.argsOf('process_file')).toHaveLength(1));
    stores.ecgStores.message.set({ isErr: false, text: 'kept' });
    for (const action of ['record', 'file', 'folder']) await expect(run(action)).resolves.toBe(processing.BUSY);
    expect(fake.argsOf('process_file')).toHaveLength(1);
    expect(names().filter((n) => n === 'write_file')).toHaveLength(1);
    expect(shown().text).toBe('kept');
    release();
    await first;
    expect(get(stores.isLoading)).toBe(false);
  });

  test('a failed write of the constants file is shown, calls nothing and clears the busy flag', async () => {
    await loaded();
    fake.fail('write_file', 'filter.jvx', 'Failed to write file: Read-only file system');
    await processing.processRecord();
    expect(shown()).toEqual({ isErr: true, text: 'Failed to write file: Read-only file system' });
    expect(processingCalls()).toEqual(['write_file']);
    expect(get(stores.isLoading)).toBe(false);
  });
});

describe('Process record and Process file', () => {
  test('write the constants, process the loaded record file, reload from its folder and export "pc"', async () => {
    await loaded();
    stores.ecgStores.workingFolder.set('/w2'); // chosen after the load: the run stays in /w1
    actions.ecgView.markReload(); // as the view does on the change
    await processing.processRecord();
    expect(Array.from(fake.readFile(CONSTANTS))).toEqual(TZK_600_BYTES);
    expect(fake.argsOf('process_record_command')).toEqual([{ id: 2, filter: builtInFilters.TZK[8], filterDir: FOLDER, protobufPath: '/w1/A.protobuf', idx: 1 }]);
    // The mark of the new working folder makes the reload read the recording,
    // but from the loaded one's folder.
    expect(fake.argsOf('get_ecg_from_file')).toEqual([{ hatFile: '/s1/A.HAT', workingDir: '/w1' }]);
    expect(fake.argsOf('get_record')).toEqual([{ id: 2, idx: 1, hatFile: '/s1/A.HAT', workingDir: '/w1' }]);
    expect(fake.argsOf('write_to_zev_hrv_cqi')).toEqual([{ filename: 'A', workingDir: '/w1', userOrPc: 'pc', datetimeFormat: 'dd.mm.yy HH:MM:SS', pcPointOffset: -14 }]);
    expect(names().indexOf('write_to_zev_hrv_cqi')).toBeGreaterThan(names().indexOf('get_record'));
    expect(get(actions.ecgView.record).rPoints.pc).toEqual([100, 250]);
    expect(get(actions.ecgView.metaData).pcAnnotated).toBe(1);
    expect(get(actions.ecgView.currentWorkingFolder)).toBe('/w1');
    expect(shown()).toEqual({ isErr: false, text: '' });
    // The mark still stands: the next load from /w2 reads the recording there.
    fake.clearCalls();
    await actions.ecgView.loadRecord('/s1/A.HAT', 2);
    expect(fake.argsOf('get_ecg_from_file')).toEqual([{ hatFile: '/s1/A.HAT', workingDir: '/w2' }]);
  });

  test('a custom filter takes the place of the default one', async () => {
    await loaded();
    const custom = { ...builtInFilters.WSK[8], Title: 'mine', ID: 777, Filters: [...builtInFilters.WSK[8].Filters, 9, 9] };
    stores.customFilterDropdownValue.set(custom);
    await processing.processRecord();
    expect(fake.argsOf('process_record_command')[0].filter).toBe(custom);
    expect(fake.readFile(CONSTANTS)).toHaveLength(33);
  });

  test('Process file shows each record over the count, then empties the text', async () => {
    await loaded();
    const stop = processing.startProgressListeners();
    await stop.ready;
    const release = fake.hold('process_file', '');
    const running = processing.processFile();
    await vi.waitFor(() => expect(fake.argsOf('process_file')).toHaveLength(1));
    expect(fake.argsOf('process_file')[0]).toMatchObject({ recordCount: 3, protobufPath: '/w1/A.protobuf', filterDir: FOLDER });
    const seen = [];
    for (const position of ['1', '3']) {
      fake.emit('filter_progress', position);
      await frame();
      seen.push(get(processing.progressText));
    }
    expect(seen).toEqual(['1 / 3', '3 / 3']);
    release();
    await running;
    expect(get(processing.progressText)).toBe('');
    expect(fake.argsOf('get_record')).toEqual([{ id: 2, idx: 1, hatFile: '/s1/A.HAT', workingDir: '/w1' }]);
    expect(fake.argsOf('write_to_zev_hrv_cqi')[0].userOrPc).toBe('pc');
    expect(get(actions.ecgView.metaData).pcAnnotated).toBe(3);
    await stop();
  });

  test.each([
    ['record', 'process_record_command'],
    ['file', 'process_file'],
  ])("%s: the command's failure is shown as it comes; no reload, no export", async (action, cmd) => {
    await loaded();
    processing.progressText.set('2 / 3');
    fake.fail(cmd, '', 'Filter program failed with exit code 1');
    await run(action);
    expect(shown()).toEqual({ isErr: true, text: 'Filter program failed with exit code 1' });
    expect(names()).not.toContain('get_record');
    expect(names()).not.toContain('write_to_zev_hrv_cqi');
    expect(get(processing.progressText)).toBe(action === 'file' ? '' : '2 / 3');
    expect(get(stores.isLoading)).toBe(false);
  });

  test.each([
    ['a rejected export', () => fake.fail('write_to_zev_hrv_cqi', '', 'Error writing ZEV file'), 'Error writing ZEV file'],
    ['an answer naming failed writes', () => fake.answer('write_to_zev_hrv_cqi', () => 'Could not write /w1/A.HRV\n'), 'Could not write /w1/A.HRV'],
  ])('%s is shown after the reload', async (_name, setup, text) => {
    await loaded();
    setup();
    await processing.processRecord();
    expect(shown()).toEqual({ isErr: true, text });
    expect(get(actions.ecgView.record).rPoints.pc).toEqual([100, 250]);
  });

  // Another program saved into the record file: the run is refused with
  // its text, and the next Load Record reads the recording again (its new
  // record file) instead of failing on the one the page loaded.
  test.each([
    ['record', 'process_record_command'],
    ['file', 'process_file'],
  ])('%s: refused because the record file changed; the next Load Record reads the recording again', async (action, cmd) => {
    await loaded();
    const text = 'Record file changed on disk since it was loaded: /w1/A.protobuf';
    fake.fail(cmd, '', text);
    await run(action);
    expect(shown()).toEqual({ isErr: true, text });
    expect(names()).not.toContain('get_record');
    fake.clearCalls();
    await actions.ecgView.loadRecord('/s1/A.HAT', 2);
    expect(names()).toEqual(['get_ecg_from_file', 'get_record']);
    expect(shown()).toEqual({ isErr: false, text: '' });
  });

  test('a path call that fails still clears the busy flag and is shown', async () => {
    await loaded();
    fake.fail('exists', 'A.protobuf', 'Failed to get metadata: Permission denied');
    await processing.processFile();
    expect(shown()).toEqual({ isErr: true, text: 'Failed to get metadata: Permission denied' });
    expect(get(stores.isLoading)).toBe(false);
  });
});

describe('Process folder', () => {
  test('the HAT files of the chosen source folder into the chosen working folder, then a forced reload of the loaded record', async () => {
    await loaded();
    stores.ecgStores.workingFolder.set('/w2');
    const stop = processing.startProgressListeners();
    await stop.ready;
    const release = fake.hold('process_folder', '');
    const running = processing.processFolder();
    await vi.waitFor(() => expect(fake.argsOf('process_folder')).toHaveLength(1));
    expect(fake.argsOf('process_folder')[0]).toEqual({
      hatFiles: ['/s1/A.HAT', '/s1/B.HAT'],
      workingDir: '/w2',
      filter: builtInFilters.TZK[8],
      filterDir: FOLDER,
    });
    const seen = [];
    fake.emit('num_of_records_in_folder', 5);
    await frame();
    seen.push(get(processing.progressText));
    fake.emit('process_folder_progress', 1);
    await frame();
    seen.push(get(processing.progressText));
    fake.emit('process_folder_progress', 4);
    await frame();
    seen.push(get(processing.progressText));
    expect(seen).toEqual(['0 / 5', '1 / 5', '4 / 5']);
    release();
    await running;
    expect(get(processing.progressText)).toBe('');
    // Forced: the recording again from its own folder, the record by its id.
    expect(fake.argsOf('get_ecg_from_file')).toEqual([{ hatFile: '/s1/A.HAT', workingDir: '/w1' }]);
    expect(fake.argsOf('get_record')).toEqual([{ id: 2, idx: -1, hatFile: '/s1/A.HAT', workingDir: '/w1' }]);
    expect(names()).not.toContain('write_to_zev_hrv_cqi');
    expect(shown()).toEqual({ isErr: false, text: '' });
    await stop();
  });

  test('a thousand events in one frame draw the last text once; the end of the run clears it for good', async () => {
    await loaded();
    const stop = processing.startProgressListeners();
    await stop.ready;
    const seen = [];
    const unsubscribe = processing.progressText.subscribe((text) => seen.push(text));
    seen.length = 0;
    const release = fake.hold('process_folder', '');
    const running = processing.processFolder();
    await vi.waitFor(() => expect(fake.argsOf('process_folder')).toHaveLength(1));
    fake.emit('num_of_records_in_folder', 1000);
    for (let i = 1; i <= 1000; i++) fake.emit('process_folder_progress', i);
    await frame();
    expect(seen).toEqual(['1000 / 1000']);
    // The last events of a run and its end within one frame: the end stays.
    fake.emit('process_folder_progress', 1000);
    release();
    await running;
    await frame();
    expect(seen).toEqual(['1000 / 1000', '']);
    unsubscribe();
    await stop();
  });

  test('the cleared text is drawn before the reload is asked for, and the busy flag is held until the reload takes it', async () => {
    await loaded();
    const order = [];
    const realFrame = globalThis.requestAnimationFrame;
    globalThis.requestAnimationFrame = (callback) => realFrame((t) => (order.push('frame'), callback(t)));
    const unsubscribe = processing.progressText.subscribe((text) => order.push(text === '' ? 'cleared' : 'text'));
    const busy = [];
    const unsubscribeBusy = stores.isLoading.subscribe((on) => busy.push(on));
    fake.answer('get_ecg_from_file', () => {
      order.push('reload');
      return JSON.stringify(native.meta);
    });
    try {
      // A count drawn during the run, which its end clears.
      processing.progressText.set('3 / 5');
      busy.length = 0;
      order.length = 0;
      await processing.processFolder();
    } finally {
      globalThis.requestAnimationFrame = realFrame;
      unsubscribe();
      unsubscribeBusy();
    }
    const cleared = order.indexOf('cleared');
    const reload = order.indexOf('reload');
    expect(cleared).toBeGreaterThanOrEqual(0);
    expect(reload).toBeGreaterThan(cleared);
    expect(order.slice(cleared, reload)).toContain('frame');
    // Set for the run, cleared and set again by the reload, cleared at its end.
    expect(busy).toEqual([true, false, true, false]);
    expect(get(actions.ecgView.record).id).toBe(2);
  });

  test('with no record loaded it ends without a reload and without an error; the message line keeps its text', async () => {
    stores.ecgStores.message.set({ isErr: true, text: 'No record loaded' });
    const release = fake.hold('process_folder', 'success');
    const running = processing.processFolder();
    await vi.waitFor(() => expect(fake.argsOf('process_folder')).toHaveLength(1));
    expect(shown()).toEqual({ isErr: true, text: 'No record loaded' });
    release();
    await running;
    expect(names()).not.toContain('get_ecg_from_file');
    expect(shown()).toEqual({ isErr: true, text: 'No record loaded' });
  });

  test('a refusal before the run keeps its own message', async () => {
    stores.ecgStores.workingFolder.set('');
    stores.ecgStores.message.set({ isErr: true, text: 'No record loaded' });
    await processing.processFolder();
    expect(names()).not.toContain('process_folder');
    expect(shown()).toEqual({ isErr: true, text: 'No working folder selected' });
  });

  test('a failure reloads first and then shows its text; the progress text stays', async () => {
    await loaded();
    const stop = processing.startProgressListeners();
    await stop.ready;
    fake.answer('process_folder', () => {
      fake.emit('num_of_records_in_folder', 6);
      fake.emit('process_folder_progress', 2);
      throw 'Error reading .HAT file: broken';
    });
    await processing.processFolder();
    await frame();
    expect(names().filter((n) => ['get_ecg_from_file', 'get_record'].includes(n))).toEqual(['get_ecg_from_file', 'get_record']);
    expect(shown()).toEqual({ isErr: true, text: 'Error reading .HAT file: broken' });
    expect(get(processing.progressText)).toBe('2 / 6');
    expect(get(actions.ecgView.record).id).toBe(2);
    await stop();
  });

  test('a failed forced reload leaves no record loaded and the next load reads the recording', async () => {
    await loaded();
    fake.fail('get_ecg_from_file', '', 'Error reading protobuf: truncated');
    await processing.processFolder();
    expect(shown()).toEqual({ isErr: true, text: 'Error reading protobuf: truncated' });
    expect(get(actions.ecgView.record).id).toBe(0);
    fake.reset();
    nativeSide();
    await actions.ecgView.loadRecord('/s1/A.HAT', 2);
    expect(names().filter((n) => n.startsWith('get_'))).toEqual(['get_ecg_from_file', 'get_record']);
  });

  test('a source folder that cannot be listed is shown and calls nothing', async () => {
    stores.ecgStores.sourceFolder.set('/gone');
    await processing.processFolder();
    expect(shown()).toEqual({ isErr: true, text: 'Failed to read directory /gone: No such file or directory' });
    expect(names()).not.toContain('process_folder');
    expect(get(stores.isLoading)).toBe(false);
  });

  test('a constants file that cannot be written and a folder that cannot be listed: the failed write is shown', async () => {
    stores.ecgStores.sourceFolder.set('/gone');
    fake.fail('write_file', 'filter.jvx', 'Failed to write file: Read-only file system');
    await processing.processFolder();
    expect(shown()).toEqual({ isErr: true, text: 'Failed to write file: Read-only file system' });
    expect(names()).not.toContain('process_folder');
    expect(get(stores.isLoading)).toBe(false);
  });

  test('the folder is listed while the constants file is written, and the run starts once both are done', async () => {
    const release = fake.hold('write_file', 'filter.jvx');
    const running = processing.processFolder();
    await vi.waitFor(() => expect(names()).toContain('read_dir'));
    expect(names()).not.toContain('process_folder');
    release();
    await running;
    expect(fake.argsOf('process_folder')[0].hatFiles).toEqual(['/s1/A.HAT', '/s1/B.HAT']);
    expect(Array.from(fake.readFile(CONSTANTS))).toEqual(TZK_600_BYTES);
  });

  test('an empty source folder sends an empty list', async () => {
    stores.ecgStores.sourceFolder.set('');
    await processing.processFolder();
    expect(fake.argsOf('process_folder')[0].hatFiles).toEqual([]);
  });
});

describe('progress listeners', () => {
  const EVENTS = ['filter_progress', 'num_of_records_in_folder', 'process_folder_progress'];
  const counts = () => EVENTS.map((e) => fake.listening(e));

  test('registered at once and removed by stop', async () => {
    const stop = processing.startProgressListeners();
    await stop.ready;
    expect(counts()).toEqual([1, 1, 1]);
    await stop();
    expect(counts()).toEqual([0, 0, 0]);
  });

  test('stopped before listen has answered: each is removed once it answers, and events do nothing', async () => {
    const release = fake.holdListen();
    const stop = processing.startProgressListeners();
    await stop();
    release();
    await stop.ready;
    expect(counts()).toEqual([0, 0, 0]);
    expect(fake.calls.filter(([c]) => c === 'unlisten')).toHaveLength(3);
    fake.emit('num_of_records_in_folder', 9);
    expect(get(processing.progressText)).toBe('');
  });
});
