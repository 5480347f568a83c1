import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { fresh } from '../fresh.js';

vi.mock('../../../src/bridge.js', () => import('../fake-bridge.js'));

const COPY = 'recentFolders.json.damaged-2024-03-05_09-07-03';
const EMPTY = '{"ECG":{"source":[],"working":[],"filter":[]},"ACT":{"source":[],"working":[],"filter":[]}}';

let fake;
let stores;
let recent;

beforeEach(async () => {
  ({ fake, stores } = await fresh());
  recent = await import('../../../src/lib/folders/recent-folders.js');
});
afterEach(() => vi.useRealTimers());

const folderStoreValues = () => ({
  ECG: [get(stores.ecgStores.sourceFolder), get(stores.ecgStores.workingFolder), get(stores.ecgStores.filterFolder)],
  ACT: [get(stores.actStores.sourceFolder), get(stores.actStores.workingFolder), get(stores.actStores.filterFolder)],
});

describe('rememberedList', () => {
  const many = Array.from({ length: 15 }, (_, i) => `/d${i}`);
  const cases = [
    { name: 'a new folder goes to the end', list: ['/a', '/b'], folder: '/c', result: ['/a', '/b', '/c'] },
    { name: 'a known folder moves to the end, once', list: ['/a', '/b', '/a', '/c'], folder: '/a', result: ['/b', '/c', '/a'] },
    { name: 'a 16th folder drops the oldest', list: many, folder: '/new', result: [...many.slice(1), '/new'] },
    { name: 'a long legacy list is cut to the 15 newest', list: [...many, '/x', '/y'], folder: '/y', result: [...many.slice(2), '/x', '/y'] },
    { name: 'letter case makes another folder', list: ['/Data'], folder: '/data', result: ['/Data', '/data'] },
  ];
  test.each(cases)('$name', ({ list, folder, result }) => {
    const before = [...list];
    expect(recent.rememberedList(list, folder)).toEqual(result);
    expect(list).toEqual(before);
  });
});

describe('parseLegacyList', () => {
  const cases = [
    { name: 'LF lines', text: '/a\n/b', list: ['/a', '/b'] },
    { name: 'CRLF lines lose their CR', text: '/a\r\n/b\r\n', list: ['/a', '/b'] },
    { name: 'only one CR per line goes', text: '/a\r\r\n', list: ['/a\r'] },
    { name: 'a closing line break adds no empty folder', text: '/a\n/b\n', list: ['/a', '/b'] },
    { name: 'empty lines name no folder', text: '/a\n\n\r\n/b', list: ['/a', '/b'] },
    { name: 'empty text', text: '', list: [] },
    { name: 'blanks inside a path stay', text: '/my data/ecg \n', list: ['/my data/ecg '] },
  ];
  test.each(cases)('$name', ({ text, list }) => {
    expect(recent.parseLegacyList(text)).toEqual(list);
  });
});

describe('a recent-folders file of the wrong shape', () => {
  const cases = [
    { name: 'top level a list', json: '[1,2]', ECG: ['', '', ''] },
    { name: 'top level a text', json: '"C:\\\\"', ECG: ['', '', ''] },
    { name: 'top level null', json: 'null', ECG: ['', '', ''] },
    { name: 'an empty object', json: '{}', ECG: ['', '', ''] },
    { name: 'a group that is no object', json: '{"ECG":["/a"],"ACT":{"source":["/s"]}}', ECG: ['', '', ''], ACT: ['/s', '', ''] },
    { name: 'a list that is no list', json: '{"ECG":{"source":"abc","working":["/w"]}}', ECG: ['', '/w', ''] },
    { name: 'entries that are no texts', json: '{"ECG":{"source":["/a",7,null,{"p":1}],"working":[],"filter":[]}}', ECG: ['/a', '', ''] },
    { name: 'a last entry that is no text', json: '{"ECG":{"source":["/a",false]}}', ECG: ['/a', '', ''] },
  ];
  test.each(cases)('$name: starts with what is usable', async ({ json, ECG, ACT = ['', '', ''] }) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2024, 2, 5, 9, 7, 3));
    fake.addFile(fake.dataFile('recentFolders.json'), json);
    await recent.loadRecentFolders();
    expect(folderStoreValues()).toEqual({ ECG, ACT });
    for (const group of ['ECG', 'ACT']) {
      for (const kind of ['source', 'working', 'filter']) {
        const list = get(stores.recentFolders)[group][kind];
        expect(Array.isArray(list)).toBe(true);
        expect(list.every((e) => typeof e === 'string')).toBe(true);
      }
    }
    // The file is left alone until a save writes the whole, repaired object.
    expect(fake.readFile(fake.dataFile('recentFolders.json'))).toBe(json);
    await recent.rememberRecentFolder('ACT', 'filter', '/f', []);
    const saved = JSON.parse(fake.readFile(fake.dataFile('recentFolders.json')));
    expect(saved.ACT.filter).toEqual(['/f']);
    expect(saved.ECG.source).toEqual(get(stores.recentFolders).ECG.source);
    expect(saved.ECG.working).toEqual(get(stores.recentFolders).ECG.working);
    // What the save replaced is kept, and the ACT view, whose list it was, says so.
    expect(fake.readFile(fake.dataFile(COPY))).toBe(json);
    expect(get(stores.actStores.message)).toEqual({ isErr: true, text: `recentFolders.json was of the wrong shape; kept as ${COPY}` });
    expect(get(stores.ecgStores.message).text).toBe('');
  });

  test('a file of the right shape with members of its own is no damage', async () => {
    const json = EMPTY.replace('{"ECG"', '{"version":2,"ECG"');
    fake.addFile(fake.dataFile('recentFolders.json'), json);
    await recent.loadRecentFolders();
    await recent.rememberRecentFolder('ECG', 'source', '/s', []);
    expect(fake.calls.filter(([cmd, p]) => cmd === 'write_text_file' && p.includes('.damaged')).length).toBe(0);
    expect(JSON.parse(fake.readFile(fake.dataFile('recentFolders.json'))).version).toBe(2);
  });

  test('a save that re-reads a file damaged since start repairs it the same way', async () => {
    fake.addFile(fake.dataFile('recentFolders.json'), EMPTY);
    await recent.loadRecentFolders();
    fake.addFile(fake.dataFile('recentFolders.json'), '{"ECG":{"working":"x","filter":["/f",1]}}');
    await recent.rememberRecentFolder('ECG', 'source', '/s', []);
    expect(JSON.parse(fake.readFile(fake.dataFile('recentFolders.json')))).toEqual({
      ECG: { working: [], filter: ['/f'], source: ['/s'] },
      ACT: { source: [], working: [], filter: [] },
    });
    const copies = fake.calls.filter(([cmd, p]) => cmd === 'write_text_file' && p.includes('recentFolders.json.damaged-'));
    expect(copies.length).toBe(1);
    expect(fake.readFile(copies[0][1])).toBe('{"ECG":{"working":"x","filter":["/f",1]}}');
  });
});

