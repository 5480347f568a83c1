// Compares two screenshots pixel by pixel, for checking by hand that a
// change left a layout as it was: `node tests/e2e/png-diff.mjs a.png b.png`
// prints how many pixels differ by more than the tolerance (anti-aliasing
// moves a channel by a few levels) and the box they lie in; exits 1 when
// any do. Reads the PNG files the window's screenshots are: 8 bits a
// channel, RGB or RGBA, not interlaced.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

export function decodePng(bytes) {
  let at = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      if (depth !== 8 || interlace !== 0 || (colour !== 2 && colour !== 6)) throw new Error(`unsupported PNG: depth ${depth}, colour ${colour}, interlace ${interlace}`);
      channels = colour === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const line = width * channels;
  const out = Buffer.alloc(height * line);
  // Undoes each scan line's filter (PNG's five: none, sub, up, average, Paeth).
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (line + 1)];
    const src = raw.subarray(y * (line + 1) + 1, (y + 1) * (line + 1));
    const row = out.subarray(y * line, (y + 1) * line);
    const prev = y > 0 ? out.subarray((y - 1) * line, y * line) : Buffer.alloc(line);
    for (let i = 0; i < line; i++) {
      const a = i >= channels ? row[i - channels] : 0;
      const b = prev[i];
      const c = i >= channels ? prev[i - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[i] = (src[i] + predicted) & 0xff;
    }
  }
  return { width, height, channels, pixels: out };
}

// The pixels whose colour channels differ by more than `tolerance` levels,
// counted, with the box around them ([left, top, right, bottom]).
export function diffPng(aBytes, bBytes, tolerance = 48) {
  const a = decodePng(aBytes);
  const b = decodePng(bBytes);
  if (a.width !== b.width || a.height !== b.height) return { sizes: [[a.width, a.height], [b.width, b.height]], differing: a.width * a.height, box: null };
  let differing = 0;
  const box = [Infinity, Infinity, -1, -1];
  for (let y = 0; y < a.height; y++) {
    for (let x = 0; x < a.width; x++) {
      const pa = (y * a.width + x) * a.channels;
      const pb = (y * b.width + x) * b.channels;
      let off = false;
      for (let k = 0; k < 3; k++) if (Math.abs(a.pixels[pa + k] - b.pixels[pb + k]) > tolerance) off = true;
      if (!off) continue;
      differing += 1;
      box[0] = Math.min(box[0], x);
      box[1] = Math.min(box[1], y);
      box[2] = Math.max(box[2], x);
      box[3] = Math.max(box[3], y);
    }
  }
  return { sizes: [[a.width, a.height]], differing, box: differing ? box : null };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [first, second, tolerance] = process.argv.slice(2);
  const result = diffPng(readFileSync(first), readFileSync(second), tolerance ? Number(tolerance) : undefined);
  console.log(JSON.stringify(result));
  process.exitCode = result.differing ? 1 : 0;
}
