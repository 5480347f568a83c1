import { describe, expect, it } from 'vitest';
import { applyUserValues } from '../../../src/lib/values/ecg.js';
import { adoptedPeaks, buildSaveData, fileStem, recordFileName, saveTimeFacts, savedMetaData, shouldAdoptComputerPeaks, zevExportArgs } from '../../../src/lib/ecg/save.js';

// The native side names the record file by the HAT file's stem
// (record_file_path); the save must name the same file.
describe('recordFileName follows the native stem rule', () => {
  it.each([
    { name: 'a listed file', hat: '/data/R0101.HAT', file: 'R0101.protobuf' },
    { name: 'two dots: only the last extension goes', hat: '/data/a.b.HAT', file: 'a.b.protobuf' },
    { name: 'a dot ends the stem', hat: '/data/a..HAT', file: 'a..protobuf' },
    { name: 'name of a dot and the extension', hat: '/data/..HAT', file: '..protobuf' },
    { name: 'dot in a folder name is not an extension', hat: '/d.x/R0101.HAT', file: 'R0101.protobuf' },
    { name: 'a folder listed as a file', hat: '/data/sub.HAT', file: 'sub.protobuf' },
    { name: 'blanks in the name', hat: '/data/rat 3 day 2.HAT', file: 'rat 3 day 2.protobuf' },
    { name: 'leading dot only: its own stem', hat: 'd/.HAT', file: '.HAT.protobuf' },
    { name: 'trailing separators do not count', hat: 'd/R0101.HAT//', file: 'R0101.protobuf' },
    { name: 'no extension', hat: 'in/R0101', file: 'R0101.protobuf' },
    { name: 'dot-dot has no stem', hat: 'd/..', file: '.protobuf' },
    { name: 'empty path has no stem', hat: '', file: '.protobuf' },
  ])('$name', ({ hat, file }) => {
    expect(recordFileName(hat)).toBe(file);
  });

  it('gives the export name without ".HAT"', () => {
    expect(fileStem('/data/a.b.HAT')).toBe('a.b');
  });
});

describe('shouldAdoptComputerPeaks', () => {
  it.each([
    { name: 'no user peaks, computer peaks: adopt', user: [], pc: [114], skip: false, adopt: true },
    { name: 'from "Clear Points": never', user: [], pc: [114], skip: true, adopt: false },
    { name: 'user peaks stay', user: [5], pc: [114], skip: false, adopt: false },
    { name: 'no computer peaks: nothing to adopt', user: [], pc: [], skip: false, adopt: false },
  ])('$name', ({ user, pc, skip, adopt }) => {
    expect(shouldAdoptComputerPeaks({ user, pc, rejects: [] }, skip)).toBe(adopt);
  });
});

const ecgRecord = (over = {}) => ({
  id: 42,
  idx: 3,
  ecg: new Array(over.samples ?? 1000).fill(512),
  timestamp: '14.03.23 10:15:10',
  rPoints: { user: [], pc: [], rejects: [], ...over.rPoints },
  bpm: { logger: 0, pc: 0, user: 0 },
  qi: { logger: -1, pc: -1, user: over.qi ?? 0 },
  hrv: { sdnn: { user: -1, pc: -1 }, rmssd: { user: -1, pc: -1 } },
  filterId: 0,
  filterPeriod: 0,
  comment: over.comment ?? '',
});

describe('adoptedPeaks', () => {
  it.each([
    { name: 'moved 14 samples earlier, in the computer order', pc: [414, 114, 714], samples: 1000, peaks: [400, 100, 700] },
    { name: 'a peak landing on sample 0 stays', pc: [14], samples: 1000, peaks: [0] },
    { name: 'a peak below 14 would be negative: dropped', pc: [3, 13, 114], samples: 1000, peaks: [100] },
    { name: 'a peak past the last sample: dropped', pc: [114, 1014, 1013], samples: 1000, peaks: [100, 999] },
    { name: 'rejected peaks are not adopted', pc: [114], rejects: [300], samples: 1000, peaks: [100] },
  ])('$name', ({ pc, rejects = [], samples, peaks }) => {
    expect(adoptedPeaks(ecgRecord({ samples, rPoints: { pc, rejects } }))).toEqual(peaks);
  });
});

const meta = { timestamp: '14.07.23 08:00:00', dateSeparator: '.', timeSeparator: ':', dateMonth: 'dd_mm' };

