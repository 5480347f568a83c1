// The save's two readings of a recorder time stamp ("14.03.23 10:15:00"):
// the UTC offset of a zone at that local time, and the date-time format
// text in the recorders' pattern letters. Both take the recording's
// separators and date order (`dateSeparator`, `timeSeparator`,
// `dateMonth` of the metadata). Failures are values {ok: false, error}.

import { DateTime, IANAZone } from 'luxon';

const invalidStamp = (timestamp) => ({ ok: false, error: `Invalid time stamp: ${timestamp}` });
const digits = (text) => /^\d+$/.test(text);

// Date and time pieces of a stamp: the date must have three non-empty
// parts, and a time must follow it after a blank.
export function splitStamp(timestamp, { dateSeparator, timeSeparator, dateMonth }) {
  const pieces = String(timestamp ?? '')
    .trim()
    .split(/\s+/);
  if (pieces.length < 2 || !dateSeparator || !timeSeparator) return invalidStamp(timestamp);
  const dateParts = pieces[0].split(dateSeparator);
  const timeParts = pieces[1].split(timeSeparator);
  if (dateParts.length !== 3 || dateParts.some((p) => p === '')) return invalidStamp(timestamp);
  if (timeParts.some((p) => p === '')) return invalidStamp(timestamp);
  const dayFirst = dateMonth === 'dd_mm';
  return {
    ok: true,
    day: dayFirst ? dateParts[0] : dateParts[1],
    month: dayFirst ? dateParts[1] : dateParts[0],
    year: dateParts[2],
    timeParts,
  };
}

// The zone's offset from UTC in hours (5.5, -3.5) at the stamp's local date
// and time, daylight saving time included. A two-digit year is read as 20yy.
export function timeZoneHours(zoneName, timestamp, meta) {
  const stamp = splitStamp(timestamp, meta);
  if (!stamp.ok) return stamp;
  const { day, month, timeParts } = stamp;
  const year = stamp.year.length < 4 ? `20${stamp.year}` : stamp.year;
  if (![day, month, year].every(digits) || timeParts.length > 3) return invalidStamp(timestamp);
  const [hour, minute = '0', second = '0'] = timeParts;
  // Seconds may carry a fraction ("00.250"); hours and minutes may not.
  if (!digits(hour) || !digits(minute) || !/^\d+([.,]\d+)?$/.test(second)) return invalidStamp(timestamp);
  if (!zoneName || !IANAZone.isValidZone(zoneName)) return { ok: false, error: `Unknown time zone: ${zoneName}` };
  const seconds = Number(second.replace(',', '.'));
  const local = DateTime.fromObject(
    {
      year: Number(year),
      month: Number(month),
      day: Number(day),
      hour: Number(hour),
      minute: Number(minute),
      second: Math.floor(seconds),
      millisecond: Math.floor((seconds % 1) * 1000),
    },
    { zone: IANAZone.create(zoneName) },
  );
  if (!local.isValid) return invalidStamp(timestamp);
  return { ok: true, value: local.offset / 60 };
}

// The stamp's format in the recorders' letters: "dd.mm.yy HH:MM:SS" for
// "14.03.23 10:15:00" in day-first order. The year token follows the
// length of the stamp's year (two characters: yy, else yyyy).
export function dateTimeFormatText(timestamp, meta) {
  const stamp = splitStamp(timestamp, meta);
  if (!stamp.ok) return stamp;
  const { dateSeparator: d, timeSeparator: t, dateMonth } = meta;
  const year = stamp.year.length === 2 ? 'yy' : 'yyyy';
  const date = dateMonth === 'dd_mm' ? ['dd', 'mm', year] : ['mm', 'dd', year];
  return { ok: true, value: `${date.join(d)} ${['HH', 'MM', 'SS'].join(t)}` };
}
