import { describe, expect, it } from 'vitest';
import {
  builtInFilters,
  customFilterEntries,
  defaultFilterLabel,
  effectiveFilter,
  filterFrequency,
  findBuiltInFilter,
  frequencyWarning,
  loggerKey,
  rememberedLoggerKey,
  sameFilter,
} from '../../../src/lib/filters/builtin.js';

const NOMINAL = [80, 100, 125, 150, 200, 300, 400, 500, 600, 700, 800];
const allRows = () => Object.values(builtInFilters).flat();

// The 24 "Filters" bytes of the 600 Hz band with a rate set's MinBPM.
const band600 = (minBpm) => [32, 3, minBpm, 0, 1, 255, 253, 1, 10, 14, 30, 76, 57, 192, 242, 50, 64, 139, 102, 191, 1, 3, 0, 0];

// float24: the upper three bytes of an IEEE single, little-endian.
function float24([b0, b1, b2]) {
  const exponent = ((b2 & 0x7f) << 1) | (b1 >> 7);
  const mantissa = ((b1 & 0x7f) << 8) | b0;
  const value = 2 ** (exponent - 127) * (1 + mantissa / 32768);
  return b2 & 0x80 ? -value : value;
}

describe('builtInFilters', () => {
  it('holds eleven rows per logger type, twelve for RQK and TZK, 112 in all', () => {
    const counts = Object.fromEntries(Object.entries(builtInFilters).map(([k, rows]) => [k, rows.length]));
    expect(counts).toEqual({
      NaN: 0,
      RQB: 11,
      RQF: 11,
      RQK: 12,
      TZB: 11,
      TZF: 11,
      TZK: 12,
      WSB: 11,
      WSK: 11,
      YNK: 11,
      YNP: 11,
    });
    expect(allRows()).toHaveLength(112);
  });

  it.each([
    ['RQB', [80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90]],
    ['RQF', [65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75]],
    ['RQK', [76, 43, 77, 78, 79, 45, 46, 47, 48, 49, 50, 12]],
    ['TZB', [80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90]],
    ['TZF', [65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75]],
    ['TZK', [76, 43, 77, 78, 79, 45, 46, 47, 48, 49, 50, 12]],
    ['WSB', [18, 19, 20, 21, 22, 23, 24, 25, 26, 44, 28]],
    ['WSK', [32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42]],
    ['YNK', [53, 52, 54, 55, 56, 57, 58, 59, 51, 60, 61]],
    ['YNP', [1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011]],
  ])('%s: IDs in row order, nominal frequencies 80 ... 800 Hz, version 1', (key, ids) => {
    const rows = builtInFilters[key];
    expect(rows.map((r) => r.ID)).toEqual(ids);
    const nominal = ids.length === 12 ? [...NOMINAL, 600] : NOMINAL;
    expect(rows.map((r) => r.TargetFrequency)).toEqual(nominal);
    expect(rows.every((r) => r.Version === 1)).toBe(true);
  });

  it('gives every row the block layout: 2, 2, 3 and 24 bytes', () => {
    for (const row of allRows()) {
      expect([row.Frequency.length, row.Delay.length, row.Period.length, row.Filters.length]).toEqual([2, 2, 3, 24]);
      const bytes = [...row.Frequency, ...row.Delay, ...row.Period, ...row.Filters];
      expect(bytes.every((b) => Number.isInteger(b) && b >= 0 && b <= 255)).toBe(true);
      // OnePerMinute, HPFConstantsB and ContDelayCycles are the same in every row.
      expect([row.Filters[4], ...row.Filters.slice(20)]).toEqual([1, 1, 3, 0, 0]);
    }
  });

  it("holds, in every row, a Period close to 1 / the row's exact frequency", () => {
    // A slip in either table (a swapped period, a wrong frequency) shows here.
    for (const row of allRows()) {
      expect(Math.abs(float24(row.Period) * filterFrequency(row) - 1)).toBeLessThan(0.01);
    }
  });

  it.each([
    ['RQB', 0, '80 Hz  Fish  [7.5s] TZB v36'],
    ['RQF', 5, '300 Hz  Large Animals  [2s] TZF_v36'],
    ['TZK', 3, '150 Hz  Large Animals  [4s] TZK V32'],
    ['WSB', 6, '400 Hz - Ferrets/Rabbits > 1kg [1.5s] WSB v35'],
    ['WSK', 7, '500 Hz - Ferrets/Rabbits < 1kg [1.2s] WSK V32'],
    ['YNK', 9, '700 Hz - Rodents > 300g [0.85s] YNK V30'],
    ['YNP', 10, '800 Hz - Rodents < 300g [0.75s] YNK/YNP V12, WSK V3, TZK V1'],
  ])('%s row %i is titled %j', (key, index, title) => {
    expect(builtInFilters[key][index].Title).toBe(title);
  });

  it('writes the worked RQB 600 Hz row, its 590 Hz as 78, 2', () => {
    expect(builtInFilters.RQB[8]).toEqual({
      Version: 1,
      ID: 88,
      TargetFrequency: 600,
      Title: '600 Hz - Rodents > 500g [1s] TZB v36',
      Frequency: [78, 2],
      Delay: [15, 0],
      Period: [39, 222, 58],
      Filters: [32, 3, 24, 0, 1, 255, 253, 1, 10, 14, 30, 76, 57, 192, 242, 50, 64, 139, 102, 191, 1, 3, 0, 0],
    });
  });

  it('matches the TZK 600 Hz row that the native processing tests send', () => {
    expect(builtInFilters.TZK[8]).toEqual({
      Version: 1,
      ID: 48,
      TargetFrequency: 600,
      Title: '600 Hz - Rodents > 500g [1s] TZK V32',
      Frequency: [88, 2],
      Delay: [14, 0],
      Period: [116, 218, 58],
      Filters: band600(24),
    });
  });

  it.each(['RQK', 'TZK'])('ends %s with the 600 Hz row 12 of rate set D', (key) => {
    expect(builtInFilters[key][11]).toEqual({
      Version: 1,
      ID: 12,
      TargetFrequency: 600,
      Title: '600 Hz - Rodents > 500g [1s] QRB centi-JVX V4 (2018)',
      Frequency: [81, 2],
      Delay: [11, 0],
      Period: [253, 220, 58],
      Filters: band600(60),
    });
  });

  it.each([
    // key, row, Frequency, Delay, Period, MaxBPM and MinBPM bytes
    ['YNP', 3, [150, 0], [73, 0], [232, 217, 59], [194, 1, 15, 0]],
    ['WSK', 9, [199, 2], [10, 0], [89, 184, 58], [254, 3, 28, 0]],
    ['TZF', 4, [199, 0], [59, 0], [169, 164, 59], [88, 2, 20, 0]],
    ['RQK', 4, [201, 0], [65, 0], [6, 163, 59], [88, 2, 8, 0]],
    ['WSB', 0, [80, 0], [180, 0], [135, 75, 60], [34, 1, 3, 0]],
  ])('%s row %i takes its rate set and band: %j', (key, index, frequency, delay, period, bpm) => {
    const row = builtInFilters[key][index];
    expect([row.Frequency, row.Delay, row.Period, row.Filters.slice(0, 4)]).toEqual([frequency, delay, period, bpm]);
  });

  it('cannot be changed through a row the pickers hand around', () => {
    const row = builtInFilters.TZK[8];
    expect(() => {
      row.ID = 1;
    }).toThrow();
    expect(() => row.Filters.push(0)).toThrow();
    expect(builtInFilters.TZK[8].ID).toBe(48);
  });
});

