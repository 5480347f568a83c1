import { get } from 'svelte/store';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { fresh } from '../fresh.js';

vi.mock('../../../src/bridge.js', () => import('../fake-bridge.js'));

let fake;
let stores;
let fb;
let folders;

beforeEach(async () => {
  ({ fake, stores } = await fresh());
  fb = await import('../../../src/lib/folders/folder-browser.js');
  folders = await import('../../../src/lib/folders/listings.js');
});

const entry = (name, minutes, isDir = false) => ({ name, isDir, mtime: new Date(Date.UTC(2024, 0, 1, 0, minutes)) });
const names = (entries) => entries.map((e) => e.name);

describe('sortEntries', () => {
  // "A" and "a" are equal in lower case and have the same time.
  const listing = [entry('b.HAT', 3), entry('A', 1, true), entry('c.DAT', 2), entry('a', 1)];
  const cases = [
    { name: 'names A to Z in lower case, folders among files', column: 'name', ascending: true, order: ['A', 'a', 'b.HAT', 'c.DAT'] },
    { name: 'names Z to A, equal keys still in folder order', column: 'name', ascending: false, order: ['c.DAT', 'b.HAT', 'A', 'a'] },
    { name: 'dates oldest first, ties in folder order', column: 'date', ascending: true, order: ['A', 'a', 'c.DAT', 'b.HAT'] },
    { name: 'dates newest first, ties in folder order', column: 'date', ascending: false, order: ['b.HAT', 'c.DAT', 'A', 'a'] },
  ];
  test.each(cases)('$name', ({ column, ascending, order }) => {
    expect(names(fb.sortEntries(listing, column, ascending))).toEqual(order);
    expect(names(listing)).toEqual(['b.HAT', 'A', 'c.DAT', 'a']);
  });
});

describe('searchEntries', () => {
  const listing = [entry('Rec_2024.HAT', 0), entry('notes', 0, true), entry('rec_2023.DAT', 0), entry('x.HRF', 0)];
  const cases = [
    { name: 'case-insensitive, anywhere in the name', text: 'REC', found: ['Rec_2024.HAT', 'rec_2023.DAT'] },
    { name: 'keeps the order', text: '202', found: ['Rec_2024.HAT', 'rec_2023.DAT'] },
    { name: 'empty text shows all', text: '', found: ['Rec_2024.HAT', 'notes', 'rec_2023.DAT', 'x.HRF'] },
    { name: 'no match', text: 'zzz', found: [] },
  ];
  test.each(cases)('$name', ({ text, found }) => {
    expect(names(fb.searchEntries(listing, text))).toEqual(found);
  });
});

describe('isListed', () => {
  const cases = [
    { name: 'a HAT file', e: { name: 'a.HAT', isDirectory: false }, listed: true },
    { name: 'a record file', e: { name: 'a.protobuf', isDirectory: false }, listed: true },
    { name: 'both HRF spellings', e: { name: 'f.hrf', isDirectory: false }, listed: true },
    { name: 'lower-case flt is not a kind', e: { name: 'f.flt', isDirectory: false }, listed: false },
    { name: 'a text file', e: { name: 'a.txt', isDirectory: false }, listed: false },
    { name: 'no extension', e: { name: 'README', isDirectory: false }, listed: false },
    { name: 'a folder', e: { name: 'data', isDirectory: true }, listed: true },
    { name: 'a hidden folder', e: { name: '.git', isDirectory: true }, listed: false },
    { name: 'a hidden file of a kind', e: { name: '.x.HAT', isDirectory: false }, listed: false },
  ];
  test.each(cases)('$name', ({ e, listed }) => {
    expect(fb.isListed(e)).toBe(listed);
  });
});

describe('formatDate and visibleWindow', () => {
  test('day, month and hour without leading zeros, minutes with two digits', () => {
    expect(fb.formatDate(new Date(2024, 2, 5, 9, 7))).toBe('5/3/2024 9:07');
    expect(fb.formatDate(new Date(2024, 11, 25, 23, 59))).toBe('25/12/2024 23:59');
    expect(fb.formatDate(null)).toBe('');
  });

  const cases = [
    { name: 'the top of a long list', scroll: 0, height: 320, count: 5000, window: { first: 0, end: 20 } },
    { name: 'scrolled into the middle', scroll: 32000, height: 320, count: 5000, window: { first: 990, end: 1020 } },
    { name: 'the end of the list', scroll: 159680, height: 320, count: 5000, window: { first: 4980, end: 5000 } },
    { name: 'a short list', scroll: 0, height: 320, count: 3, window: { first: 0, end: 3 } },
    { name: 'an empty list', scroll: 0, height: 320, count: 0, window: { first: 0, end: 0 } },
  ];
  test.each(cases)('visibleWindow: $name', ({ scroll, height, count, window }) => {
    expect(fb.visibleWindow(scroll, height, 32, count)).toEqual(window);
  });
});

