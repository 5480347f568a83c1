// The keys of the file pickers' drop-down, as plain index moves over its
// rows: row 0 is the blank first entry (it stands for no choice and can
// never be chosen), rows 1 to count-1 the files. -1 means "no row". The
// record-ID picker's open list takes the same keys (searchListKey).
//
// They do what the window's own drop-down lists do with the same keys, so
// that the pickers keep the feel they had as native lists.

// The row `steps` rows on from `from` (back for a negative count), kept
// within the files; from no row, a step forward reaches the first file and
// a step back none. Answers -1 when there is no file.
export function stepRow(from, steps, count) {
  if (count <= 1) return -1;
  if (from < 1) return steps > 0 ? Math.min(steps, count - 1) : -1;
  return Math.min(count - 1, Math.max(1, from + steps));
}

// Closed: what a key does to the choice ({move: row}), or whether it opens
// the list ({open: true}); null for a key the closed picker leaves alone.
// As on the window's own closed lists: Up and Left, Down and Right move by
// one row, PageUp and PageDown by three, Home and End to the first and the
// last file; Space, Enter and Alt with Up or Down open.
export function closedKey({ key, altKey = false, ctrlKey = false, metaKey = false }, chosen, count) {
  if (ctrlKey || metaKey) return null;
  if (altKey) return key === 'ArrowDown' || key === 'ArrowUp' ? { open: true } : null;
  if (key === ' ' || key === 'Enter') return { open: true };
  const row = {
    ArrowDown: () => stepRow(chosen, 1, count),
    ArrowRight: () => stepRow(chosen, 1, count),
    ArrowUp: () => stepRow(chosen, -1, count),
    ArrowLeft: () => stepRow(chosen, -1, count),
    PageDown: () => stepRow(chosen, 3, count),
    PageUp: () => stepRow(chosen, -3, count),
    Home: () => stepRow(0, 1, count),
    End: () => (count > 1 ? count - 1 : -1),
  }[key];
  if (!row) return null;
  const to = row();
  return to < 0 ? null : { move: to };
}

// Open: the row a key moves the highlight to; `page` rows for PageUp and
// PageDown. Null for a key that moves nothing.
export function openKey({ key, altKey = false, ctrlKey = false, metaKey = false }, active, count, page) {
  if (altKey || ctrlKey || metaKey) return null;
  const row = {
    ArrowDown: () => stepRow(active, 1, count),
    ArrowUp: () => stepRow(active, -1, count),
    PageDown: () => stepRow(active, page, count),
    PageUp: () => stepRow(active, -page, count),
    Home: () => stepRow(0, 1, count),
    End: () => (count > 1 ? count - 1 : -1),
  }[key];
  if (!row) return null;
  const to = row();
  return to < 0 ? null : to;
}

// Open: what a key does to the open list. {close: true}: Escape, and Alt
// with Up or Down, close it; so does Tab, whose own work (moving the
// focus on) goes ahead ({close: true, moveFocus: true}). {choose: row}:
// Enter chooses the highlighted row (-1: none) and closes. {move: row}: the
// highlight moves (openKey). Null for a key the list leaves alone. With
// `search` the keys come from a search field over the list, which keeps
// Home and End for its own text.
export function openListKey(event, active, count, page, { search = false } = {}) {
  const { key, altKey = false } = event;
  if (key === 'Tab') return { close: true, moveFocus: true };
  if (key === 'Escape' || (altKey && (key === 'ArrowUp' || key === 'ArrowDown'))) return { close: true };
  if (key === 'Enter') return { choose: active };
  if (search && (key === 'Home' || key === 'End')) return null;
  const to = openKey(event, active, count, page);
  return to === null ? null : { move: to };
}

// The open list's keys over a list without the blank entry, from its
// search field (the record-ID picker): rows 0 to count-1 are the shown
// entries, -1 is no row.
export function searchListKey(event, active, count, page) {
  const action = openListKey(event, active + 1, count + 1, page, { search: true });
  if (action && 'move' in action) return { move: action.move - 1 };
  if (action && 'choose' in action) return { choose: action.choose - 1 };
  return action;
}

// Typing letters jumps to a file whose text starts with them, letter case
// aside: letters typed within `timeout` ms of each other make one prefix,
// searched from the row at hand on; the same letter again goes on to the
// next row that starts with it, around the end. `find` answers the row or
// -1; it takes the press's own time stamp (ms), so that the rule is the
// same however fast the page is. `reset` begins anew (the pickers do so
// when they lose the focus: letters typed before that make no prefix with
// letters typed after).
export const TYPE_AHEAD_TIMEOUT = 1000;

export function typeAhead({ timeout = TYPE_AHEAD_TIMEOUT } = {}) {
  let typed = '';
  let repeating = '';
  let lastTime = -Infinity;
  return {
    reset() {
      typed = '';
      repeating = '';
      lastTime = -Infinity;
    },
    find(char, time, from, count, textAt) {
      if (time - lastTime > timeout) typed = '';
      lastTime = time;
      typed += char;
      let prefix;
      let offset = 1;
      if (char === repeating) prefix = char;
      else {
        prefix = typed;
        if (typed.length > 1) {
          repeating = '';
          offset = 0;
        } else repeating = char;
      }
      if (count < 1) return -1;
      const folded = prefix.toLowerCase();
      let row = (Math.max(from, 0) + offset) % count;
      for (let i = 0; i < count; i++, row = (row + 1) % count) {
        if (textAt(row).trimStart().toLowerCase().startsWith(folded)) return row;
      }
      return -1;
    },
  };
}

// A key press that types a character for the search: one printable
// character, no Ctrl, Alt or Meta.
export const typesCharacter = (event) => event.key.length === 1 && event.key !== ' ' && !event.ctrlKey && !event.altKey && !event.metaKey;

// The list's scroll position that shows row `row` whole: unchanged while it
// is in view, else the least scroll that brings it in at the top or the
// bottom. Rows are `rowHeight` px high, `visible` of them fit the list.
export function scrollToShow(scrollTop, row, rowHeight, visible) {
  const top = row * rowHeight;
  if (top < scrollTop) return top;
  if (top + rowHeight > scrollTop + visible * rowHeight) return top + rowHeight - visible * rowHeight;
  return scrollTop;
}