describe('saveTimeFacts', () => {
  it.each([
    {
      name: 'offset at the first stamp, format of the record stamp',
      zone: 'Europe/Berlin',
      meta,
      stamp: '14.07.2023 10:15:00',
      facts: { ok: true, timeZoneHours: 2, datetimeFormat: 'dd.mm.yyyy HH:MM:SS' },
    },
    {
      name: 'first stamp without a time',
      zone: 'Europe/Berlin',
      meta: { ...meta, timestamp: '14.07.23' },
      stamp: '14.07.23 10:15:00',
      facts: { ok: false, message: 'Saving failed: Invalid time stamp: 14.07.23' },
    },
    {
      name: 'an empty recording has no first stamp',
      zone: 'Europe/Berlin',
      meta: { ...meta, timestamp: '' },
      stamp: '14.07.23 10:15:00',
      facts: { ok: false, message: 'Saving failed: Invalid time stamp: ' },
    },
    {
      name: 'a label Luxon does not know',
      zone: 'Atlantis/Capital',
      meta,
      stamp: '14.07.23 10:15:00',
      facts: { ok: false, message: 'Saving failed: Unknown time zone: Atlantis/Capital' },
    },
    {
      name: 'record stamp with two date parts',
      zone: 'Europe/Berlin',
      meta,
      stamp: '14.07 10:15:00',
      facts: { ok: false, message: 'Saving failed: Invalid time stamp: 14.07 10:15:00' },
    },
  ])('$name', ({ zone, meta: m, stamp, facts }) => {
    expect(saveTimeFacts(zone, m, stamp)).toEqual(facts);
  });
});

describe('buildSaveData', () => {
  it('carries exactly the eight keys save_record reads', () => {
    const r = ecgRecord({ rPoints: { user: [100, 400, 750] }, qi: 2, comment: 'Tachycardia' });
    applyUserValues(r, 600);
    const data = buildSaveData(r, 'Asia/Kathmandu', 5.75);
    expect(Object.keys(data).sort()).toEqual(['bpm', 'comment', 'hrv_rmssd', 'hrv_sdnn', 'peaks', 'qi_user', 'timeZoneHours', 'timeZoneLabel'].sort());
    expect(data).toMatchObject({ bpm: 111, qi_user: 2, peaks: [100, 400, 750], comment: 'Tachycardia', timeZoneLabel: 'Asia/Kathmandu', timeZoneHours: 5.75 });
    expect(data.hrv_sdnn).toBeCloseTo(58.9256, 3); // unrounded
    expect(data.hrv_rmssd).toBeCloseTo(83.3333, 3);
    expect(data.peaks).not.toBe(r.rPoints.user);
  });

  it.each([
    {
      name: 'no user and no computer peaks: -1 and an empty list',
      rPoints: { pc: [] },
      expected: { bpm: -1, hrv_sdnn: -1, hrv_rmssd: -1, peaks: [] },
    },
    {
      name: 'adopted computer peaks: their values',
      rPoints: { pc: [114, 414, 714] },
      expected: { bpm: 120, hrv_sdnn: 0, hrv_rmssd: 0, peaks: [100, 400, 700] },
    },
    {
      name: 'adopted peaks off the record are not saved',
      rPoints: { pc: [5, 114, 414] },
      expected: { bpm: 120, hrv_sdnn: -1, hrv_rmssd: -1, peaks: [100, 400] },
    },
  ])('the save of a record the user did not mark: $name', ({ rPoints, expected }) => {
    const r = ecgRecord({ rPoints });
    if (shouldAdoptComputerPeaks(r.rPoints, false)) r.rPoints.user = adoptedPeaks(r);
    applyUserValues(r, 600);
    expect(buildSaveData(r, 'UTC', 0)).toMatchObject(expected);
  });

  it('keeps the JSON free of values the native reader refuses', () => {
    const r = ecgRecord();
    r.hrv.sdnn.user = NaN;
    r.bpm.user = Infinity;
    const back = JSON.parse(JSON.stringify(buildSaveData(r, 'UTC', 0)));
    expect([back.bpm, back.hrv_sdnn]).toEqual([-1, -1]);
  });
});

describe('command arguments', () => {
  it.each([
    { name: 'after a save: the user values', userOrPc: undefined, expected: 'user' },
    { name: 'after processing: the computer values', userOrPc: 'pc', expected: 'pc' },
  ])('write_to_zev_hrv_cqi $name', ({ userOrPc, expected }) => {
    expect(zevExportArgs({ hatFile: '/s/a.b.HAT', workingDir: '/w', datetimeFormat: 'dd.mm.yy HH:MM:SS', userOrPc })).toEqual({
      filename: 'a.b',
      workingDir: '/w',
      userOrPc: expected,
      datetimeFormat: 'dd.mm.yy HH:MM:SS',
      pcPointOffset: -14,
    });
  });

  it('the save result updates the three metadata fields', () => {
    expect(savedMetaData('{"TimeZoneHours":5.5,"TimeZoneLabel":"Asia/Colombo","userAnnotated":7}')).toEqual({
      userAnnotated: 7,
      timeZoneLabel: 'Asia/Colombo',
      timeZoneHours: 5.5,
    });
  });
});