describe('drawnRows', () => {
  // Rows drawn as [index, gap] pairs, and the rows left undrawn after them.
  const cases = [
    { name: 'an empty list', window: { first: 0, end: 0 }, count: 0, rows: [], after: 0 },
    { name: 'a short list, all in its window', window: { first: 0, end: 3 }, count: 3, rows: [[0, 0], [1, 0], [2, 0]], after: 0 },
    { name: 'the top of a long list: its last row too', window: { first: 0, end: 3 }, count: 10, rows: [[0, 0], [1, 0], [2, 0], [9, 6]], after: 0 },
    { name: 'its middle: the first and the last row too', window: { first: 4, end: 6 }, count: 10, rows: [[0, 0], [4, 3], [5, 0], [9, 3]], after: 0 },
    { name: 'its end: the first row too', window: { first: 7, end: 10 }, count: 10, rows: [[0, 0], [7, 6], [8, 0], [9, 0]], after: 0 },
    { name: 'a window next to the first row: no gap', window: { first: 1, end: 3 }, count: 10, rows: [[0, 0], [1, 0], [2, 0], [9, 6]], after: 0 },
    { name: 'a window next to the last row: no gap', window: { first: 4, end: 9 }, count: 10, rows: [[0, 0], [4, 3], [5, 0], [6, 0], [7, 0], [8, 0], [9, 0]], after: 0 },
    { name: 'a window left beyond a list that shrank: nothing drawn', window: { first: 40, end: 60 }, count: 10, rows: [], after: 10 },
  ];
  test.each(cases)('$name', ({ window, count, rows, after }) => {
    const drawn = fb.drawnRows(window, count);
    expect(drawn.rows.map((r) => [r.index, r.gap])).toEqual(rows);
    expect(drawn.after).toBe(after);
    // Drawn and undrawn rows add up to the list: its height stays.
    expect(drawn.rows.length + drawn.rows.reduce((n, r) => n + r.gap, 0) + drawn.after).toBe(count);
  });
});

describe('scrollToRow', () => {
  // A list of 10 rows' height (320 px) over rows of 32 px.
  const cases = [
    { name: 'a row below the rows in sight: it becomes the last one in sight', scroll: 0, index: 40, to: 41 * 32 - 320 },
    { name: 'a row above them: it becomes the first', scroll: 3200, index: 20, to: 640 },
    { name: 'a row in sight: no move', scroll: 320, index: 15, to: 320 },
    { name: 'the last row in sight, whole: no move', scroll: 0, index: 9, to: 0 },
    { name: 'a row cut at the bottom: moved just enough', scroll: 10, index: 10, to: 32 },
    { name: 'a row cut at the top: moved just enough', scroll: 10, index: 0, to: 0 },
  ];
  test.each(cases)('$name', ({ scroll, index, to }) => {
    expect(fb.scrollToRow(scroll, 320, 32, index)).toBe(to);
  });
});

describe('recentRows', () => {
  const keysOf = (recent) => fb.recentRows(recent).map((r) => r.key);
  test('newest first, each row keyed once, copies of a folder apart', () => {
    const rows = fb.recentRows(['/a', '/b', '/a']);
    expect(rows.map((r) => r.folder)).toEqual(['/a', '/b', '/a']);
    expect(new Set(rows.map((r) => r.key)).size).toBe(3);
  });
  const moves = [
    { name: 'removing a folder', before: ['/a', '/b', '/c', '/b'], after: ['/a', '/c'] },
    { name: 'choosing a folder again', before: ['/a', '/b', '/c'], after: ['/a', '/c', '/b'] },
    { name: 'the oldest dropped for a new one', before: ['/a', '/b', '/c'], after: ['/b', '/c', '/d'] },
  ];
  test.each(moves)('$name keeps the keys of the rows that stay', ({ before, after }) => {
    const keyOf = (list) => new Map(fb.recentRows(list).map((r) => [r.folder, r.key]));
    const old = keyOf(before);
    for (const [folder, key] of keyOf(after)) if (old.has(folder) && before.filter((f) => f === folder).length === 1) expect(key).toBe(old.get(folder));
    expect(keysOf(after).length).toBe(after.length);
  });
});

