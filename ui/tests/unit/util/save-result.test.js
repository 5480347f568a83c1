import { get } from 'svelte/store';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { fresh } from '../fresh.js';

vi.mock('../../../src/bridge.js', () => import('../fake-bridge.js'));

let stores;
let save;

beforeEach(async () => {
  ({ stores } = await fresh());
  save = await import('../../../src/lib/util/save-result.js');
});

describe('runSave', () => {
  const cases = [
    { name: 'all writes went through', loaded: true, body: async () => 'saved', result: 'saved', ran: true },
    { name: 'nothing loaded', loaded: false, body: async () => 'saved', result: 'skipped', ran: false },
    { name: 'another request busy', loaded: true, busy: true, body: async () => 'saved', result: 'skipped', ran: false },
    { name: 'the record write failed', loaded: true, body: async () => 'failed', result: 'failed', ran: true },
    {
      name: 'record written, export failed',
      loaded: true,
      // As a view's body does it: first write fine, second one shows its text.
      body: async (report) => {
        report('Error writing ZEV file');
        return 'failed';
      },
      result: 'failed',
      ran: true,
      shown: 'Error writing ZEV file',
    },
    {
      name: 'a step that throws',
      loaded: true,
      body: async () => {
        throw 'Saving failed: no record file';
      },
      result: 'failed',
      ran: true,
      shown: 'Saving failed: no record file',
    },
  ];
  test.each(cases)('$name', async ({ loaded, busy, body, result, ran, shown }) => {
    stores.isLoading.set(!!busy);
    const messages = [];
    const report = (text) => messages.push(text);
    let didRun = false;
    let busyInside = null;
    const outcome = await save.runSave({
      loaded,
      report,
      body: () => {
        didRun = true;
        busyInside = get(stores.isLoading);
        return body(report);
      },
    });
    expect(outcome).toBe(result);
    expect(didRun).toBe(ran);
    if (ran) expect(busyInside).toBe(true);
    // The flag is free again afterwards, unless another request holds it.
    expect(get(stores.isLoading)).toBe(!!busy);
    expect(messages).toEqual(shown ? [shown] : []);
  });
});
