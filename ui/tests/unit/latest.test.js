import { describe, expect, it, test } from 'vitest';
import { latestCall, latestWins, STALE } from '../../src/lib/latest.js';

// A task whose end the test decides.
function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('latestCall', () => {
  test('an overtaken call is void even when it ends last', async () => {
    const run = latestCall();
    const first = deferred();
    const second = deferred();
    const a = run(() => first.promise);
    const b = run(() => second.promise);
    second.resolve('second');
    expect(await b).toBe('second');
    first.resolve('first');
    expect(await a).toBe(STALE);
  });

  test("an overtaken call's failure is void too", async () => {
    const run = latestCall();
    const first = deferred();
    const a = run(() => first.promise);
    const b = run(async () => 'second');
    first.reject('Failed to read directory');
    expect(await a).toBe(STALE);
    expect(await b).toBe('second');
  });

  test('the latest failure reaches its caller', async () => {
    const run = latestCall();
    await expect(run(async () => Promise.reject('No such file'))).rejects.toBe('No such file');
  });

  test('calls one after another each keep their result', async () => {
    const run = latestCall();
    expect(await run(async () => 1)).toBe(1);
    expect(await run(async () => 2)).toBe(2);
  });

  test('a task learns that it is overtaken', async () => {
    const run = latestCall();
    const gate = deferred();
    let seen = null;
    const a = run(async (isCurrent) => {
      await gate.promise;
      seen = isCurrent();
      return 'a';
    });
    await run(async () => 'b');
    gate.resolve();
    expect(await a).toBe(STALE);
    expect(seen).toBe(false);
  });

  test('two helpers do not void each other', async () => {
    const listing = latestCall();
    const filters = latestCall();
    const slow = deferred();
    const a = listing(() => slow.promise);
    expect(await filters(async () => 'filters')).toBe('filters');
    slow.resolve('listing');
    expect(await a).toBe('listing');
  });
});


describe('latestWins', () => {
  it('voids every earlier call once a later one begins', () => {
    const begin = latestWins();
    const first = begin();
    expect(first()).toBe(true);
    const second = begin();
    const third = begin();
    expect([first(), second(), third()]).toEqual([false, false, true]);
  });

  it('keeps separate helpers apart', () => {
    const listings = latestWins();
    const reads = latestWins();
    const listing = listings();
    reads();
    expect(listing()).toBe(true);
  });

  it('an overtaken read that ends last is still void', async () => {
    const begin = latestWins();
    const shown = [];
    let finishFirst;
    const read = async (name, wait) => {
      const isLatest = begin();
      await wait;
      if (isLatest()) shown.push(name);
    };
    const first = read('first', new Promise((resolve) => (finishFirst = resolve)));
    await read('second', Promise.resolve());
    finishFirst();
    await first;
    expect(shown).toEqual(['second']);
  });
});
