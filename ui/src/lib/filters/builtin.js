// The built-in filter table, the default filter matched to a recording, the
// effective filter of a processing run and the view's frequency warning.
// A filter is the object the processing commands take as `filter`: Version,
// ID, TargetFrequency, Title and the byte lists Frequency, Delay, Period and
// Filters, which together make the 31-byte constants block.

const NOMINAL_HZ = [80, 100, 125, 150, 200, 300, 400, 500, 600, 700, 800];

// Title prefix per nominal frequency. The spacing is part of the text: two
// spaces around the animal group up to 300 Hz, a spaced hyphen from 400 Hz.
const BAND_TEXT = {
  80: '80 Hz  Fish  [7.5s]',
  100: '100 Hz  Fish  [6s]',
  125: '125 Hz  Fish  [5s]',
  150: '150 Hz  Large Animals  [4s]',
  200: '200 Hz  Large Animals  [3s]',
  300: '300 Hz  Large Animals  [2s]',
  400: '400 Hz - Ferrets/Rabbits > 1kg [1.5s]',
  500: '500 Hz - Ferrets/Rabbits < 1kg [1.2s]',
  600: '600 Hz - Rodents > 500g [1s]',
  700: '700 Hz - Rodents > 300g [0.85s]',
  800: '800 Hz - Rodents < 300g [0.75s]',
};

// Per nominal frequency: exact frequency (Hz), delay, the period as float24
// bytes, MinBPM.
const RATE_SETS = {
  A: {
    80: [80, 180, [135, 75, 60], 3],
    100: [100, 142, [215, 35, 60], 4],
    125: [125, 111, [18, 3, 60], 5],
    150: [150, 91, [116, 218, 59], 6],
    200: [201, 65, [5, 163, 59], 8],
    300: [301, 40, [186, 89, 59], 12],
    400: [404, 27, [55, 34, 59], 16],
    500: [495, 20, [101, 4, 59], 20],
    600: [590, 15, [39, 222, 58], 24],
    700: [701, 11, [250, 186, 58], 28],
    800: [807, 8, [107, 162, 58], 32],
  },
  C: {
    80: [80, 163, [204, 76, 60], 8],
    100: [100, 128, [215, 35, 60], 10],
    125: [125, 100, [18, 3, 60], 12],
    150: [149, 82, [235, 219, 59], 15],
    200: [199, 59, [169, 164, 59], 20],
    300: [301, 35, [186, 89, 59], 30],
    400: [395, 24, [233, 37, 59], 40],
    500: [493, 17, [238, 4, 59], 50],
    600: [599, 12, [209, 218, 58], 60],
    700: [687, 9, [201, 190, 58], 70],
    800: [806, 6, [158, 162, 58], 80],
  },
  D: {
    80: [80, 146, [135, 75, 60], 8],
    100: [100, 115, [215, 35, 60], 10],
    125: [125, 90, [18, 3, 60], 12],
    150: [150, 73, [232, 217, 59], 15],
    200: [201, 52, [5, 163, 59], 20],
    300: [304, 31, [140, 87, 59], 30],
    400: [402, 21, [14, 35, 59], 40],
    500: [499, 15, [18, 3, 59], 50],
    600: [593, 11, [253, 220, 58], 60],
    700: [692, 8, [102, 189, 58], 70],
    800: [778, 6, [109, 168, 58], 80],
  },
};
// Set B is set A up to 150 Hz.
RATE_SETS.B = {
  ...RATE_SETS.A,
  200: [201, 65, [6, 163, 59], 8],
  300: [298, 40, [235, 91, 59], 12],
  400: [398, 27, [169, 36, 59], 16],
  500: [502, 19, [140, 2, 59], 20],
  600: [600, 14, [116, 218, 58], 24],
  700: [711, 10, [89, 184, 58], 28],
  800: [783, 8, [101, 167, 58], 32],
};

