// A recording as the fake native side holds it for the ECG view's tests:
// its metadata (day-first stamps, 600 Hz) and records of `samples` flat
// samples without peaks.
export const ecgMeta = (over = {}) => ({
  dateMonth: 'dd_mm',
  dateSeparator: '.',
  dateTimeFormat: 'dd.mm.yy HH:MM:SS',
  frequency: 600,
  logger: 'TZB',
  numOfRecords: 3,
  pcAnnotated: 0,
  timeSeparator: ':',
  timeZoneHours: 0,
  timeZoneLabel: '',
  timestamp: '14.03.23 10:15:00',
  userAnnotated: 0,
  ...over,
});

export const ecgRecordOf =
  (samples) =>
  (id, over = {}) => ({
    id,
    idx: id - 1,
    ecg: new Array(samples).fill(512),
    bandpass: [],
    timestamp: '14.03.23 10:15:00',
    temperature: 30,
    rPoints: { user: [], pc: [], rejects: [] },
    bpm: { logger: 70, pc: 0, user: 0 },
    qi: { logger: 1, pc: -1, user: 0 },
    hrv: { sdnn: { user: -1, pc: -1 }, rmssd: { user: -1, pc: -1 } },
    filterId: 0,
    filterPeriod: 0,
    comment: '',
    ...over,
  });
