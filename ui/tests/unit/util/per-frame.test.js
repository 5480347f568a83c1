import { get } from 'svelte/store';
import { describe, expect, test } from 'vitest';
import { perFrame } from '../../../src/lib/util/per-frame.js';

// Frames that come only when the test says so.
function manualFrames() {
  let next = 1;
  const asked = new Map();
  return {
    request(callback) {
      asked.set(next, callback);
      return next++;
    },
    cancel(handle) {
      asked.delete(handle);
    },
    pending: () => asked.size,
    run() {
      const callbacks = [...asked.values()];
      asked.clear();
      for (const callback of callbacks) callback();
    },
  };
}

// The store's values as its subscribers see them, after the first.
function drawn(store) {
  const seen = [];
  let first = true;
  store.subscribe((value) => (first ? (first = false) : seen.push(value)));
  return seen;
}

describe('perFrame', () => {
  test('many values between two frames draw the latest once, on the frame', () => {
    const frames = manualFrames();
    const text = perFrame('', frames);
    const seen = drawn(text);
    for (let i = 1; i <= 500; i++) text.latest(`${i} / 500`);
    expect(seen).toEqual([]);
    expect(frames.pending()).toBe(1);
    frames.run();
    expect(seen).toEqual(['500 / 500']);
    frames.run();
    expect(seen).toEqual(['500 / 500']);
  });

  test('each frame draws what came before it, and the last value is drawn when nothing follows', () => {
    const frames = manualFrames();
    const text = perFrame('', frames);
    const seen = drawn(text);
    text.latest('1 / 3');
    frames.run();
    text.latest('2 / 3');
    text.latest('3 / 3');
    frames.run();
    expect(seen).toEqual(['1 / 3', '3 / 3']);
    expect(get(text)).toBe('3 / 3');
  });

  test.each([
    ['a value waiting for its frame', true],
    ['nothing waiting', false],
  ])('set takes effect at once and is not undone by a later frame (%s)', (_name, waiting) => {
    const frames = manualFrames();
    const text = perFrame('', frames);
    text.latest('1 / 9');
    frames.run();
    if (waiting) text.latest('8 / 9');
    text.set('');
    expect(get(text)).toBe('');
    expect(frames.pending()).toBe(0);
    frames.run();
    expect(get(text)).toBe('');
    // A new run after the end draws again.
    text.latest('1 / 4');
    frames.run();
    expect(get(text)).toBe('1 / 4');
  });
});
