import { describe, expect, it } from 'vitest';
import { drawnPosition, drawnSamples, shownSamples } from '../../../src/lib/chart/columns.js';

const xsOf = (n) => Array.from({ length: n }, (_, i) => i + 1);
// A flat record with narrow spikes up and down at the given samples.
function spiky(n, ups = [], downs = []) {
  const ys = new Array(n).fill(0);
  for (const s of ups) ys[s] = 100;
  for (const s of downs) ys[s] = -100;
  return ys;
}

describe('shownSamples', () => {
  it.each([
    { name: 'no range: the whole record', min: undefined, max: undefined, range: { start: 0, end: 99 } },
    { name: 'whole x values: one more on each side', min: 11, max: 20, range: { start: 9, end: 20 } },
    { name: 'fractional ends', min: 10.4, max: 20.6, range: { start: 9, end: 20 } },
    { name: 'clamped at the record start', min: 0.5, max: 3, range: { start: 0, end: 3 } },
    { name: 'clamped at the record end', min: 95, max: 120, range: { start: 93, end: 99 } },
    { name: 'between two samples', min: 50.2, max: 50.7, range: { start: 49, end: 51 } },
  ])('$name', ({ min, max, range }) => {
    expect(shownSamples(xsOf(100), 100, min, max)).toEqual(range);
  });

  it('an empty record shows nothing', () => {
    expect(shownSamples([], 0, undefined, undefined)).toEqual({ start: 0, end: -1 });
  });
});

describe('drawnSamples', () => {
  it('a range of at most two samples a column: every sample, each with its ring', () => {
    const n = 200;
    const { index, rings } = drawnSamples({ xs: xsOf(n), ys: spiky(n), count: n, columns: 100 });
    expect(Array.from(index)).toEqual(Array.from({ length: n }, (_, i) => i));
    expect(rings).toBeNull();
  });

  it('a zoomed range short enough: its samples (and one beyond each end) only', () => {
    const n = 100000;
    const { index, rings } = drawnSamples({ xs: xsOf(n), ys: spiky(n), count: n, min: 50001, max: 50100, columns: 80 });
    expect(index[0]).toBe(49999);
    expect(index.at(-1)).toBe(50100);
    expect(index).toHaveLength(102);
    expect(rings).toBeNull();
  });

  it('a long range: the lowest and highest sample of every column, so every spike is kept', () => {
    const n = 200000;
    const ups = [5, 77777, 123456, 199990];
    const downs = [1000, 150001];
    const columns = 500;
    const { index, rings } = drawnSamples({ xs: xsOf(n), ys: spiky(n, ups, downs), count: n, columns });
    const drawn = Array.from(index);
    for (const s of [...ups, ...downs]) expect(drawn, `spike at ${s}`).toContain(s);
    expect(drawn[0]).toBe(0);
    expect(drawn.at(-1)).toBe(n - 1);
    expect(drawn.length).toBeLessThanOrEqual(2 * columns + 2);
    expect(
      drawn.every((s, k) => k === 0 || s > drawn[k - 1]),
      'ascending, no repeats',
    ).toBe(true);
    expect(
      Array.from(rings).every((r) => r === 0),
      'no rings without marks',
    ).toBe(true);
  });

  it('the marked samples in range are drawn with their rings, the others without; marks off the range are left out', () => {
    const n = 100000;
    const marks = [40000, 12, 40000, 99999, 70000.5, -3, 150000, 60000];
    const { index, rings } = drawnSamples({ xs: xsOf(n), ys: spiky(n), count: n, min: 30001, max: 80000, columns: 100, marks });
    const ringed = Array.from(index).filter((_, k) => rings[k] === 1);
    expect(ringed).toEqual([40000, 60000]);
    const drawn = Array.from(index);
    expect(drawn.every((s, k) => k === 0 || s > drawn[k - 1])).toBe(true);
    expect(drawn[0]).toBe(29999);
    expect(drawn.at(-1)).toBe(80000);
  });

  it('a mark that is also a column extreme is drawn once, with its ring', () => {
    const n = 50000;
    const { index, rings } = drawnSamples({ xs: xsOf(n), ys: spiky(n, [25000]), count: n, columns: 100, marks: [25000] });
    const at = Array.from(index).indexOf(25000);
    expect(at).toBeGreaterThan(0);
    expect(Array.from(index).filter((s) => s === 25000)).toHaveLength(1);
    expect(rings[at]).toBe(1);
  });

  it('time x values (ms, rounded): the range is found by x, not by sample number', () => {
    const n = 60000;
    const xs = Array.from({ length: n }, (_, i) => Math.round((i * 1000) / 600));
    const { index } = drawnSamples({ xs, ys: spiky(n), count: n, min: 10000, max: 10100, columns: 1000 });
    expect(index[0]).toBe(5999);
    expect(index.at(-1)).toBe(6061);
  });
});

describe('drawnPosition', () => {
  it.each([
    { s: 3, at: 0 },
    { s: 10, at: 2 },
    { s: 90, at: 4 },
    { s: 4, at: -1 },
    { s: 91, at: -1 },
  ])('sample $s', ({ s, at }) => {
    expect(drawnPosition(Int32Array.from([3, 7, 10, 44, 90]), s)).toBe(at);
  });
});
