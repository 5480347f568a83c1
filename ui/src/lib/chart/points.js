// Point styles of the ECG, band-pass and ACT charts, and peak marking by
// click. A point's state follows from the peak lists alone (a sample is a
// user peak when its index is in the user's list, a computer or rejected
// peak by the computer's lists moved by the offset); its fill, borders and
// radius follow from that state and the colours in use. Colours are never
// read back to find out what a point is, so equal colours or a colour
// change cannot make a click do the opposite of what the lists say.
//
// The style arrays are the chart library's per-point options and are kept
// by reference, so they are changed in place, one entry per changed point.
// A long record's (chart/columns.js) are sparse columns instead: one style
// for every sample and the entries written since, so a record of millions
// of samples, nearly all unmarked, holds its peaks' styles only.

import { PC_POINT_OFFSET } from './axis.js';
import { isLong } from './columns.js';

// A column of `length` entries that all read `fill` but for those set: an
// array's reads and writes where nearly every entry is the same.
export class SparseColumn {
  constructor(length, fill) {
    this.length = length;
    this.fill = fill;
    this.entries = new Map();
  }

  get(i) {
    const v = this.entries.get(i);
    return v === undefined ? (Number.isInteger(i) && i >= 0 && i < this.length ? this.fill : undefined) : v;
  }

  set(i, v) {
    this.entries.set(i, v);
  }
}

// Entry i of a style array or a sparse column (undefined off its end).
export const styleAt = (column, i) => (column instanceof SparseColumn ? column.get(i) : column[i]);

const put = (column, i, v) => {
  if (column instanceof SparseColumn) column.set(i, v);
  else column[i] = v;
};

// A style column of `count` entries of `fill`: an array, or a sparse column
// for a long record.
const styleColumn = (count, fill, long) => (long ? new SparseColumn(count, fill) : new Array(count).fill(fill));

export const TRANSPARENT = 'rgba(0, 0, 0, 0)';
export const UNMARKED_RADIUS = 3;
export const MARKED_RADIUS = 5;
// Room a marked point needs beyond its centre: its radius (its hover
// radius is the same) and the library's 1 px point border.
export const MARKED_ROOM = MARKED_RADIUS + 1;

export const PointState = Object.freeze({
  UNMARKED: 'unmarked',
  USER: 'user',
  COMPUTER: 'computer',
  REJECTED: 'rejected',
  USER_ON_COMPUTER: 'userOnComputer',
  USER_ON_REJECTED: 'userOnRejected',
});

// A position in both computer lists counts as rejected: the rejected marks
// are applied after the accepted ones.
export function ecgPointState(isUser, isComputer, isRejected) {
  if (isRejected) return isUser ? PointState.USER_ON_REJECTED : PointState.REJECTED;
  if (isComputer) return isUser ? PointState.USER_ON_COMPUTER : PointState.COMPUTER;
  return isUser ? PointState.USER : PointState.UNMARKED;
}

// Fill, ECG-chart border, band-pass-chart border and radius of a state.
export function ecgPointStyle(state, colors) {
  const marked = (fill, border) => ({ fill, borderEcg: border, borderBandpass: border, radius: MARKED_RADIUS });
  switch (state) {
    case PointState.USER:
      return marked(colors.userPoint, colors.userPoint);
    case PointState.COMPUTER:
      return marked(colors.filterPoint, colors.filterPoint);
    case PointState.REJECTED:
      return marked(colors.filterRejectPoint, colors.filterRejectPoint);
    case PointState.USER_ON_COMPUTER:
      return marked(colors.userPoint, colors.filterPoint);
    case PointState.USER_ON_REJECTED:
      return marked(colors.userPoint, colors.filterRejectPoint);
    default:
      return { fill: TRANSPARENT, borderEcg: colors.ecg, borderBandpass: colors.bandpass, radius: UNMARKED_RADIUS };
  }
}

// The three lists of `rPoints` as sets of sample indices.
export function ecgPeakSets(rPoints, offset = PC_POINT_OFFSET) {
  return {
    user: new Set(rPoints.user),
    computer: new Set(rPoints.pc.map((p) => p + offset)),
    rejected: new Set(rPoints.rejects.map((p) => p + offset)),
  };
}

function stateAt(sets, i) {
  return ecgPointState(sets.user.has(i), sets.computer.has(i), sets.rejected.has(i));
}

// The four arrays of a record, built from its samples and peak lists. The
// band-pass borders have one entry per band-pass sample; marks reach only
// those that stand for an ECG sample. A long record's are sparse columns.
export function ecgPointArrays(record, colors, offset = PC_POINT_OFFSET) {
  // Every sample unmarked, then the peaks' own states: the same arrays as
  // styling each sample from the lists, without a look-up per sample.
  const count = record.ecg.length;
  const long = isLong(count);
  const unmarked = ecgPointStyle(PointState.UNMARKED, colors);
  const arrays = {
    R_pointColors: styleColumn(count, unmarked.fill, long),
    R_pointBorders_ecg: styleColumn(count, unmarked.borderEcg, long),
    R_pointBorders_bandpass: styleColumn(record.bandpass.length, colors.bandpass, long),
    R_pointRadii: styleColumn(count, unmarked.radius, long),
  };
  markEcgPeaks(arrays, record.rPoints, colors, offset);
  return arrays;
}

