// The folder browser's state and moves, apart from its markup: one folder
// shown at a time, sorted and searched, with moves up, into folders, along
// the path, to a drive or a recent folder, folder creation and "Select".
import { get, writable } from 'svelte/store';
import { fs, path } from '../../bridge.js';
import { findDrive, sortEntries } from './listings.js';
import { errorText } from '../util/errors.js';
import { latestWins } from '../util/latest.js';
import { extensionOf, isPlainName, isRoot, pathParts } from './paths.js';
import { forgetRecentFolder, rememberRecentFolder } from './recent-folders.js';
import { groupStores, modalIsOpen, recentFolders } from '../stores.js';

// The kinds of files shown (extension compared exactly, case included).
export const LISTED_EXTENSIONS = new Set(['HAT', 'DAT', 'protobuf', 'ZEV', 'CQI', 'HRV', 'HRF', 'hrf', 'jvxfreqdef', 'FLT', 'ACT']);

export const FOLDER_EXISTS = 'Folder already exists';
export const CREATE_FAILED = 'Error creating folder';
export const DRIVE_NOT_FOUND = 'Drive not found';
export const READ_FAILED = 'Error reading folder: ';
export const HOME_FAILED = 'Error finding the home folder: ';
export const SAVE_FAILED = 'Error saving recent folders: ';

// The listing's order, shared with the views' file pickers (listings.js).
export { sortEntries };

export function isListed(entry) {
  if (entry.name.startsWith('.')) return false;
  return entry.isDirectory || LISTED_EXTENSIONS.has(extensionOf(entry.name));
}

// Names that contain the search text, both in lower case, in their order.
export function searchEntries(entries, text) {
  const needle = text.toLowerCase();
  return needle === '' ? [...entries] : entries.filter((e) => e.name.toLowerCase().includes(needle));
}

// "5/3/2024 9:07": local time, day, month and hour without leading zeros.
export function formatDate(date) {
  if (!(date instanceof Date) || Number.isNaN(date.getTime())) return '';
  const minutes = String(date.getMinutes()).padStart(2, '0');
  return `${date.getDate()}/${date.getMonth() + 1}/${date.getFullYear()} ${date.getHours()}:${minutes}`;
}

// The rows of a long listing that need to exist for the scrolled position:
// [first, end) with `overscan` rows on each side.
export function visibleWindow(scrollTop, viewportHeight, rowHeight, count, overscan = 10) {
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - overscan);
  const end = Math.min(count, Math.ceil((scrollTop + viewportHeight) / rowHeight) + overscan);
  return { first, end: Math.max(first, end) };
}

// The rows drawn of a long list of `count` rows for its window [first,
// end): those, and the first and the last row of the whole list wherever
// it is scrolled, so that the focus finds the row it goes to when Tab
// enters the list from above, Shift+Tab from below, or Tab comes round to
// the first row (the focus then scrolls that row into sight, and the rows
// around it are drawn). Each row comes with `gap`, the number of rows not
// drawn right before it, and `after` counts those after the last one
// drawn. One list of rows, so a row that the window reaches stays the
// element it was (and keeps the focus).
export function drawnRows({ first, end }, count) {
  const indices = [];
  if (first > 0 && first < count) indices.push(0);
  for (let i = first; i < Math.min(end, count); i++) indices.push(i);
  if (end > first && end < count) indices.push(count - 1);
  const rows = indices.map((index, k) => ({ index, gap: k === 0 ? index : index - indices[k - 1] - 1 }));
  return { rows, after: count - (indices.length > 0 ? indices[indices.length - 1] + 1 : 0) };
}

// The scroll position that brings row `index` into a viewport of the list,
// moving as little as it can, as scrollIntoView's block 'nearest' would (the
// row itself may not be drawn yet: only the rows in sight are).
export function scrollToRow(scrollTop, viewportHeight, rowHeight, index) {
  const top = index * rowHeight;
  const bottom = top + rowHeight;
  if (top < scrollTop) return top;
  if (bottom > scrollTop + viewportHeight) return Math.max(0, bottom - viewportHeight);
  return scrollTop;
}

