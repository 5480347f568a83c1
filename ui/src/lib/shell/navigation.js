// Previous / next record and the hot keys of the app root, for the view
// shown: the record picker moves one place in the ID list and the view loads
// the new ID from the file chosen in its picker.
import { get } from 'svelte/store';
import { hotkeyAction, hotkeysActive } from './hotkeys.js';
import { SAVED, saveView } from './save-result.js';
import {
  actDropdownValue,
  actIdDropdown,
  actIdList,
  hatDropdownValue,
  hotkeys,
  idDropdown,
  idList,
  inputIsActive,
  isLoading,
  modalIsOpen,
} from '../stores.js';

const sides = {
  ECG: { dropdown: idDropdown, list: idList, file: hatDropdownValue, load: 'loadRecord' },
  ACT: { dropdown: actIdDropdown, list: actIdList, file: actDropdownValue, load: 'loadActRecord' },
};

// The picker's place after a move of `step`, or null at either end.
export function steppedIndex(selectedIndex, length, step) {
  const index = selectedIndex + step;
  return index >= 0 && index < length ? index : null;
}

// Moves the shown view's record picker by `step` and loads that record.
// While a request is busy nothing moves: the view would drop the load, and
// the picker would show a record that is not the one loaded. Answers
// whether it moved.
export async function moveRecord(viewName, view, step) {
  if (get(isLoading)) return false;
  const side = sides[viewName];
  const list = get(side.list);
  const dropdown = get(side.dropdown);
  const index = steppedIndex(dropdown.selectedIndex, list.length, step);
  if (index === null) return false;
  dropdown.selectedIndex = index;
  dropdown.value = list[index];
  side.dropdown.set(dropdown);
  if (view && typeof view[side.load] === 'function') {
    await view[side.load](get(side.file), Number.parseInt(dropdown.value, 10));
  }
  return true;
}

export const previousRecord = (viewName, view) => moveRecord(viewName, view, -1);
export const nextRecord = (viewName, view) => moveRecord(viewName, view, 1);

// Save, then next, only when the save went through: after a failure the
// record stays, and so does the message that tells why.
export async function saveAndNext(viewName, view) {
  const result = await saveView(view);
  if (result === SAVED) await nextRecord(viewName, view);
  return result;
}

const actions = {
  prev: previousRecord,
  next: nextRecord,
  save: (viewName, view) => saveView(view),
  saveAndNext,
};

// One key press on the window; answers the action it ran, or null.
export async function runHotkey(key, viewName, view) {
  if (!hotkeysActive({ modalIsOpen: get(modalIsOpen), inputIsActive: get(inputIsActive) })) return null;
  const action = hotkeyAction(key, get(hotkeys));
  if (!action) return null;
  await actions[action](viewName, view);
  return action;
}
