import { get } from 'svelte/store';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { fresh } from '../fresh.js';

vi.mock('../../../src/bridge.js', () => import('../fake-bridge.js'));

let stores;
let nav;
let save;

// A view on the stores of the ECG or the ACT view that records what the
// app root asked of it. `steps` lists every call in the order it ended.
function fakeView(saveResult = 'saved', name = 'ECG') {
  return {
    ...(name === 'ECG' ? stores.ecgStores : stores.actStores),
    loads: [],
    saves: 0,
    saveFlags: [],
    steps: [],
    async loadRecord(file, id) {
      await Promise.resolve();
      this.loads.push([name, file, id]);
      this.steps.push(`load ${id}`);
    },
    async save(skipCopy = false) {
      await Promise.resolve();
      this.saves += 1;
      this.saveFlags.push(skipCopy);
      this.steps.push('save');
      return saveResult;
    },
    async clearPoints() {
      this.steps.push('clear');
    },
  };
}

beforeEach(async () => {
  ({ stores } = await fresh());
  nav = await import('../../../src/lib/shell/navigation.js');
  save = await import('../../../src/lib/util/save-result.js');
  stores.ecgStores.idList.set(['101', '102', '103']);
  stores.ecgStores.idDropdown.set({ value: '102', selectedIndex: 1 });
  stores.ecgStores.dropdownValue.set('/rec/a.HAT');
});

describe('previous and next record', () => {
  const cases = [
    { name: 'next from the middle', index: 1, step: 1, moved: true, value: '103', load: 103 },
    { name: 'previous from the middle', index: 1, step: -1, moved: true, value: '101', load: 101 },
    { name: 'next at the last id', index: 2, step: 1, moved: false, value: '103' },
    { name: 'previous at the first id', index: 0, step: -1, moved: false, value: '101' },
  ];
  test.each(cases)('$name', async ({ index, step, moved, value, load }) => {
    const list = get(stores.ecgStores.idList);
    stores.ecgStores.idDropdown.set({ value: list[index], selectedIndex: index });
    const view = fakeView();
    expect(await nav.moveRecord(view, step)).toBe(moved);
    expect(get(stores.ecgStores.idDropdown)).toEqual({ value, selectedIndex: moved ? index + step : index });
    expect(view.loads).toEqual(moved ? [['ECG', '/rec/a.HAT', load]] : []);
  });

  test('next with no ID list does nothing', async () => {
    stores.ecgStores.idList.set([]);
    stores.ecgStores.idDropdown.set({ value: '', selectedIndex: 0 });
    const view = fakeView();
    expect(await nav.nextRecord(view)).toBe(false);
    expect(view.loads).toEqual([]);
  });

  test('neither the picker nor a load moves while a request is busy', async () => {
    stores.isLoading.set(true);
    const view = fakeView();
    expect(await nav.nextRecord(view)).toBe(false);
    expect(await nav.previousRecord(view)).toBe(false);
    expect(get(stores.ecgStores.idDropdown)).toEqual({ value: '102', selectedIndex: 1 });
    expect(view.loads).toEqual([]);
  });

  test('the ACT view moves its own picker and loads from its own file', async () => {
    stores.actStores.idList.set(['7', '8']);
    stores.actStores.idDropdown.set({ value: '7', selectedIndex: 0 });
    stores.actStores.dropdownValue.set('/rec/b.ACT');
    const view = fakeView('saved', 'ACT');
    expect(await nav.nextRecord(view)).toBe(true);
    expect(get(stores.actStores.idDropdown)).toEqual({ value: '8', selectedIndex: 1 });
    expect(get(stores.ecgStores.idDropdown)).toEqual({ value: '102', selectedIndex: 1 });
    expect(view.loads).toEqual([['ACT', '/rec/b.ACT', 8]]);
  });
});

describe('save and next', () => {
  const cases = [
    { name: 'moves on after a save that went through', result: 'saved', index: 2 },
    { name: 'stays after a failed save, so its message stays', result: 'failed', index: 1 },
    { name: 'moves on when the save was skipped (no record loaded)', result: 'skipped', index: 2 },
  ];
  test.each(cases)('$name', async ({ result, index }) => {
    const view = fakeView(result);
    expect(await nav.saveAndNext(view)).toBe(result);
    expect(view.saves).toBe(1);
    expect(get(stores.ecgStores.idDropdown).selectedIndex).toBe(index);
  });

  test('on the last id it saves and stays', async () => {
    stores.ecgStores.idDropdown.set({ value: '103', selectedIndex: 2 });
    const view = fakeView();
    await nav.saveAndNext(view);
    expect(view.saves).toBe(1);
    expect(view.loads).toEqual([]);
  });
});

