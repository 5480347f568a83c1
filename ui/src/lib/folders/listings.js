// Folder listings that the views and the folder browser share, the filter
// folder's clear button, and the lookup of a mounted drive by name.
import { fs, path } from '../../bridge.js';
import { voidCustomFilterReads } from '../filters/custom.js';
import { extensionOf } from './paths.js';
import { customFilterDropdownValue, customFilters, ecgStores } from '../stores.js';

// The folder browser's order. Names compared in lower case, dates by time;
// one direction flag for both columns; equal keys keep the folder's order,
// folders and files together. Each key is made once, not once per
// comparison.
export function sortEntries(entries, column, ascending) {
  const key = column === 'date' ? (e) => (e.mtime ? e.mtime.getTime() : 0) : (e) => e.name.toLowerCase();
  const sign = ascending ? 1 : -1;
  return entries
    .map((entry, index) => ({ entry, index, key: key(entry) }))
    .sort((a, b) => (a.key < b.key ? -sign : a.key > b.key ? sign : a.index - b.index))
    .map((item) => item.entry);
}

// Every entry of `folder` whose extension is exactly `extension` (case
// included), as {path, basename}, in the folder browser's first order (by
// name, ascending): the order the folder reads in is the file system's own
// and follows nothing the user sees, so the file pickers and "Process
// folder" list the files as the browser beside them does. Folders with
// such a name are listed like files. A failure to read the folder goes to
// the caller.
//
// The path service joins once, for the first entry: a name from read_dir is
// one plain part (no "/", never "." or ".."), so every other path is that
// join's folder part followed by the name, the very text a join of its own
// would give. A join per entry would cost a call of the native side per
// file, seconds in a folder of 50,000.
export async function listFilesWithExtension(folder, extension) {
  if (!folder) return [];
  const entries = await fs.readDir(folder);
  const matching = entries.filter((entry) => extensionOf(entry.name) === extension);
  if (matching.length === 0) return [];
  const first = await path.join(folder, matching[0].name);
  const prefix = first.slice(0, first.length - matching[0].name.length);
  // Sorted in the join's answer task, apart from the task that read the
  // folder's long answer: for 50,000 files each takes tens of milliseconds.
  return sortEntries(matching, 'name', true).map((entry) => ({
    path: prefix + entry.name,
    basename: entry.name.slice(0, entry.name.length - extension.length - 1),
  }));
}

// The filter folder box's ✕: no filter folder, no custom filters; the
// recent folders stay as they are. A read of the folder still under way
// can no longer fill the list.
export function clearFilterFolder() {
  voidCustomFilterReads();
  ecgStores.filterFolder.set('');
  customFilters.set([]);
  customFilterDropdownValue.set(null);
}

async function subfolders(folder) {
  try {
    return (await fs.readDir(folder)).filter((entry) => entry.isDirectory).map((entry) => entry.name);
  } catch {
    // A mount folder that is missing or closed to us holds no drive.
    return [];
  }
}

// Where a drive of this name is mounted: /media/<name>, /media/*/<name>,
// /run/media/*/<name> or /mnt/<name>, first match in this order, or null.
// The name is matched as typed, since mount names are case-sensitive; it
// is only ever compared with the names these folders list.
export async function findDrive(name) {
  if (!name) return null;
  const media = await subfolders('/media');
  if (media.includes(name)) return path.join('/media', name);
  for (const user of media) {
    const userFolder = await path.join('/media', user);
    if ((await subfolders(userFolder)).includes(name)) return path.join(userFolder, name);
  }
  for (const user of await subfolders('/run/media')) {
    const userFolder = await path.join('/run/media', user);
    if ((await subfolders(userFolder)).includes(name)) return path.join(userFolder, name);
  }
  if ((await subfolders('/mnt')).includes(name)) return path.join('/mnt', name);
  return null;
}
