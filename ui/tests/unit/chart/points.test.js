import { describe, expect, it } from 'vitest';
import {
  PointState,
  SparseColumn,
  TRANSPARENT,
  actPointArrays,
  clearActPeaks,
  clearEcgPeaks,
  clickActPoint,
  clickEcgPoint,
  ecgPointArrays,
  ecgPointState,
  ecgPointStyle,
  markEcgPeaks,
  restyleEcgPoints,
  sampleFromHits,
  styleAt as columnAt,
} from '../../../src/lib/chart/points.js';
import { LONG_RECORD } from '../../../src/lib/chart/columns.js';

const colors = {
  ecg: '#4287f5',
  bandpass: '#5da899',
  userPoint: '#d26a77',
  filterPoint: 'black',
  filterRejectPoint: 'orange',
  xPoints: 'black',
};
const S = PointState;

describe('ecgPointState', () => {
  it.each([
    { name: 'in no list', user: false, pc: false, rej: false, state: S.UNMARKED },
    { name: 'user list only', user: true, pc: false, rej: false, state: S.USER },
    { name: 'accepted list only', user: false, pc: true, rej: false, state: S.COMPUTER },
    { name: 'rejected list only', user: false, pc: false, rej: true, state: S.REJECTED },
    { name: 'user on an accepted peak', user: true, pc: true, rej: false, state: S.USER_ON_COMPUTER },
    { name: 'user on a rejected peak', user: true, pc: false, rej: true, state: S.USER_ON_REJECTED },
    { name: 'both computer lists: rejected', user: false, pc: true, rej: true, state: S.REJECTED },
    { name: 'user on both computer lists: user on rejected', user: true, pc: true, rej: true, state: S.USER_ON_REJECTED },
  ])('$name', ({ user, pc, rej, state }) => {
    expect(ecgPointState(user, pc, rej)).toBe(state);
  });
});

describe('ecgPointStyle', () => {
  it.each([
    { state: S.UNMARKED, style: { fill: TRANSPARENT, borderEcg: '#4287f5', borderBandpass: '#5da899', radius: 3 } },
    { state: S.USER, style: { fill: '#d26a77', borderEcg: '#d26a77', borderBandpass: '#d26a77', radius: 5 } },
    { state: S.COMPUTER, style: { fill: 'black', borderEcg: 'black', borderBandpass: 'black', radius: 5 } },
    { state: S.REJECTED, style: { fill: 'orange', borderEcg: 'orange', borderBandpass: 'orange', radius: 5 } },
    { state: S.USER_ON_COMPUTER, style: { fill: '#d26a77', borderEcg: 'black', borderBandpass: 'black', radius: 5 } },
    { state: S.USER_ON_REJECTED, style: { fill: '#d26a77', borderEcg: 'orange', borderBandpass: 'orange', radius: 5 } },
  ])('$state', ({ state, style }) => {
    expect(ecgPointStyle(state, colors)).toEqual(style);
  });
});

// A 30-sample record: computer peaks at file positions 24 (sample 10), 34
// (sample 20, also rejected) and 5 (off the record); rejected 44 (sample 30,
// off the record too: past the end); user peak at 15.
const record = (over = {}) => ({
  ecg: new Array(30).fill(0),
  bandpass: new Array(over.bandpass ?? 30).fill(0),
  rPoints: { user: [15], pc: [24, 34, 5], rejects: [34, 44], ...over.rPoints },
});

// Style of sample i as the arrays hold it.
const styleAt = (a, i) => ({
  fill: a.R_pointColors[i],
  borderEcg: a.R_pointBorders_ecg[i],
  borderBandpass: a.R_pointBorders_bandpass[i],
  radius: a.R_pointRadii[i],
});

