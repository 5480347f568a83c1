// Small recorder files the page flows write: HAT files of ECG loggers and
// ACT files of activity loggers.
const pad = (n, w = 2) => String(n).padStart(w, '0');

// The header lines of a HAT file of a TZB logger ("#1" to "#9"), as the
// loggers write it: file name, no date and time formats of their own, 10 bits.
export function hatHeader(name, frequency) {
  const header = [
    `File:\t${name}.HAT`,
    'Date & Time:\t0',
    'Decimal point:\t0',
    'Date def.:\t0\t0',
    'Time def.:\t0',
    'Field separation:\t0',
    'Recorder:\t11TZB0100',
    `Frequency Hz\t${frequency}`,
    'Resolution:\t10 bit',
  ];
  return header.map((line, i) => `#${i + 1}\t${line}\n`).join('');
}

// A HAT file as the loggers write it: ids, 600 samples each at 150 Hz.
export function hatText(name, ids) {
  const lines = [hatHeader(name, 150)];
  ids.forEach((id, k) => {
    for (let s = 0; s < 600; s++) {
      const ms = Math.floor((s * 1000) / 150);
      lines.push(`${id}\t04.03.24 09:${pad(k)}:${pad(Math.floor(ms / 1000))},${pad(ms % 1000, 3)}\t${500 + (s % 120 < 3 ? 300 : 0)}\n`);
    }
  });
  return lines.join('');
}

// The header lines of an ACT file as the activity loggers write it:
// decimal comma, day-first dates with four-digit years, date and time in
// one field, then x, y, z, variance and activity.
export function actHeader() {
  const header = [
    'Recorder:\tACT 7-0101',
    'Field separation:\t0',
    'Decimal point:\t,',
    'Date def.:\tdd.mm.yyyy\t.',
    'Time def.:\t:',
    'Date & Time:\t1',
    'Series\t0\tXn',
    'Series\t1\tYn',
    'Series\t2\tZn',
    'Series\t3\tVAR(Minute)',
    'Series\t4\tACT',
  ];
  return header.map((line, i) => `#${i + 1}\t${line}\n`).join('');
}

// An ACT file as the activity loggers write it: decimal comma, day-first
// dates with four-digit years, date and time in one field, then x, y, z,
// variance and activity. Each record holds 251 measurements 40 ms apart
// (25 per second), or `count`; record k starts at 10:0k:00. `x(s)` is the
// x value of measurement s.
const waveX = (s) => Math.round(100 * Math.sin(s / 5));
export function actText(ids, { backwards = [], count = 251, x = waveX } = {}) {
  const lines = [actHeader()];
  ids.forEach((id, k) => {
    for (let s = 0; s < count; s++) {
      const ms = s * 40;
      const seconds = Math.floor(ms / 1000);
      const stamp = `01.07.2024 10:${pad(k + Math.floor(seconds / 60))}:${pad(seconds % 60)},${pad(ms % 1000, 3)}`;
      // A record whose last stamp lies before its first has frequency 0.
      const last = backwards.includes(id) && s === count - 1 ? '01.07.2024 09:59:59,000' : stamp;
      lines.push(`${id}\t${last}\t${x(s)}\t${s % 50}\t${1000 - s}\t${id},25\t${40 + id}\n`);
    }
  });
  return lines.join('');
}
