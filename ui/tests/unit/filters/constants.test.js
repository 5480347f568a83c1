import { mkdtemp, readFile, rm, stat, writeFile } from 'node:fs/promises';
import * as nodeFs from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { filterConstantsBytes, filterConstantsRefusal, toByte, writeFilterConstantsFile } from '../../../src/lib/filters/constants.js';
import { parseFilterText } from '../../../src/lib/filters/filter-file.js';
import { builtInFilters } from '../../../src/lib/filters/builtin.js';

const WORKED_RQB_600 = [78, 2, 15, 0, 39, 222, 58, 32, 3, 24, 0, 1, 255, 253, 1, 10, 14, 30, 76, 57, 192, 242, 50, 64, 139, 102, 191, 1, 3, 0, 0];
const seq = (from, n) => Array.from({ length: n }, (_, i) => from + i);

describe('toByte', () => {
  it.each([
    ['a byte stays', 200, 200],
    ['300 wraps to 44', 300, 44],
    ['256 wraps to 0', 256, 0],
    ['-1 wraps to 255', -1, 255],
    ['-257 wraps to 255', -257, 255],
    ['2.9 is cut to 2', 2.9, 2],
    ['-2.9 is cut toward zero to -2, so 254', -2.9, 254],
    ['-0.5 is cut to 0', -0.5, 0],
    ['not a number is 0', NaN, 0],
    ['Infinity is 0', Infinity, 0],
    ['-Infinity is 0', -Infinity, 0],
  ])('%s', (_name, value, byte) => {
    expect(toByte(value)).toBe(byte);
  });
});

describe('filterConstantsBytes', () => {
  it('gives the 31 bytes of the worked RQB 600 Hz row', () => {
    expect(Array.from(filterConstantsBytes(builtInFilters.RQB[8]))).toEqual(WORKED_RQB_600);
  });

  it('gives the TZK 600 Hz row the bytes the native processing tests write', () => {
    expect(Array.from(filterConstantsBytes(builtInFilters.TZK[8]))).toEqual([
      88, 2, 14, 0, 116, 218, 58, 32, 3, 24, 0, 1, 255, 253, 1, 10, 14, 30, 76, 57, 192, 242, 50, 64, 139, 102, 191, 1, 3, 0, 0,
    ]);
  });

  it('keeps a one-line custom file of 33 values in its order', () => {
    const filter = parseFilterText(`Filters=${seq(1, 31).join(',')},300,-1`, true);
    expect(Array.from(filterConstantsBytes(filter))).toEqual([...seq(1, 31), 44, 255]);
  });
});

describe('filterConstantsRefusal', () => {
  const complete = { ...builtInFilters.WSK[4], Title: 'My filter' };
  it.each([
    ['a built-in row', complete, null],
    ['a longer Filters list', { ...complete, Filters: seq(0, 26) }, null],
    ['one Frequency value', { ...complete, Frequency: [88] }, 'Invalid filter constants: My filter'],
    ['three Frequency values', { ...complete, Frequency: [88, 2, 0] }, 'Invalid filter constants: My filter'],
    ['three Delay values', { ...complete, Delay: [1, 2, 3] }, 'Invalid filter constants: My filter'],
    ['two Period values', { ...complete, Period: [1, 2] }, 'Invalid filter constants: My filter'],
    ['23 Filters values', { ...complete, Filters: seq(0, 23) }, 'Invalid filter constants: My filter'],
    ['a one-line file of 30 values', parseFilterText(`Title=short\nFilters=${seq(1, 30).join(',')}`, true), 'Invalid filter constants: short'],
    ['an HRF file with only a Filters line', parseFilterText(`Title=hrf\nFilters=${seq(1, 31).join(',')}`, false), 'Invalid filter constants: hrf'],
    ['an empty file', parseFilterText('', true), 'Invalid filter constants: '],
  ])('%s', (_name, filter, refusal) => {
    expect(filterConstantsRefusal(filter)).toBe(refusal);
  });

  it('accepts every built-in row', () => {
    const rows = Object.values(builtInFilters).flat();
    expect(rows.filter((row) => filterConstantsRefusal(row) !== null)).toEqual([]);
  });
});

