// Previous / next record and the hot keys of the app root, for the view
// shown: the record picker moves one place in the ID list and the view loads
// the new ID from the file chosen in its picker. `view` is a recording view
// (recording/view.js): its idList, idDropdown and dropdownValue stores, and
// loadRecord, save and clearPoints.
import { get } from 'svelte/store';
import { hotkeyAction, hotkeysActive, isClearPress } from './hotkeys.js';
import { FAILED } from '../util/save-result.js';
import { hotkeys, inputIsActive, isLoading, modalIsOpen } from '../stores.js';

// The picker's place after a move of `step`, or null at either end.
export function steppedIndex(selectedIndex, length, step) {
  const index = selectedIndex + step;
  return index >= 0 && index < length ? index : null;
}

// Moves the shown view's record picker by `step` and loads that record.
// While a request is busy nothing moves: the view would drop the load, and
// the picker would show a record that is not the one loaded. Answers
// whether it moved.
export async function moveRecord(view, step) {
  if (get(isLoading)) return false;
  const list = get(view.idList);
  const dropdown = get(view.idDropdown);
  const index = steppedIndex(dropdown.selectedIndex, list.length, step);
  if (index === null) return false;
  dropdown.selectedIndex = index;
  dropdown.value = list[index];
  view.idDropdown.set(dropdown);
  await view.loadRecord(get(view.dropdownValue), Number.parseInt(dropdown.value, 10));
  return true;
}

export const previousRecord = (view) => moveRecord(view, -1);
export const nextRecord = (view) => moveRecord(view, 1);

// Save, then next, unless the save failed: after a failure the record
// stays, and so does the message that tells why. A save skipped (no record
// loaded) moves on as one that went through. `skipCopy` is the flag of the
// save after the clear key (the ECG view then adopts no computer's peaks).
export async function saveAndNext(view, skipCopy = false) {
  const result = await view.save(skipCopy);
  if (result !== FAILED) await nextRecord(view);
  return result;
}

// The four actions of a key; `skipCopy` is set when the clear of the same
// key ran first, so a save that follows it keeps the peaks cleared.
const actions = {
  prev: (view) => previousRecord(view),
  next: (view) => nextRecord(view),
  save: (view, skipCopy) => view.save(skipCopy),
  saveAndNext,
};

// One key press on the window (`press`: the key event); answers the names of
// the actions it ran, in order. A key that is the clear key and one of the
// four others clears (and saves) the record shown at the press first, and
// runs the other action once that has ended, on what is shown then: a move
// first would clear a record the user never saw. Neither finds the other's
// busy flag; a busy flag of another request (a load, a processing run)
// drops the whole press.
export async function runHotkey(press, view) {
  if (!hotkeysActive({ modalIsOpen: get(modalIsOpen), inputIsActive: get(inputIsActive) })) return [];
  const keys = get(hotkeys);
  const action = hotkeyAction(press?.key, keys);
  const clear = isClearPress(press, keys);
  if (!action && !clear) return [];
  if (get(isLoading)) return [];
  const ran = [];
  if (clear) {
    // The outcome of the clear's save (nothing where the view has no chart area).
    const cleared = await view.clearPoints();
    ran.push('clear');
    // As after a failed save-and-next: the record stays, and so does the
    // message that tells why its clear was not saved.
    if (cleared === FAILED) return ran;
  }
  if (action) {
    await actions[action](view, clear);
    ran.push(action);
  }
  return ran;
}
