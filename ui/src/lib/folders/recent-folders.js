// The recent folders of both views: the store recentFolders and the file
// "recentFolders.json" in the data directory, with the one-time import of
// the older plain-text lists. Lists run oldest first; the last entry is the
// folder a view opens with.
import { get } from 'svelte/store';
import { BaseDirectory, fs, path } from '../../bridge.js';
import { keepDamaged, problemOf } from '../util/damaged-files.js';
import { errorText } from '../util/errors.js';
import { emptyRecentFolders, folderStores, groupStores, recentFolders } from '../stores.js';

export const RECENT_FILE = 'recentFolders.json';
export const LEGACY_FOLDER = 'recentFolders';
export const GROUPS = ['ECG', 'ACT'];
export const KINDS = ['source', 'working', 'filter'];
export const MAX_RECENT = 15;

const inData = { baseDir: BaseDirectory.AppLocalData };

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// The lists as the page can use them, whatever shape a file gave: a missing
// or non-object group and a missing or non-array list become empty, entries
// that are not texts are dropped. Other members stay where they are.
export function repairRecentFolders(value) {
  const folders = isObject(value) ? value : {};
  for (const group of GROUPS) {
    if (!isObject(folders[group])) folders[group] = {};
    for (const kind of KINDS) {
      const list = folders[group][kind];
      folders[group][kind] = Array.isArray(list) ? list.filter((entry) => typeof entry === 'string') : [];
    }
  }
  return folders;
}

// Whether a parsed file is what the page writes: both groups objects, their
// six lists arrays of texts. Members beside them do not count.
export function isWellShapedRecentFolders(value) {
  return (
    isObject(value) &&
    GROUPS.every((group) => isObject(value[group]) && KINDS.every((kind) => Array.isArray(value[group][kind]) && value[group][kind].every((entry) => typeof entry === 'string')))
  );
}

// One legacy list: one folder a line, LF or CRLF; empty lines (a closing
// line break among them) name no folder.
export function parseLegacyList(text) {
  return text
    .split('\n')
    .map((line) => (line.endsWith('\r') ? line.slice(0, -1) : line))
    .filter((line) => line !== '');
}

const legacyFileName = (kind, suffix) => `recent${kind[0].toUpperCase()}${kind.slice(1)}Folders${suffix}.txt`;

// The legacy list of a kind ("-ACT" as suffix for the ACT view's lists);
// empty when the file is missing.
export async function readLegacyFolderList(kind, suffix = '') {
  const file = await path.join(LEGACY_FOLDER, legacyFileName(kind, suffix));
  if (!(await fs.exists(file, inData))) return [];
  return parseLegacyList(await fs.readTextFile(file, inData));
}

const writeRecentFile = (folders) => fs.writeTextFile(RECENT_FILE, JSON.stringify(folders), inData);

function setFolderStores(folders) {
  for (const group of GROUPS) {
    for (const kind of KINDS) {
      const list = folders[group][kind];
      if (list.length > 0) folderStores[group][kind].set(list[list.length - 1]);
    }
  }
}

async function importLegacyLists() {
  const folders = emptyRecentFolders();
  if (await fs.exists(LEGACY_FOLDER, inData)) {
    for (const kind of KINDS) folders.ECG[kind] = await readLegacyFolderList(kind);
    for (const kind of KINDS) folders.ACT[kind] = await readLegacyFolderList(kind, '-ACT');
  }
  recentFolders.set(folders);
  setFolderStores(folders);
  // One write from memory; the legacy folder goes only once its lists are
  // safe in the new file, so a failed write leaves the import for next time.
  await writeRecentFile(folders);
  if (await fs.exists(LEGACY_FOLDER, inData)) await fs.remove(LEGACY_FOLDER, { ...inData, recursive: true });
}

// Start-up: the store and the six folder stores from the file, or from the
// legacy lists when there is no file yet. Throws when the file cannot be
// read or is not JSON; the lists are then empty, and the first save keeps a
// damaged file's text aside before it replaces the file.
export async function loadRecentFolders() {
  if (!(await fs.exists(RECENT_FILE, inData))) {
    await importLegacyLists();
    return;
  }
  const text = await fs.readTextFile(RECENT_FILE, inData);
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch (err) {
    recentFolders.set(emptyRecentFolders());
    throw new Error(`${RECENT_FILE} is not valid JSON (${errorText(err)})`, { cause: err });
  }
  const folders = repairRecentFolders(parsed);
  recentFolders.set(folders);
  setFolderStores(folders);
}

// The lists as they stand in the file now, so that a save keeps what other
// saves wrote; the store's when the file is missing or not JSON. A file that
// is not JSON or of the wrong shape is kept under a dated name first (the
// message line of `group`'s view says so), since the write replaces it
// with what the page could use of it.
async function currentLists(group) {
  if (!(await fs.exists(RECENT_FILE, inData))) return repairRecentFolders(structuredClone(get(recentFolders)));
  const text = await fs.readTextFile(RECENT_FILE, inData);
  const problem = problemOf(text, isWellShapedRecentFolders);
  if (problem) await keepDamaged(RECENT_FILE, text, problem, groupStores[group].message);
  try {
    return repairRecentFolders(JSON.parse(text));
  } catch {
    // Its text is kept beside the new file.
    return repairRecentFolders(structuredClone(get(recentFolders)));
  }
}

// Replaces one list in the file and, once written, in the store.
export async function saveRecentFolderList(list, kind, group) {
  const folders = await currentLists(group);
  folders[group][kind] = [...list];
  await writeRecentFile(folders);
  recentFolders.set(folders);
}

// The list after choosing `folder`: once, at the end, at most 15 entries.
export function rememberedList(list, folder) {
  const next = list.filter((entry) => entry !== folder);
  next.push(folder);
  return next.slice(Math.max(0, next.length - MAX_RECENT));
}

export const forgottenList = (list, folder) => list.filter((entry) => entry !== folder);

// The folder browser's "Select": the folder becomes the current one of its
// kind at once, then the list is saved. Answers the new list.
export async function rememberRecentFolder(group, kind, folder, list) {
  folderStores[group][kind].set(folder);
  const next = rememberedList(list, folder);
  await saveRecentFolderList(next, kind, group);
  return next;
}

// The remove button beside a recent entry; the current folder stays.
export async function forgetRecentFolder(group, kind, folder, list) {
  const next = forgottenList(list, folder);
  await saveRecentFolderList(next, kind, group);
  return next;
}
