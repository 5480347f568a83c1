// The file pickers' keys as row moves: rows are the blank entry (0) and
// four files (1 to 4) unless a row says otherwise; -1 is no row.
import { describe, expect, test } from 'vitest';
import { closedKey, openKey, openListKey, scrollToShow, searchListKey, typeAhead, typesCharacter } from '../../../src/lib/folders/picker-keys.js';

const COUNT = 5;

describe('closed picker', () => {
  const cases = [
    { name: 'down from no choice reaches the first file', key: 'ArrowDown', chosen: -1, want: { move: 1 } },
    { name: 'down from the blank entry reaches the first file', key: 'ArrowDown', chosen: 0, want: { move: 1 } },
    { name: 'down moves one on', key: 'ArrowDown', chosen: 2, want: { move: 3 } },
    { name: 'right is down', key: 'ArrowRight', chosen: 2, want: { move: 3 } },
    { name: 'down stays on the last file', key: 'ArrowDown', chosen: 4, want: { move: 4 } },
    { name: 'up moves one back', key: 'ArrowUp', chosen: 3, want: { move: 2 } },
    { name: 'left is up', key: 'ArrowLeft', chosen: 3, want: { move: 2 } },
    { name: 'up never reaches the blank entry', key: 'ArrowUp', chosen: 1, want: { move: 1 } },
    { name: 'up from no choice moves nothing', key: 'ArrowUp', chosen: -1, want: null },
    { name: 'page down moves three on', key: 'PageDown', chosen: 1, want: { move: 4 } },
    { name: 'page down stops at the last file', key: 'PageDown', chosen: 3, want: { move: 4 } },
    { name: 'page up moves three back, not onto the blank', key: 'PageUp', chosen: 3, want: { move: 1 } },
    { name: 'home: the first file', key: 'Home', chosen: 3, want: { move: 1 } },
    { name: 'end: the last file', key: 'End', chosen: 1, want: { move: 4 } },
    { name: 'no file: down moves nothing', key: 'ArrowDown', chosen: -1, count: 1, want: null },
    { name: 'space opens', key: ' ', chosen: 2, want: { open: true } },
    { name: 'enter opens', key: 'Enter', chosen: 2, want: { open: true } },
    { name: 'alt+down opens', key: 'ArrowDown', altKey: true, chosen: 2, want: { open: true } },
    { name: 'alt+up opens', key: 'ArrowUp', altKey: true, chosen: 2, want: { open: true } },
    { name: 'alt with a letter does nothing', key: 'd', altKey: true, chosen: 2, want: null },
    { name: 'ctrl+down does nothing', key: 'ArrowDown', ctrlKey: true, chosen: 2, want: null },
    { name: 'a letter is no move here', key: 'd', chosen: 2, want: null },
    { name: 'escape does nothing', key: 'Escape', chosen: 2, want: null },
  ];
  test.each(cases)('$name', ({ key, altKey, ctrlKey, chosen, count = COUNT, want }) => {
    expect(closedKey({ key, altKey, ctrlKey }, chosen, count)).toEqual(want);
  });
});

describe('open picker', () => {
  const PAGE = 2;
  const cases = [
    { name: 'down from no highlight: the first file', key: 'ArrowDown', active: -1, want: 1 },
    { name: 'down', key: 'ArrowDown', active: 1, want: 2 },
    { name: 'down at the end stays', key: 'ArrowDown', active: 4, want: 4 },
    { name: 'up', key: 'ArrowUp', active: 3, want: 2 },
    { name: 'up at the first file stays', key: 'ArrowUp', active: 1, want: 1 },
    { name: 'page down by a page', key: 'PageDown', active: 1, want: 3 },
    { name: 'page down stops at the end', key: 'PageDown', active: 3, want: 4 },
    { name: 'page up by a page', key: 'PageUp', active: 4, want: 2 },
    { name: 'page up stops at the first file', key: 'PageUp', active: 2, want: 1 },
    { name: 'home', key: 'Home', active: 3, want: 1 },
    { name: 'end', key: 'End', active: 1, want: 4 },
    { name: 'end with no file', key: 'End', active: -1, count: 1, want: null },
    { name: 'a letter moves nothing here', key: 'b', active: 1, want: null },
    { name: 'alt+down is no move', key: 'ArrowDown', altKey: true, active: 1, want: null },
  ];
  test.each(cases)('$name', ({ key, altKey, active, count = COUNT, want }) => {
    expect(openKey({ key, altKey }, active, count, PAGE)).toBe(want);
  });
});

