import { describe, expect, it } from 'vitest';
import { actTableRows, actUserValues, applyActUserValues } from '../../../src/lib/values/act.js';

describe('actUserValues', () => {
  it.each([
    { name: 'no peaks: no values', peaks: [], frequency: 25, bpm: -1, hz: -1 },
    { name: 'one peak: 1 and 1', peaks: [40], frequency: 25, bpm: 1, hz: 1 },
    { name: '100, 150, 200 at 25 per second: mean interval 50', peaks: [100, 150, 200], frequency: 25, bpm: 30, hz: 0.5 },
    { name: 'marked out of order: the same values', peaks: [200, 100, 150], frequency: 25, bpm: 30, hz: 0.5 },
    { name: 'frequency 0 with two peaks: 0 and 0', peaks: [10, 30], frequency: 0, bpm: 0, hz: 0 },
    { name: 'frequency 0 with one peak: still 1 and 1', peaks: [10], frequency: 0, bpm: 1, hz: 1 },
    { name: 'Hz to two decimals (25 / 3 = 8.333...)', peaks: [0, 3], frequency: 25, bpm: 500, hz: 8.33 },
    { name: 'Hz halves upwards (25 / 8 = 3.125)', peaks: [0, 8], frequency: 25, bpm: 188, hz: 3.13 },
    { name: 'BPM halves upwards (25 / 40 x 60 = 37.5)', peaks: [0, 40], frequency: 25, bpm: 38, hz: 0.63 },
    { name: 'only the first and the last peak count', peaks: [0, 1, 2, 99, 100], frequency: 25, bpm: 60, hz: 1 },
    { name: 'two peaks on one measurement: no value, not Infinity', peaks: [7, 7], frequency: 25, bpm: -1, hz: -1 },
    { name: 'frequency 0 and a zero interval: no value, not NaN', peaks: [7, 7], frequency: 0, bpm: -1, hz: -1 },
  ])('$name', ({ peaks, frequency, bpm, hz }) => {
    expect(actUserValues([...peaks], frequency)).toEqual({ bpm, hz });
  });

  it('sorts the given list in place', () => {
    const peaks = [200, 100, 150];
    actUserValues(peaks, 25);
    expect(peaks).toEqual([100, 150, 200]);
  });

  it('applyActUserValues replaces the values the file gave with those of the peaks', () => {
    const record = { frequency: 25, peaks: { user: [200, 100, 150], pc: [3] }, bpm: { user: 99, pc: 7 }, hz: { user: 4.5, pc: 2 } };
    expect(applyActUserValues(record)).toBe(record);
    expect(record).toEqual({ frequency: 25, peaks: { user: [100, 150, 200], pc: [3] }, bpm: { user: 30, pc: 7 }, hz: { user: 0.5, pc: 2 } });
  });
});

describe('actTableRows', () => {
  const record = (over) => ({ peaks: { user: [1, 2] }, bpm: { user: 30 }, hz: { user: 0.5 }, variance: 12.345, act: 17, ...over });

  it.each([
    { name: 'values of two peaks', over: {}, user: { bpm: '30', hz: '0.5', peaks: '2' }, logger: { variance: '12.35', act: '17' } },
    {
      name: 'no peaks: BPM and Hz empty',
      over: { peaks: { user: [] }, bpm: { user: -1 }, hz: { user: -1 } },
      user: { bpm: '', hz: '', peaks: '0' },
      logger: { variance: '12.35', act: '17' },
    },
    { name: 'one peak: 1 and 1', over: { peaks: { user: [4] }, bpm: { user: 1 }, hz: { user: 1 } }, user: { bpm: '1', hz: '1', peaks: '1' }, logger: { variance: '12.35', act: '17' } },
    { name: 'values the file did not give print as -1', over: { variance: -1, act: -1 }, user: { bpm: '30', hz: '0.5', peaks: '2' }, logger: { variance: '-1', act: '-1' } },
    { name: 'no trailing zeros', over: { variance: 2.5, act: 0 }, user: { bpm: '30', hz: '0.5', peaks: '2' }, logger: { variance: '2.5', act: '0' } },
    { name: 'a variance stored as NaN (null) prints nothing', over: { variance: null }, user: { bpm: '30', hz: '0.5', peaks: '2' }, logger: { variance: '', act: '17' } },
    { name: 'frequency 0: the zeros show', over: { bpm: { user: 0 }, hz: { user: 0 } }, user: { bpm: '0', hz: '0', peaks: '2' }, logger: { variance: '12.35', act: '17' } },
  ])('$name', ({ over, user, logger }) => {
    expect(actTableRows(record(over))).toEqual({ user, logger });
  });
});