function writeEcgStyle(arrays, i, style) {
  put(arrays.R_pointColors, i, style.fill);
  put(arrays.R_pointBorders_ecg, i, style.borderEcg);
  put(arrays.R_pointRadii, i, style.radius);
  if (i < arrays.R_pointBorders_bandpass.length) put(arrays.R_pointBorders_bandpass, i, style.borderBandpass);
}

const onRecord = (arrays, i) => Number.isInteger(i) && i >= 0 && i < arrays.R_pointColors.length;

// Sets the entries of the given indices from the lists and the colours now
// in use; indices off the record are skipped.
export function restyleEcgPoints(arrays, indices, rPoints, colors, offset = PC_POINT_OFFSET) {
  const sets = ecgPeakSets(rPoints, offset);
  for (const i of indices) if (onRecord(arrays, i)) writeEcgStyle(arrays, i, ecgPointStyle(stateAt(sets, i), colors));
}

// addMarkedPointsToGraph: restyles every peak position of the lists (after
// the user's list was replaced, for instance by the computer's peaks).
export function markEcgPeaks(arrays, rPoints, colors, offset = PC_POINT_OFFSET) {
  const indices = [...rPoints.user, ...rPoints.pc.map((p) => p + offset), ...rPoints.rejects.map((p) => p + offset)];
  restyleEcgPoints(arrays, indices, rPoints, colors, offset);
}

// The user's list after a click on sample s: s removed (every copy) when
// it is there, else appended. The statistics sort the list when the record
// is published.
export function togglePeak(peaks, s) {
  return peaks.includes(s) ? peaks.filter((p) => p !== s) : [...peaks, s];
}

// A click on sample s of an ECG chart: toggles s in the user's list,
// restyles that one point and answers the new list (the caller stores it
// in the record). A sample off the record changes nothing.
export function clickEcgPoint(arrays, rPoints, s, colors, offset = PC_POINT_OFFSET) {
  if (!onRecord(arrays, s)) return rPoints.user;
  const user = togglePeak(rPoints.user, s);
  restyleEcgPoints(arrays, [s], { ...rPoints, user }, colors, offset);
  return user;
}

// "Clear Points": every user peak loses its user mark (a computer peak
// under it shows again); answers the empty list.
export function clearEcgPeaks(arrays, rPoints, colors, offset = PC_POINT_OFFSET) {
  restyleEcgPoints(arrays, rPoints.user, { ...rPoints, user: [] }, colors, offset);
  return [];
}

// The sample a click resolved to: the first element the library hit, unless
// there is none or it is a peak marker. A median-line point counts as its
// sample (same index).
export function sampleFromHits(hits, markerDatasetIndex) {
  if (!hits || hits.length === 0) return null;
  const [first] = hits;
  return first.datasetIndex === markerDatasetIndex ? null : first.index;
}

// The ACT line's colour: the settings keep one colour for the ECG and the
// ACT line (shown as "ECG/ACT"), stored under the key `ecg`.
export const actLineColor = (colors) => colors.ecg;

// ACT chart: only the user's peaks, on one chart.
export function actPointStyle(isUser, colors) {
  return isUser ? { fill: colors.userPoint, border: colors.userPoint, radius: MARKED_RADIUS } : { fill: TRANSPARENT, border: actLineColor(colors), radius: UNMARKED_RADIUS };
}

function writeActStyle(arrays, i, style) {
  arrays.R_pointColors[i] = style.fill;
  arrays.R_pointBorders[i] = style.border;
  arrays.R_pointRadii[i] = style.radius;
}

export function actPointArrays(count, userPeaks, colors) {
  const user = new Set(userPeaks);
  const unmarked = actPointStyle(false, colors);
  const arrays = {
    R_pointColors: new Array(count).fill(unmarked.fill),
    R_pointBorders: new Array(count).fill(unmarked.border),
    R_pointRadii: new Array(count).fill(unmarked.radius),
  };
  for (const i of user) if (onRecord(arrays, i)) writeActStyle(arrays, i, actPointStyle(true, colors));
  return arrays;
}

export function restyleActPoints(arrays, indices, userPeaks, colors) {
  const user = new Set(userPeaks);
  for (const i of indices) if (onRecord(arrays, i)) writeActStyle(arrays, i, actPointStyle(user.has(i), colors));
}

export function clickActPoint(arrays, userPeaks, s, colors) {
  if (!onRecord(arrays, s)) return userPeaks;
  const user = togglePeak(userPeaks, s);
  restyleActPoints(arrays, [s], user, colors);
  return user;
}

export function clearActPeaks(arrays, userPeaks, colors) {
  restyleActPoints(arrays, userPeaks, [], colors);
  return [];
}
