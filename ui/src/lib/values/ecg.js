// The user's BPM, SDNN and RMSSD of an ECG record, computed from the peaks the
// user marked. -1 means "no value", as in the record file and the save.

export const NO_VALUE = -1;

const finiteOr = (value, fallback) => (Number.isFinite(value) ? value : fallback);

// Samples per second of a record: the filter's own rate once a filter has
// processed it (its period in seconds), else the recording's frequency.
export function samplingRate(frequency, filterPeriod) {
  return filterPeriod ? 1 / filterPeriod : frequency;
}

const usableRate = (fs) => Number.isFinite(fs) && fs > 0;

// BPM from the mean interval between first and last peak; repeated positions
// count here. Equal positions give a zero interval: no value, not Infinity.
function bpmOf(sorted, fs) {
  const n = sorted.length;
  if (n === 0) return NO_VALUE;
  if (n === 1) return 1;
  if (!usableRate(fs)) return NO_VALUE;
  const meanInterval = (sorted[n - 1] - sorted[0]) / (n - 1);
  return finiteOr(Math.round((fs / meanInterval) * 60), NO_VALUE);
}

// Intervals in seconds between neighbouring distinct positions.
function intervalsOf(sorted, fs) {
  const distinct = sorted.filter((p, i) => i === 0 || p !== sorted[i - 1]);
  const intervals = [];
  for (let i = 1; i < distinct.length; i++) intervals.push((distinct[i] - distinct[i - 1]) / fs);
  return intervals;
}

// Both need two intervals at least; fewer (repeated positions) would divide
// 0 by 0, or by -1 for RMSSD, which gives -0 rather than a failure.
function rmssdOf(intervals) {
  let sum = 0;
  for (let i = 1; i < intervals.length; i++) sum += (intervals[i] - intervals[i - 1]) ** 2;
  return finiteOr(Math.sqrt(sum / (intervals.length - 1)) * 1000, NO_VALUE);
}

function sdnnOf(intervals) {
  const mean = intervals.reduce((a, b) => a + b, 0) / intervals.length;
  const squares = intervals.reduce((a, b) => a + (b - mean) ** 2, 0);
  return finiteOr(Math.sqrt(squares / (intervals.length - 1)) * 1000, NO_VALUE);
}

// The three values for a peak list at fs samples per second. Sorts `peaks`
// ascending in place: the stored list is kept in that order (the tooltip's
// search for the previous peak and the save rely on it). The count tests
// use the list as given, repeats included; the HRV values drop repeats.
export function userValues(peaks, fs) {
  peaks.sort((a, b) => a - b);
  const bpm = bpmOf(peaks, fs);
  if (peaks.length < 3 || !usableRate(fs)) return { bpm, sdnn: NO_VALUE, rmssd: NO_VALUE };
  const intervals = intervalsOf(peaks, fs);
  if (intervals.length < 2) return { bpm, sdnn: NO_VALUE, rmssd: NO_VALUE };
  return { bpm, sdnn: sdnnOf(intervals), rmssd: rmssdOf(intervals) };
}

// Writes the user's values into an `ecgRecord` (and sorts its user peaks),
// as every publication of the record must before anyone reads it.
export function applyUserValues(record, frequency) {
  const { bpm, sdnn, rmssd } = userValues(record.rPoints.user, samplingRate(frequency, record.filterPeriod));
  record.bpm.user = bpm;
  record.hrv.sdnn.user = sdnn;
  record.hrv.rmssd.user = rmssd;
  return record;
}
