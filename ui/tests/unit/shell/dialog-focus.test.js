import { afterEach, describe, expect, test } from 'vitest';
import { holdFocus, returnFocus, tabStops, wrappedStop } from '../../../src/lib/shell/dialog-focus.js';

// The test's dialog: its markup in the document, and its element.
function dialogOf(html) {
  document.body.innerHTML = `<button id="behind">behind</button><div id="dialog" tabindex="-1">${html}</div>`;
  return document.getElementById('dialog');
}
// happy-dom lays nothing out: "drawn" is what the markup does not hide.
const drawn = (el) => !el.closest('[data-undrawn]');

afterEach(() => {
  document.body.innerHTML = '';
});

describe('wrappedStop', () => {
  // Rounds of three stops: 0, 1, 2.
  const cases = [
    { name: 'Tab from the last stop comes round to the first', count: 3, at: 2, back: false, to: 0 },
    { name: 'Shift+Tab from the first stop comes round to the last', count: 3, at: 0, back: true, to: 2 },
    { name: 'Tab from the dialog itself goes to the first stop', count: 3, at: -1, back: false, to: 0 },
    { name: 'Shift+Tab from the dialog itself goes to the last stop', count: 3, at: -1, back: true, to: 2 },
    { name: 'Tab in the middle is the engine\'s own move', count: 3, at: 1, back: false, to: null },
    { name: 'Shift+Tab in the middle is the engine\'s own move', count: 3, at: 2, back: true, to: null },
    { name: 'one stop: Tab stays on it', count: 1, at: 0, back: false, to: 0 },
    { name: 'one stop: Shift+Tab stays on it', count: 1, at: 0, back: true, to: 0 },
    { name: 'no stop: the focus stays on the dialog', count: 0, at: -1, back: false, to: -1 },
    { name: 'no stop, backwards: the focus stays on the dialog', count: 0, at: -1, back: true, to: -1 },
  ];
  test.each(cases)('$name', ({ count, at, back, to }) => {
    expect(wrappedStop(count, at, back)).toBe(to);
  });
});

describe('tabStops', () => {
  // The page's button "behind" stands before the dialog in every case.
  const cases = [
    { name: 'buttons, fields and lists in the order of the document', html: '<input id="a"><button id="b">b</button><select id="c"></select><textarea id="d"></textarea>', stops: ['a', 'b', 'c', 'd'] },
    { name: 'a link with an address, not one without', html: '<a id="a" href="#x">x</a><a id="b">y</a>', stops: ['a'] },
    { name: 'a disabled button is no stop', html: '<button id="a" disabled>a</button><button id="b">b</button>', stops: ['b'] },
    { name: 'tabindex -1 is no stop, tabindex 0 is one', html: '<button id="a" tabindex="-1">a</button><span id="b" tabindex="0">b</span>', stops: ['b'] },
    { name: 'a hidden input is no stop', html: '<input id="a" type="hidden"><input id="b">', stops: ['b'] },
    { name: 'nothing inside an inert part', html: '<div inert><button id="a">a</button></div><button id="b">b</button>', stops: ['b'] },
    { name: 'nothing inside a hidden part', html: '<div hidden><button id="a">a</button></div><button id="b">b</button>', stops: ['b'] },
    { name: 'nothing that is not drawn (a closed pop-up)', html: '<div data-undrawn><input id="a"></div><button id="b">b</button>', stops: ['b'] },
    { name: 'nothing to stop at', html: '<p>text only</p>', stops: [] },
  ];
  test.each(cases)('$name', ({ html, stops }) => {
    expect(tabStops(dialogOf(html), drawn).map((el) => el.id)).toEqual(stops);
  });
});

