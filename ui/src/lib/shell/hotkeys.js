// The window's hot keys: which actions a key press asks for. A hot key is one
// character compared exactly with the pressed key's character, so case
// matters; the first match in this order wins; an empty hot key never
// matches. The four keys of this order do not look at modifiers (Ctrl+S acts
// as "s"); the clear key does: with Ctrl, Alt or Meta held it is no clear, so
// the copy gesture Ctrl+C never erases the user's peaks.
export const HOTKEY_ORDER = ['prev', 'next', 'save', 'saveAndNext'];

const matches = (value, key) => typeof value === 'string' && value !== '' && value === key;

export function hotkeyAction(key, keys) {
  if (typeof key !== 'string' || key === '' || !keys || typeof keys !== 'object') return null;
  return HOTKEY_ORDER.find((action) => matches(keys[action], key)) ?? null;
}

// `press` is the key event, or any object with its key and modifier flags.
export function isClearPress(press, keys) {
  if (!press || !keys || typeof keys !== 'object') return false;
  if (press.ctrlKey || press.altKey || press.metaKey) return false;
  return matches(keys.clear, press.key);
}

// Hot keys are off while a modal dialog is open or a typing field has the focus.
export const hotkeysActive = ({ modalIsOpen, inputIsActive }) => !modalIsOpen && !inputIsActive;
