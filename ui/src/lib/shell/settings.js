// "settings.json" in the data directory: the hot keys and the chart colors
// in use, written compact as {"shortcuts": ..., "chartColors": ...}.
import { get } from 'svelte/store';
import { BaseDirectory, fs } from '../../bridge.js';
import { keepDamaged, problemOf } from '../util/damaged-files.js';
import { errorText } from '../util/errors.js';
import { chartColors, defaultChartColors, ecgStores, hotkeys } from '../stores.js';

export const SETTINGS_FILE = 'settings.json';

const inData = { baseDir: BaseDirectory.AppLocalData };
const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

export const settingsText = (keys, colors) => JSON.stringify({ shortcuts: keys, chartColors: colors });

// The stores from a parsed file. Each store takes its member as it stands
// when that is an object and keeps its value otherwise: a store holding no
// object would make every key press and the settings dialog fail.
export function applySettings(parsed) {
  if (!isObject(parsed)) return;
  if (isObject(parsed.shortcuts)) hotkeys.set(parsed.shortcuts);
  if (isObject(parsed.chartColors)) chartColors.set(parsed.chartColors);
}

// Start-up: read the file, or create it with the values in use (the
// defaults) when it is missing. Throws when it cannot be read, is not JSON
// or cannot be created; the stores then keep their values and the file is
// left as it is.
export async function loadSettings() {
  if (await fs.exists(SETTINGS_FILE, inData)) {
    applySettings(JSON.parse(await fs.readTextFile(SETTINGS_FILE, inData)));
    return;
  }
  await saveSettings();
}

// A file the stores take whole: an object whose two members are objects.
// Anything else was read in part or not at all, and a save would drop it.
export const isWellShapedSettings = (parsed) => isObject(parsed) && isObject(parsed.shortcuts) && isObject(parsed.chartColors);

// Writes the stores' values. A file there now that is damaged or of the
// wrong shape is kept under a dated name first; when that copy cannot be
// made, nothing is written.
export async function saveSettings() {
  if (await fs.exists(SETTINGS_FILE, inData)) {
    const text = await fs.readTextFile(SETTINGS_FILE, inData);
    const problem = problemOf(text, isWellShapedSettings);
    if (problem) await keepDamaged(SETTINGS_FILE, text, problem, ecgStores.message);
  }
  await fs.writeTextFile(SETTINGS_FILE, settingsText(get(hotkeys), get(chartColors)), inData);
}

// The labels of the settings dialog; a member they do not know shows none.
export const hotkeyLabels = {
  save: 'Save record',
  prev: 'Previous record',
  next: 'Next record',
  clear: 'Clear points',
  saveAndNext: 'Save and next',
};
export const colorLabels = {
  ecg: 'ECG/ACT',
  bandpass: 'Bandpass',
  userPoint: 'User points',
  filterPoint: 'Filter points',
  filterRejectPoint: 'Filter reject points',
  xPoints: 'X markers',
};
export const labelOf = (labels, key) => (Object.hasOwn(labels, key) ? labels[key] : '');

// The dialog edits the stores in place, so each member keeps its place in
// the object and in the file.
export function setHotkey(key, text) {
  hotkeys.update((keys) => {
    keys[key] = text;
    return keys;
  });
}

// What a key pressed in a hot-key field makes of it: the character typed
// replaces the key the field holds, wherever the caret stands (a field
// holds one character, so typing would otherwise be refused once it is
// full, and a caret before the letter would leave Backspace nothing to
// delete); Backspace and Delete empty it. null for every other key (Tab,
// the arrows, a combination with Ctrl, Alt or Meta, a key of an input
// method), which the field handles as any text field does.
export function hotkeyFieldText(press) {
  if (!press || press.ctrlKey || press.altKey || press.metaKey || press.isComposing) return null;
  if (press.key === 'Backspace' || press.key === 'Delete') return '';
  return typeof press.key === 'string' && [...press.key].length === 1 ? press.key : null;
}

export function setChartColor(key, color) {
  chartColors.update((colors) => {
    colors[key] = color;
    return colors;
  });
}
// A copy: editing a color later must not change the defaults.
export const setDefaultColors = () => chartColors.set({ ...get(defaultChartColors) });

export const SAVE_FAILED = 'Error writing settings: ';

// The dialog's "Save": answers null once the file is written, or the text
// to show when it is not (the dialog then stays open).
export async function saveFromDialog() {
  try {
    await saveSettings();
    return null;
  } catch (err) {
    console.error(SAVE_FAILED, err);
    return SAVE_FAILED + errorText(err);
  }
}