describe('writeFilterConstantsFile', () => {
  // The bridge's fs and path over a real data directory, each call logged.
  let dataDir;
  let calls;
  let deps;
  beforeEach(async () => {
    dataDir = await mkdtemp(join(tmpdir(), 'qv-filter-constants-'));
    calls = [];
    const log =
      (name, fn) =>
      async (...args) => {
        calls.push([name, ...args]);
        return fn(...args);
      };
    deps = {
      path: {
        appLocalDataDir: log('appLocalDataDir', async () => dataDir),
        join: log('join', async (...parts) => join(...parts)),
      },
      fs: {
        exists: log('exists', (p) =>
          stat(p).then(
            () => true,
            () => false,
          ),
        ),
        // Not recursive, as the plug-in's mkdir.
        mkdir: log('mkdir', (p) =>
          nodeFs.mkdir(p).then(
            () => null,
            (e) => Promise.reject(`failed to create directory ${p}: ${e.code}`),
          ),
        ),
        writeFile: log('writeFile', (p, bytes) =>
          writeFile(p, bytes).then(
            () => null,
            (e) => Promise.reject(`failed to write file ${p}: ${e.code}`),
          ),
        ),
      },
    };
  });
  afterEach(() => rm(dataDir, { recursive: true, force: true }));

  const folder = () => join(dataDir, 'filter_files');
  const fileBytes = async () => Array.from(await readFile(join(folder(), 'filter.jvx.filters.v1')));

  it('makes "filter_files" when missing, writes the 31 bytes and answers the folder', async () => {
    await expect(writeFilterConstantsFile(builtInFilters.RQB[8], deps)).resolves.toBe(folder());
    expect(await fileBytes()).toEqual(WORKED_RQB_600);
    expect(calls.filter(([op]) => op === 'mkdir')).toEqual([['mkdir', folder()]]);
    const written = calls.filter(([op]) => op === 'writeFile');
    expect(written).toHaveLength(1);
    expect(written[0][1]).toBe(join(folder(), 'filter.jvx.filters.v1'));
    expect(Array.from(written[0][2])).toEqual(WORKED_RQB_600);
  });

  it('writes into an existing folder without making it, replacing the whole file', async () => {
    await writeFilterConstantsFile({ ...builtInFilters.RQB[8], Filters: seq(100, 30) }, deps);
    calls.length = 0;
    await writeFilterConstantsFile(builtInFilters.TZK[11], deps);
    expect(calls.map(([op]) => op)).not.toContain('mkdir');
    expect(await fileBytes()).toEqual(Array.from(filterConstantsBytes(builtInFilters.TZK[11])));
  });

  it('refuses a filter whose lists cannot make the block, before any call', async () => {
    const shorter = parseFilterText(`Title=thirty\nFilters=${seq(1, 30).join(',')}`, true);
    await expect(writeFilterConstantsFile(shorter, deps)).rejects.toBe('Invalid filter constants: thirty');
    expect(calls).toEqual([]);
  });

  it('passes on the failure to make the folder and writes nothing', async () => {
    await rm(dataDir, { recursive: true });
    await expect(writeFilterConstantsFile(builtInFilters.RQB[8], deps)).rejects.toBe(`failed to create directory ${folder()}: ENOENT`);
    expect(calls.map(([op]) => op)).not.toContain('writeFile');
  });

  // What each of two writes in a row asks of the native side: the paths are
  // resolved once; a resolution that failed is asked again.
  it.each([
    ['the second write asks for no path', [], ['exists', 'writeFile']],
    ['a data directory that could not be resolved is asked again', ['appLocalDataDir'], ['appLocalDataDir', 'join', 'join', 'exists', 'mkdir', 'writeFile']],
    ['a join that failed is asked again', ['join'], ['appLocalDataDir', 'join', 'join', 'exists', 'mkdir', 'writeFile']],
  ])('%s', async (_name, failOnce, secondCalls) => {
    for (const op of failOnce) {
      const real = deps.path[op];
      let failed = false;
      deps.path[op] = async (...args) => {
        if (failed) return real(...args);
        failed = true;
        calls.push([op, ...args]);
        throw `cannot ${op}`;
      };
    }
    const first = writeFilterConstantsFile(builtInFilters.RQB[8], deps);
    if (failOnce.length) await expect(first).rejects.toBe(`cannot ${failOnce[0]}`);
    else await expect(first).resolves.toBe(folder());
    calls.length = 0;
    await expect(writeFilterConstantsFile(builtInFilters.TZK[11], deps)).resolves.toBe(folder());
    expect(calls.map(([op]) => op)).toEqual(secondCalls);
    expect(calls.find(([op]) => op === 'writeFile')[1]).toBe(join(folder(), 'filter.jvx.filters.v1'));
    expect(await fileBytes()).toEqual(Array.from(filterConstantsBytes(builtInFilters.TZK[11])));
  });

  it('passes on the failure to write the file', async () => {
    await nodeFs.mkdir(join(folder(), 'filter.jvx.filters.v1'), { recursive: true });
    await expect(writeFilterConstantsFile(builtInFilters.RQB[8], deps)).rejects.toBe(`failed to write file ${join(folder(), 'filter.jvx.filters.v1')}: EISDIR`);
  });
});