describe('ecgPointArrays', () => {
  it('styles every sample from the lists, computer peaks moved by the offset', () => {
    const a = ecgPointArrays(record(), colors);
    const states = Array.from({ length: 30 }, (_, i) => i);
    const expected = (i) => (i === 10 ? S.COMPUTER : i === 20 ? S.REJECTED : i === 15 ? S.USER : S.UNMARKED);
    for (const i of states) expect(styleAt(a, i), `sample ${i}`).toEqual(ecgPointStyle(expected(i), colors));
    expect(a.R_pointColors).toHaveLength(30);
  });

  it.each([
    { name: 'no band-pass series: no band-pass borders', bandpass: 0, length: 0, last: undefined },
    { name: 'a longer band-pass series: the extra entries unmarked', bandpass: 40, length: 40, last: '#5da899' },
  ])('$name', ({ bandpass, length, last }) => {
    const a = ecgPointArrays(record({ bandpass, rPoints: { user: [29] } }), colors);
    expect(a.R_pointBorders_bandpass).toHaveLength(length);
    expect(a.R_pointBorders_bandpass[length - 1]).toBe(last);
    expect(a.R_pointColors[29]).toBe('#d26a77');
  });
});

// Runs clicks and clears on one record; each step may bring its own colours.
function run(steps, rPoints) {
  const r = record({ rPoints });
  const a = ecgPointArrays(r, colors);
  for (const step of steps) {
    const c = step.colors ?? colors;
    r.rPoints.user = step.clear ? clearEcgPeaks(a, r.rPoints, c) : clickEcgPoint(a, r.rPoints, step.click, c);
  }
  return { user: r.rPoints.user, arrays: a };
}

const newColors = { ...colors, ecg: 'teal', userPoint: 'purple' };

describe('clicks and clears on the ECG charts', () => {
  it.each([
    { name: 'mark an unmarked sample', rPoints: { user: [] }, steps: [{ click: 3 }], user: [3], at: 3, style: ecgPointStyle(S.USER, colors) },
    { name: 'mark, then unmark: unmarked again', rPoints: { user: [] }, steps: [{ click: 3 }, { click: 3 }], user: [], at: 3, style: ecgPointStyle(S.UNMARKED, colors) },
    { name: 'mark a computer peak', rPoints: { user: [] }, steps: [{ click: 10 }], user: [10], at: 10, style: ecgPointStyle(S.USER_ON_COMPUTER, colors) },
    { name: 'unmark a user mark on a computer peak: the computer peak shows', rPoints: { user: [10] }, steps: [{ click: 10 }], user: [], at: 10, style: ecgPointStyle(S.COMPUTER, colors) },
    { name: 'mark a rejected peak: user fill, rejected border', rPoints: { user: [] }, steps: [{ click: 20 }], user: [20], at: 20, style: ecgPointStyle(S.USER_ON_REJECTED, colors) },
    { name: 'unmark it by click: rejected again', rPoints: { user: [] }, steps: [{ click: 20 }, { click: 20 }], user: [], at: 20, style: ecgPointStyle(S.REJECTED, colors) },
    { name: 'unmark it by clear: rejected again', rPoints: { user: [] }, steps: [{ click: 20 }, { clear: true }], user: [], at: 20, style: ecgPointStyle(S.REJECTED, colors) },
    { name: 'clear unmarks a plain user peak', rPoints: { user: [15, 3] }, steps: [{ clear: true }], user: [], at: 3, style: ecgPointStyle(S.UNMARKED, colors) },
    { name: 'a repeated entry of a loaded list goes with one click', rPoints: { user: [3, 3] }, steps: [{ click: 3 }], user: [], at: 3, style: ecgPointStyle(S.UNMARKED, colors) },
    { name: 'a sample off the record changes nothing', rPoints: { user: [15] }, steps: [{ click: 30 }, { click: -1 }], user: [15], at: 15, style: ecgPointStyle(S.USER, colors) },
    {
      name: 'user colour equal to the filter colour: a click on a computer peak marks it',
      rPoints: { user: [] },
      steps: [{ click: 10, colors: { ...colors, userPoint: 'black' } }],
      user: [10],
      at: 10,
      style: { fill: 'black', borderEcg: 'black', borderBandpass: 'black', radius: 5 },
    },
    {
      name: 'equal colours: a second click unmarks it',
      rPoints: { user: [] },
      steps: [
        { click: 10, colors: { ...colors, userPoint: 'black' } },
        { click: 10, colors: { ...colors, userPoint: 'black' } },
      ],
      user: [],
      at: 10,
      style: ecgPointStyle(S.COMPUTER, colors),
    },
    {
      name: 'colour change between clicks: the list decides, the new colours show',
      rPoints: { user: [] },
      steps: [{ click: 3 }, { click: 3, colors: newColors }],
      user: [],
      at: 3,
      style: { fill: TRANSPARENT, borderEcg: 'teal', borderBandpass: '#5da899', radius: 3 },
    },
    {
      name: 'colour change, then a mark: in the new user colour',
      rPoints: { user: [] },
      steps: [{ click: 4, colors: newColors }],
      user: [4],
      at: 4,
      style: ecgPointStyle(S.USER, newColors),
    },
  ])('$name', ({ rPoints, steps, user, at, style }) => {
    const result = run(steps, rPoints);
    expect(result.user).toEqual(user);
    expect(styleAt(result.arrays, at)).toEqual(style);
  });

  it('a click changes only the clicked point', () => {
    const r = record();
    const a = ecgPointArrays(r, colors);
    const before = structuredClone(a);
    clickEcgPoint(a, r.rPoints, 3, newColors);
    for (const key of Object.keys(a)) {
      a[key].forEach((v, i) => {
        if (i !== 3) expect(v, `${key}[${i}]`).toBe(before[key][i]);
      });
    }
  });

  it('marking the adopted computer peaks gives user fill on computer borders', () => {
    const r = record({ rPoints: { user: [] } });
    const a = ecgPointArrays(r, colors);
    r.rPoints.user = [10, 20];
    markEcgPeaks(a, r.rPoints, colors);
    expect(styleAt(a, 10)).toEqual(ecgPointStyle(S.USER_ON_COMPUTER, colors));
    expect(styleAt(a, 20)).toEqual(ecgPointStyle(S.USER_ON_REJECTED, colors));
    // The computer peak at file position 5 lies before the record: no entry.
    for (const key of Object.keys(a)) expect(Object.keys(a[key]), key).toHaveLength(a[key].length);
  });
});

