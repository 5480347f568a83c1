import { describe, expect, test } from 'vitest';
import { hotkeyAction, isClearPress } from '../../../src/lib/shell/hotkeys.js';

const defaults = { save: 's', prev: 'a', next: 'd', clear: 'c', saveAndNext: 'f' };

describe('hotkeyAction', () => {
  const cases = [
    { name: 'default save key', key: 's', keys: defaults, action: 'save' },
    { name: 'upper case does not match a lower-case key', key: 'S', keys: defaults, action: null },
    { name: 'previous', key: 'a', keys: defaults, action: 'prev' },
    { name: 'next', key: 'd', keys: defaults, action: 'next' },
    { name: 'save and next', key: 'f', keys: defaults, action: 'saveAndNext' },
    { name: 'the clear key is none of the four', key: 'c', keys: defaults, action: null },
    { name: 'prev wins over save on a shared key', key: 'x', keys: { ...defaults, prev: 'x', save: 'x' }, action: 'prev' },
    { name: 'next wins over saveAndNext', key: 'x', keys: { ...defaults, next: 'x', saveAndNext: 'x' }, action: 'next' },
    { name: 'save wins over saveAndNext', key: 'x', keys: { ...defaults, save: 'x', saveAndNext: 'x' }, action: 'save' },
    { name: 'an empty hot key never matches', key: '', keys: { ...defaults, save: '' }, action: null },
    { name: 'an emptied save key leaves the letter free', key: 's', keys: { ...defaults, save: '' }, action: null },
    { name: 'an upper-case hot key wants Shift', key: 'N', keys: { ...defaults, next: 'N' }, action: 'next' },
    { name: 'a named key is no character', key: 'Shift', keys: defaults, action: null },
    { name: 'a hot key that is not a text matches nothing', key: '5', keys: { ...defaults, save: 5 }, action: null },
    { name: 'a missing member matches nothing', key: 'a', keys: { save: 's' }, action: null },
    { name: 'digits and punctuation', key: '.', keys: { ...defaults, next: '.' }, action: 'next' },
  ];
  test.each(cases)('$name', ({ key, keys, action }) => {
    expect(hotkeyAction(key, keys)).toBe(action);
  });
});

describe('isClearPress', () => {
  const cases = [
    { name: 'the clear key alone', press: { key: 'c' }, keys: defaults, clear: true },
    { name: 'Ctrl+C is the copy gesture', press: { key: 'c', ctrlKey: true }, keys: defaults, clear: false },
    { name: 'Alt+C', press: { key: 'c', altKey: true }, keys: defaults, clear: false },
    { name: 'Meta+C', press: { key: 'c', metaKey: true }, keys: defaults, clear: false },
    { name: 'Ctrl+Alt+C', press: { key: 'c', ctrlKey: true, altKey: true }, keys: defaults, clear: false },
    { name: 'Shift makes another character', press: { key: 'C', shiftKey: true }, keys: defaults, clear: false },
    { name: 'an upper-case clear key wants Shift', press: { key: 'C', shiftKey: true }, keys: { ...defaults, clear: 'C' }, clear: true },
    { name: 'another key', press: { key: 's' }, keys: defaults, clear: false },
    { name: 'an empty clear key never matches', press: { key: '' }, keys: { ...defaults, clear: '' }, clear: false },
    { name: 'a clear key shared with save', press: { key: 's' }, keys: { ...defaults, clear: 's' }, clear: true },
    { name: 'no press', press: null, keys: defaults, clear: false },
  ];
  test.each(cases)('$name', ({ press, keys, clear }) => {
    expect(isClearPress(press, keys)).toBe(clear);
  });

  test('modifiers leave the four other keys as they are', () => {
    const press = { key: 's', ctrlKey: true };
    expect([hotkeyAction(press.key, defaults), isClearPress(press, defaults)]).toEqual(['save', false]);
  });
});
