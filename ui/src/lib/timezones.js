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

// Present UTC offset of a zone in minutes, or null for a name Luxon does
// not know.
export function zoneOffsetMinutes(name, at) {
  if (!name || !IANAZone.isValidZone(name)) return null;
  return IANAZone.create(name).offset(at.toMillis());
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

let memo = null;

// The page's list: built on first use from the engine's zones and the
// guessed one, at that instant's offsets; later calls only add `extra`
// names (a recording's stored label) that it lacks, and keep them.
export function timeZoneOptions(...extra) {
  if (memo === null) {
    memo = { at: DateTime.now() };
    memo.options = withZones(buildZoneOptions(Intl.supportedValuesOf('timeZone'), memo.at), [guessTimeZone()], memo.at);
  }
  memo.options = withZones(memo.options, extra, memo.at);
  return memo.options;
}
