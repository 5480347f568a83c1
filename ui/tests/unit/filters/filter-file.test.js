import { describe, expect, it } from 'vitest';
import { customFilterLoader, parseFilterFile, parseFilterText, readCustomFilters } from '../../../src/lib/filters/filter-file.js';

const seq = (from, n) => Array.from({ length: n }, (_, i) => from + i);
const empty = { Version: 0, ID: 0, TargetFrequency: 0, Title: '', Frequency: [], Delay: [], Period: [], Filters: [] };

describe('parseFilterText', () => {
  it.each([
    ['one line of 31 numbers makes lists of 2, 2, 3 and 24', `Filters=${seq(1, 31).join(',')}`, true, { Frequency: [1, 2], Delay: [3, 4], Period: [5, 6, 7], Filters: seq(8, 24) }],
    ['one line of 33 numbers gives Filters 26', `Filters=${seq(1, 33).join(',')}`, true, { Frequency: [1, 2], Delay: [3, 4], Period: [5, 6, 7], Filters: seq(8, 26) }],
    [
      'a Frequency line after Filters replaces its first two numbers',
      `Filters=${seq(1, 31).join(',')}\nFrequency=88,2`,
      true,
      { Frequency: [88, 2], Delay: [3, 4], Period: [5, 6, 7], Filters: seq(8, 24) },
    ],
    [
      'a Frequency line before Filters is replaced by it',
      `Frequency=88,2\nFilters=${seq(1, 31).join(',')}`,
      true,
      { Frequency: [1, 2], Delay: [3, 4], Period: [5, 6, 7], Filters: seq(8, 24) },
    ],
    [
      'the split layout keeps each list on its own line',
      'Frequency=88,2\nDelay=14,0\nPeriod=116,218,58\nFilters=1,2,3',
      false,
      { Frequency: [88, 2], Delay: [14, 0], Period: [116, 218, 58], Filters: [1, 2, 3] },
    ],
    ['the split layout puts a long Filters line into Filters alone', `Filters=${seq(1, 31).join(',')}`, false, { Filters: seq(1, 31) }],
    ['the number keys', 'Version=2\nID=1234\nTargetFrequency=600', true, { Version: 2, ID: 1234, TargetFrequency: 600 }],
    ['a later line overrides an earlier one', 'ID=5\nID=6', true, { ID: 6 }],
    ['a Title with a second "=" is ignored', 'Title=first\nTitle=a=b', true, { Title: 'first' }],
    ['a space before a key makes it unknown', ' ID=5', true, {}],
    ['a space after a key makes it unknown', 'ID =5', true, {}],
    ['keys are case-sensitive', 'id=5\nTITLE=x', true, {}],
    ['an empty ID is 0', 'ID=7\nID=', true, { ID: 0 }],
    ['a trailing comma gives a 0', 'Filters=1,2,', false, { Filters: [1, 2, 0] }],
    ['a CR stays in the Title', 'Title=My filter \r\nID=3\r', true, { Title: 'My filter \r', ID: 3 }],
    ['spaces around a number are ignored', 'Frequency= 88 , 2\t', false, { Frequency: [88, 2] }],
    ['hex, octal and binary numbers', 'Frequency=0x58,0o2\nDelay=0b1110,0X0', false, { Frequency: [88, 2], Delay: [14, 0] }],
    ['decimals with sign, fraction and exponent', 'Delay=-1.5,2e2', false, { Delay: [-1.5, 200] }],
    ['"Infinity" is a number', 'ID=Infinity\nDelay=-Infinity', false, { ID: Infinity, Delay: [-Infinity] }],
    ['text is not a number', 'ID=abc\nPeriod=1,x,3', false, { ID: NaN, Period: [1, NaN, 3] }],
    ['a signed hex number is not a number', 'ID=-0x10', false, { ID: NaN }],
    ['other keys and lines without "=" are ignored', '# comment\nName=x\n\nID', true, {}],
    ['an empty text gives the empty filter', '', true, {}],
  ])('%s', (_name, text, oneLine, expected) => {
    expect(parseFilterText(text, oneLine)).toEqual({ ...empty, ...expected });
  });

  it('keeps the keys in the order the commands take them', () => {
    expect(Object.keys(parseFilterText('Title=t\nID=1', true))).toEqual(['Version', 'ID', 'TargetFrequency', 'Title', 'Frequency', 'Delay', 'Period', 'Filters']);
  });
});

describe('parseFilterFile', () => {
  it('parses the text read from the path', async () => {
    const read = [];
    const fs = {
      readTextFile: async (p) => {
        read.push(p);
        return 'ID=9\nTitle=x\nFilters=1,2,3,4,5,6,7,8';
      },
    };
    const filter = await parseFilterFile('/f/a.flt', true, { fs });
    expect(read).toEqual(['/f/a.flt']);
    expect(filter).toEqual({ ...empty, ID: 9, Title: 'x', Frequency: [1, 2], Delay: [3, 4], Period: [5, 6, 7], Filters: [8] });
  });
});

// A folder for readCustomFilters: entries in their listing order, each a
// file text, a failed read (an Error) or a sub-folder (null).
function fakeFolder(entries, { folder = '/filters', held = false } = {}) {
  const calls = [];
  const pending = [];
  const byPath = new Map(entries.map(([name, content]) => [`${folder}/${name}`, content]));
  const fs = {
    readDir: async (p) => {
      calls.push(['readDir', p]);
      if (p !== folder) throw `failed to read directory ${p}: No such file or directory`;
      return entries.map(([name, content]) => ({ name, isDirectory: content === null, isFile: content !== null, isSymlink: false }));
    },
    readTextFile: (p) => {
      calls.push(['readTextFile', p]);
      const answer = () => {
        const content = byPath.get(p);
        return content instanceof Error ? Promise.reject(content.message) : Promise.resolve(content);
      };
      if (!held) return answer();
      return new Promise((resolve) => pending.push(() => resolve(answer())));
    },
  };
  // As the native path service: a name without a dot, with only a leading
  // dot or with a trailing dot has no extension.
  const path = {
    join: async (a, b) => `${a}/${b}`,
    extname: async (name) => {
      const dot = name.lastIndexOf('.');
      if (dot <= 0 || dot === name.length - 1) throw `Path has no extension: ${name}`;
      return name.slice(dot + 1);
    },
  };
  return { fs, path, calls, release: () => pending.splice(0).forEach((go) => go()) };
}

