// Choosing in the views' file pickers (".HAT file", ".ACT file") as a user
// does: open the list, scroll until the file's row is drawn, click it. The
// open list draws only the rows in view, so a file is "listed" once its row
// can be brought into view.
import { opendirSync } from 'node:fs';
import { until } from './harness.mjs';

// The names in `folder` in the order the folder gives them (readdirSync
// would sort them).
export function inFolderOrder(folder) {
  const dir = opendirSync(folder);
  const names = [];
  for (let entry; (entry = dir.readSync());) names.push(entry.name);
  dir.closeSync();
  return names;
}

// `names` (in the folder's order) in the order the pickers and the folder
// browser list them: by name in lower case, A to Z, equal names as the
// folder gave them.
export function inNameOrder(names) {
  const key = (name) => name.toLowerCase();
  return [...names].sort((a, b) => (key(a) < key(b) ? -1 : key(a) > key(b) ? 1 : 0));
}

export const filePicker = (title) => `[role="combobox"][aria-label="${title}"]`;
export const fileList = (title) => `[role="listbox"][aria-label="${title}"]`;
export const fileRow = (title, file) => `${fileList(title)} [role="option"][data-value="${file}"]`;

// Opens the picker's list (unless it is open) and waits until the row of
// `file` is drawn, scrolling on a list's height at each frame that lacks it
// (from the top again past the end).
export async function showFileRow(page, title, file, timeout = 20000) {
  const box = page.locator(filePicker(title));
  if ((await box.getAttribute('aria-expanded')) !== 'true') await box.click();
  await page.waitForFunction(
    ({ list, row }) => {
      const shown = document.querySelector(list);
      if (!shown) return false;
      if (document.querySelector(row)) return true;
      shown.scrollTop = shown.scrollTop + shown.clientHeight >= shown.scrollHeight ? 0 : shown.scrollTop + shown.clientHeight;
      return false;
    },
    { list: fileList(title), row: fileRow(title, file) },
    { timeout },
  );
}

// `file` chosen with a click on its row, once it is listed. The picker
// gives up the focus again, so that later key presses reach the page as
// they did before the choice (and pass no picker by the way).
export async function pickFile(page, title, file, timeout) {
  await showFileRow(page, title, file, timeout);
  await page.locator(fileRow(title, file)).click();
  await page.locator(filePicker(title)).blur();
}

// The path the picker shows chosen; '' for none.
export const pickedFile = (page, title) => page.locator(filePicker(title)).getAttribute('data-value');

// The id the "Record ID" picker shows; '' for none.
export const shownId = async (page) => ((await page.getByRole('button', { name: 'Record ID', exact: true }).textContent()) ?? '').trim();

// The answered read of a chosen file's record ids (of `file`, or of any
// file), once the page has taken it: the answer reaches the harness before
// the page chooses the list's first id, and a click on "Load Record" in
// between would load no record. Answers the call.
export async function idsTaken(h, command, file) {
  const call = await h.waitForCall(command, { where: (a) => file === undefined || a.filePath === file, answered: true });
  const first = call.ok && Array.isArray(call.value) ? call.value[0] : undefined;
  if (first !== undefined) await until(async () => (await shownId(h.page)) === String(first), `id ${first} chosen`);
  return call;
}
