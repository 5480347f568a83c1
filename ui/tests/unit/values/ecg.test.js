import { describe, expect, it } from 'vitest';
import { applyUserValues, userValues } from '../../../src/lib/values/ecg.js';

const two = (v) => Math.round(v * 100) / 100;

describe('userValues', () => {
  it.each([
    { name: 'no peaks: no values', peaks: [], fs: 600, bpm: -1, sdnn: -1, rmssd: -1 },
    { name: 'one peak: BPM 1, no HRV', peaks: [250], fs: 600, bpm: 1, sdnn: -1, rmssd: -1 },
    { name: 'two peaks: BPM only', peaks: [100, 400], fs: 600, bpm: 120, sdnn: -1, rmssd: -1 },
    { name: 'even intervals: zero variability', peaks: [100, 400, 700], fs: 600, bpm: 120, sdnn: 0, rmssd: 0 },
    { name: 'uneven intervals', peaks: [100, 400, 750], fs: 600, bpm: 111, sdnn: 58.93, rmssd: 83.33 },
    { name: 'unsorted input gives the sorted result', peaks: [750, 100, 400], fs: 600, bpm: 111, sdnn: 58.93, rmssd: 83.33 },
    { name: 'BPM rounds halves upwards (112.5)', peaks: [0, 320], fs: 600, bpm: 113, sdnn: -1, rmssd: -1 },
    { name: 'two equal positions: no BPM instead of Infinity', peaks: [200, 200], fs: 600, bpm: -1, sdnn: -1, rmssd: -1 },
    { name: 'all positions equal: nothing finite', peaks: [200, 200, 200], fs: 600, bpm: -1, sdnn: -1, rmssd: -1 },
    { name: 'repeats count for BPM, not for HRV', peaks: [100, 100, 400, 700], fs: 600, bpm: 180, sdnn: 0, rmssd: 0 },
    { name: 'repeats leaving one interval: no HRV', peaks: [100, 100, 400], fs: 600, bpm: 240, sdnn: -1, rmssd: -1 },
    { name: 'no sampling rate: no values beyond one peak', peaks: [100, 400, 750], fs: 0, bpm: -1, sdnn: -1, rmssd: -1 },
  ])('$name', ({ peaks, fs, bpm, sdnn, rmssd }) => {
    const v = userValues([...peaks], fs);
    expect(v.bpm).toBe(bpm);
    expect(two(v.sdnn)).toBe(sdnn);
    expect(two(v.rmssd)).toBe(rmssd);
    for (const value of [v.bpm, v.sdnn, v.rmssd]) expect(Object.is(value, -0)).toBe(false);
  });

  it('sorts the given list in place', () => {
    const peaks = [1000, 200, 30, 200];
    userValues(peaks, 600);
    expect(peaks).toEqual([30, 200, 200, 1000]);
  });
});

const record = (user, filterPeriod) => ({
  rPoints: { user, pc: [], rejects: [] },
  bpm: { logger: 0, pc: 0, user: 0 },
  hrv: { sdnn: { user: 7, pc: -1 }, rmssd: { user: 7, pc: -1 } },
  filterPeriod,
});

describe('applyUserValues', () => {
  it.each([
    { name: 'unprocessed record: the recording frequency', filterPeriod: 0, frequency: 600, bpm: 144 },
    { name: 'processed record: the filter rate (1 / period)', filterPeriod: 0.002, frequency: 600, bpm: 120 },
  ])('$name', ({ filterPeriod, frequency, bpm }) => {
    const r = record([600, 100, 350], filterPeriod);
    applyUserValues(r, frequency);
    expect(r.bpm.user).toBe(bpm);
    expect(r.rPoints.user).toEqual([100, 350, 600]);
    expect(r.hrv.sdnn.user).toBe(0);
    expect(r.hrv.rmssd.user).toBe(0);
  });

  it('replaces stored values by those of the peaks', () => {
    const r = record([], 0);
    applyUserValues(r, 600);
    expect([r.bpm.user, r.hrv.sdnn.user, r.hrv.rmssd.user]).toEqual([-1, -1, -1]);
  });
});