describe('a recent-folders file that is not JSON', () => {
  test('starts empty, then the first save keeps its text aside under a dated name and replaces it', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2024, 2, 5, 9, 7, 3));
    const text = '{"ECG":{"source":["/a"';
    fake.addFile(fake.dataFile('recentFolders.json'), text);
    await expect(recent.loadRecentFolders()).rejects.toThrow(/not valid JSON/);
    expect(get(stores.recentFolders)).toEqual(stores.emptyRecentFolders());
    expect(fake.readFile(fake.dataFile('recentFolders.json'))).toBe(text);

    await recent.rememberRecentFolder('ECG', 'working', '/w', []);
    expect(fake.readFile(fake.dataFile(COPY))).toBe(text);
    expect(JSON.parse(fake.readFile(fake.dataFile('recentFolders.json'))).ECG.working).toEqual(['/w']);
    expect(get(stores.ecgStores.message)).toEqual({ isErr: true, text: `recentFolders.json was not valid JSON; kept as ${COPY}` });

    // A later damage keeps a copy of its own beside the first one.
    vi.setSystemTime(new Date(2024, 2, 7, 18, 30, 0));
    fake.addFile(fake.dataFile('recentFolders.json'), 'garbage');
    await recent.rememberRecentFolder('ECG', 'working', '/w2', ['/w']);
    expect(fake.readFile(fake.dataFile(COPY))).toBe(text);
    expect(fake.readFile(fake.dataFile('recentFolders.json.damaged-2024-03-07_18-30-00'))).toBe('garbage');
  });

  test('when its text cannot be kept aside, the file is not replaced', async () => {
    const text = 'not json';
    fake.addFile(fake.dataFile('recentFolders.json'), text);
    await expect(recent.loadRecentFolders()).rejects.toThrow();
    fake.fail('write_text_file', 'recentFolders.json.damaged', 'Failed to write file: No space left on device');
    await expect(recent.rememberRecentFolder('ECG', 'working', '/w', [])).rejects.toMatch(/No space/);
    expect(fake.readFile(fake.dataFile('recentFolders.json'))).toBe(text);
    // The choice itself is made all the same.
    expect(get(stores.ecgStores.workingFolder)).toBe('/w');
  });
});

