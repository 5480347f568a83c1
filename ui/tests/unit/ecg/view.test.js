import { describe, expect, it } from 'vitest';
import {
  filterFrequency,
  frequencyWarning,
  loadRecordError,
  needsRecordingLoad,
  recordIdNumber,
  searchIds,
  zoneAfterRecordingLoad,
} from '../../../src/lib/ecg/view.js';

describe('loadRecordError with the id as the picker gives it', () => {
  it.each([
    { name: 'everything chosen', hat: '/d/a.HAT', id: '12', working: '/w', error: '' },
    { name: 'no HAT file', hat: '', id: '12', working: '/w', error: 'No .HAT file selected' },
    { name: 'the HAT file is checked first', hat: '', id: '', working: '', error: 'No .HAT file selected' },
    { name: 'blank id', hat: '/d/a.HAT', id: '', working: '/w', error: 'No record ID selected' },
    { name: 'id reading as 0', hat: '/d/a.HAT', id: '0', working: '/w', error: 'No record ID selected' },
    { name: 'id that is no number', hat: '/d/a.HAT', id: 'abc', working: '/w', error: 'No record ID selected' },
    { name: 'leading zeros are a number', hat: '/d/a.HAT', id: '007', working: '/w', error: '' },
    { name: 'no working folder', hat: '/d/a.HAT', id: '12', working: '', error: 'No working folder selected' },
  ])('$name', ({ hat, id, working, error }) => {
    expect(loadRecordError(hat, recordIdNumber(id), working)).toBe(error);
  });
});

describe('needsRecordingLoad', () => {
  it.each([
    { name: 'same file, no mark, not forced: record only', hatFile: 'a', currentHatFile: 'a', workingFolderMark: false, force: false, load: false },
    { name: 'another HAT file', hatFile: 'b', currentHatFile: 'a', workingFolderMark: false, force: false, load: true },
    { name: 'first load (nothing loaded yet)', hatFile: 'a', currentHatFile: '', workingFolderMark: false, force: false, load: true },
    { name: 'working folder changed', hatFile: 'a', currentHatFile: 'a', workingFolderMark: true, force: false, load: true },
    { name: 'forced', hatFile: 'a', currentHatFile: 'a', workingFolderMark: false, force: true, load: true },
  ])('$name', ({ load, ...args }) => {
    expect(needsRecordingLoad(args)).toBe(load);
  });
});

describe('zoneAfterRecordingLoad', () => {
  it.each([
    { name: 'stored label wins', label: 'Asia/Tokyo', zone: 'Asia/Tokyo' },
    { name: 'no label: the guessed zone', label: '', zone: 'Europe/Berlin' },
  ])('$name', ({ label, zone }) => {
    expect(zoneAfterRecordingLoad({ timeZoneLabel: label }, 'Europe/Berlin')).toBe(zone);
  });
});

describe('frequencyWarning', () => {
  it.each([
    { name: 'no custom filter', filter: null, frequency: 600, text: '' },
    { name: 'frequencies agree (88, 2 = 600)', filter: { Frequency: [88, 2] }, frequency: 600, text: '' },
    {
      name: 'frequencies differ',
      filter: { Frequency: [244, 1] },
      frequency: 600,
      text: 'Sampling frequency of filter (500 Hz) does not match frequency of record (600 Hz)',
    },
    {
      name: 'the second byte is the high one',
      filter: { Frequency: [1, 244] },
      frequency: 600,
      text: 'Sampling frequency of filter (62465 Hz) does not match frequency of record (600 Hz)',
    },
    {
      name: 'a filter without frequency bytes reads 0',
      filter: { Frequency: [] },
      frequency: 600,
      text: 'Sampling frequency of filter (0 Hz) does not match frequency of record (600 Hz)',
    },
  ])('$name', ({ filter, frequency, text }) => {
    expect(frequencyWarning(filter, frequency)).toBe(text);
  });

  it('reads one byte as the low byte', () => {
    expect(filterFrequency({ Frequency: [200] })).toBe(200);
  });
});

describe('searchIds', () => {
  const ids = ['101', '110', '12', 'A7', 'a7'];
  it.each([
    { name: 'empty search: every id', query: '', found: ['101', '110', '12', 'A7', 'a7'] },
    { name: 'substring anywhere', query: '1', found: ['101', '110', '12'] },
    { name: 'substring in the middle', query: '01', found: ['101'] },
    { name: 'letter case matters', query: 'a', found: ['a7'] },
    { name: 'nothing found', query: '9', found: [] },
  ])('$name', ({ query, found }) => {
    expect(searchIds(ids, query)).toEqual(found);
  });
});