describe('findDrive', () => {
  beforeEach(() => {
    fake.addDir('/media/usb');
    fake.addDir('/media/user/Data');
    fake.addDir('/run/media/other/STICK');
    fake.addDir('/mnt/backup');
    fake.addDir('/mnt/Data');
    fake.addFile('/media/file-not-drive', '');
  });
  const cases = [
    { name: 'a mount in /media', typed: 'usb', found: '/media/usb' },
    { name: "a mount in a user's /media folder", typed: 'Data', found: '/media/user/Data' },
    { name: 'a mount in /run/media', typed: 'STICK', found: '/run/media/other/STICK' },
    { name: 'a mount in /mnt', typed: 'backup', found: '/mnt/backup' },
    { name: 'names are case-sensitive', typed: 'stick', found: null },
    { name: 'no upper-casing of the typed name', typed: 'data', found: null },
    { name: 'a file is no drive', typed: 'file-not-drive', found: null },
    { name: 'a path is no name', typed: '../etc', found: null },
    { name: 'nothing typed', typed: '', found: null },
  ];
  test.each(cases)('$name', async ({ typed, found }) => {
    expect(await folders.findDrive(typed)).toBe(found);
  });

  test('missing mount folders are no error', async () => {
    fake.reset();
    expect(await folders.findDrive('usb')).toBe(null);
  });
});

describe('listFilesWithExtension', () => {
  test("exact extension, the browser's name order, with path and base name", async () => {
    fake.addFile('/rec/b.HAT');
    fake.addFile('/rec/a.hat');
    fake.addFile('/rec/a.HAT');
    fake.addFile('/rec/noext');
    fake.addDir('/rec/folder.HAT');
    fake.addFile('/rec/Cat.HAT');
    fake.addFile('/rec/REC10.HAT');
    fake.addFile('/rec/REC04.HAT');
    // The folder reads in the order the entries were made.
    expect((await fake.fs.readDir('/rec')).map((e) => e.name).filter((n) => n.endsWith('.HAT'))).toEqual(['folder.HAT', 'b.HAT', 'a.HAT', 'Cat.HAT', 'REC10.HAT', 'REC04.HAT']);
    expect(await folders.listFilesWithExtension('/rec', 'HAT')).toEqual([
      { path: '/rec/a.HAT', basename: 'a' },
      { path: '/rec/b.HAT', basename: 'b' },
      { path: '/rec/Cat.HAT', basename: 'Cat' },
      { path: '/rec/folder.HAT', basename: 'folder' },
      { path: '/rec/REC04.HAT', basename: 'REC04' },
      { path: '/rec/REC10.HAT', basename: 'REC10' },
    ]);
  });

  test("the folder browser's listing of the same folder shows the files in the same order", async () => {
    for (const name of ['REC22', 'rec10', 'REC04', 'Rec43', 'REC01']) fake.addFile(`/rec/${name}.HAT`);
    fake.addFile('/rec/REC10.DAT');
    const files = (await folders.listFilesWithExtension('/rec', 'HAT')).map((f) => f.basename + '.HAT');
    const browser = fb.createFolderBrowser('source', 'ECG');
    await browser.showFolder('/rec');
    const shown = get(browser.state).shown.map((e) => e.name).filter((n) => n.endsWith('.HAT'));
    expect(files).toEqual(['REC01.HAT', 'REC04.HAT', 'rec10.HAT', 'REC22.HAT', 'Rec43.HAT']);
    expect(files).toEqual(shown);
  });

  const folderTexts = [
    { name: 'a plain folder', folder: '/rec' },
    { name: 'a closing slash', folder: '/rec/' },
    { name: 'dots and doubled slashes', folder: '//home/../rec/./' },
    { name: 'the root', folder: '/' },
  ];
  test.each(folderTexts)('$name: paths as the path service joins them, with one call', async ({ folder }) => {
    fake.addFile('/rec/a.HAT');
    fake.addFile('/b.HAT');
    fake.addFile('/rec/b.HAT');
    fake.addFile('/rec/c.HAT');
    fake.calls.length = 0;
    const files = await folders.listFilesWithExtension(folder, 'HAT');
    const names = (await fake.fs.readDir(folder))
      .map((e) => e.name)
      .filter((n) => n.endsWith('.HAT'))
      .sort();
    expect(files.map((f) => f.path)).toEqual(names.map((n) => fake.join(folder, n)));
    expect(files.length).toBeGreaterThan(0);
    expect(fake.calls.filter(([cmd]) => cmd === 'read_dir').length).toBe(2);
  });

  test('no folder gives no files; an unreadable one fails', async () => {
    expect(await folders.listFilesWithExtension('', 'HAT')).toEqual([]);
    await expect(folders.listFilesWithExtension('/missing', 'HAT')).rejects.toMatch(/No such file/);
  });
});