describe('holdFocus', () => {
  // A dialog of three buttons, the focus on `from` (an id, or the dialog),
  // and a Tab press there; where the focus is then and whether the press
  // was taken from the engine.
  const threeButtons = '<button id="first">1</button><button id="middle">2</button><button id="last">3</button>';
  const cases = [
    { name: 'opening takes the focus to the dialog', html: threeButtons, from: null, key: null, focus: 'dialog', taken: false },
    { name: 'Tab from the last button comes round to the first', html: threeButtons, from: 'last', key: { key: 'Tab' }, focus: 'first', taken: true },
    { name: 'Shift+Tab from the first button comes round to the last', html: threeButtons, from: 'first', key: { key: 'Tab', shiftKey: true }, focus: 'last', taken: true },
    { name: 'Shift+Tab from the dialog goes to the last button', html: threeButtons, from: 'dialog', key: { key: 'Tab', shiftKey: true }, focus: 'last', taken: true },
    { name: 'Tab from the dialog goes to the first button', html: threeButtons, from: 'dialog', key: { key: 'Tab' }, focus: 'first', taken: true },
    { name: 'Tab in the middle is left to the engine', html: threeButtons, from: 'middle', key: { key: 'Tab' }, focus: 'middle', taken: false },
    { name: 'Ctrl+Tab is no Tab of the dialog', html: threeButtons, from: 'last', key: { key: 'Tab', ctrlKey: true }, focus: 'last', taken: false },
    { name: 'another key is left alone', html: threeButtons, from: 'last', key: { key: 'Enter' }, focus: 'last', taken: false },
    { name: 'a dialog without a control keeps the focus', html: '<p>text</p>', from: 'dialog', key: { key: 'Tab' }, focus: 'dialog', taken: true },
    {
      name: 'Tab from a focusable part that is no stop is left to the engine',
      html: '<button id="first">1</button><div id="box" tabindex="-1">scrolled</div><button id="last">3</button>',
      from: 'box',
      key: { key: 'Tab' },
      focus: 'box',
      taken: false,
    },
  ];
  test.each(cases)('$name', ({ html, from, key, focus, taken }) => {
    const dialog = dialogOf(html);
    document.getElementById('behind').focus();
    // happy-dom draws nothing; every element counts as drawn here.
    for (const el of dialog.querySelectorAll('*')) el.getClientRects = () => [{}];
    const action = holdFocus(dialog);
    if (from) document.getElementById(from).focus();
    let event = null;
    if (key) {
      event = new KeyboardEvent('keydown', { ...key, bubbles: true, cancelable: true });
      document.activeElement.dispatchEvent(event);
    }
    expect(document.activeElement.id).toBe(focus);
    expect(event?.defaultPrevented ?? false).toBe(taken);
    action.destroy();
  });

  test('once destroyed it takes no key', () => {
    const dialog = dialogOf('<button id="first">1</button><button id="last">2</button>');
    for (const el of dialog.querySelectorAll('*')) el.getClientRects = () => [{}];
    holdFocus(dialog).destroy();
    document.getElementById('last').focus();
    const event = new KeyboardEvent('keydown', { key: 'Tab', bubbles: true, cancelable: true });
    document.activeElement.dispatchEvent(event);
    expect([document.activeElement.id, event.defaultPrevented]).toEqual(['last', false]);
  });
});

describe('returnFocus', () => {
  // The opener as the dialog closes, and whether it has the focus after.
  const cases = [
    { name: 'the opener gets the focus back', make: () => document.getElementById('opener'), focused: true },
    {
      name: 'an opener gone meanwhile gets nothing',
      make: () => {
        const el = document.getElementById('opener');
        el.remove();
        return el;
      },
      focused: false,
    },
    {
      name: 'an opener still behind another dialog gets nothing',
      make: () => {
        document.getElementById('page').setAttribute('inert', '');
        return document.getElementById('opener');
      },
      focused: false,
    },
    { name: 'no opener: nothing', make: () => null, focused: false },
  ];
  test.each(cases)('$name', async ({ make, focused }) => {
    document.body.innerHTML = '<div id="page"><button id="opener">open</button></div><button id="other">other</button>';
    document.getElementById('other').focus();
    const opener = make();
    let settled = false;
    const given = await returnFocus(opener, async () => {
      settled = true;
    });
    expect(settled).toBe(true);
    expect(given).toBe(focused);
    expect(document.activeElement.id).toBe(focused ? 'opener' : 'other');
  });
});