describe('loadRecentFolders', () => {
  test('first start: six empty lists written compact, no folder chosen', async () => {
    await recent.loadRecentFolders();
    expect(fake.readFile(fake.dataFile('recentFolders.json'))).toBe(EMPTY);
    expect(folderStoreValues()).toEqual({ ECG: ['', '', ''], ACT: ['', '', ''] });
  });

  test('a saved file sets each folder to its last entry', async () => {
    fake.addFile(fake.dataFile('recentFolders.json'), '{"ECG":{"source":["/s1","/s2"],"working":["/w"],"filter":[]},"ACT":{"source":[],"working":["/aw"],"filter":["/af"]}}');
    await recent.loadRecentFolders();
    expect(folderStoreValues()).toEqual({ ECG: ['/s2', '/w', ''], ACT: ['', '/aw', '/af'] });
    expect(fake.calls.filter(([cmd]) => cmd === 'write_text_file')).toEqual([]);
  });

  test('legacy import: ECG and ACT lists, one write, then the legacy folder goes', async () => {
    const legacy = (name) => fake.dataFile(`recentFolders/${name}`);
    fake.addFile(legacy('recentSourceFolders.txt'), '/old/s1\r\n/old/s2\r\n');
    fake.addFile(legacy('recentWorkingFolders.txt'), '/old/w\n');
    fake.addFile(legacy('recentSourceFolders-ACT.txt'), '/old/as');
    fake.addFile(legacy('other.txt'), 'x');
    await recent.loadRecentFolders();
    expect(fake.readFile(fake.dataFile('recentFolders.json'))).toBe(
      '{"ECG":{"source":["/old/s1","/old/s2"],"working":["/old/w"],"filter":[]},"ACT":{"source":["/old/as"],"working":[],"filter":[]}}',
    );
    expect(folderStoreValues()).toEqual({ ECG: ['/old/s2', '/old/w', ''], ACT: ['/old/as', '', ''] });
    expect(fake.isDir(fake.dataFile('recentFolders'))).toBe(false);
    expect(fake.readFile(legacy('other.txt'))).toBe(undefined);
    const writes = fake.calls.filter(([cmd]) => cmd === 'write_text_file');
    expect(writes).toEqual([['write_text_file', fake.dataFile('recentFolders.json')]]);
    const order = fake.calls.map(([cmd]) => cmd);
    expect(order.lastIndexOf('write_text_file')).toBeLessThan(order.indexOf('remove'));
  });

  test('legacy import whose write fails keeps the legacy folder for the next start', async () => {
    fake.addFile(fake.dataFile('recentFolders/recentSourceFolders.txt'), '/old/s\n');
    fake.fail('write_text_file', 'recentFolders.json', 'Failed to write file: Permission denied');
    await expect(recent.loadRecentFolders()).rejects.toMatch(/Permission denied/);
    expect(fake.readFile(fake.dataFile('recentFolders/recentSourceFolders.txt'))).toBe('/old/s\n');
    expect(fake.readFile(fake.dataFile('recentFolders.json'))).toBe(undefined);
    // This session still opens where the user left off.
    expect(get(stores.ecgStores.sourceFolder)).toBe('/old/s');
  });

  test('a file that cannot be read ends the step and leaves the lists empty', async () => {
    fake.addFile(fake.dataFile('recentFolders.json'), EMPTY);
    fake.fail('read_text_file', 'recentFolders.json', 'Failed to read file: Permission denied');
    await expect(recent.loadRecentFolders()).rejects.toMatch(/Permission denied/);
    expect(get(stores.recentFolders)).toEqual(stores.emptyRecentFolders());
  });
});

describe('saving one list', () => {
  test('keeps the other lists as the file holds them', async () => {
    fake.addFile(fake.dataFile('recentFolders.json'), EMPTY);
    await recent.loadRecentFolders();
    // Another save wrote the file since start.
    fake.addFile(fake.dataFile('recentFolders.json'), EMPTY.replace('"filter":[]', '"filter":["/f"]'));
    await recent.rememberRecentFolder('ECG', 'source', '/s', []);
    expect(fake.readFile(fake.dataFile('recentFolders.json'))).toBe('{"ECG":{"source":["/s"],"working":[],"filter":["/f"]},"ACT":{"source":[],"working":[],"filter":[]}}');
    expect(get(stores.recentFolders).ECG.filter).toEqual(['/f']);
  });

  test('a failed write keeps the store as it was, the chosen folder is set', async () => {
    fake.addFile(fake.dataFile('recentFolders.json'), EMPTY);
    await recent.loadRecentFolders();
    fake.fail('write_text_file', 'recentFolders.json', 'Failed to write file: Read-only file system');
    await expect(recent.rememberRecentFolder('ECG', 'source', '/s', [])).rejects.toMatch(/Read-only/);
    expect(get(stores.recentFolders).ECG.source).toEqual([]);
    expect(get(stores.ecgStores.sourceFolder)).toBe('/s');
  });

  test('forgetting the current folder keeps it current', async () => {
    fake.addFile(fake.dataFile('recentFolders.json'), EMPTY.replace('"source":[]', '"source":["/a","/b"]'));
    await recent.loadRecentFolders();
    expect(get(stores.ecgStores.sourceFolder)).toBe('/b');
    expect(await recent.forgetRecentFolder('ECG', 'source', '/b', ['/a', '/b'])).toEqual(['/a']);
    expect(get(stores.ecgStores.sourceFolder)).toBe('/b');
    expect(JSON.parse(fake.readFile(fake.dataFile('recentFolders.json'))).ECG.source).toEqual(['/a']);
  });
});
