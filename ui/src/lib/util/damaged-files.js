// The page's own files in the data directory (settings.json,
// recentFolders.json) that cannot be used as they stand: before a write
// replaces one, its text is kept beside it under a dated name of its own, so
// a later damage never overwrites an earlier copy, and the message line says
// so once.
import { BaseDirectory, fs } from '../../bridge.js';
import { errorMessage } from '../stores.js';

const inData = { baseDir: BaseDirectory.AppLocalData };
const two = (n) => String(n).padStart(2, '0');

// "settings.json.damaged-2024-03-05_09-07-03", in local time: the user
// finds the copy by when it went wrong. No ":" so that the name also fits
// a card's or a share's file system.
export function damagedCopyName(name, date) {
  const day = `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
  const time = `${two(date.getHours())}-${two(date.getMinutes())}-${two(date.getSeconds())}`;
  return `${name}.damaged-${day}_${time}`;
}

export const keptMessage = (name, problem, copy) => `${name} was ${problem}; kept as ${copy}`;

// The text last kept of each file: a write that failed after its copy was
// made leaves the same text behind, which is not kept (nor told) twice.
const kept = new Map();

// Keeps `text`, the present content of `name`, which is `problem` ("not
// valid JSON", "of the wrong shape"), under a dated name not taken yet and
// tells `messageStore`. Throws when the copy cannot be written; the caller
// must then leave the file as it is.
export async function keepDamaged(name, text, problem, messageStore, now = new Date()) {
  if (kept.get(name) === text) return null;
  const first = damagedCopyName(name, now);
  let copy = first;
  for (let n = 2; await fs.exists(copy, inData); n++) copy = `${first}-${n}`;
  await fs.writeTextFile(copy, text, inData);
  kept.set(name, text);
  messageStore.set(errorMessage(keptMessage(name, problem, copy)));
  return copy;
}

// What is wrong with a file's text: "not valid JSON", the shape check's
// answer, or null when `isWellShaped` takes the parsed value.
export function problemOf(text, isWellShaped) {
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    return 'not valid JSON';
  }
  return isWellShaped(parsed) ? null : 'of the wrong shape';
}