// A long record's styles are sparse columns: after every sequence of
// loads, clicks, clears and restyles, with colours changed between them,
// each entry reads as in plain arrays that went through the same steps
// (built as the arrays of a short record are).
describe("a long record's sparse style columns", () => {
  const n = LONG_RECORD + 40;
  const denseArrays = (r, c) => {
    const unmarked = ecgPointStyle(S.UNMARKED, c);
    const a = {
      R_pointColors: new Array(r.ecg.length).fill(unmarked.fill),
      R_pointBorders_ecg: new Array(r.ecg.length).fill(unmarked.borderEcg),
      R_pointBorders_bandpass: new Array(r.bandpass.length).fill(c.bandpass),
      R_pointRadii: new Array(r.ecg.length).fill(unmarked.radius),
    };
    markEcgPeaks(a, r.rPoints, c);
    return a;
  };
  // Peaks near both ends; the computer list also names positions off the record.
  const rPoints = { user: [15, n - 1], pc: [24, 34, 5, n + 10, n - 3], rejects: [34, 44, n + 13] };
  it.each([
    { name: 'as loaded', bandpass: n, steps: [] },
    { name: 'a shorter band-pass series', bandpass: 20, steps: [{ click: 3 }, { click: 18 }] },
    { name: 'no band-pass series', bandpass: 0, steps: [{ click: n - 2 }] },
    {
      name: 'clicks on and off peaks, on and off the record',
      bandpass: n,
      steps: [{ click: 3 }, { click: 10 }, { click: 20 }, { click: n - 1 }, { click: n }, { click: -1 }, { click: 2.5 }],
    },
    { name: 'a mark undone', bandpass: n, steps: [{ click: 3 }, { click: 3 }] },
    { name: 'a clear', bandpass: n, steps: [{ click: 7 }, { clear: true }] },
    { name: 'colours changed between steps', bandpass: n, steps: [{ click: 3, colors: newColors }, { click: 15 }, { clear: true, colors: newColors }] },
    { name: 'the computer peaks adopted and marked', bandpass: n, steps: [{ adopt: true }, { click: 10 }] },
    { name: 'restyled where nothing changed', bandpass: n, steps: [{ restyle: [0, 1, n - 1, n, -5], colors: newColors }] },
  ])('$name', ({ bandpass, steps }) => {
    const r = record({ bandpass, rPoints });
    r.ecg = new Array(n).fill(0);
    const sparse = ecgPointArrays(r, colors);
    const dense = denseArrays(r, colors);
    expect(sparse.R_pointColors).toBeInstanceOf(SparseColumn);
    for (const step of steps) {
      const c = step.colors ?? colors;
      if (step.adopt) {
        r.rPoints.user = [10, 20];
        for (const a of [sparse, dense]) markEcgPeaks(a, r.rPoints, c);
      } else if (step.restyle) {
        for (const a of [sparse, dense]) restyleEcgPoints(a, step.restyle, r.rPoints, c);
      } else if (step.clear) {
        clearEcgPeaks(sparse, r.rPoints, c);
        r.rPoints.user = clearEcgPeaks(dense, r.rPoints, c);
      } else {
        clickEcgPoint(sparse, r.rPoints, step.click, c);
        r.rPoints.user = clickEcgPoint(dense, r.rPoints, step.click, c);
      }
    }
    for (const key of Object.keys(dense)) {
      expect(sparse[key].length, key).toBe(dense[key].length);
      for (let i = -2; i < n + 2; i++) {
        if (columnAt(sparse[key], i) !== dense[key][i]) expect(columnAt(sparse[key], i), `${key}[${i}]`).toBe(dense[key][i]);
      }
    }
    // Only the entries written are held.
    expect(sparse.R_pointColors.entries.size).toBeLessThan(20);
  });

  it('a record of the long-record limit keeps plain arrays', () => {
    const r = record();
    r.ecg = new Array(LONG_RECORD).fill(0);
    expect(Array.isArray(ecgPointArrays(r, colors).R_pointColors)).toBe(true);
  });
});

