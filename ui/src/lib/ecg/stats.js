// The ECG statistics table: cell texts of the user's, the computer's and the
// logger's values, the QI colors, and the QI editor's keys and buttons.
import { round2Text } from '../values/format.js';

export const QI_COLORS = Object.freeze([
  'oklch(0.746 0.16 232.661)', // 0 sky blue
  'oklch(0.792 0.209 151.711)', // 1 green
  'oklch(0.852 0.199 91.936)', // 2 yellow
  'oklch(0.704 0.191 22.216)', // 3 red
]);

export const QI_MIN = 0;
export const QI_MAX = 3;

// Background of a QI value; '' (no color) for anything but 0 to 3.
export function qiColor(qi) {
  return Number.isInteger(qi) && qi >= QI_MIN && qi <= QI_MAX ? QI_COLORS[qi] : '';
}

const msText = (value) => `${round2Text(value)} ms`;

// Cell texts of the three rows. The user's QI cell is the editor, so the
// user row carries no QI; the badges carry their text and color.
export function statisticsRows(record) {
  const { bpm, hrv, qi, filterId } = record;
  const processed = filterId !== 0;
  const pcHrv = (value) => (!processed || value === -1 ? '' : msText(value));
  return {
    user: {
      bpm: bpm.user === -1 ? '' : round2Text(bpm.user),
      sdnn: hrv.sdnn.user === -1 ? '' : msText(hrv.sdnn.user),
      rmssd: hrv.rmssd.user === -1 ? '' : msText(hrv.rmssd.user),
    },
    computer: {
      bpm: bpm.pc === 0 && !processed ? '' : round2Text(bpm.pc),
      sdnn: pcHrv(hrv.sdnn.pc),
      rmssd: pcHrv(hrv.rmssd.pc),
      qi: { text: processed ? String(qi.pc) : '', color: qiColor(qi.pc) },
    },
    logger: {
      bpm: bpm.logger === 0 ? '' : String(bpm.logger),
      sdnn: '',
      rmssd: '',
      qi: { text: qi.logger === -1 ? '' : String(qi.logger), color: qiColor(qi.logger) },
    },
  };
}

// The QI a key press in the editor's field sets, or null for any other key.
export function qiFromKey(key) {
  return typeof key === 'string' && /^[0-3]$/.test(key) ? Number(key) : null;
}

// Key-down handler of the QI field: no key types into it (the field shows
// the store's value), 0 to 3 set the QI. Tab, which types nothing, moves
// the focus on as anywhere else. The event is not stopped, so the window's
// hot keys still see every key: the field does not count as an active
// input.
export function onQiKeydown(event, setQi) {
  if (event.key === 'Tab') return;
  event.preventDefault();
  const qi = qiFromKey(event.key);
  if (qi !== null) setQi(qi);
}

// The minus (-1) and plus (+1) buttons. A value from outside 0 to 3 (a
// damaged record file) is brought back into the range by the step.
export function stepQi(qi, delta) {
  const base = Number.isInteger(qi) ? qi : QI_MIN;
  return Math.min(QI_MAX, Math.max(QI_MIN, base + delta));
}
