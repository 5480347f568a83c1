// The parse of a long record's answer a slice at a time: the answer of a
// record of millions of samples is a JSON text of several megabytes whose
// parse in one piece holds the page for a long frame; its long arrays of
// numbers are parsed here in slices with a turn of the page between them,
// into plain arrays or, for a record's samples, into typed arrays that hold
// the same values in a fraction of the memory.

// Characters of the arrays' numbers parsed in one slice (about 500,000
// samples, a few tens of ms in the window).
export const SLICE_CHARS = 2000000;

// Where the array under `key` lies in `text`: {key, open, close} (the
// indices of its brackets), null when the text has no such key, or false
// when the array is not one this parse takes (anything but plain values
// between its brackets, or the key written twice).
function arraySpan(text, key) {
  const marker = `"${key}":[`;
  const at = text.indexOf(marker);
  if (at < 0) return null;
  // A quotation mark after "{" or "," begins a key: a text that ended in
  // one of them would have to be followed by ":" , "," or "}".
  if (at === 0 || (text[at - 1] !== '{' && text[at - 1] !== ',')) return false;
  const open = at + marker.length - 1;
  const close = text.indexOf(']', open);
  if (close < 0) return false;
  const inside = (c) => {
    const i = text.indexOf(c, open + 1);
    return i >= 0 && i < close;
  };
  if (inside('[') || inside('{') || inside('"')) return false;
  if (text.indexOf(marker, close) >= 0) return false;
  return { key, open, close };
}

// How often, in characters, a slice is checked for being full.
const CHECK_CHARS = 4096;

const isSpace = (c) => c === 32 || c === 10 || c === 13 || c === 9;

function skipSpace(text, i, close) {
  while (i < close && isSpace(text.charCodeAt(i))) i++;
  return i;
}

// The values between the brackets at `open` and `close`, read `slices`
// turn by turn: slices.turn(n), called about every slices.every
// characters, answers for the n characters read since the last call
// whether a slice is full (then `between()` is awaited and the
// next slice begins between two values). Whole numbers of up to 15
// digits, as the native side writes them, are read here straight into the
// one array (with `typed`, the one NumberColumn), without a text or an
// array per slice; anything else (another form of number, another value, a
// fault) is left to JSON.parse of the whole array, which gives its value
// or refuses it.
async function parseArray(text, open, close, slices, between, typed) {
  const whole = () => (typed ? typedOf(JSON.parse(text.slice(open, close + 1))) : JSON.parse(text.slice(open, close + 1)));
  const out = typed ? new NumberColumn(valuesBetween(text, open, close)) : [];
  const done = () => (out instanceof NumberColumn ? out.take() : out);
  let i = skipSpace(text, open + 1, close);
  if (i === close) return done();
  let sliceFrom = i;
  for (;;) {
    if (i - sliceFrom >= slices.every) {
      if (slices.turn(i - sliceFrom)) await between();
      sliceFrom = i;
    }
    const negative = text.charCodeAt(i) === 45; // -
    const first = negative ? i + 1 : i;
    let j = first;
    let value = 0;
    for (let c = text.charCodeAt(j); j < close && c >= 48 && c <= 57; c = text.charCodeAt(++j)) value = value * 10 + (c - 48);
    const digits = j - first;
    // No digit, too many for exact sums, or a leading zero (not JSON).
    if (digits === 0 || digits > 15 || (digits > 1 && text.charCodeAt(first) === 48)) return whole();
    out.push(negative ? -value : value);
    j = skipSpace(text, j, close);
    if (j === close) {
      slices.turn(close - sliceFrom);
      return done();
    }
    if (text.charCodeAt(j) !== 44) return whole(); // not a comma
    j = skipSpace(text, j + 1, close);
    if (j === close) return whole(); // a comma before the bracket
    i = j;
  }
}

// How many values the brackets at `open` and `close` hold when they hold
// plain numbers, one more than their commas: the typed column is made at
// its length at once, and nothing is copied as it fills.
function valuesBetween(text, open, close) {
  let commas = 0;
  for (let i = open + 1; i < close; i++) if (text.charCodeAt(i) === 44) commas++;
  return commas + 1;
}

