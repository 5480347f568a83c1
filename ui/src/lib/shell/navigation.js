// Previous / next record and the hot keys of the app root, for the view
// shown: the record picker moves one place in the ID list and the view loads
// the new ID from the file chosen in its picker.
import { get } from 'svelte/store';
import { hotkeyAction, hotkeysActive, isClearPress } from './hotkeys.js';
import { FAILED, saveView } from './save-result.js';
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

// Save, then next, unless the save failed: after a failure the record
// stays, and so does the message that tells why. A save skipped (no record
// loaded) moves on as one that went through.
export async function saveAndNext(viewName, view) {
  const result = await saveView(view);
  if (result !== FAILED) await nextRecord(viewName, view);
  return result;
}

// The clear key's action: the shown view's "Clear points".
export async function clearView(view) {
  if (view && typeof view.clearPoints === 'function') await view.clearPoints();
}

const actions = {
  prev: previousRecord,
  next: nextRecord,
  save: (viewName, view) => saveView(view),
  saveAndNext,
};

// One key press on the window (`press`: the key event); answers the names of
// the actions it ran, in order. A key that is the clear key and one of the
// four others runs that one first and clears once it has ended, so neither
// finds the other's busy flag; a busy flag of another request drops both as
// it drops each alone.
export async function runHotkey(press, viewName, view) {
  if (!hotkeysActive({ modalIsOpen: get(modalIsOpen), inputIsActive: get(inputIsActive) })) return [];
  const keys = get(hotkeys);
  const ran = [];
  const action = hotkeyAction(press?.key, keys);
  if (action) {
    await actions[action](viewName, view);
    ran.push(action);
  }
  if (isClearPress(press, keys)) {
    await clearView(view);
    ran.push('clear');
  }
  return ran;
}