// Per nominal frequency: MaxBPM, the five low-pass taps (signed, held as
// 0 ... 255), the low-pass postscale and the three high-pass A coefficients
// as float24 bytes.
const LPF_100 = [255, 3, 251, 6, 25];
const HPF_A_100 = [237, 47, 192, 207, 33, 64, 19, 71, 191];
const BANDS = {
  80: [290, [0, 3, 251, 8, 25], 32, [234, 43, 192, 220, 26, 64, 236, 58, 191]],
  100: [350, LPF_100, 32, HPF_A_100],
  125: [400, LPF_100, 32, HPF_A_100],
  150: [450, LPF_100, 32, HPF_A_100],
  200: [600, LPF_100, 32, HPF_A_100],
  300: [600, [254, 5, 249, 10, 42], 54, [154, 50, 192, 146, 38, 64, 155, 79, 191]],
  400: [700, [3, 255, 250, 11, 25], 39, [243, 53, 192, 172, 44, 64, 199, 90, 191]],
  500: [750, [1, 251, 255, 15, 25], 49, [245, 55, 192, 106, 48, 64, 196, 97, 191]],
  600: [800, [255, 253, 1, 10, 14], 30, [76, 57, 192, 242, 50, 64, 139, 102, 191]],
  700: [1022, [251, 252, 6, 19, 25], 64, [65, 58, 192, 196, 52, 64, 5, 106, 191]],
  800: [1022, [255, 0, 2, 4, 5], 15, [250, 58, 192, 37, 54, 64, 169, 108, 191]],
};
const ONE_PER_MINUTE = 1;
const HPF_CONSTANTS_B = [1, 3];
const CONT_DELAY_CYCLES = 0;

// Logger types: rate set, IDs in the order of NOMINAL_HZ, title suffix.
const LOGGERS = {
  RQB: ['A', [80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90], 'TZB v36'],
  RQF: ['C', [65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75], 'TZF_v36'],
  RQK: ['B', [76, 43, 77, 78, 79, 45, 46, 47, 48, 49, 50], 'TZK V32'],
  TZB: ['A', [80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90], 'TZB v36'],
  TZF: ['C', [65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75], 'TZF_v36'],
  TZK: ['B', [76, 43, 77, 78, 79, 45, 46, 47, 48, 49, 50], 'TZK V32'],
  WSB: ['A', [18, 19, 20, 21, 22, 23, 24, 25, 26, 44, 28], 'WSB v35'],
  WSK: ['B', [32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42], 'WSK V32'],
  YNK: ['B', [53, 52, 54, 55, 56, 57, 58, 59, 51, 60, 61], 'YNK V30'],
  YNP: ['D', [1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010, 1011], 'YNK/YNP V12, WSK V3, TZK V1'],
};
// RQK and TZK carry one more 600 Hz row, with the constants of set D.
const EXTRA_600_ROW = { ID: 12, title: '600 Hz - Rodents > 500g [1s] QRB centi-JVX V4 (2018)', rateSet: 'D' };
const WITH_EXTRA_ROW = ['RQK', 'TZK'];

const le16 = (n) => [n & 0xff, n >> 8];

function makeRow(id, nominal, title, rateSet) {
  const [frequency, delay, period, minBpm] = RATE_SETS[rateSet][nominal];
  const [maxBpm, lpf, lpfPostscale, hpfA] = BANDS[nominal];
  const filters = [...le16(maxBpm), ...le16(minBpm), ONE_PER_MINUTE, ...lpf, lpfPostscale, ...hpfA, ...HPF_CONSTANTS_B, ...le16(CONT_DELAY_CYCLES)];
  // Frozen: the pickers hand these very rows around as the chosen filter.
  return Object.freeze({
    Version: 1,
    ID: id,
    TargetFrequency: nominal,
    Title: title,
    Frequency: Object.freeze(le16(frequency)),
    Delay: Object.freeze(le16(delay)),
    Period: Object.freeze([...period]),
    Filters: Object.freeze(filters),
  });
}

function buildTable() {
  const table = { NaN: Object.freeze([]) };
  for (const [key, [rateSet, ids, suffix]] of Object.entries(LOGGERS)) {
    const rows = NOMINAL_HZ.map((hz, i) => makeRow(ids[i], hz, `${BAND_TEXT[hz]} ${suffix}`, rateSet));
    if (WITH_EXTRA_ROW.includes(key)) {
      rows.push(makeRow(EXTRA_600_ROW.ID, 600, EXTRA_600_ROW.title, EXTRA_600_ROW.rateSet));
    }
    table[key] = Object.freeze(rows);
  }
  return Object.freeze(table);
}

