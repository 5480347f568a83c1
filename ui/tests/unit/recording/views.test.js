// Rules that hold alike for the ECG and the ACT view, each tested once over
// both: the checks before a load, when the recording is read first, what a
// failed read leaves, the busy flag, the save's skeleton, the id list of a
// chosen file, the set-up on return to the view, its reactions while it is
// on screen and what a refusal of a changed record file leaves for the next
// load. What one view alone does
// stays in ecg/actions.test.js and act/actions.test.js.
import { get } from 'svelte/store';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { LOADED, LOAD_FAILED, LOAD_REFUSED } from '../../../src/lib/recording/view.js';
import { fresh } from '../fresh.js';
import { VIEWS } from '../views-fixture.js';

vi.mock('../../../src/bridge.js', () => import('../fake-bridge.js'));

const CHANGED = 'Record file changed on disk since it was loaded: /w1/A.protobuf';
const EMPTY = { isErr: false, text: '' };

describe.each(VIEWS)('$name view', (side) => {
  let fake;
  let stores;
  let view;
  let native;
  const LOADS = [side.recordingCommand, side.recordCommand];
  const A = side.file;
  const B = side.otherFile;
  const load = (...args) => view.loadRecord(...args);
  const choose = (file) => view.chooseFile(file);

  beforeEach(async () => {
    ({ fake, stores } = await fresh());
    view = await side.open();
    fake.addFile(A);
    fake.addFile(B);
    fake.addDir('/w1');
    fake.addDir('/w2');
    native = side.nativeSide(fake);
    view.sourceFolder.set('/s1');
    view.workingFolder.set('/w1');
  });

  async function loaded(file = A, id = 1) {
    await load(file, id);
    expect(get(view.record).id).toBe(id);
    fake.clearCalls();
  }

  // The working folder changed as the folder box changes it: the view marks.
  function chooseWorking(folder) {
    view.workingFolder.set(folder);
    view.markReload();
  }

  describe('loading a record', () => {
    test.each([
      { name: 'no file', file: '', id: 1, text: side.noFileText },
      { name: 'no id', file: A, id: Number.NaN, text: 'No record ID selected' },
      { name: 'id 0', file: A, id: 0, text: 'No record ID selected' },
      { name: 'no working folder', file: A, id: 1, working: '', text: 'No working folder selected' },
    ])('stops before any call: $name', async ({ file, id, working, text }) => {
      if (working !== undefined) view.workingFolder.set(working);
      await expect(load(file, id)).resolves.toBe(LOAD_REFUSED);
      expect(get(view.message)).toEqual({ isErr: true, text });
      expect(fake.commandNames()).toEqual([]);
    });

    test.each([
      { name: 'the same file again', next: () => load(A, 2), calls: [side.recordCommand], id: 2 },
      { name: 'another file', next: () => load(B, 7), calls: LOADS, id: 7 },
      { name: 'after a change of the working folder', next: () => (chooseWorking('/w2'), load(A, 2)), calls: LOADS, id: 2 },
      { name: 'forced', next: () => load(A, 2, { force: true }), calls: LOADS, id: 2 },
    ])('a second load: $name', async ({ next, calls, id }) => {
      await loaded();
      await expect(next()).resolves.toBe(LOADED);
      expect(fake.commandNames()).toEqual(calls);
      expect(get(view.record).id).toBe(id);
      expect(get(view.message)).toEqual(EMPTY);
    });

    test('a loaded record remembers its file and folders and clears the message', async () => {
      view.message.set({ isErr: true, text: 'old' });
      await load(A, 2);
      expect(fake.argsOf(side.recordingCommand)).toEqual([side.recordingArgs(A, '/w1')]);
      expect(fake.argsOf(side.recordCommand)).toEqual([side.recordArgs(2, -1, A, '/w1')]);
      expect([get(view.currentFile), get(view.currentSourceFolder), get(view.currentWorkingFolder)]).toEqual([A, '/s1', '/w1']);
      expect(get(view.metaData)).toEqual(side.meta);
      expect(get(view.message)).toEqual(EMPTY);
      expect(get(stores.isLoading)).toBe(false);
    });

    test.each([
      { name: 'no stored zone: the guessed one', label: '', zone: Intl.DateTimeFormat().resolvedOptions().timeZone },
      { name: 'the stored zone', label: 'America/St_Johns', zone: 'America/St_Johns' },
    ])('time zone after the recording loaded: $name', async ({ label, zone }) => {
      native.meta.timeZoneLabel = label;
      await load(A, 1);
      expect(get(stores.timeZoneDropdownValue)).toBe(zone);
    });

    test('a failed recording read shows its text unchanged, changes nothing and keeps the mark', async () => {
      await loaded();
      chooseWorking('/w2');
      fake.fail(side.recordingCommand, '/w2', 'Error reading protobuf: truncated');
      await expect(load(A, 2)).resolves.toBe(LOAD_FAILED);
      expect(get(view.message)).toEqual({ isErr: true, text: 'Error reading protobuf: truncated' });
      expect(fake.commandNames()).toEqual([side.recordingCommand]);
      expect(get(view.record).id).toBe(1);
      expect(get(view.currentWorkingFolder)).toBe('/w1');
      expect(get(stores.isLoading)).toBe(false);
      // The next load of the same file reads the recording again, rather
      // than taking a record from the old folder's recording.
      fake.clearCalls();
      await load(A, 2);
      expect(fake.commandNames()).toEqual([side.recordingCommand]);
    });

    test("a failed record read of a new recording keeps the record shown and takes its recording back, so Save writes into the record's own file", async () => {
      await loaded();
      const zone = 'America/St_Johns';
      stores.timeZoneDropdownValue.set(zone);
      fake.fail(side.recordCommand, '"id":7', 'Error reading .HAT file: truncated');
      chooseWorking('/w2');
      await expect(load(B, 7)).resolves.toBe(LOAD_FAILED);
      expect(get(view.message)).toEqual({ isErr: true, text: side.recordFailedText('Error reading .HAT file: truncated') });
      expect(get(view.record).id).toBe(1);
      expect(fake.argsOf(side.recordingCommand)).toEqual([side.recordingArgs(B, '/w2'), side.recordingArgs(A, '/w1')]);
      expect([get(view.currentFile), get(view.currentSourceFolder), get(view.currentWorkingFolder)]).toEqual([A, '/s1', '/w1']);
      expect(get(view.metaData)).toEqual(side.meta);
      expect(get(stores.timeZoneDropdownValue)).toBe(zone);
      expect(get(stores.isLoading)).toBe(false);
      fake.clearCalls();
      expect(await view.save()).toBe('saved');
      expect(fake.commandNames()[0]).toBe(side.saveCommand);
      expect(fake.argsOf(side.saveCommand)[0].protobufFile).toBe('/w1/A.protobuf');
      expect(fake.argsOf(side.saveCommand)[0].recordId).toBe(1);
      // The chosen working folder is another: the next load reads the recording.
      fake.clearCalls();
      await load(A, 2);
      expect(fake.commandNames()).toEqual(LOADS);
    });

    test("a failed record read of a new recording leaves no record when the shown record's recording cannot be read again, and Save does nothing", async () => {
      await loaded();
      fake.fail(side.recordCommand, '"id":7', 'Error reading .HAT file: truncated');
      fake.fail(side.recordingCommand, A, 'Error reading protobuf: truncated');
      await expect(load(B, 7)).resolves.toBe(LOAD_FAILED);
      expect(get(view.message)).toEqual({ isErr: true, text: side.recordFailedText('Error reading .HAT file: truncated') });
      expect(get(view.record)).toEqual(side.dropped(stores));
      expect(get(stores.isLoading)).toBe(false);
      fake.clearCalls();
      expect(await view.save()).toBe('skipped');
      expect(fake.commandNames()).toEqual([]);
      expect(view.reloadMarked()).toBe(true);
    });

    test('a failed record read of a new recording with no record shown leaves none', async () => {
      fake.fail(side.recordCommand, '"id":7', 'Could not locate record');
      await expect(load(B, 7)).resolves.toBe(LOAD_FAILED);
      expect(fake.commandNames()).toEqual(LOADS);
      expect(get(view.record)).toEqual(side.dropped(stores));
      expect(get(view.currentFile)).toBe(B);
    });

    test('a failed record read of the same recording keeps the record shown', async () => {
      await loaded();
      await load(A, 9);
      expect(get(view.message)).toEqual({ isErr: true, text: side.recordFailedText('Could not locate record') });
      expect(get(view.record).id).toBe(1);
    });

    test('a change of the working folder while the recording loads keeps the mark', async () => {
      const release = fake.hold(side.recordingCommand, '/w1');
      const first = load(A, 1);
      chooseWorking('/w2');
      release();
      await first;
      expect(view.reloadMarked()).toBe(true);
    });
  });

  // The loaded recording is one value: file, folders, metadata and record
  // change together, and its stores (the whole and each part) only show it.
  describe('the loaded recording', () => {
    const PARTS = {
      currentFile: 'file',
      currentSourceFolder: 'sourceFolder',
      currentWorkingFolder: 'workingFolder',
      metaData: 'metaData',
      record: 'record',
    };
    const NAMES = ['loaded', ...Object.keys(PARTS)];

    // Every store of the loaded recording watched: how often each told its
    // subscribers after they subscribed, and what a subscriber saw each
    // time: the whole value given, or all the parts as read from the part
    // told.
    function watch() {
      const told = Object.fromEntries(NAMES.map((name) => [name, 0]));
      const seen = [];
      const parts = () => Object.fromEntries(Object.entries(PARTS).map(([name, key]) => [key, get(view[name])]));
      const stops = NAMES.map((name) => {
        let first = true;
        return view[name].subscribe((value) => {
          if (first) {
            first = false;
            return;
          }
          told[name] += 1;
          seen.push({ name, parts: name === 'loaded' ? value : parts() });
        });
      });
      return { told, seen, stop: () => stops.forEach((stop) => stop()) };
    }

    const noneTold = Object.fromEntries(NAMES.map((name) => [name, 0]));

    test.each([
      {
        name: 'another file from other folders',
        change: () => {
          chooseWorking('/w2');
          view.sourceFolder.set('/s2');
          native.meta = { ...native.meta, numOfRecords: 2 };
        },
        run: () => load(B, 7),
        want: { file: B, sourceFolder: '/s2', workingFolder: '/w2', numOfRecords: 2, id: 7 },
        told: { loaded: 1, currentFile: 1, currentSourceFolder: 1, currentWorkingFolder: 1, metaData: 1, record: 1 },
      },
      {
        name: 'another record of the same recording',
        change: () => {},
        run: () => load(A, 2),
        want: { file: A, sourceFolder: '/s1', workingFolder: '/w1', numOfRecords: 3, id: 2 },
        told: { ...noneTold, loaded: 1, record: 1 },
      },
      {
        name: 'the same record forced, its recording read again',
        change: () => {
          native.meta = { ...native.meta, userAnnotated: 5 };
        },
        run: () => load(A, 1, { force: true }),
        want: { file: A, sourceFolder: '/s1', workingFolder: '/w1', numOfRecords: 3, id: 1, userAnnotated: 5 },
        told: { ...noneTold, loaded: 1, metaData: 1, record: 1 },
      },
    ])('a load sets all of it at once: $name', async ({ change, run, want, told }) => {
      await loaded();
      change();
      const watched = watch();
      await expect(run()).resolves.toBe(LOADED);
      watched.stop();
      const value = get(view.loaded);
      expect(value).toMatchObject({ file: want.file, sourceFolder: want.sourceFolder, workingFolder: want.workingFolder });
      expect(value.metaData).toMatchObject({ numOfRecords: want.numOfRecords, userAnnotated: want.userAnnotated ?? 0 });
      expect(value.record.id).toBe(want.id);
      expect(watched.told).toEqual(told);
      // No store ever showed a part of the old value beside one of the new.
      for (const { name, parts } of watched.seen) expect(parts, name).toEqual(value);
    });

    test.each([
      {
        name: 'the recording read fails',
        run: () => {
          chooseWorking('/w2');
          fake.fail(side.recordingCommand, '/w2', 'Error reading protobuf: truncated');
          return load(B, 7);
        },
        same: true,
      },
      { name: 'the record read of the same recording fails', run: () => load(A, 9), same: true },
      {
        name: 'the record read of a new recording fails and the shown one is read back',
        run: () => {
          fake.fail(side.recordCommand, '"id":7', 'Error reading .HAT file: truncated');
          return load(B, 7);
        },
        same: false,
      },
    ])('a failed load leaves all of it as it was: $name', async ({ run, same }) => {
      await loaded();
      const before = get(view.loaded);
      const kept = structuredClone(before);
      const watched = watch();
      await expect(run()).resolves.toBe(LOAD_FAILED);
      watched.stop();
      expect(get(view.loaded)).toEqual(kept);
      expect(get(view.record)).toBe(before.record);
      // Nothing changed at all, or only the metadata read back (equal to those held).
      if (same) expect(get(view.loaded)).toBe(before);
      expect(watched.told).toEqual(same ? noneTold : { ...noneTold, loaded: 1, metaData: 1 });
    });

    test("its stores only show it: none has a set or an update, and the view's own stores hold none of them", () => {
      for (const name of NAMES) {
        expect(typeof view[name].subscribe, name).toBe('function');
        expect(view[name], name).not.toHaveProperty('set');
        expect(view[name], name).not.toHaveProperty('update');
      }
      const own = side.name === 'ECG' ? stores.ecgStores : stores.actStores;
      for (const name of NAMES) expect(own, name).not.toHaveProperty(name);
    });

    test.each([
      {
        name: 'a new comment',
        edit: () => view.editRecord((r) => ({ ...r, comment: 'noted' })),
        check: (value) => expect(value.record.comment).toBe('noted'),
        told: { ...noneTold, loaded: 1, record: 1 },
      },
      {
        name: 'a change made in place',
        edit: () =>
          view.editRecord((r) => {
            r.comment = 'in place';
            return r;
          }),
        check: (value, before) => {
          expect(value.record.comment).toBe('in place');
          expect(value.record).not.toBe(before.record);
        },
        told: { ...noneTold, loaded: 1, record: 1 },
      },
      {
        name: 'counts the native side answered',
        edit: () => view.editMetaData((m) => ({ ...m, userAnnotated: 9 })),
        check: (value, before) => {
          expect(value.metaData).toEqual({ ...before.metaData, userAnnotated: 9 });
          expect(value.record).toBe(before.record);
        },
        told: { ...noneTold, loaded: 1, metaData: 1 },
      },
    ])("the view's changes between loads reach the readers of the part changed alone: $name", async ({ edit, check, told }) => {
      await loaded();
      const before = get(view.loaded);
      const watched = watch();
      edit();
      watched.stop();
      const value = get(view.loaded);
      check(value, before);
      expect({ file: value.file, sourceFolder: value.sourceFolder, workingFolder: value.workingFolder }).toEqual({ file: A, sourceFolder: '/s1', workingFolder: '/w1' });
      expect(watched.told).toEqual(told);
    });
  });

  describe('a held load', () => {
    test('drops loads and saves asked for meanwhile, and ends with the flag cleared', async () => {
      await loaded();
      const release = fake.hold(side.recordCommand, '"id":2');
      const first = load(A, 2);
      expect(get(stores.isLoading)).toBe(true);
      // The busy mark of this test's modules (each test has fresh ones).
      const { BUSY } = await import('../../../src/lib/util/busy.js');
      await expect(load(A, 3)).resolves.toBe(BUSY);
      expect(await view.save()).toBe('skipped');
      release();
      await first;
      expect(fake.commandNames()).toEqual([side.recordCommand]);
      expect(get(view.record).id).toBe(2);
      expect(get(stores.isLoading)).toBe(false);
    });
  });

  describe('save', () => {
    test('with no record loaded nothing is sent', async () => {
      expect(await view.save()).toBe('skipped');
      expect(fake.commandNames()).toEqual([]);
    });

    // The save goes to the recording the native side holds: its record
    // file in the folder it was loaded from, the record by its own id (the
    // integer the command binds), with the loaded file beside it.
    test("names the loaded recording, its folder and the record's own id, whatever was chosen since", async () => {
      await loaded(A, 2);
      await choose(B);
      chooseWorking('/w2');
      view.sourceFolder.set('/s2');
      expect(get(view.idDropdown).value).toBe('7');
      expect(await view.save()).toBe('saved');
      expect(fake.argsOf(side.saveCommand)).toEqual([
        expect.objectContaining({ protobufFile: '/w1/A.protobuf', recordId: 2, hatFile: A, workingDir: '/w1', saveData: expect.objectContaining({ peaks: [] }) }),
      ]);
    });

    test('a record file another program saved into is refused with its text and read again by the next load of the same file', async () => {
      await loaded();
      fake.answer(side.saveCommand, () => {
        throw CHANGED;
      });
      expect(await view.save()).toBe('failed');
      expect(get(view.message)).toEqual({ isErr: true, text: `Saving failed: ${CHANGED}` });
      expect(get(stores.isLoading)).toBe(false);
      fake.clearCalls();
      await load(A, 1);
      expect(fake.commandNames()).toEqual(LOADS);
      // Any other failure keeps the loaded recording: the same load reads only the record.
      fake.answer(side.saveCommand, () => {
        throw 'Error writing data to protobuf file: No space left on device';
      });
      expect(await view.save()).toBe('failed');
      fake.clearCalls();
      await load(A, 1);
      expect(fake.commandNames()).toEqual([side.recordCommand]);
    });
  });

  describe('the id list', () => {
    test('a chosen file empties the list, then its ids come with the first chosen', async () => {
      view.idList.set(['x']);
      const choosing = choose(B);
      expect(get(view.idList)).toEqual([]);
      await choosing;
      expect(get(view.idList)).toEqual(['7', '8']);
      expect(get(view.idDropdown)).toEqual({ value: '7', selectedIndex: 0 });
    });

    test('the ids of the file chosen last win over an earlier read that ends later', async () => {
      const release = fake.hold(side.idsCommand, 'A.');
      const first = choose(A);
      await choose(B);
      release();
      await first;
      expect(get(view.idList)).toEqual(['7', '8']);
      expect(get(view.idDropdown)).toEqual({ value: '7', selectedIndex: 0 });
      expect(get(view.dropdownValue)).toBe(B);
    });

    test('a failed read leaves the list empty and shows nothing; the message line keeps its text', async () => {
      const earlier = { isErr: true, text: 'Saving failed: Error writing data to protobuf file' };
      view.message.set(earlier);
      fake.fail(side.idsCommand, 'loop.', 'Failed to open file');
      await choose(`/s1/loop.${side.extension}`);
      expect(get(view.idList)).toEqual([]);
      expect(get(view.message)).toEqual(earlier);
      await choose(B);
      expect(get(view.idList)).toEqual(['7', '8']);
      expect(get(view.message)).toEqual(earlier);
    });

    test('a failed read overtaken by a later choice shows nothing; a message shown since stays', async () => {
      const release = fake.hold(side.idsCommand, 'missing.');
      const first = choose(`/s1/missing.${side.extension}`);
      await choose(B);
      release();
      await first;
      expect(get(view.message)).toEqual(EMPTY);

      await choose(`/s1/missing.${side.extension}`);
      await load('', 1);
      await choose(A);
      expect(get(view.message)).toEqual({ isErr: true, text: side.noFileText });
    });
  });

  describe('the set-up on return to the view', () => {
    const systemZone = Intl.DateTimeFormat().resolvedOptions().timeZone;
    // A zone that is not the system's, as the other view may have left it.
    const otherZone = systemZone === 'Pacific/Chatham' ? 'Asia/Kathmandu' : 'Pacific/Chatham';

    test("without a record: the id blank, the list empty when no file is chosen, nothing loaded, the system's zone", async () => {
      view.idDropdown.set({ value: '3', selectedIndex: 2 });
      view.idList.set(['1', '2', '3']);
      stores.timeZoneDropdownValue.set(otherZone);
      await view.createView();
      expect(get(view.idDropdown)).toEqual({ value: '', selectedIndex: 2 });
      expect(get(view.idList)).toEqual([]);
      expect(fake.commandNames()).toEqual([]);
      expect(get(stores.timeZoneDropdownValue)).toBe(systemZone);
    });

    test.each([
      { name: "a recording without a label: the system's zone", label: '', zone: systemZone },
      { name: 'a recording with its own label: that zone', label: 'Asia/Kathmandu', zone: 'Asia/Kathmandu' },
    ])('with a record, the zone the other view left goes: $name', async ({ label, zone }) => {
      native.meta.timeZoneLabel = label;
      await loaded(A, 2);
      stores.timeZoneDropdownValue.set(otherZone);
      await view.createView();
      expect(get(stores.timeZoneDropdownValue)).toBe(zone);
    });

    test('with a record: its file is picked again with its own ids, and the record reloaded after its recording', async () => {
      await choose(A);
      await load(A, 2);
      const record = get(view.record);
      // The user picks B before leaving the view: its ids replace A's.
      await choose(B);
      fake.clearCalls();
      await view.createView();
      expect(get(view.dropdownValue)).toBe(A);
      expect(fake.argsOf(side.idsCommand)).toEqual([{ filePath: A }]);
      expect(get(view.idList)).toEqual(['1', '2', '3']);
      expect(get(view.idDropdown)).toEqual({ value: '2', selectedIndex: 1 });
      expect(fake.commandNames()).toEqual([side.idsCommand, ...LOADS]);
      expect(fake.argsOf(side.recordCommand)).toEqual([side.recordArgs(2, side.reloadIdx(record), A, '/w1')]);
    });
  });

  describe('the view on screen', () => {
    test('reacts to later changes of its folders and file picker, and to those of its own, until stopped', async () => {
      await choose(A);
      await load(A, 2);
      const own = [];
      const { stop, created } = view.mount([[stores.timeZoneDropdownValue, (zone) => own.push(zone)]]);
      await created;
      expect(view.reloadMarked()).toBe(false);
      own.length = 0;

      view.workingFolder.set('/w2');
      expect(view.reloadMarked()).toBe(true);
      // Only a successful load clears the message line.
      const shown = { isErr: true, text: 'Error reading .HAT file: Invalid sample value in line 110' };
      view.message.set(shown);
      view.sourceFolder.set('/s2');
      expect(get(view.idDropdown).value).toBe('');
      expect(get(view.message)).toEqual(shown);
      view.dropdownValue.set('');
      expect(get(view.idList)).toEqual([]);
      stores.timeZoneDropdownValue.set('Asia/Kathmandu');
      expect(own).toEqual(['Asia/Kathmandu']);

      stop();
      view.idDropdown.set({ value: '2', selectedIndex: 1 });
      view.idList.set(['1', '2', '3']);
      view.message.set({ isErr: true, text: 'stays' });
      view.sourceFolder.set('/s1');
      expect(get(view.message)).toEqual({ isErr: true, text: 'stays' });
      view.dropdownValue.set(B);
      view.dropdownValue.set('');
      stores.timeZoneDropdownValue.set('Pacific/Chatham');
      expect(get(view.idDropdown)).toEqual({ value: '2', selectedIndex: 1 });
      expect(get(view.idList)).toEqual(['1', '2', '3']);
      expect(own).toEqual(['Asia/Kathmandu']);
    });
  });

  describe('a record file changed on disk', () => {
    // Each refusal comes from the named command once; then the other
    // program is done and the native side answers as before.
    const refusals = [
      { name: 'the record read (one that extends the record list)', cmd: side.recordCommand, run: () => load(A, 2) },
      { name: 'the save', cmd: side.saveCommand, run: () => view.save() },
      { name: 'the recording read of a forced load', cmd: side.recordingCommand, run: () => load(A, 2, { force: true }) },
    ];

    test.each(refusals)('$name refused because the record file changed: the next Load Record reads the recording again', async ({ cmd, run }) => {
      await loaded();
      fake.answer(cmd, () => {
        throw CHANGED;
      });
      await run();
      expect(get(view.message).isErr).toBe(true);
      side.nativeSide(fake);
      fake.clearCalls();
      await load(A, 1);
      expect(fake.commandNames()).toEqual(LOADS);
      expect(get(view.record).id).toBe(1);
      expect(get(view.message)).toEqual(EMPTY);
      // Read again, the recording is held as loaded: the load after reads the record only.
      fake.clearCalls();
      await load(A, 3);
      expect(fake.commandNames()).toEqual([side.recordCommand]);
    });

    test.each(refusals.slice(0, 2))('$name refused for another reason: the next load reads only the record', async ({ cmd, run }) => {
      await loaded();
      fake.answer(cmd, () => {
        throw 'Error reading protobuf: truncated';
      });
      await run();
      side.nativeSide(fake);
      fake.clearCalls();
      await load(A, 1);
      expect(fake.commandNames()).toEqual([side.recordCommand]);
    });

    test('a text that only contains the words further in marks nothing', async () => {
      await loaded();
      fake.answer(side.recordCommand, () => {
        throw `Error: ${CHANGED}`;
      });
      await load(A, 2);
      side.nativeSide(fake);
      fake.clearCalls();
      await load(A, 1);
      expect(fake.commandNames()).toEqual([side.recordCommand]);
    });
  });
});
