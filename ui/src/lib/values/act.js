// The ACT table: the user's BPM and Hz of an activity record, computed from
// the peaks the user marked, and the texts of the table's cells. -1 means
// "no value", as in the activity record file and the save.
import { round2, round2Text } from './format.js';

export const NO_VALUE = -1;

// BPM and Hz for a peak list at `frequency` samples per second, from the
// mean interval between the first and the last peak. Sorts `peaks`
// ascending in place: the save and the tooltip's search rely on that order.
// A frequency of 0 gives 0 for both; a zero mean interval (every peak on
// one measurement) gives no value rather than Infinity.
export function actUserValues(peaks, frequency) {
  peaks.sort((a, b) => a - b);
  const n = peaks.length;
  if (n === 0) return { bpm: NO_VALUE, hz: NO_VALUE };
  if (n === 1) return { bpm: 1, hz: 1 };
  const meanInterval = (peaks[n - 1] - peaks[0]) / (n - 1);
  const hz = frequency / meanInterval;
  if (!Number.isFinite(hz)) return { bpm: NO_VALUE, hz: NO_VALUE };
  return { bpm: Math.round(hz * 60), hz: round2(hz) };
}

// Writes the user's values into an `actRecord` (and sorts its user peaks),
// as every publication of the record must before anyone reads it.
export function applyActUserValues(record) {
  const { bpm, hz } = actUserValues(record.peaks.user, record.frequency);
  record.bpm.user = bpm;
  record.hz.user = hz;
  return record;
}

// A number as the table prints it; a value the file could not give as a
// number (null for NaN) prints as nothing.
const numberText = (value) => (Number.isFinite(value) ? round2Text(value) : '');

// Cell texts of the table's two rows; the empty cells are ''.
export function actTableRows(record) {
  const hasValue = record.bpm.user !== NO_VALUE;
  return {
    user: {
      bpm: hasValue ? numberText(record.bpm.user) : '',
      hz: hasValue ? numberText(record.hz.user) : '',
      peaks: String(record.peaks.user.length),
    },
    logger: {
      variance: numberText(record.variance),
      act: numberText(record.act),
    },
  };
}