describe('sampleFromHits', () => {
  const MARKERS = 1;
  it.each([
    { name: 'nothing under the pointer', hits: [], sample: null },
    { name: 'a record point', hits: [{ datasetIndex: 0, index: 12 }], sample: 12 },
    { name: 'a median-line point counts as its sample', hits: [{ datasetIndex: 2, index: 7 }], sample: 7 },
    {
      name: 'a marker first: nothing',
      hits: [
        { datasetIndex: MARKERS, index: 0 },
        { datasetIndex: 0, index: 12 },
      ],
      sample: null,
    },
    {
      name: 'a record point before a marker',
      hits: [
        { datasetIndex: 0, index: 12 },
        { datasetIndex: MARKERS, index: 0 },
      ],
      sample: 12,
    },
  ])('$name', ({ hits, sample }) => {
    expect(sampleFromHits(hits, MARKERS)).toBe(sample);
  });
});

describe('ACT chart points', () => {
  const style = (a, i) => [a.R_pointColors[i], a.R_pointBorders[i], a.R_pointRadii[i]];
  const unmarked = (c) => [TRANSPARENT, c.ecg, 3];
  const marked = (c) => [c.userPoint, c.userPoint, 5];

  it.each([
    { name: 'mark', user: [], steps: [{ click: 2 }], result: [2], at: 2, look: marked(colors) },
    { name: 'mark and unmark', user: [], steps: [{ click: 2 }, { click: 2 }], result: [], at: 2, look: unmarked(colors) },
    { name: 'clear', user: [1, 2], steps: [{ clear: true }], result: [], at: 1, look: unmarked(colors) },
    { name: 'colour change between clicks', user: [], steps: [{ click: 2 }, { click: 2, colors: newColors }], result: [], at: 2, look: unmarked(newColors) },
    { name: 'a click past the end', user: [1], steps: [{ click: 5 }], result: [1], at: 1, look: marked(colors) },
  ])('$name', ({ user, steps, result, at, look }) => {
    const a = actPointArrays(5, user, colors);
    let peaks = user;
    for (const step of steps) {
      const c = step.colors ?? colors;
      peaks = step.clear ? clearActPeaks(a, peaks, c) : clickActPoint(a, peaks, step.click, c);
    }
    expect(peaks).toEqual(result);
    expect(style(a, at)).toEqual(look);
  });
});