// Logger key -> its filters, in the order the default filter is searched.
// "NaN" stands for recordings without a known logger and has no rows.
export const builtInFilters = buildTable();

// The key of builtInFilters that a logger text starts with, or null.
// Letter case counts: "tzk..." is no key.
export function loggerKey(logger) {
  if (typeof logger !== 'string' || logger.length < 3) return null;
  const key = logger.slice(0, 3);
  return Object.hasOwn(builtInFilters, key) ? key : null;
}

// The exact sampling frequency a filter is made for: its "Frequency" bytes as
// a 16-bit little-endian number; a missing byte reads as 0.
export function filterFrequency(filter) {
  const [low = 0, high = 0] = filter?.Frequency ?? [];
  return high * 256 + low;
}

// The default filter for a recording: the first row of the logger's key whose
// exact frequency equals the recording's, or null. A 590 Hz RQB recording
// gets the 600 Hz row; one of exactly 600 Hz gets none.
export function findBuiltInFilter(logger, frequency) {
  const key = loggerKey(logger);
  if (key === null) return null;
  return builtInFilters[key].find((row) => filterFrequency(row) === frequency) ?? null;
}

// The logger key the custom filter picker remembers: the recording's key when
// it has one, else the one remembered before ("NaN" at first).
export function rememberedLoggerKey(remembered, logger) {
  return loggerKey(logger) ?? remembered;
}

// What the default filter box shows: its title up to the second space
// ("80 Hz"); the empty text without a filter.
export function defaultFilterLabel(filter) {
  if (!filter) return '';
  return filter.Title.split(' ').slice(0, 2).join(' ');
}

// The filter a processing run uses: the chosen custom filter, else the
// default one, else null ("No filter selected").
export function effectiveFilter(customFilter, defaultFilter) {
  return customFilter ?? defaultFilter ?? null;
}

// The filter row's warning for a custom filter made for another sampling
// frequency than the recording's; empty when there is nothing to warn of.
// The default filter is chosen by frequency and gets none.
export function frequencyWarning(customFilter, recordingFrequency) {
  if (!customFilter) return '';
  const own = filterFrequency(customFilter);
  if (own === recordingFrequency) return '';
  return `Sampling frequency of filter (${own} Hz) does not match frequency of record (${recordingFrequency} Hz)`;
}

const FILTER_KEYS = ['Version', 'ID', 'TargetFrequency', 'Title', 'Frequency', 'Delay', 'Period', 'Filters'];
const sameValue = (a, b) => Object.is(a, b) || (a === 0 && b === 0);
const sameList = (a, b) => Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((v, i) => sameValue(v, b[i]));

// Whether two filters hold the same definition, key by key. A list read
// again gives new objects, so the chosen filter is found by content; NaN
// (an unreadable value) equals NaN.
export function sameFilter(a, b) {
  if (!a || !b) return false;
  return FILTER_KEYS.every((key) => (Array.isArray(a[key]) || Array.isArray(b[key]) ? sameList(a[key], b[key]) : sameValue(a[key], b[key])));
}

// The custom filter drop-down after its empty first entry: the list's
// filters (only while the remembered logger key is not "NaN"), each
// { filter, title, matchesFrequency }, and the chosen filter as an extra
// entry (extra: true) when none of them holds it, so the filter in effect is
// always the one shown. selected: the index of the chosen filter's entry in
// `entries`, or -1 for the empty entry.
export function customFilterEntries(customFilters, rememberedKey, chosen, recordingFrequency) {
  const listed = rememberedKey !== 'NaN' ? (customFilters ?? []) : [];
  const entries = listed.map((filter) => ({
    filter,
    title: filter.Title,
    matchesFrequency: filterFrequency(filter) === recordingFrequency,
    extra: false,
  }));
  if (!chosen) return { entries, selected: -1 };
  let selected = entries.findIndex((entry) => sameFilter(entry.filter, chosen));
  if (selected < 0) {
    entries.push({ filter: chosen, title: chosen.Title, matchesFrequency: filterFrequency(chosen) === recordingFrequency, extra: true });
    selected = entries.length - 1;
  }
  return { entries, selected };
}