describe('runHotkey', () => {
  const cases = [
    { name: 'the save key saves', press: { key: 's' }, ran: ['save'], steps: ['save'], index: 1 },
    { name: 'Ctrl+S still saves', press: { key: 's', ctrlKey: true }, ran: ['save'], steps: ['save'], index: 1 },
    { name: 'the next key moves', press: { key: 'd' }, ran: ['next'], steps: ['load 103'], index: 2 },
    { name: 'the previous key moves back', press: { key: 'a' }, ran: ['prev'], steps: ['load 101'], index: 0 },
    { name: 'save and next saves, then moves', press: { key: 'f' }, ran: ['saveAndNext'], steps: ['save', 'load 103'], index: 2 },
    { name: 'the clear key clears', press: { key: 'c' }, ran: ['clear'], steps: ['clear'], index: 1 },
    { name: 'Ctrl+C does not clear', press: { key: 'c', ctrlKey: true }, ran: [], steps: [], index: 1 },
    { name: 'Alt+C does not clear', press: { key: 'c', altKey: true }, ran: [], steps: [], index: 1 },
    { name: 'Meta+C does not clear', press: { key: 'c', metaKey: true }, ran: [], steps: [], index: 1 },
    { name: 'Shift+S is no hot key', press: { key: 'S', shiftKey: true }, ran: [], steps: [], index: 1 },
    { name: 'an open modal dialog stops them', press: { key: 's' }, modal: true, ran: [], steps: [], index: 1 },
    { name: 'an open modal dialog stops the clear key', press: { key: 'c' }, modal: true, ran: [], steps: [], index: 1 },
    { name: 'a typing field with the focus stops them', press: { key: 'd' }, input: true, ran: [], steps: [], index: 1 },
    { name: 'a typing field with the focus stops the clear key', press: { key: 'c' }, input: true, ran: [], steps: [], index: 1 },
  ];
  test.each(cases)('$name', async ({ press, modal, input, ran, steps, index }) => {
    stores.modalIsOpen.set(!!modal);
    stores.inputIsActive.set(!!input);
    const view = fakeView();
    expect(await nav.runHotkey(press, view)).toEqual(ran);
    expect(view.steps).toEqual(steps);
    expect(get(stores.ecgStores.idDropdown).selectedIndex).toBe(index);
  });

  // The clear (and its save) acts on the record shown at the press; the
  // other action runs once it has ended, on what is shown then, and a save
  // among them carries the clear's flag.
  const shared = [
    { action: 'save', steps: ['clear', 'save'], saveFlags: [true], index: 1 },
    { action: 'saveAndNext', steps: ['clear', 'save', 'load 103'], saveFlags: [true], index: 2 },
    { action: 'prev', steps: ['clear', 'load 101'], saveFlags: [], index: 0 },
    { action: 'next', steps: ['clear', 'load 103'], saveFlags: [], index: 2 },
  ];
  test.each(shared)('a clear key shared with $action clears first, then runs it', async ({ action, steps, saveFlags, index }) => {
    stores.hotkeys.set({ save: 's', prev: 'a', next: 'd', saveAndNext: 'f', [action]: 'x', clear: 'x' });
    const view = fakeView();
    expect(await nav.runHotkey({ key: 'x' }, view)).toEqual(['clear', action]);
    expect(view.steps).toEqual(steps);
    expect(view.saveFlags).toEqual(saveFlags);
    expect(get(stores.ecgStores.idDropdown).selectedIndex).toBe(index);
  });

  // The clear's own save holds the busy flag while it runs: the action
  // after it must not find that flag and be dropped.
  test.each(shared)("the clear's busy flag does not drop the $action that follows", async ({ action, steps }) => {
    stores.hotkeys.set({ save: 's', prev: 'a', next: 'd', saveAndNext: 'f', [action]: 'x', clear: 'x' });
    const view = fakeView();
    view.clearPoints = async function () {
      stores.isLoading.set(true);
      await Promise.resolve();
      this.steps.push('clear');
      stores.isLoading.set(false);
    };
    expect(await nav.runHotkey({ key: 'x' }, view)).toEqual(['clear', action]);
    expect(view.steps).toEqual(steps);
  });

  // A clear whose save failed keeps the record shown, as a failed
  // save-and-next does: the message says why, and a move would hide it.
  test.each(shared)('a clear whose save failed does not run the $action that follows', async ({ action }) => {
    stores.hotkeys.set({ save: 's', prev: 'a', next: 'd', saveAndNext: 'f', [action]: 'x', clear: 'x' });
    const view = fakeView();
    view.clearPoints = async function () {
      this.steps.push('clear');
      return save.FAILED;
    };
    expect(await nav.runHotkey({ key: 'x' }, view)).toEqual(['clear']);
    expect(view.steps).toEqual(['clear']);
    expect(get(stores.ecgStores.idDropdown).selectedIndex).toBe(1);
  });

  const busyPresses = [
    { name: 'a clear key shared with next', keys: { next: 'x', clear: 'x' }, key: 'x' },
    { name: 'a clear key shared with save', keys: { save: 'x', clear: 'x' }, key: 'x' },
    { name: 'the clear key alone', keys: {}, key: 'c' },
    { name: 'the save key alone', keys: {}, key: 's' },
  ];
  test.each(busyPresses)('a load or processing run under way drops the whole press: $name', async ({ keys, key }) => {
    stores.hotkeys.set({ save: 's', prev: 'a', next: 'd', clear: 'c', saveAndNext: 'f', ...keys });
    stores.isLoading.set(true);
    const view = fakeView();
    expect(await nav.runHotkey({ key }, view)).toEqual([]);
    expect(view.steps).toEqual([]);
    expect(get(stores.ecgStores.idDropdown)).toEqual({ value: '102', selectedIndex: 1 });
  });

  test('a clear key shared with save, held with Ctrl, only saves', async () => {
    stores.hotkeys.set({ save: 'x', prev: 'a', next: 'd', saveAndNext: 'f', clear: 'x' });
    const view = fakeView();
    expect(await nav.runHotkey({ key: 'x', ctrlKey: true }, view)).toEqual(['save']);
    expect(view.steps).toEqual(['save']);
  });

  test('hot keys follow the store as the settings change it', async () => {
    stores.hotkeys.set({ save: 'k', prev: 'a', next: 'd', clear: 'c', saveAndNext: 'f' });
    const view = fakeView();
    expect(await nav.runHotkey({ key: 's' }, view)).toEqual([]);
    expect(await nav.runHotkey({ key: 'k' }, view)).toEqual(['save']);
  });
});