// A growing column of numbers read one by one, in the narrowest of three
// typed arrays that holds every value so far exactly: an Int16Array while
// each is a whole number of 16 bits (a logger's samples are), an
// Int32Array while each is one of 32 bits (minus zero is neither), else a
// Float64Array, which holds any number JSON gives. Two to eight bytes a
// sample, against eight and more in a plain array that must grow.
const KINDS = [Int16Array, Int32Array, Float64Array];
const isMinusZero = (v) => v === 0 && 1 / v < 0;
// Whether v fits kind KINDS[k].
const fits = (k, v) => k === 2 || (!isMinusZero(v) && (k === 0 ? (v << 16) >> 16 === v : (v | 0) === v));

class NumberColumn {
  // `expected`: how many values are to come (more make it grow).
  constructor(expected) {
    this.kind = 0;
    /** @type {Int16Array | Int32Array | Float64Array} */
    this.values = new Int16Array(Math.max(16, expected));
    this.count = 0;
  }

  push(v) {
    let values = this.values;
    if (this.count === values.length) {
      const grown = new KINDS[this.kind](values.length * 2);
      grown.set(values);
      this.values = values = grown;
    }
    if (!fits(this.kind, v)) {
      while (!fits(this.kind, v)) this.kind += 1;
      const wide = new KINDS[this.kind](values.length);
      wide.set(values.subarray(0, this.count));
      this.values = values = wide;
    }
    values[this.count++] = v;
  }

  // The values read, in an array of their own length.
  take() {
    return this.count === this.values.length ? this.values : this.values.slice(0, this.count);
  }
}

// An array JSON.parse gave as a typed array of the same values when every
// value is a number; any other array as it is.
function typedOf(array) {
  if (!array.every((v) => typeof v === 'number')) return array;
  const column = new NumberColumn(array.length);
  for (const v of array) column.push(v);
  return column.take();
}

// The value of the JSON `text`, as JSON.parse gives it. The arrays under
// the top-level `keys` of an object text, each written as `"key":[...]`
// (the native side's form) and holding plain values, are parsed `size`
// characters at a time, the slices running on from one array into the
// next, and `between()` is awaited before each slice (the first one with
// the rest of the text); a text in another form is parsed
// in one piece after one `between()`. With `typed`, those arrays that hold
// numbers only come as typed arrays of the same values (see NumberColumn),
// also from a text parsed in one piece.
export async function parseLongAnswer(text, keys, between, size = SLICE_CHARS, { typed = false } = {}) {
  await between();
  const oneBlock = () => {
    const value = JSON.parse(text);
    if (typed && value && typeof value === 'object' && !Array.isArray(value)) {
      for (const key of keys) if (Array.isArray(value[key])) value[key] = typedOf(value[key]);
    }
    return value;
  };
  const spans = [];
  for (const key of keys) {
    const span = arraySpan(text, key);
    if (span === false) return oneBlock();
    if (span) spans.push(span);
  }
  spans.sort((a, b) => a.open - b.open);
  let rest = '';
  let from = 0;
  for (const { open, close } of spans) {
    rest += text.slice(from, open + 1);
    from = close;
  }
  rest += text.slice(from);
  const value = JSON.parse(rest);
  // The keys found must be the object's own: in a nested object they stay
  // as parsed in one piece.
  if (!value || typeof value !== 'object' || spans.some(({ key }) => !Array.isArray(value[key]) || value[key].length !== 0)) return oneBlock();
  let read = 0;
  const slices = {
    every: Math.min(CHECK_CHARS, size),
    turn(n) {
      read += n;
      if (read < size) return false;
      read = 0;
      return true;
    },
  };
  for (const { key, open, close } of spans) value[key] = await parseArray(text, open, close, slices, between, typed);
  // A key written in another form was parsed with the rest.
  if (typed) for (const key of keys) if (!spans.some((span) => span.key === key) && Array.isArray(value[key])) value[key] = typedOf(value[key]);
  return value;
}

// Values a chunk of a read column holds.
const CHUNK_VALUES = 1 << 16;

// A column of numbers read without knowing how many are to come: chunks of
// CHUNK_VALUES values, each a NumberColumn, joined into one typed array of
// the widest kind among them once the column is whole (a column grown by
// doubling would hold up to twice its values, and copy them as it grew).
class ChunkedColumn {
  constructor() {
    this.chunks = [];
    this.last = new NumberColumn(CHUNK_VALUES);
  }

