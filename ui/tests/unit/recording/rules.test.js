// The rules every recording view follows: the checks before a load (for
// each view's file picker), when the recording is read first, the zone
// after it and the id search.
import { describe, expect, it } from 'vitest';
import { loadError as actLoadError } from '../../../src/lib/act/rules.js';
import { loadError as ecgLoadError } from '../../../src/lib/ecg/rules.js';
import { needsRecordingLoad, recordIdNumber, searchIds, zoneAfterRecordingLoad } from '../../../src/lib/recording/rules.js';

// The ECG view's rows give the id as the picker holds it (text), the ACT
// view's as the number the view reads from it.
describe.each([
  {
    view: 'ECG',
    loadError: ecgLoadError,
    cases: [
      { name: 'everything chosen', hat: '/d/a.HAT', id: '12', working: '/w', error: '' },
      { name: 'no HAT file', hat: '', id: '12', working: '/w', error: 'No .HAT file selected' },
      { name: 'the HAT file is checked first', hat: '', id: '', working: '', error: 'No .HAT file selected' },
      { name: 'blank id', hat: '/d/a.HAT', id: '', working: '/w', error: 'No record ID selected' },
      { name: 'id reading as 0', hat: '/d/a.HAT', id: '0', working: '/w', error: 'No record ID selected' },
      { name: 'id that is no number', hat: '/d/a.HAT', id: 'abc', working: '/w', error: 'No record ID selected' },
      { name: 'leading zeros are a number', hat: '/d/a.HAT', id: '007', working: '/w', error: '' },
      { name: 'no working folder', hat: '/d/a.HAT', id: '12', working: '', error: 'No working folder selected' },
    ].map((c) => ({ file: c.hat, id: recordIdNumber(c.id), working: c.working, text: c.error, name: c.name })),
  },
  {
    view: 'ACT',
    loadError: actLoadError,
    cases: [
      { name: 'no file', file: '', id: 3, working: '/w', text: 'No .ACT file selected' },
      { name: 'no id', file: '/s/A.ACT', id: Number.NaN, working: '/w', text: 'No record ID selected' },
      { name: 'id 0 counts as none', file: '/s/A.ACT', id: 0, working: '/w', text: 'No record ID selected' },
      { name: 'no working folder', file: '/s/A.ACT', id: 3, working: '', text: 'No working folder selected' },
      { name: 'the file is checked first', file: '', id: 0, working: '', text: 'No .ACT file selected' },
      { name: 'all there', file: '/s/A.ACT', id: 3, working: '/w', text: '' },
    ],
  },
])('the check before a load of the $view view', ({ loadError, cases }) => {
  it.each(cases)('$name', ({ file, id, working, text }) => {
    expect(loadError(file, id, working)).toBe(text);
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