// The dialog's recent list as drawn: newest first, each row keyed by its
// folder and which copy of that folder it is counted from the oldest (an
// imported legacy list may hold a folder more than once), so removing or
// choosing one folder changes no other row's key.
export function recentRows(recent) {
  const copies = new Map();
  const rows = recent.map((folder) => {
    const copy = (copies.get(folder) ?? 0) + 1;
    copies.set(folder, copy);
    return { key: `${copy}\0${folder}`, folder };
  });
  return rows.reverse();
}

// Resolves once the next frame has been drawn (or at once without frames).
const afterNextFrame = () =>
  new Promise((resolve) =>
    typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => setTimeout(resolve, 0)) : resolve(),
  );

// The shown entries of a folder, their times not yet known (null).
export async function readEntries(folder) {
  return (await fs.readDir(folder)).filter(isListed).map((entry) => ({ name: entry.name, isDir: entry.isDirectory, mtime: null }));
}

// The entries with their modification times, asked for all at once; one
// that cannot be read is time zero. The entry's path for lstat is put
// together here rather than by the path service: a name from read_dir is
// one plain part (no "/", never "." or ".."), and a join per entry would
// double the calls of a large folder.
export async function readTimes(folder, entries) {
  const prefix = folder.endsWith('/') ? folder : `${folder}/`;
  return Promise.all(
    entries.map(async (entry) => {
      let mtime = new Date(0);
      try {
        mtime = new Date((await fs.lstat(prefix + entry.name)).mtime);
      } catch (err) {
        console.error(err);
      }
      return { ...entry, mtime };
    }),
  );
}

// The first folder: the group's source folder whatever the type, else the
// home folder with no recent list, else the most recent entry.
export async function firstFolder(group, recent) {
  const source = get(groupStores[group].sourceFolder);
  if (source) return source;
  if (recent.length === 0) return path.homeDir();
  return recent[recent.length - 1];
}