describe('findBuiltInFilter', () => {
  it.each([
    ['TZK at 593 Hz: the twelfth row', 'TZK', 593, 12],
    ['TZK at 600 Hz', 'TZK', 600, 48],
    ['TZK at 605 Hz: no row', 'TZK', 605, null],
    ['a longer logger text counts by its first three letters', 'TZK-12345', 600, 48],
    ['RQB at 590 Hz gets the 600 Hz row', 'RQB', 590, 88],
    ['RQB at exactly 600 Hz: no row', 'RQB', 600, null],
    ['the nominal frequency is no match', 'YNP', 150, 1004],
    ['YNP at 149 Hz: no row', 'YNP', 149, null],
    ['a logger text shorter than three letters', 'TZ', 600, null],
    ['a lower-case code', 'tzk', 600, null],
    ['"NaN" has no rows', 'NaN', 600, null],
    ['a text beginning with "NaN"', 'NaNNaN', 80, null],
    ['an unknown code', 'ABC', 600, null],
    ['an empty logger text', '', 600, null],
    ['no logger text at all', undefined, 600, null],
  ])('%s', (_name, logger, frequency, id) => {
    const row = findBuiltInFilter(logger, frequency);
    expect(row === null ? null : row.ID).toBe(id);
  });

  it('returns the table row itself', () => {
    expect(findBuiltInFilter('WSB', 701)).toBe(builtInFilters.WSB[9]);
  });
});

