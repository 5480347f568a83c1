// A long record's line drawn in strips: every device pixel column of the
// canvas lies in exactly one strip, the line is drawn once in each under
// its clip, with the canvas's own transform, and the context is left as
// it was.
import { describe, expect, it } from 'vitest';
import { drawInStrips } from '../../../src/lib/chart/column-plugin.js';

// A context that keeps its state stack and notes each draw's clip and
// transform; a rectangle is taken in device pixels only under the identity.
function fakeContext(width, height, transform) {
  let state = { transform, clip: null, path: null };
  const stack = [];
  const draws = [];
  const ctx = {
    canvas: { width, height },
    getTransform: () => state.transform,
    setTransform: (...m) => (state.transform = m.length === 1 ? m[0] : m),
    save: () => stack.push({ ...state }),
    restore: () => (state = stack.pop()),
    beginPath: () => (state.path = null),
    rect: (x, y, w, h) => {
      expect(state.transform).toEqual([1, 0, 0, 1, 0, 0]);
      state.path = { x, y, w, h };
    },
    clip: () => (state.clip = state.path),
  };
  return { ctx, draws, draw: () => draws.push({ clip: state.clip, transform: state.transform }), state: () => ({ ...state, depth: stack.length }) };
}

describe('drawInStrips', () => {
  const scaled = { a: 2, b: 0, c: 0, d: 2, e: 0, f: 0 };
  it.each([
    { name: 'a canvas narrower than a strip', width: 100, strip: 128, strips: [[0, 100]] },
    { name: 'a canvas of one strip', width: 128, strip: 128, strips: [[0, 128]] },
    {
      name: 'a last strip narrower than the rest',
      width: 300,
      strip: 128,
      strips: [
        [0, 128],
        [128, 128],
        [256, 44],
      ],
    },
    {
      name: 'a scaled canvas: strips in device pixels',
      width: 256,
      strip: 100,
      transform: scaled,
      strips: [
        [0, 100],
        [100, 100],
        [200, 56],
      ],
    },
    { name: 'no width: nothing drawn', width: 0, strip: 128, strips: [] },
  ])('$name', ({ width, strip, transform = { a: 1, b: 0, c: 0, d: 1, e: 0, f: 0 }, strips }) => {
    const f = fakeContext(width, 50, transform);
    drawInStrips(f.ctx, f.draw, strip);
    expect(f.draws.map((d) => [d.clip.x, d.clip.w])).toEqual(strips);
    for (const d of f.draws) {
      expect(d.clip).toMatchObject({ y: 0, h: 50 });
      expect(d.transform).toBe(transform);
    }
    expect(f.state()).toEqual({ transform, clip: null, path: null, depth: 0 });
  });
});