  push(v) {
    if (this.last.count === CHUNK_VALUES) {
      this.chunks.push(this.last);
      this.last = new NumberColumn(CHUNK_VALUES);
    }
    this.last.push(v);
  }

  *[Symbol.iterator]() {
    for (const chunk of [...this.chunks, this.last]) yield* chunk.values.subarray(0, chunk.count);
  }

  // The values in one typed array; each chunk is let go once copied, so
  // that the values are held about once as the array fills.
  take() {
    const all = [...this.chunks, this.last];
    this.chunks = [];
    this.last = new NumberColumn(0);
    const kind = Math.max(...all.map((c) => c.kind));
    const out = new KINDS[kind](all.reduce((sum, c) => sum + c.count, 0));
    let at = 0;
    for (let i = 0; i < all.length; i++) {
      const c = all[i];
      all[i] = null;
      out.set(c.values.subarray(0, c.count), at);
      at += c.count;
    }
    return out;
  }
}

// A JSON number, and the characters one may hold.
const JSON_NUMBER = /-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?/y;
const isNumberChar = (c) => (c >= 48 && c <= 57) || c === 45 || c === 43 || c === 46 || c === 69 || c === 101;
// After a value in an array: a space, a comma or the closing bracket.
const endsValue = (c) => isSpace(c) || c === 44 || c === 93;

// The numbers of a column as the JSON text of an array's values.
const numbersText = (values) => Array.from(values, (v) => (Object.is(v, -0) ? '-0' : String(v))).join(',');

