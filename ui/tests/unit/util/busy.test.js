import { get } from 'svelte/store';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { fresh } from '../fresh.js';

vi.mock('../../../src/bridge.js', () => import('../fake-bridge.js'));

let stores;
let busy;

beforeEach(async () => {
  ({ stores } = await fresh());
  busy = await import('../../../src/lib/util/busy.js');
});

describe('whenIdle', () => {
  test('runs the task under the flag and answers its result; the flag is down after', async () => {
    const seen = [];
    const answer = await busy.whenIdle(async () => {
      seen.push(get(stores.isLoading));
      await Promise.resolve();
      seen.push(get(stores.isLoading));
      return 'done';
    });
    expect(answer).toBe('done');
    expect(seen).toEqual([true, true]);
    expect(get(stores.isLoading)).toBe(false);
  });

  // The flag must come down however the task ends, or the page would stay
  // busy for good and drop every later load and save.
  test.each([
    {
      name: 'a task that throws',
      task: async () => {
        throw new Error('boom');
      },
    },
    { name: "a task that rejects with the native side's text", task: () => Promise.reject('Could not locate record') },
  ])('$name: the failure reaches the caller and the flag comes down', async ({ task }) => {
    await expect(busy.whenIdle(task)).rejects.toBeDefined();
    expect(get(stores.isLoading)).toBe(false);
  });

  test('the flag held by another request: answers BUSY without running the task and leaves the flag up', async () => {
    stores.isLoading.set(true);
    const task = vi.fn(async () => 'ran');
    expect(await busy.whenIdle(task)).toBe(busy.BUSY);
    expect(task).not.toHaveBeenCalled();
    expect(get(stores.isLoading)).toBe(true);
  });

  test('a request asked for while one runs is dropped; one after it ends runs', async () => {
    let release;
    const first = busy.whenIdle(() => new Promise((resolve) => (release = resolve)));
    const second = vi.fn(async () => 'second');
    expect(await busy.whenIdle(second)).toBe(busy.BUSY);
    release('first');
    expect(await first).toBe('first');
    expect(await busy.whenIdle(second)).toBe('second');
    expect(second).toHaveBeenCalledTimes(1);
  });

  test('a task answering nothing answers undefined, not BUSY', async () => {
    expect(await busy.whenIdle(async () => {})).toBeUndefined();
  });
});