export function createFolderBrowser(type, group) {
  const state = writable({
    currentPath: '',
    parts: [],
    full: [],
    shown: [],
    sortColumn: 'name',
    ascending: true,
    search: '',
    recent: [...(get(recentFolders)[group]?.[type] ?? [])],
    driveMode: false,
    driveName: '',
    newName: '',
    createMessage: '',
    driveMessage: '',
    // Why the last move, "Select" or a removal failed, shown in the dialog;
    // the next move clears it.
    failure: '',
    // Folders made here since the last move, kept after the listing.
    added: [],
  });
  const change = (fields) => state.update((s) => ({ ...s, ...fields }));
  const beginListing = latestWins();

  // The listing of the folder shown, sorted, with the search applied and
  // the folders made since the move after it.
  function publish(entries) {
    const { sortColumn, ascending, search, added } = get(state);
    const names = new Set(entries.map((e) => e.name));
    const full = [...sortEntries(entries, sortColumn, ascending), ...added.filter((e) => !names.has(e.name))];
    change({ full, shown: searchEntries(full, search), driveMode: false, driveMessage: '' });
  }

  // Shows a folder; answers whether it could be read. When moves overlap,
  // the latest one decides what is shown: an overtaken one shows nothing
  // and reports nothing.
  async function showFolder(folder) {
    if (!folder) return false;
    const isLatest = beginListing();
    // Nothing of the folder shown before may stay, not even for a search.
    change({ createMessage: '', failure: '', search: '', currentPath: folder, shown: [], full: [], added: [], parts: pathParts(folder) });
    let entries;
    try {
      entries = await readEntries(folder);
      if (!isLatest()) return false;
      // Sorted by name, the rows show before their times come in: a large
      // folder takes one lstat call per entry, and their answers would
      // hold up the drawing of the rows.
      if (get(state).sortColumn === 'name') {
        publish(entries);
        await afterNextFrame();
        if (!isLatest()) return false;
      }
      entries = await readTimes(folder, entries);
    } catch (err) {
      if (isLatest()) {
        console.error(err);
        change({ failure: READ_FAILED + errorText(err) });
      }
      return false;
    }
    if (!isLatest()) return false;
    publish(entries);
    return true;
  }

  async function open() {
    let folder;
    try {
      folder = await firstFolder(group, get(state).recent);
    } catch (err) {
      // No home folder to start in: the dialog starts empty, and a recent
      // entry or the drive field still lead somewhere.
      console.error(err);
      change({ failure: HOME_FAILED + errorText(err) });
      return false;
    }
    return showFolder(folder);
  }

  async function openEntry(entry) {
    if (!entry.isDir) return false;
    return showFolder(await path.join(get(state).currentPath, entry.name));
  }

  async function openPart(index) {
    return showFolder(await path.join(...get(state).parts.slice(0, index + 1)));
  }

  // At "/" the drive field opens; elsewhere the parent folder is shown.
  async function up() {
    const { currentPath, parts } = get(state);
    if (isRoot(currentPath)) {
      change({ driveMode: true, parts: [] });
      return true;
    }
    if (parts.length < 2) return false;
    return showFolder(await path.join(...parts.slice(0, -1)));
  }

  async function goToDrive() {
    const name = get(state).driveName;
    if (!name) return false;
    const mount = await findDrive(name);
    if (mount && (await showFolder(mount))) return true;
    change({ driveMessage: DRIVE_NOT_FOUND, driveMode: true, parts: [] });
    return false;
  }

  function sortBy(column) {
    const { ascending, currentPath } = get(state);
    change({ sortColumn: column, ascending: !ascending });
    return showFolder(currentPath);
  }

  function setSearch(text) {
    change({ search: text, shown: searchEntries(get(state).full, text) });
  }

  // "Create new folder". Answers the new entry's place in the listing
  // shown (it comes at the end), or -1 when none was added to it.
  async function createFolder() {
    const { newName, currentPath } = get(state);
    if (newName === '') return -1;
    if (!isPlainName(newName)) {
      change({ createMessage: CREATE_FAILED });
      return -1;
    }
    try {
      const folder = await path.join(currentPath, newName);
      if (await fs.exists(folder)) {
        change({ createMessage: FOLDER_EXISTS });
        return -1;
      }
      await fs.mkdir(folder);
    } catch (err) {
      console.error(err);
      change({ createMessage: CREATE_FAILED });
      return -1;
    }
    // A move since the click shows another folder: its own listing counts.
    if (get(state).currentPath !== currentPath) return -1;
    const entry = { name: newName, isDir: true, mtime: new Date() };
    state.update((s) => ({ ...s, shown: [...s.shown, entry], full: [...s.full, entry], added: [...s.added, entry], createMessage: '' }));
    return get(state).shown.length - 1;
  }

  async function forget(folder) {
    try {
      change({ recent: await forgetRecentFolder(group, type, folder, get(state).recent), failure: '' });
    } catch (err) {
      console.error(err);
      change({ failure: SAVE_FAILED + errorText(err) });
    }
  }

  // "Select": the shown folder becomes the current one and the most recent
  // entry; the dialog closes once that is saved (answers true).
  async function select() {
    const { currentPath, recent } = get(state);
    if (!currentPath) return false;
    try {
      change({ recent: await rememberRecentFolder(group, type, currentPath, recent) });
    } catch (err) {
      // The folder is chosen all the same; the dialog stays open and says
      // why, and "Cancel" closes it.
      console.error(err);
      change({ failure: SAVE_FAILED + errorText(err) });
      return false;
    }
    modalIsOpen.set(false);
    return true;
  }

  function cancel() {
    modalIsOpen.set(false);
  }

  return { state, change, showFolder, open, openEntry, openPart, up, goToDrive, sortBy, setSearch, createFolder, forget, select, cancel };
}