describe('logger keys', () => {
  it.each([
    ['TZK0815', 'TZK'],
    ['NaN', 'NaN'],
    ['Tzk', null],
    ['AB', null],
    ['has', null],
  ])('loggerKey(%j) is %j', (logger, key) => {
    expect(loggerKey(logger)).toBe(key);
  });

  it.each([
    ['a known code replaces the remembered one', 'NaN', 'WSK77', 'WSK'],
    ['"NaN" is a known code', 'TZK', 'NaN', 'NaN'],
    ['an unknown code keeps it', 'TZK', 'XYZ1', 'TZK'],
    ['an empty logger keeps it', 'YNP', '', 'YNP'],
  ])('rememberedLoggerKey: %s', (_name, remembered, logger, key) => {
    expect(rememberedLoggerKey(remembered, logger)).toBe(key);
  });
});

describe('defaultFilterLabel', () => {
  it.each([
    ['two spaces after the unit', builtInFilters.RQB[0], '80 Hz'],
    ['a spaced hyphen after the unit', builtInFilters.YNK[8], '600 Hz'],
    ['no filter', null, ''],
  ])('%s', (_name, filter, label) => {
    expect(defaultFilterLabel(filter)).toBe(label);
  });
});

describe('effectiveFilter', () => {
  const custom = { Title: 'custom' };
  const builtIn = builtInFilters.TZK[8];
  it.each([
    ['the custom filter wins', custom, builtIn, custom],
    ['the default one without a custom filter', null, builtIn, builtIn],
    ['a custom filter alone', custom, null, custom],
    ['none at all', null, null, null],
    ['unset stores', undefined, undefined, null],
  ])('%s', (_name, c, d, expected) => {
    expect(effectiveFilter(c, d)).toBe(expected);
  });
});

describe('frequencyWarning', () => {
  it.each([
    ['no custom filter', null, 600, ''],
    ['the same frequency', { Frequency: [88, 2] }, 600, ''],
    ['another frequency', { Frequency: [78, 2] }, 600, 'Sampling frequency of filter (590 Hz) does not match frequency of record (600 Hz)'],
    ['no recording loaded yet', { Frequency: [200, 0] }, 0, 'Sampling frequency of filter (200 Hz) does not match frequency of record (0 Hz)'],
  ])('%s', (_name, filter, frequency, text) => {
    expect(frequencyWarning(filter, frequency)).toBe(text);
  });
});

describe('sameFilter', () => {
  const row = builtInFilters.WSK[3];
  const copy = () => JSON.parse(JSON.stringify(row));
  it.each([
    ['a copy read again', copy(), true],
    ['another ID', { ...copy(), ID: 1 }, false],
    ['another title', { ...copy(), Title: 'x' }, false],
    ['one byte changed', { ...copy(), Filters: [...row.Filters.slice(0, 23), 9] }, false],
    ['a longer list', { ...copy(), Period: [...row.Period, 0] }, false],
    ['none', null, false],
  ])('%s', (_name, other, same) => {
    expect(sameFilter(row, other)).toBe(same);
  });

  it('finds a filter with unreadable values equal to its copy', () => {
    const odd = { ...copy(), ID: NaN, Delay: [NaN, 1] };
    expect(sameFilter(odd, { ...odd, Delay: [NaN, 1] })).toBe(true);
  });
});

describe('customFilterEntries', () => {
  const a = { ...builtInFilters.TZB[8], Title: 'a' };
  const b = { ...builtInFilters.TZB[9], Title: 'b' };
  const reread = (f) => JSON.parse(JSON.stringify(f));
  const shown = ({ entries, selected }) => ({ titles: entries.map((e) => (e.extra ? `+${e.title}` : e.title)), selected });
  it.each([
    ['the list, nothing chosen', [a, b], 'TZB', null, { titles: ['a', 'b'], selected: -1 }],
    ['hidden while the key is "NaN"', [a, b], 'NaN', null, { titles: [], selected: -1 }],
    ['the choice found by content after a re-read', [reread(a), reread(b)], 'TZB', b, { titles: ['a', 'b'], selected: 1 }],
    ['a choice the new list lacks is an extra entry', [b], 'TZB', a, { titles: ['b', '+a'], selected: 1 }],
    ['a choice while the list is hidden is shown alone', [a, b], 'NaN', a, { titles: ['+a'], selected: 0 }],
    ['a choice with an empty list', [], 'TZB', a, { titles: ['+a'], selected: 0 }],
  ])('%s', (_name, list, key, chosen, expected) => {
    expect(shown(customFilterEntries(list, key, chosen, 590))).toEqual(expected);
  });

  it("marks the entries made for the recording's frequency", () => {
    const { entries } = customFilterEntries([a, b], 'TZB', null, 590);
    expect(entries.map((e) => e.matchesFrequency)).toEqual([true, false]);
  });
});