describe('open list: what a key does', () => {
  const PAGE = 2;
  const cases = [
    { name: 'escape closes', key: 'Escape', active: 2, want: { close: true } },
    { name: 'alt+up closes', key: 'ArrowUp', altKey: true, active: 2, want: { close: true } },
    { name: 'alt+down closes', key: 'ArrowDown', altKey: true, active: 2, want: { close: true } },
    { name: 'tab closes and moves the focus on', key: 'Tab', active: 2, want: { close: true, moveFocus: true } },
    { name: 'enter chooses the highlighted file', key: 'Enter', active: 3, want: { choose: 3 } },
    { name: 'enter without a highlight chooses none', key: 'Enter', active: -1, want: { choose: -1 } },
    { name: 'down moves the highlight', key: 'ArrowDown', active: 1, want: { move: 2 } },
    { name: 'home moves it to the first file', key: 'Home', active: 3, want: { move: 1 } },
    { name: 'page up by a page', key: 'PageUp', active: 4, want: { move: 2 } },
    { name: 'from a search field home stays with the field', key: 'Home', active: 3, search: true, want: null },
    { name: 'from a search field end stays with the field', key: 'End', active: 1, search: true, want: null },
    { name: 'from a search field down still moves', key: 'ArrowDown', active: 1, search: true, want: { move: 2 } },
    { name: 'a letter is left alone', key: 'b', active: 1, want: null },
  ];
  test.each(cases)('$name', ({ key, altKey, active, search = false, want }) => {
    expect(openListKey({ key, altKey }, active, COUNT, PAGE, { search })).toEqual(want);
  });
});

describe('the record-ID list under its search field', () => {
  // Rows 0 to 3 are the shown ids; no blank entry.
  const SHOWN = 4;
  const PAGE = 2;
  const cases = [
    { name: 'down from no highlight: the first id', key: 'ArrowDown', active: -1, want: { move: 0 } },
    { name: 'down', key: 'ArrowDown', active: 0, want: { move: 1 } },
    { name: 'down at the last id stays', key: 'ArrowDown', active: 3, want: { move: 3 } },
    { name: 'up', key: 'ArrowUp', active: 2, want: { move: 1 } },
    { name: 'up at the first id stays', key: 'ArrowUp', active: 0, want: { move: 0 } },
    { name: 'up from no highlight moves nothing', key: 'ArrowUp', active: -1, want: null },
    { name: 'page down by a page, up to the last id', key: 'PageDown', active: 2, want: { move: 3 } },
    { name: 'page up by a page', key: 'PageUp', active: 3, want: { move: 1 } },
    { name: 'enter chooses the highlighted id', key: 'Enter', active: 2, want: { choose: 2 } },
    { name: 'enter without a highlight chooses none', key: 'Enter', active: -1, want: { choose: -1 } },
    { name: 'escape closes', key: 'Escape', active: 1, want: { close: true } },
    { name: 'tab closes and moves the focus on', key: 'Tab', active: 1, want: { close: true, moveFocus: true } },
    { name: 'home and end stay with the search text', key: 'Home', active: 2, want: null },
    { name: 'a digit is typed, no move', key: '7', active: 1, want: null },
    { name: 'no id shown: down moves nothing', key: 'ArrowDown', active: -1, shown: 0, want: null },
  ];
  test.each(cases)('$name', ({ key, active, shown = SHOWN, want }) => {
    expect(searchListKey({ key }, active, shown, PAGE)).toEqual(want);
  });
});