const titles = (filters) => filters.map((f) => f.Title);

describe('readCustomFilters', () => {
  const entries = [
    ['b.FLT', 'Title=b\nFilters=1,2,3,4,5,6,7,8'],
    ['a.flt', 'Title=a'],
    ['c.jvxfreqdef', 'Title=c'],
    ['d.HRF', 'Title=d\nFilters=1,2,3,4,5,6,7,8'],
    ['e.hrf', 'Title=e'],
    ['f.Flt', 'Title=mixed case'],
    ['g.txt', 'Title=text'],
    ['h.JVXFREQDEF', 'Title=upper'],
    ['folder.FLT', null],
    ['FLT', 'Title=no extension'],
    ['.flt', 'Title=hidden, no extension'],
    ['broken.flt', new Error('Permission denied')],
  ];

  it('reads the FLT, flt and jvxfreqdef files in the folder order, HRF ones not while hidden', async () => {
    const { fs, path } = fakeFolder(entries);
    const filters = await readCustomFilters('/filters', false, { fs, path });
    expect(titles(filters)).toEqual(['b', 'a', 'c']);
    expect(filters[0]).toMatchObject({ Frequency: [1, 2], Delay: [3, 4], Period: [5, 6, 7], Filters: [8] });
  });

  it('adds the HRF and hrf files in the split layout while shown', async () => {
    const { fs, path } = fakeFolder(entries);
    const filters = await readCustomFilters('/filters', true, { fs, path });
    expect(titles(filters)).toEqual(['b', 'a', 'c', 'd', 'e']);
    expect(filters[3]).toMatchObject({ Frequency: [], Filters: [1, 2, 3, 4, 5, 6, 7, 8] });
  });

  it('skips folders, names without an extension and unreadable files without reading what it skips', async () => {
    const { fs, path, calls } = fakeFolder(entries);
    await readCustomFilters('/filters', true, { fs, path });
    const read = calls.filter(([op]) => op === 'readTextFile').map(([, p]) => p);
    expect(read).toEqual(['b.FLT', 'a.flt', 'c.jvxfreqdef', 'd.HRF', 'e.hrf', 'broken.flt'].map((n) => `/filters/${n}`));
  });

  it('starts every file read before the first one answers', async () => {
    const { fs, path, calls, release } = fakeFolder(entries, { held: true });
    const reading = readCustomFilters('/filters', true, { fs, path });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(calls.filter(([op]) => op === 'readTextFile')).toHaveLength(6);
    release();
    expect(titles(await reading)).toEqual(['b', 'a', 'c', 'd', 'e']);
  });

  it('passes a failure to read the folder on', async () => {
    const { fs, path } = fakeFolder(entries);
    await expect(readCustomFilters('/elsewhere', false, { fs, path })).rejects.toBe('failed to read directory /elsewhere: No such file or directory');
  });

  it('gives an empty list for an empty folder', async () => {
    const { fs, path } = fakeFolder([]);
    await expect(readCustomFilters('/filters', true, { fs, path })).resolves.toEqual([]);
  });
});

describe('customFilterLoader', () => {
  // Two folders whose reads the test answers in the order it chooses.
  function twoFolders() {
    const gates = new Map();
    const fs = {
      readDir: (p) =>
        new Promise((resolve, reject) => {
          gates.set(p, () => (p === '/gone' ? reject('no such folder') : resolve([{ name: 'x.flt', isDirectory: false }])));
        }),
      readTextFile: async (p) => `Title=${p}`,
    };
    const path = { join: async (a, b) => `${a}/${b}`, extname: async (n) => n.slice(n.lastIndexOf('.') + 1) };
    return { deps: { fs, path }, open: (p) => gates.get(p)() };
  }
  const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

  it.each([
    ['the later read ends last', ['/one', '/two']],
    ['the later read ends first', ['/two', '/one']],
  ])('applies only the latest read when %s', async (_name, answerOrder) => {
    const { deps, open } = twoFolders();
    const load = customFilterLoader(deps);
    const first = load('/one', false);
    const second = load('/two', false);
    await tick();
    for (const p of answerOrder) {
      open(p);
      await tick();
    }
    await expect(first).resolves.toBeNull();
    await expect(second).resolves.toEqual([expect.objectContaining({ Title: '/two/x.flt' })]);
  });

  it('rejects when the latest read fails, and drops the failure of an overtaken one', async () => {
    const { deps, open } = twoFolders();
    const load = customFilterLoader(deps);
    const overtaken = load('/gone', false);
    await tick();
    const latest = load('/one', false);
    await tick();
    open('/gone');
    open('/one');
    await expect(overtaken).resolves.toBeNull();
    await expect(latest).resolves.toHaveLength(1);

    const failing = load('/gone', true);
    await tick();
    open('/gone');
    await expect(failing).rejects.toBe('no such folder');
  });

  it('cancel voids the read in flight', async () => {
    const { deps, open } = twoFolders();
    const load = customFilterLoader(deps);
    const reading = load('/one', false);
    await tick();
    load.cancel();
    open('/one');
    await expect(reading).resolves.toBeNull();
  });
});
