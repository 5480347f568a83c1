import { writable } from 'svelte/store';
import { describe, expect, test } from 'vitest';
import { changeReactions } from '../../../src/lib/util/reactions.js';

describe('changeReactions', () => {
  test('reacts to later changes only, each store on its own, and not after stop', () => {
    const a = writable(1);
    const b = writable('x');
    const seen = [];
    const { onChange, stop } = changeReactions();
    onChange(a, (v) => seen.push(['a', v]));
    onChange(b, (v) => seen.push(['b', v]));
    expect(seen).toEqual([]);
    a.set(2);
    b.set('y');
    a.set(3);
    expect(seen).toEqual([
      ['a', 2],
      ['b', 'y'],
      ['a', 3],
    ]);
    stop();
    a.set(4);
    b.set('z');
    expect(seen).toHaveLength(3);
  });
});