describe('the filter folder box clear button', () => {
  test('clears the filter folder and custom filters, not the recent folders', () => {
    stores.ecgStores.filterFolder.set('/filters');
    stores.customFilters.set([{ ID: 1 }]);
    stores.customFilterDropdownValue.set({ ID: 1 });
    stores.recentFolders.set({ ...stores.emptyRecentFolders(), ECG: { source: [], working: [], filter: ['/filters'] } });
    folders.clearFilterFolder();
    expect(get(stores.ecgStores.filterFolder)).toBe('');
    expect(get(stores.customFilters)).toEqual([]);
    expect(get(stores.customFilterDropdownValue)).toBe(null);
    expect(get(stores.recentFolders).ECG.filter).toEqual(['/filters']);
  });
});

describe('the folder browser', () => {
  beforeEach(() => {
    fake.addDir('/home/user/rec/2024');
    fake.addFile('/home/user/rec/b.HAT', '', Date.UTC(2024, 0, 2));
    fake.addFile('/home/user/rec/a.DAT', '', Date.UTC(2024, 0, 3));
    fake.addFile('/home/user/rec/notes.txt');
    fake.addDir('/home/user/other');
    fake.addFile('/home/user/other/x.ACT');
  });
  const shown = (browser) => names(get(browser.state).shown);

  const opening = [
    { name: 'the source folder, for any type', group: 'ECG', type: 'working', source: '/home/user/rec', recent: ['/home/user/other'], first: '/home/user/rec' },
    { name: "the ACT group's own source folder", group: 'ACT', type: 'source', actSource: '/home/user/other', source: '/home/user/rec', recent: [], first: '/home/user/other' },
    { name: 'the most recent entry without a source folder', group: 'ECG', type: 'working', recent: ['/home/user/rec', '/home/user/other'], first: '/home/user/other' },
    { name: 'the home folder with neither', group: 'ECG', type: 'filter', recent: [], first: '/home/user' },
  ];
  test.each(opening)('opens in $name', async ({ group, type, source = '', actSource = '', recent, first }) => {
    stores.ecgStores.sourceFolder.set(source);
    stores.actStores.sourceFolder.set(actSource);
    const lists = stores.emptyRecentFolders();
    lists[group][type] = recent;
    stores.recentFolders.set(lists);
    const browser = fb.createFolderBrowser(type, group);
    await browser.open();
    expect(get(browser.state).currentPath).toBe(first);
  });

  test('without a home folder to start in it opens empty, and a recent entry still works', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.fail('resolve_directory', '', 'unknown base directory `Home`');
    const browser = fb.createFolderBrowser('source', 'ECG');
    expect(await browser.open()).toBe(false);
    expect(get(browser.state)).toMatchObject({ currentPath: '', shown: [] });
    expect(await browser.showFolder('/home/user/other')).toBe(true);
  });

  test('lists folders and known kinds with their times, sorted by name', async () => {
    const browser = fb.createFolderBrowser('source', 'ECG');
    await browser.showFolder('/home/user/rec');
    const s = get(browser.state);
    expect(s.parts).toEqual(['/', 'home', 'user', 'rec']);
    expect(s.shown.map((e) => [e.name, e.isDir])).toEqual([
      ['2024', true],
      ['a.DAT', false],
      ['b.HAT', false],
    ]);
    expect(s.shown[1].mtime.getTime()).toBe(Date.UTC(2024, 0, 3));
  });

  test('at "/" the times are asked for "/name", never "//name"', async () => {
    const browser = fb.createFolderBrowser('source', 'ECG');
    await browser.showFolder('/');
    const lstats = fake.calls.filter(([cmd]) => cmd === 'lstat').map(([, p]) => p);
    expect(lstats).toEqual(['/home']);
    expect(get(browser.state).parts).toEqual(['/']);
  });

  test('by name the rows show before their times; by date they wait for them', async () => {
    const browser = fb.createFolderBrowser('source', 'ECG');
    let release = fake.hold('lstat', '/a.DAT');
    let done = browser.showFolder('/home/user/rec');
    await vi.waitFor(() => expect(shown(browser)).toEqual(['2024', 'a.DAT', 'b.HAT']));
    expect(get(browser.state).shown.map((e) => e.mtime)).toEqual([null, null, null]);
    // Typed and made while the times are still coming: both stay.
    browser.setSearch('a.');
    browser.change({ newName: 'xa.d' });
    await browser.createFolder();
    release();
    expect(await done).toBe(true);
    expect(shown(browser)).toEqual(['a.DAT', 'xa.d']);
    expect(get(browser.state).shown[0].mtime.getTime()).toBe(Date.UTC(2024, 0, 3));
    browser.setSearch('');
    expect(shown(browser)).toEqual(['2024', 'a.DAT', 'b.HAT', 'xa.d']);

    release = fake.hold('lstat', '/a.DAT');
    done = browser.sortBy('date');
    await vi.waitFor(() => expect(fake.calls.filter(([cmd, p]) => cmd === 'lstat' && p.endsWith('/a.DAT')).length).toBe(2));
    expect(shown(browser)).toEqual([]);
    release();
    await done;
    // The first date click lists the newest first.
    expect(shown(browser)).toEqual(['xa.d', '2024', 'a.DAT', 'b.HAT']);
  });

  test('asks for every time before the first answer has come', async () => {
    const release = fake.hold('lstat', '/2024');
    const browser = fb.createFolderBrowser('source', 'ECG');
    const done = browser.showFolder('/home/user/rec');
    const lstats = () => fake.calls.filter(([cmd]) => cmd === 'lstat').length;
    await vi.waitFor(() => expect(lstats()).toBe(3));
    release();
    expect(await done).toBe(true);
  });

  test('an entry whose time cannot be read shows time zero', async () => {
    fake.fail('lstat', 'b.HAT', 'Failed to get metadata: Permission denied');
    const browser = fb.createFolderBrowser('source', 'ECG');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await browser.showFolder('/home/user/rec');
    expect(get(browser.state).shown.find((e) => e.name === 'b.HAT').mtime.getTime()).toBe(0);
  });

  test('a heading click flips the one direction flag, reads again and clears the search', async () => {
    const browser = fb.createFolderBrowser('source', 'ECG');
    await browser.showFolder('/home/user/rec');
    browser.setSearch('DAT');
    expect(shown(browser)).toEqual(['a.DAT']);
    fake.addFile('/home/user/rec/c.ZEV', '', Date.UTC(2024, 0, 4));
    await browser.sortBy('date');
    expect(get(browser.state).search).toBe('');
    expect(shown(browser)).toEqual(['2024', 'c.ZEV', 'a.DAT', 'b.HAT']);
    await browser.sortBy('name');
    expect(shown(browser)).toEqual(['2024', 'a.DAT', 'b.HAT', 'c.ZEV']);
  });

  test('moves: into a folder, along the path, up, and files do nothing', async () => {
    const browser = fb.createFolderBrowser('source', 'ECG');
    await browser.showFolder('/home/user/rec');
    await browser.openEntry(get(browser.state).shown[0]);
    expect(get(browser.state).currentPath).toBe('/home/user/rec/2024');
    expect(await browser.openEntry({ name: 'b.HAT', isDir: false })).toBe(false);
    await browser.openPart(2);
    expect(get(browser.state).currentPath).toBe('/home/user');
    await browser.up();
    expect(get(browser.state).currentPath).toBe('/home');
    await browser.openPart(0);
    expect(get(browser.state).currentPath).toBe('/');
  });

  test('up at "/" opens the drive field; a found drive ends it', async () => {
    fake.addDir('/media/usb');
    fake.addFile('/media/usb/rec.HAT');
    const browser = fb.createFolderBrowser('source', 'ECG');
    await browser.showFolder('/');
    await browser.up();
    expect(get(browser.state)).toMatchObject({ driveMode: true, parts: [], currentPath: '/' });
    browser.change({ driveName: 'USB' });
    expect(await browser.goToDrive()).toBe(false);
    expect(get(browser.state)).toMatchObject({ driveMode: true, driveMessage: 'Drive not found', parts: [] });
    browser.change({ driveName: 'usb' });
    expect(await browser.goToDrive()).toBe(true);
    expect(get(browser.state)).toMatchObject({ driveMode: false, driveMessage: '', currentPath: '/media/usb' });
    expect(shown(browser)).toEqual(['rec.HAT']);
  });

  test('an unreadable folder shows its path and an empty listing, also under a search', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const browser = fb.createFolderBrowser('source', 'ECG');
    await browser.showFolder('/home/user/rec');
    expect(await browser.showFolder('/home/user/missing')).toBe(false);
    browser.setSearch('a');
    expect(get(browser.state)).toMatchObject({ currentPath: '/home/user/missing', shown: [] });
  });

  test('an overtaken move cannot show its listing under the newer path', async () => {
    const browser = fb.createFolderBrowser('source', 'ECG');
    const release = fake.hold('read_dir', '/home/user/rec');
    const slow = browser.showFolder('/home/user/rec');
    await browser.showFolder('/home/user/other');
    release();
    expect(await slow).toBe(false);
    expect(get(browser.state).currentPath).toBe('/home/user/other');
    expect(shown(browser)).toEqual(['x.ACT']);
  });

  const creating = [
    { name: 'a new name appends a folder at the end', newName: 'zz', message: '', made: '/home/user/rec/zz', rows: ['2024', 'a.DAT', 'b.HAT', 'zz'] },
    { name: 'an existing name', newName: '2024', message: 'Folder already exists', rows: ['2024', 'a.DAT', 'b.HAT'] },
    { name: 'an existing file name', newName: 'notes.txt', message: 'Folder already exists', rows: ['2024', 'a.DAT', 'b.HAT'] },
    { name: '".."', newName: '..', message: 'Error creating folder', rows: ['2024', 'a.DAT', 'b.HAT'] },
    { name: '"."', newName: '.', message: 'Error creating folder', rows: ['2024', 'a.DAT', 'b.HAT'] },
    { name: 'a name with "/"', newName: '../escape', message: 'Error creating folder', rows: ['2024', 'a.DAT', 'b.HAT'] },
    { name: 'an absolute name', newName: '/tmp/x', message: 'Error creating folder', rows: ['2024', 'a.DAT', 'b.HAT'] },
    { name: 'a NUL', newName: 'a\0b', message: 'Error creating folder', rows: ['2024', 'a.DAT', 'b.HAT'] },
    { name: 'an empty name does nothing', newName: '', message: '', rows: ['2024', 'a.DAT', 'b.HAT'] },
    { name: 'a name ending with ":" is made as typed', newName: 'disk:', message: '', made: '/home/user/rec/disk:', rows: ['2024', 'a.DAT', 'b.HAT', 'disk:'] },
  ];
  test.each(creating)('create folder: $name', async ({ newName, message, made, rows }) => {
    const browser = fb.createFolderBrowser('working', 'ECG');
    await browser.showFolder('/home/user/rec');
    const before = fake.calls.length;
    browser.change({ newName });
    // The new entry's place in the listing, which the dialog scrolls to.
    expect(await browser.createFolder()).toBe(made ? rows.length - 1 : -1);
    expect(get(browser.state).createMessage).toBe(message);
    expect(shown(browser)).toEqual(rows);
    const mkdirs = fake.calls.slice(before).filter(([cmd]) => cmd === 'mkdir');
    expect(mkdirs).toEqual(made ? [['mkdir', made]] : []);
    if (made) expect(fake.isDir(made)).toBe(true);
  });

  test('a failing mkdir shows "Error creating folder"', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.fail('mkdir', 'locked', 'Failed to create directory: Permission denied');
    const browser = fb.createFolderBrowser('working', 'ECG');
    await browser.showFolder('/home/user/rec');
    browser.change({ newName: 'locked' });
    await browser.createFolder();
    expect(get(browser.state).createMessage).toBe('Error creating folder');
    expect(shown(browser)).toEqual(['2024', 'a.DAT', 'b.HAT']);
  });

  test('a folder made under a search stays in the full listing with the hidden rows', async () => {
    const browser = fb.createFolderBrowser('working', 'ECG');
    await browser.showFolder('/home/user/rec');
    browser.setSearch('HAT');
    browser.change({ newName: 'new' });
    await browser.createFolder();
    expect(shown(browser)).toEqual(['b.HAT', 'new']);
    browser.setSearch('');
    expect(shown(browser)).toEqual(['2024', 'a.DAT', 'b.HAT', 'new']);
  });

  test('"Select" makes the folder current and most recent, then closes', async () => {
    fake.addFile(fake.dataFile('recentFolders.json'), JSON.stringify(stores.emptyRecentFolders()));
    stores.modalIsOpen.set(true);
    const browser = fb.createFolderBrowser('working', 'ECG');
    await browser.showFolder('/home/user/rec');
    expect(await browser.select()).toBe(true);
    expect(get(stores.ecgStores.workingFolder)).toBe('/home/user/rec');
    expect(get(stores.modalIsOpen)).toBe(false);
    expect(JSON.parse(fake.readFile(fake.dataFile('recentFolders.json'))).ECG.working).toEqual(['/home/user/rec']);
  });

  test('"Select" whose save fails keeps the dialog open', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    fake.fail('write_text_file', 'recentFolders.json', 'Failed to write file: Permission denied');
    stores.modalIsOpen.set(true);
    const browser = fb.createFolderBrowser('working', 'ECG');
    await browser.showFolder('/home/user/rec');
    expect(await browser.select()).toBe(false);
    expect(get(stores.ecgStores.workingFolder)).toBe('/home/user/rec');
    expect(get(stores.modalIsOpen)).toBe(true);
  });

  const failures = [
    {
      name: 'no home folder to open in',
      set: () => fake.fail('resolve_directory', '', 'unknown base directory `Home`'),
      act: (b) => b.open(),
      text: 'Error finding the home folder: unknown base directory `Home`',
      recent: [],
    },
    {
      name: 'a subfolder that cannot be read',
      set: () => fake.fail('read_dir', '/home/user/rec/2024', 'Failed to read directory /home/user/rec/2024: Permission denied'),
      act: async (b) => {
        await b.showFolder('/home/user/rec');
        return b.openEntry({ name: '2024', isDir: true });
      },
      text: 'Error reading folder: Failed to read directory /home/user/rec/2024: Permission denied',
    },
    {
      name: '"Select" whose recent folders cannot be written',
      set: () => fake.fail('write_text_file', 'recentFolders.json', 'Failed to write file: Read-only file system'),
      act: async (b) => {
        await b.showFolder('/home/user/rec');
        return b.select();
      },
      text: 'Error saving recent folders: Failed to write file: Read-only file system',
    },
    {
      name: 'a removal whose recent folders cannot be written',
      set: () => fake.fail('write_text_file', 'recentFolders.json', 'Failed to write file: Permission denied'),
      act: (b) => b.forget('/a'),
      text: 'Error saving recent folders: Failed to write file: Permission denied',
    },
  ];
  test.each(failures)('$name: the dialog shows why until the next move', async ({ set, act, text, recent = ['/a', '/b'] }) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const lists = stores.emptyRecentFolders();
    lists.ECG.source = recent;
    stores.recentFolders.set(lists);
    stores.modalIsOpen.set(true);
    const browser = fb.createFolderBrowser('source', 'ECG');
    expect(get(browser.state).failure).toBe('');
    set();
    await act(browser);
    expect(get(browser.state).failure).toBe(text);
    expect(get(stores.modalIsOpen)).toBe(true);
    expect(get(browser.state).recent).toEqual(recent);
    expect(await browser.showFolder('/home/user/other')).toBe(true);
    expect(get(browser.state).failure).toBe('');
  });

  test('a failed read overtaken by a newer move shows nothing', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const release = fake.hold('read_dir', '/home/user/missing');
    const browser = fb.createFolderBrowser('source', 'ECG');
    const first = browser.showFolder('/home/user/missing');
    await browser.showFolder('/home/user/rec');
    release();
    await first;
    expect(get(browser.state)).toMatchObject({ currentPath: '/home/user/rec', failure: '' });
  });

  test("removing a recent entry updates the dialog's copy at once", async () => {
    fake.addFile(fake.dataFile('recentFolders.json'), JSON.stringify(stores.emptyRecentFolders()));
    const lists = stores.emptyRecentFolders();
    lists.ECG.source = ['/a', '/b'];
    stores.recentFolders.set(lists);
    const browser = fb.createFolderBrowser('source', 'ECG');
    await browser.forget('/a');
    expect(get(browser.state).recent).toEqual(['/b']);
  });
});