// A reader of a long answer's JSON text as it arrives, piece by piece: the
// pieces are read as they come and let go, so the text is never held
// whole. write(piece) reads the next piece; end() resolves, after
// `between()`, to the text's value as JSON.parse gives it, as
// parseLongAnswer gives it with `typed` (or refuses it with a
// SyntaxError). The arrays under the `keys` of the top-level object, when
// they hold numbers only, are read straight into columns, typed with
// `typed` (see NumberColumn); the rest of the text, and an array that
// holds anything but numbers, is kept and parsed at the end.
export function longAnswerReader(keys, { typed = false, between = async () => {} } = {}) {
  // The text without the keys' arrays' values, in runs.
  let parts = [];
  let partsAdded = false;
  // The columns read, by key: the last array of a key written twice counts.
  const columns = new Map();
  // Outside the keys' arrays: the nesting depth, whether the top-level
  // value is an object, the string being read, the last character outside
  // strings that is not a space, and a key of the top-level object just
  // read (keyState 1) and followed by its colon (2).
  let depth = 0;
  let topObject = false;
  let inString = false;
  let escaped = false;
  let previous = 0;
  let keyText = null;
  let key = null;
  let keyState = 0;
  // Inside one of the keys' arrays: its key and column, whether a value
  // is due (after the opening bracket or a comma), whether none was read
  // yet, and the characters of a number cut by the end of a piece.
  let column = null;
  let columnKey = null;
  let valueDue = true;
  let none = true;
  let carry = '';

  const addPart = (text) => {
    if (text.length === 0) return;
    parts.push(text);
    partsAdded = true;
  };

  // Reads the text outside the keys' arrays from `from`; answers where a
  // key's array begins (just after its bracket), or the text's length.
  function readText(s, from) {
    let runFrom = from;
    let keyFrom = from;
    for (let i = from; i < s.length; i++) {
      const c = s.charCodeAt(i);
      if (inString) {
        if (escaped) escaped = false;
        else if (c === 92) escaped = true;
        else if (c === 34) {
          inString = false;
          previous = 34;
          if (keyText !== null) {
            key = keyText + s.slice(keyFrom, i);
            keyText = null;
            keyState = 1;
          }
        }
        continue;
      }
      if (isSpace(c)) continue;
      if (c === 34) {
        inString = true;
        keyState = 0;
        if (topObject && depth === 1 && (previous === 123 || previous === 44)) {
          keyText = '';
          keyFrom = i + 1;
        }
        continue;
      }
      if (c === 58 && keyState === 1) keyState = 2;
      else if (c === 91 && keyState === 2 && depth === 1 && keys.includes(key)) {
        addPart(s.slice(runFrom, i + 1));
        keyState = 0;
        previous = 91;
        column = typed ? new ChunkedColumn() : [];
        columnKey = key;
        valueDue = true;
        none = true;
        return i + 1;
      } else {
        keyState = 0;
        if (c === 123 || c === 91) {
          depth += 1;
          if (depth === 1) topObject = c === 123;
        } else if (c === 125 || c === 93) depth -= 1;
      }
      previous = c;
    }
    addPart(s.slice(runFrom));
    // A key longer than any of ours is none of them.
    if (inString && keyText !== null) keyText = keyText.length > 64 ? null : keyText + s.slice(keyFrom);
    return s.length;
  }

  // The array's text goes back to the rest from `at`, its values read so
  // far written out: it holds something other than numbers.
  // (A space after them keeps a value that follows from running on.)
  function giveBack(s, at) {
    addPart(`${numbersText(column)}${valueDue && !none ? ',' : ''} `);
    columns.delete(columnKey);
    column = null;
    depth = 2;
    previous = valueDue ? (none ? 91 : 44) : 48;
    return at;
  }

  // Reads a key's array from `from`; answers where the text outside it
  // goes on, or the text's length (the array goes on in the next piece).
  function readArray(s, from) {
    const n = s.length;
    let i = from;
    for (;;) {
      i = skipSpace(s, i, n);
      if (i === n) return n;
      const c = s.charCodeAt(i);
      if (!valueDue) {
        if (c === 44) {
          valueDue = true;
          i += 1;
          continue;
        }
        if (c !== 93) return giveBack(s, i);
      } else if (c === 93 && none) {
        // an empty array
      } else {
        const negative = c === 45;
        const first = negative ? i + 1 : i;
        let j = first;
        let value = 0;
        for (let d = s.charCodeAt(j); j < n && d >= 48 && d <= 57; d = s.charCodeAt(++j)) value = value * 10 + (d - 48);
        const digits = j - first;
        if (j === n) {
          carry = s.slice(i);
          return n;
        }
        if (digits > 0 && digits <= 15 && !(digits > 1 && s.charCodeAt(first) === 48) && endsValue(s.charCodeAt(j))) {
          column.push(negative ? -value : value);
        } else {
          let k = j;
          while (k < n && isNumberChar(s.charCodeAt(k))) k++;
          if (k === n) {
            carry = s.slice(i);
            return n;
          }
          JSON_NUMBER.lastIndex = i;
          const m = JSON_NUMBER.exec(s);
          const v = m ? Number(m[0]) : NaN;
          if (!m || !Number.isFinite(v) || !endsValue(s.charCodeAt(i + m[0].length))) return giveBack(s, i);
          column.push(v);
          j = i + m[0].length;
        }
        i = j;
        valueDue = false;
        none = false;
        continue;
      }
      // The closing bracket.
      if (valueDue && !none) return giveBack(s, i);
      columns.set(columnKey, column);
      column = null;
      addPart(']');
      previous = 93;
      return i + 1;
    }
  }

  return {
    write(piece) {
      let from = 0;
      if (carry) {
        // The number cut at the last piece's end, read on with its end and
        // the character after it: a copy of these few characters, not of
        // the piece.
        while (from < piece.length && isNumberChar(piece.charCodeAt(from))) from++;
        if (from === piece.length) {
          carry += piece;
          return;
        }
        const head = carry + piece.slice(0, from + 1);
        carry = '';
        from += 1;
        for (let i = 0; i < head.length;) i = column ? readArray(head, i) : readText(head, i);
      }
      for (let i = from; i < piece.length;) i = column ? readArray(piece, i) : readText(piece, i);
      // The runs kept are cut from the piece and would hold it whole: one
      // text of their own lets it go.
      if (partsAdded && parts.length > 1) parts = [parts.join('')];
      partsAdded = false;
    },
    async end() {
      await between();
      if (carry) addPart(carry);
      if (column) addPart(numbersText(column));
      const value = JSON.parse(parts.join(''));
      parts = [];
      for (const [k, c] of columns) value[k] = c instanceof ChunkedColumn ? c.take() : c;
      if (typed) for (const k of keys) if (!columns.has(k) && Array.isArray(value[k])) value[k] = typedOf(value[k]);
      return value;
    },
  };
}
