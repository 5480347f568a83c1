import { describe, expect, it } from 'vitest';
import { actSaveZone, bpmExportArgs, buildActSaveData } from '../../../src/lib/act/rules.js';
import { recordFileName } from '../../../src/lib/recording/rules.js';

describe('the record file and the BPM table', () => {
  it.each([
    { name: 'plain name', file: '/s/Walk 1.ACT', stem: 'Walk 1' },
    { name: 'a dot inside the name', file: '/s/a.b.ACT', stem: 'a.b' },
  ])('$name', ({ file, stem }) => {
    expect(recordFileName(file)).toBe(`${stem}.protobuf`);
    expect(bpmExportArgs({ actFile: file, workingDir: '/w', datetimeFormat: 'dd.mm.yyyy HH:MM:SS,f' })).toEqual({
      filename: stem,
      workingDir: '/w',
      datetimeFormat: 'dd.mm.yyyy HH:MM:SS,f',
    });
  });
});

describe('actSaveZone', () => {
  const meta = { dateSeparator: '.', timeSeparator: ':', dateMonth: 'dd_mm' };
  it.each([
    { name: 'summer time in Berlin', zone: 'Europe/Berlin', timestamp: '01.07.2024 10:00:00,000', result: { ok: true, timeZoneHours: 2 } },
    { name: 'half hours', zone: 'Asia/Kolkata', timestamp: '01.02.2024 10:00:00', result: { ok: true, timeZoneHours: 5.5 } },
    { name: 'a stamp without a time', zone: 'Europe/Berlin', timestamp: '01.07.2024', result: { ok: false, message: 'Saving failed: Invalid time stamp: 01.07.2024' } },
    { name: 'no first stamp at all', zone: 'Europe/Berlin', timestamp: '', result: { ok: false, message: 'Saving failed: Invalid time stamp: ' } },
    { name: 'an unknown zone', zone: 'Mars/Base', timestamp: '01.07.2024 10:00:00', result: { ok: false, message: 'Saving failed: Unknown time zone: Mars/Base' } },
  ])('$name', ({ zone, timestamp, result }) => {
    expect(actSaveZone(zone, { ...meta, timestamp })).toEqual(result);
  });
});

describe('what save_act_record gets', () => {
  const record = { id: 12, peaks: { user: [100, 150, 200], pc: [9] }, bpm: { user: 30, pc: 1 }, hz: { user: 0.5, pc: 1 }, comment: 'walk' };

  it('the six keys of the save data, from the record and the zone', () => {
    const data = buildActSaveData(record, 'Europe/Berlin', 2);
    expect(data).toEqual({ peaks: [100, 150, 200], bpm_user: 30, hz_user: 0.5, comment: 'walk', timeZoneLabel: 'Europe/Berlin', timeZoneHours: 2 });
    expect(data.peaks).not.toBe(record.peaks.user);
  });

  it('no peaks: -1 for both values; a value that is not a number goes as -1', () => {
    const none = { ...record, peaks: { user: [], pc: [] }, bpm: { user: -1 }, hz: { user: null }, comment: undefined };
    expect(buildActSaveData(none, 'UTC', 0)).toEqual({ peaks: [], bpm_user: -1, hz_user: -1, comment: '', timeZoneLabel: 'UTC', timeZoneHours: 0 });
  });
});
