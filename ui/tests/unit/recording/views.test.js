// Rules that hold alike for the ECG and the ACT view, each tested once over
// both: what a refusal of a changed record file leaves for the next load.
import { get } from 'svelte/store';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { fresh } from '../fresh.js';
import { VIEWS } from '../views-fixture.js';

vi.mock('../../../src/bridge.js', () => import('../fake-bridge.js'));

const CHANGED = 'Record file changed on disk since it was loaded: /w1/A.protobuf';

describe.each(VIEWS)('$name view', (view) => {
  let fake;
  let stores;
  let actions;
  const commandNames = () => fake.calls.filter(([, args]) => typeof args === 'object').map(([cmd]) => cmd);
  const clearCalls = () => (fake.calls.length = 0);
  const LOADS = [view.recordingCommand, view.recordCommand];

  beforeEach(async () => {
    ({ fake, stores } = await fresh());
    actions = await view.module();
    fake.addFile(view.file);
    fake.addDir('/w1');
    view.nativeSide(fake);
    stores[view.stores.source].set('/s1');
    stores[view.stores.working].set('/w1');
    await view.load(actions, view.file, 1);
    expect(get(stores[view.stores.record]).id).toBe(1);
    clearCalls();
  });

  // Each refusal comes from the named command once; then the other program
  // is done and the native side answers as before.
  const refusals = [
    { name: 'the record read (one that extends the record list)', cmd: view.recordCommand, run: () => view.load(actions, view.file, 2) },
    { name: 'the save', cmd: view.saveCommand, run: () => actions.save() },
    { name: 'the recording read of a forced load', cmd: view.recordingCommand, run: () => view.load(actions, view.file, 2, -1, true) },
  ];

  test.each(refusals)('$name refused because the record file changed: the next Load Record reads the recording again', async ({ cmd, run }) => {
    fake.answer(cmd, () => {
      throw CHANGED;
    });
    await run();
    expect(get(stores[view.stores.message]).isErr).toBe(true);
    view.nativeSide(fake);
    clearCalls();
    await view.load(actions, view.file, 1);
    expect(commandNames()).toEqual(LOADS);
    expect(get(stores[view.stores.record]).id).toBe(1);
    expect(get(stores[view.stores.message])).toEqual({ isErr: false, text: '' });
    // Read again, the recording is held as loaded: the load after reads the record only.
    clearCalls();
    await view.load(actions, view.file, 3);
    expect(commandNames()).toEqual([view.recordCommand]);
  });

  test.each(refusals.slice(0, 2))('$name refused for another reason: the next load reads only the record', async ({ cmd, run }) => {
    fake.answer(cmd, () => {
      throw 'Error reading protobuf: truncated';
    });
    await run();
    view.nativeSide(fake);
    clearCalls();
    await view.load(actions, view.file, 1);
    expect(commandNames()).toEqual([view.recordCommand]);
  });

  test('a text that only contains the words further in marks nothing', async () => {
    fake.answer(view.recordCommand, () => {
      throw `Error: ${CHANGED}`;
    });
    await view.load(actions, view.file, 2);
    view.nativeSide(fake);
    clearCalls();
    await view.load(actions, view.file, 1);
    expect(commandNames()).toEqual([view.recordCommand]);
  });
});
