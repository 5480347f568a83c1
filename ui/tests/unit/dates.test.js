import { describe, expect, it } from 'vitest';
import { dateTimeFormatText, timeZoneHours } from '../../src/lib/dates.js';

const dayFirst = { dateSeparator: '.', timeSeparator: ':', dateMonth: 'dd_mm' };
const monthFirst = { dateSeparator: '/', timeSeparator: ':', dateMonth: 'mm_dd' };

describe('timeZoneHours', () => {
  it.each([
    { name: 'day first, two-digit year, winter time', zone: 'Europe/Berlin', stamp: '14.03.23 10:15:00', meta: dayFirst, hours: 1 },
    { name: 'summer time gives the summer offset', zone: 'Europe/Berlin', stamp: '14.07.23 10:15:00', meta: dayFirst, hours: 2 },
    { name: 'four-digit year', zone: 'Europe/Berlin', stamp: '14.07.2023 10:15:00', meta: dayFirst, hours: 2 },
    { name: 'month first', zone: 'Europe/Berlin', stamp: '07/14/2023 10:15:00', meta: monthFirst, hours: 2 },
    { name: 'the time of day decides on the change day (before)', zone: 'America/New_York', stamp: '03/12/2023 01:30:00', meta: monthFirst, hours: -5 },
    { name: 'the time of day decides on the change day (after)', zone: 'America/New_York', stamp: '03/12/2023 03:30:00', meta: monthFirst, hours: -4 },
    { name: 'half-hour zone west of UTC', zone: 'America/St_Johns', stamp: '14.01.23 10:15:00', meta: dayFirst, hours: -3.5 },
    { name: 'half-hour zone in summer', zone: 'Australia/Adelaide', stamp: '14.01.23 10:15:00', meta: dayFirst, hours: 10.5 },
    { name: 'three-quarter-hour zone', zone: 'Asia/Kathmandu', stamp: '14.03.23 10:15:00', meta: dayFirst, hours: 5.75 },
    { name: 'UTC', zone: 'UTC', stamp: '14.03.23 10:15:00', meta: dayFirst, hours: 0 },
    { name: 'other time separator, seconds with a fraction', zone: 'Asia/Tokyo', stamp: '14.03.23 10-15-00.250', meta: { ...dayFirst, timeSeparator: '-' }, hours: 9 },
    { name: 'no seconds', zone: 'Asia/Tokyo', stamp: '14.03.23 10:15', meta: dayFirst, hours: 9 },
  ])('$name', ({ zone, stamp, meta, hours }) => {
    expect(timeZoneHours(zone, stamp, meta)).toEqual({ ok: true, value: hours });
  });

  it.each([
    { name: 'empty stamp', zone: 'UTC', stamp: '', meta: dayFirst, error: 'Invalid time stamp: ' },
    { name: 'date without time', zone: 'UTC', stamp: '14.03.23', meta: dayFirst, error: 'Invalid time stamp: 14.03.23' },
    { name: 'time without date', zone: 'UTC', stamp: ' 10:15:00', meta: dayFirst, error: 'Invalid time stamp:  10:15:00' },
    { name: 'two date parts', zone: 'UTC', stamp: '14.03 10:15:00', meta: dayFirst, error: 'Invalid time stamp: 14.03 10:15:00' },
    { name: 'four date parts', zone: 'UTC', stamp: '14.03.20.23 10:15:00', meta: dayFirst, error: 'Invalid time stamp: 14.03.20.23 10:15:00' },
    { name: 'empty date part', zone: 'UTC', stamp: '14..23 10:15:00', meta: dayFirst, error: 'Invalid time stamp: 14..23 10:15:00' },
    { name: 'separator of another order', zone: 'UTC', stamp: '14.03.23 10:15:00', meta: monthFirst, error: 'Invalid time stamp: 14.03.23 10:15:00' },
    { name: 'day first read month first: month 14', zone: 'UTC', stamp: '14.03.23 10:15:00', meta: { ...dayFirst, dateMonth: 'mm_dd' }, error: 'Invalid time stamp: 14.03.23 10:15:00' },
    { name: 'letters in the date', zone: 'UTC', stamp: 'aa.03.23 10:15:00', meta: dayFirst, error: 'Invalid time stamp: aa.03.23 10:15:00' },
    { name: 'hour out of range', zone: 'UTC', stamp: '14.03.23 25:15:00', meta: dayFirst, error: 'Invalid time stamp: 14.03.23 25:15:00' },
    { name: 'unknown zone', zone: 'Mars/Olympus_Mons', stamp: '14.03.23 10:15:00', meta: dayFirst, error: 'Unknown time zone: Mars/Olympus_Mons' },
    { name: 'no zone chosen', zone: '', stamp: '14.03.23 10:15:00', meta: dayFirst, error: 'Unknown time zone: ' },
  ])('$name', ({ zone, stamp, meta, error }) => {
    expect(timeZoneHours(zone, stamp, meta)).toEqual({ ok: false, error });
  });
});

describe('dateTimeFormatText', () => {
  it.each([
    { name: 'day first, two-digit year', stamp: '14.03.23 10:15:00', meta: dayFirst, text: 'dd.mm.yy HH:MM:SS' },
    { name: 'day first, four-digit year', stamp: '14.03.2023 10:15:00', meta: dayFirst, text: 'dd.mm.yyyy HH:MM:SS' },
    { name: 'month first', stamp: '03/14/2023 10:15:00', meta: monthFirst, text: 'mm/dd/yyyy HH:MM:SS' },
    { name: 'a three-character year counts as long', stamp: '14.03.023 10:15:00', meta: dayFirst, text: 'dd.mm.yyyy HH:MM:SS' },
    { name: 'separators of the recording', stamp: '14-03-23 10.15.00', meta: { dateSeparator: '-', timeSeparator: '.', dateMonth: 'dd_mm' }, text: 'dd-mm-yy HH.MM.SS' },
  ])('$name', ({ stamp, meta, text }) => {
    expect(dateTimeFormatText(stamp, meta)).toEqual({ ok: true, value: text });
  });

  it.each([
    { name: 'date without time', stamp: '14.03.23' },
    { name: 'two date parts', stamp: '14.03 10:15:00' },
    { name: 'nothing', stamp: '' },
  ])('$name', ({ stamp }) => {
    expect(dateTimeFormatText(stamp, dayFirst)).toEqual({ ok: false, error: `Invalid time stamp: ${stamp}` });
  });
});
