import { DateTime } from 'luxon';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildZoneOptions, guessTimeZone, longOffsetMinutes, offsetText, withZones } from '../../src/lib/timezones.js';

// Mid-January: no daylight saving time in the north, summer in the south.
const january = DateTime.fromISO('2023-01-15T12:00:00Z');
const july = DateTime.fromISO('2023-07-15T12:00:00Z');

describe('offsetText', () => {
  it.each([
    { name: 'zero is positive', minutes: 0, text: '+00:00' },
    { name: 'whole hours east', minutes: 540, text: '+09:00' },
    { name: 'three quarters east', minutes: 345, text: '+05:45' },
    { name: 'half hour west', minutes: -210, text: '-03:30' },
    { name: 'two-digit hours west', minutes: -720, text: '-12:00' },
  ])('$name', ({ minutes, text }) => {
    expect(offsetText(minutes)).toBe(text);
  });
});

describe('buildZoneOptions', () => {
  it.each([
    {
      name: 'west to east, texts with the offset of the instant',
      names: ['Asia/Tokyo', 'UTC', 'America/St_Johns', 'Asia/Kathmandu', 'Etc/GMT+12'],
      at: january,
      texts: ['(GMT-12:00) Etc/GMT+12', '(GMT-03:30) America/St_Johns', '(GMT+00:00) UTC', '(GMT+05:45) Asia/Kathmandu', '(GMT+09:00) Asia/Tokyo'],
    },
    {
      name: 'equal offsets in character-code order',
      names: ['Europe/Berlin', 'Africa/Lagos', 'Europe/Amsterdam'],
      at: january,
      texts: ['(GMT+01:00) Africa/Lagos', '(GMT+01:00) Europe/Amsterdam', '(GMT+01:00) Europe/Berlin'],
    },
    {
      name: 'character codes, not the locale: upper case first',
      names: ['europe/berlin', 'Europe/Zurich'],
      at: january,
      texts: ['(GMT+01:00) Europe/Zurich', '(GMT+01:00) europe/berlin'],
    },
    {
      name: 'summer time moves a zone east of its neighbours',
      names: ['Africa/Lagos', 'Europe/Berlin', 'Africa/Cairo'],
      at: july,
      texts: ['(GMT+01:00) Africa/Lagos', '(GMT+02:00) Europe/Berlin', '(GMT+03:00) Africa/Cairo'],
    },
    {
      name: 'a name given twice is offered once',
      names: ['UTC', 'UTC'],
      at: january,
      texts: ['(GMT+00:00) UTC'],
    },
  ])('$name', ({ names, at, texts }) => {
    const options = buildZoneOptions(names, at);
    expect(options.map((o) => o.text)).toEqual(texts);
    expect(options.map((o) => o.value)).toEqual(texts.map((t) => t.slice(t.indexOf(') ') + 2)));
  });
});

describe('withZones', () => {
  const base = buildZoneOptions(['America/New_York', 'Asia/Tokyo'], january);

  it.each([
    { name: 'a missing zone goes to its sorted place', add: ['Europe/Berlin'], values: ['America/New_York', 'Europe/Berlin', 'Asia/Tokyo'] },
    { name: 'an unknown stored label is offered by name, last', add: ['Mars/Olympus_Mons'], values: ['America/New_York', 'Asia/Tokyo', 'Mars/Olympus_Mons'] },
    { name: 'an empty name adds nothing', add: [''], values: ['America/New_York', 'Asia/Tokyo'] },
  ])('$name', ({ add, values }) => {
    expect(withZones(base, add, january).map((o) => o.value)).toEqual(values);
  });

  it('answers the same list when nothing is missing', () => {
    expect(withZones(base, ['Asia/Tokyo'], january)).toBe(base);
  });

  it('shows an unknown label by its name alone', () => {
    expect(withZones(base, ['Mars/Olympus_Mons'], january).at(-1).text).toBe('Mars/Olympus_Mons');
  });
});

// The page's list comes from the engine once per page load; the module's
// memory is reset by importing it afresh.
describe('timeZoneOptions', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    vi.resetModules();
  });

  it('asks the engine once and keeps the zones added later', async () => {
    const engine = vi.spyOn(Intl, 'supportedValuesOf').mockReturnValue(['Asia/Tokyo', 'Europe/Berlin']);
    const { timeZoneOptions } = await import('../../src/lib/timezones.js');
    const first = timeZoneOptions();
    expect(first.map((o) => o.value)).toContain(guessTimeZone());
    expect(first.map((o) => o.value)).toEqual(expect.arrayContaining(['Asia/Tokyo', 'Europe/Berlin']));
    expect(timeZoneOptions()).toBe(first);
    const withStored = timeZoneOptions('America/St_Johns');
    expect(withStored.map((o) => o.value)).toContain('America/St_Johns');
    expect(timeZoneOptions()).toBe(withStored);
    expect(engine).toHaveBeenCalledTimes(1);
  });

  it('offers every engine zone, sorted by offset', async () => {
    const { timeZoneOptions } = await import('../../src/lib/timezones.js');
    const options = timeZoneOptions();
    expect(options.length).toBeGreaterThanOrEqual(Intl.supportedValuesOf('timeZone').length);
    const offsets = options.map((o) => o.offset);
    expect(offsets).toEqual([...offsets].sort((a, b) => a - b));
  });
});

describe('longOffsetMinutes', () => {
  it.each([
    { name: 'UTC itself', text: 'GMT', minutes: 0 },
    { name: 'half hour east', text: 'GMT+05:30', minutes: 330 },
    { name: 'half hour west', text: 'GMT-03:30', minutes: -210 },
    { name: 'minus sign', text: 'GMT\u221209:00', minutes: -540 },
    { name: 'hours alone', text: 'GMT+9', minutes: 540 },
    { name: 'a zone abbreviation', text: 'CET', minutes: null },
    { name: 'nothing', text: undefined, minutes: null },
  ])('$name', ({ text, minutes }) => {
    expect(longOffsetMinutes(text)).toBe(minutes);
  });
});

describe('timeZoneOptionsInSlices', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    vi.resetModules();
  });

  it('gives the list timeZoneOptions gives, one zone a slice at the least, and keeps it', async () => {
    vi.spyOn(Intl, 'supportedValuesOf').mockReturnValue(['Asia/Tokyo', 'UTC', 'America/St_Johns', 'Asia/Kathmandu']);
    const zones = await import('../../src/lib/timezones.js');
    let yields = 0;
    const sliced = await zones.timeZoneOptionsInSlices({ sliceMs: 0, yieldToPage: async () => (yields += 1) });
    expect(yields).toBe(3);
    expect(zones.timeZoneOptions()).toBe(sliced);
    vi.resetModules();
    const again = await import('../../src/lib/timezones.js');
    expect(sliced.map((o) => o.text)).toEqual(again.timeZoneOptions().map((o) => o.text));
  });

  it('a second call while the first runs gets the same list', async () => {
    vi.spyOn(Intl, 'supportedValuesOf').mockReturnValue(['Asia/Tokyo', 'UTC']);
    const zones = await import('../../src/lib/timezones.js');
    const [a, b] = await Promise.all([zones.timeZoneOptionsInSlices(), zones.timeZoneOptionsInSlices()]);
    expect(a).toBe(b);
  });
});
