// The parse of a long record's answer a slice at a time: the answer of a
// record of millions of samples is a JSON text of several megabytes whose
// parse in one piece holds the page for a long frame; its long arrays of
// numbers are parsed here in slices with a turn of the page between them.

// Characters of an array's numbers parsed in one slice (about 500,000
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

// The values between the brackets at `open` and `close`, parsed `size`
// characters at a time (each slice ends at a comma), `between()` awaited
// before every slice but the first.
async function parseArray(text, open, close, size, between) {
  const slices = [];
  let from = open + 1;
  while (from < close) {
    if (slices.length > 0) await between();
    let to = Math.min(close, from + size);
    if (to < close) {
      const comma = text.indexOf(',', to);
      to = comma < 0 || comma > close ? close : comma;
    }
    slices.push(JSON.parse(`[${text.slice(from, to)}]`));
    from = to + 1;
    // A comma right before the closing bracket: JSON.parse refuses it.
    if (from === close) throw new SyntaxError('JSON Parse error: Unexpected comma at the end of an array');
  }
  return slices.length === 1 ? slices[0] : [].concat(...slices);
}

// The value of the JSON `text`, as JSON.parse gives it. The arrays under
// the top-level `keys` of an object text, each written as `"key":[...]`
// (the native side's form) and holding plain values, are parsed `size`
// characters at a time, and `between()` is awaited before each slice (and
// before the rest of the text is parsed); a text in another form is parsed
// in one piece after one `between()`.
export async function parseLongAnswer(text, keys, between, size = SLICE_CHARS) {
  await between();
  const spans = [];
  for (const key of keys) {
    const span = arraySpan(text, key);
    if (span === false) return JSON.parse(text);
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
  if (!value || typeof value !== 'object' || spans.some(({ key }) => !Array.isArray(value[key]) || value[key].length !== 0)) return JSON.parse(text);
  for (const { key, open, close } of spans) {
    await between();
    value[key] = await parseArray(text, open, close, size, between);
  }
  return value;
}
