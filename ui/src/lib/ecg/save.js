// The ECG save's pure parts: the record file's name, the adoption of the
// computer's peaks, the time facts (zone offset and format text), the
// arguments of save_record and write_to_zev_hrv_cqi, and what the result
// changes in the metadata. The view runs the steps and the commands.

import { PC_POINT_OFFSET, shiftedPeaks } from '../chart/axis.js';
import { dateTimeFormatText, timeZoneHours } from '../dates.js';
import { fileStem, saveFailedMessage } from '../recording/rules.js';

export { PC_POINT_OFFSET };

// The record file's name and the save's failure text and answer are every
// view's rules.
export { fileStem, recordFileName, saveFailedMessage, savedMetaData } from '../recording/rules.js';

// The save copies the computer's accepted peaks as the user's when the user
// has none, the computer has some and the save is not the one of "Clear
// Points".
export function shouldAdoptComputerPeaks(rPoints, skipCopy) {
  return !skipCopy && rPoints.user.length === 0 && rPoints.pc.length > 0;
}

// The adopted list: each accepted peak moved onto its sample, in the
// computer's order; positions that fall off the record are dropped (they
// would mark no point and be saved as negative sample indices).
export function adoptedPeaks(record, offset = PC_POINT_OFFSET) {
  return shiftedPeaks(record.rPoints.pc, offset, record.ecg.length);
}

// The zone offset at the recording's first time stamp and the format text
// of the record's own stamp, or the message that ends the save.
export function saveTimeFacts(zoneName, metaData, recordTimestamp) {
  const hours = timeZoneHours(zoneName, metaData.timestamp, metaData);
  if (!hours.ok) return { ok: false, message: saveFailedMessage(hours.error) };
  const format = dateTimeFormatText(recordTimestamp, metaData);
  if (!format.ok) return { ok: false, message: saveFailedMessage(format.error) };
  return { ok: true, timeZoneHours: hours.value, datetimeFormat: format.value };
}

const finiteOr = (value, fallback) => (Number.isFinite(value) ? value : fallback);

// `saveData` as save_record reads it: every key required; bpm and qi_user
// integers, the HRV values unrounded, -1 where there is no value.
export function buildSaveData(record, zoneName, zoneHours) {
  return {
    bpm: Math.round(finiteOr(record.bpm.user, -1)),
    qi_user: Math.round(finiteOr(record.qi.user, 0)),
    hrv_sdnn: finiteOr(record.hrv.sdnn.user, -1),
    hrv_rmssd: finiteOr(record.hrv.rmssd.user, -1),
    peaks: [...record.rPoints.user],
    comment: record.comment ?? '',
    timeZoneLabel: zoneName,
    timeZoneHours: zoneHours,
  };
}

// Arguments of save_record; hatFile and workingDir go along unused.
export function saveRecordArgs({ protobufFile, record, saveData, hatFile, workingDir }) {
  return { protobufFile, recordId: record.id, saveData, hatFile, workingDir };
}

// Arguments of write_to_zev_hrv_cqi after a save ("user") or a processing
// run ("pc").
export function zevExportArgs({ hatFile, workingDir, datetimeFormat, userOrPc = 'user' }) {
  return { filename: fileStem(hatFile), workingDir, userOrPc, datetimeFormat, pcPointOffset: PC_POINT_OFFSET };
}
