// The X server's whole screen as a PNG file, for window tests that have no
// WebDriver session to take one (the program runs without --automation):
// xwd's dump of the root window, 24 or 32 bits a pixel, turned into PNG.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import zlib from 'node:zlib';

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])) >>> 0, 0);
  return Buffer.concat([head, data, crc]);
}

// The lowest set bit of a colour mask: where its 8 bits start.
const shiftOf = (mask) => (mask === 0 ? 0 : 31 - Math.clz32(mask & -mask));

// The screen as PNG scan lines (a filter byte, then RGB) with its size.
function readScreen() {
  const dump = execFileSync('xwd', ['-root', '-silent'], { maxBuffer: 1 << 28 });
  const field = (i) => dump.readUInt32BE(i * 4);
  const [headerSize, width, height, byteOrder, bitsPerPixel, bytesPerLine] = [
    field(0), field(4), field(5), field(7), field(11), field(12),
  ];
  const masks = [field(14), field(15), field(16)];
  if (bitsPerPixel !== 32 && bitsPerPixel !== 24) throw new Error(`xwd gave ${bitsPerPixel} bits a pixel`);
  const data = headerSize + field(19) * 12;
  const bytes = bitsPerPixel / 8;
  const rows = Buffer.alloc(height * (1 + width * 3));
  for (let y = 0; y < height; y++) {
    const out = y * (1 + width * 3);
    for (let x = 0; x < width; x++) {
      const at = data + y * bytesPerLine + x * bytes;
      let pixel = 0;
      for (let b = 0; b < bytes; b++) {
        const byte = dump[at + (byteOrder === 0 ? b : bytes - 1 - b)];
        pixel += byte * 2 ** (8 * b);
      }
      for (let c = 0; c < 3; c++) rows[out + 1 + x * 3 + c] = (pixel & masks[c]) >>> shiftOf(masks[c]);
    }
  }
  return { width, height, rows };
}

// Whether the screen shows one colour only (nothing drawn yet).
export function screenIsBlank() {
  const { width, height, rows } = readScreen();
  const line = 1 + width * 3;
  for (let y = 0; y < height; y++) {
    for (let i = y * line + 1; i < (y + 1) * line; i += 3) {
      if (rows[i] !== rows[1] || rows[i + 1] !== rows[2] || rows[i + 2] !== rows[3]) return false;
    }
  }
  return true;
}

export function saveScreen(file) {
  const { width, height, rows } = readScreen();
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8; // bits a channel
  ihdr[9] = 2; // RGB
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
  writeFileSync(file, png);
}
