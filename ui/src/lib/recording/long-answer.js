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