describe('typing letters', () => {
  // The blank entry, then files in the folder's order.
  const texts = ['', 'dan', 'Anna', 'carl', 'bob', 'bill', '  Berta'];
  const textAt = (row) => texts[row];
  // Each row: the presses as [character, ms], the highlighted row before
  // the first, and the row after each press (the search starts from it).
  const cases = [
    { name: 'a letter: the next file that starts with it', from: 1, presses: [['b', 0]], want: [4] },
    { name: 'letter case aside', from: 1, presses: [['a', 0]], want: [2] },
    {
      name: 'the same letter again cycles on, around the end',
      from: 1,
      presses: [
        ['b', 0],
        ['b', 10],
        ['b', 20],
        ['b', 30],
      ],
      want: [4, 5, 6, 4],
    },
    { name: 'leading blanks are passed over', from: 5, presses: [['B', 0]], want: [6] },
    {
      name: 'letters in quick turn make one prefix, searched from the row at hand',
      from: 1,
      presses: [
        ['b', 0],
        ['i', 100],
      ],
      want: [4, 5],
    },
    {
      name: 'a prefix that no file has finds nothing',
      from: 1,
      presses: [
        ['b', 0],
        ['b', 10],
        ['c', 20],
      ],
      want: [4, 5, -1],
    },
    {
      name: 'after a pause the letters begin anew',
      from: 1,
      presses: [
        ['b', 0],
        ['c', 1500],
      ],
      want: [4, 3],
    },
    {
      name: 'a pause of exactly the timeout still continues',
      from: 1,
      presses: [
        ['c', 0],
        ['a', 1000],
      ],
      want: [3, 3],
    },
    { name: 'from no row the search begins after the blank entry', from: -1, presses: [['d', 0]], want: [1] },
    { name: 'the file at hand itself is found last', from: 3, presses: [['c', 0]], want: [3] },
    { name: 'no file starts with it', from: 1, presses: [['x', 0]], want: [-1] },
  ];
  test.each(cases)('$name', ({ from, presses, want }) => {
    const search = typeAhead();
    let at = from;
    const got = presses.map(([char, time]) => {
      const row = search.find(char, time, at, texts.length, textAt);
      if (row >= 0) at = row;
      return row;
    });
    expect(got).toEqual(want);
  });

  test('after a reset the letters begin anew, however soon', () => {
    const search = typeAhead();
    expect(search.find('b', 0, 1, texts.length, textAt)).toBe(4);
    search.reset();
    // Without the reset "bc" would find nothing; the same letter again
    // would go on to row 5.
    expect(search.find('c', 10, 4, texts.length, textAt)).toBe(3);
    search.reset();
    expect(search.find('c', 20, 3, texts.length, textAt)).toBe(3);
  });

  test('no file: nothing found', () => {
    expect(typeAhead().find('a', 0, -1, 1, () => '')).toBe(-1);
  });

  const presses = [
    { name: 'a letter', event: { key: 'd' }, want: true },
    { name: 'a digit', event: { key: '7' }, want: true },
    { name: 'space opens, it types nothing', event: { key: ' ' }, want: false },
    { name: 'a named key', event: { key: 'ArrowDown' }, want: false },
    { name: 'ctrl with a letter', event: { key: 'd', ctrlKey: true }, want: false },
    { name: 'alt with a letter', event: { key: 'd', altKey: true }, want: false },
    { name: 'meta with a letter', event: { key: 'd', metaKey: true }, want: false },
  ];
  test.each(presses)('types a character: $name', ({ event, want }) => {
    expect(typesCharacter({ ctrlKey: false, altKey: false, metaKey: false, ...event })).toBe(want);
  });
});

describe('the open list scrolled to its highlight', () => {
  // Rows 24 px high, ten in view.
  const cases = [
    { name: 'a row in view leaves the list', scrollTop: 48, row: 5, want: 48 },
    { name: 'the first row in view', scrollTop: 48, row: 2, want: 48 },
    { name: 'the last row in view', scrollTop: 48, row: 11, want: 48 },
    { name: 'a row above comes in at the top', scrollTop: 48, row: 1, want: 24 },
    { name: 'a row below comes in at the bottom', scrollTop: 48, row: 12, want: 72 },
    { name: 'far below', scrollTop: 0, row: 100, want: 2184 },
    { name: 'a list half a row down shows the row cut at the top whole', scrollTop: 60, row: 2, want: 48 },
  ];
  test.each(cases)('$name', ({ scrollTop, row, want }) => {
    expect(scrollToShow(scrollTop, row, 24, 10)).toBe(want);
  });
});
