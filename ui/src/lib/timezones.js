// Options of the time-zone picker: every zone the engine knows, as
// "(GMT+05:30) Asia/Kathmandu"-style texts, west to east. Built once per page
// load; a guessed or stored zone the engine's list lacks is added to it.

import { DateTime, IANAZone } from 'luxon';

// "+05:30" for 330 minutes, "-03:30" for -210, "+00:00" for 0.
export function offsetText(minutes) {
  const sign = minutes < 0 ? '-' : '+';
  const abs = Math.abs(minutes);
  const pad = (n) => String(n).padStart(2, '0');
  return `${sign}${pad(Math.floor(abs / 60))}:${pad(abs % 60)}`;
}

// One formatter per zone, made on first use and kept: making them is what
// the list's build costs, so no zone gets a second one. null for a name the
// engine does not know.
const offsetFormatters = new Map();

function offsetFormatter(name) {
  let formatter = offsetFormatters.get(name);
  if (formatter === undefined) {
    try {
      formatter = new Intl.DateTimeFormat('en-US', { timeZone: name, timeZoneName: 'longOffset' });
    } catch {
      formatter = null;
    }
    offsetFormatters.set(name, formatter);
  }
  return formatter;
}

// Minutes of a long offset name: "GMT" is 0, "GMT+05:30" 330, "GMT-03:30"
// (also with a minus sign U+2212) -210; null for any other text.
export function longOffsetMinutes(text) {
  const m = /^(?:GMT|UTC)(?:([+\-\u2212])(\d{1,2})(?::?(\d{2}))?)?$/.exec(text ?? '');
  if (!m) return null;
  if (!m[1]) return 0;
  const minutes = Number(m[2]) * 60 + Number(m[3] ?? 0);
  return m[1] === '+' ? minutes : -minutes;
}

// Present UTC offset of a zone in minutes, or null for a name the engine
// does not know. An engine without long offset names is asked through Luxon.
export function zoneOffsetMinutes(name, at) {
  if (!name) return null;
  const formatter = offsetFormatter(name);
  if (formatter === null) return null;
  const millis = at.toMillis();
  const part = formatter.formatToParts(millis).find((p) => p.type === 'timeZoneName');
  const minutes = longOffsetMinutes(part?.value);
  if (minutes !== null) return minutes;
  return IANAZone.isValidZone(name) ? IANAZone.create(name).offset(millis) : null;
}

// An unknown name is still offered (a stored label must stay choosable), by
// its name alone and after every known zone.
export function zoneOption(name, at) {
  const offset = zoneOffsetMinutes(name, at);
  return { value: name, text: offset === null ? name : `(GMT${offsetText(offset)}) ${name}`, offset };
}

// Equal offsets keep the names' order by character codes, not by locale.
function compareOptions(a, b) {
  const oa = a.offset ?? Infinity;
  const ob = b.offset ?? Infinity;
  if (oa !== ob) return oa < ob ? -1 : 1;
  return a.value < b.value ? -1 : a.value > b.value ? 1 : 0;
}

// Options for the names at the instant `at` (a Luxon DateTime), sorted.
export function buildZoneOptions(names, at) {
  const unique = [...new Set(names)];
  return unique.map((name) => zoneOption(name, at)).sort(compareOptions);
}

// The options with each of `names` that they lack added at its sorted
// place; the same array when none is missing.
export function withZones(options, names, at) {
  const have = new Set(options.map((o) => o.value));
  const missing = [...new Set(names)].filter((n) => n && !have.has(n));
  if (missing.length === 0) return options;
  return [...options, ...missing.map((name) => zoneOption(name, at))].sort(compareOptions);
}

// The system's zone as the engine guesses it.
export function guessTimeZone() {
  return Intl.DateTimeFormat().resolvedOptions().timeZone || 'UTC';
}

/** @type {{ at: DateTime, options?: object[] } | null} */
let memo = null;
let pending = null;

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

// The page's list as timeZoneOptions() builds it, made in slices of about
// `sliceMs` each with the page's own work let through between them: the
// engine makes each zone's formatter slowly (some ms apiece), so the whole
// list at once would hold the page for a noticeable time. Resolves with the
// list, which timeZoneOptions() then answers at once. Each slice is kept as
// a measure "time-zone list slice", the whole as "time-zone list".
export function timeZoneOptionsInSlices({ sliceMs = 8, yieldToPage = nextTask } = {}) {
  if (memo !== null) return Promise.resolve(memo.options);
  if (pending !== null) return pending;
  pending = (async () => {
    const started = performance.now();
    const at = DateTime.now();
    const names = [...new Set(Intl.supportedValuesOf('timeZone'))];
    const options = [];
    let i = 0;
    while (i < names.length) {
      const sliceStart = performance.now();
      do options.push(zoneOption(names[i++], at));
      while (i < names.length && performance.now() - sliceStart < sliceMs);
      performance.measure('time-zone list slice', { start: sliceStart, end: performance.now() });
      if (i < names.length) await yieldToPage();
    }
    if (memo === null) {
      memo = { at, options: withZones(options.sort(compareOptions), [guessTimeZone()], at) };
      performance.measure('time-zone list', { start: started, end: performance.now() });
    }
    return memo.options;
  })();
  return pending;
}

// Until the list is there: the options of `names` alone (the chosen and
// the guessed zone), so the picker shows its value from the start.
export function provisionalZoneOptions(...names) {
  return buildZoneOptions(names.filter(Boolean), DateTime.now());
}

// The page's list: built on first use from the engine's zones and the
// guessed one, at that instant's offsets; later calls only add `extra`
// names (a recording's stored label) that it lacks, and keep them.
export function timeZoneOptions(...extra) {
  if (memo === null) {
    const started = performance.now();
    memo = { at: DateTime.now() };
    memo.options = withZones(buildZoneOptions(Intl.supportedValuesOf('timeZone'), memo.at), [guessTimeZone()], memo.at);
    // Its cost, for the benchmarks: performance.getEntriesByName('time-zone list').
    performance.measure('time-zone list', { start: started, end: performance.now() });
  }
  memo.options = withZones(memo.options, extra, memo.at);
  return memo.options;
}
