import { describe, expect, it } from 'vitest';
import { latestWins } from '../../../src/lib/util/latest.js';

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
