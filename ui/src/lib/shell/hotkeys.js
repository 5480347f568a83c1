// The window's hot keys: which action a key press asks for. A hot key is one
// character compared exactly with the pressed key's character, so case
// matters and modifiers are not looked at (Ctrl+S acts as "s"); the first
// match in this order wins; an empty hot key never matches.
export const HOTKEY_ORDER = ['prev', 'next', 'save', 'saveAndNext'];

export function hotkeyAction(key, keys) {
  if (typeof key !== 'string' || key === '' || !keys || typeof keys !== 'object') return null;
  for (const action of HOTKEY_ORDER) {
    const value = keys[action];
    if (typeof value === 'string' && value !== '' && value === key) return action;
  }
  return null;
}

// Hot keys are off while a modal dialog is open or a typing field has the focus.
export const hotkeysActive = ({ modalIsOpen, inputIsActive }) => !modalIsOpen && !inputIsActive;
