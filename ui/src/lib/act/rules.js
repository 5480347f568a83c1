// Decisions of the ACT view that need no store: the checks before a load
// and what the save and its BPM table send.
// The view runs the steps and the commands (act/actions.js).
import { timeZoneHours } from '../dates.js';
import { fileStem, loadErrorFor, saveFailedMessage } from '../recording/rules.js';

// The message that stops a load before anything is sent, or '' to go on.
export const loadError = loadErrorFor('.ACT');

// The zone offset at the recording's first time stamp, or the message that
// ends the save ("Saving failed: Invalid time stamp: ...").
export function actSaveZone(zoneName, metaData) {
  const hours = timeZoneHours(zoneName, metaData.timestamp, metaData);
  return hours.ok ? { ok: true, timeZoneHours: hours.value } : { ok: false, message: saveFailedMessage(hours.error) };
}

const finiteOr = (value, fallback) => (Number.isFinite(value) ? value : fallback);

// `saveData` as save_act_record reads it: every key required, the peaks
// ascending (the record store keeps them so), -1 where there is no value.
export function buildActSaveData(record, zoneName, zoneHours) {
  return {
    peaks: [...record.peaks.user],
    bpm_user: finiteOr(record.bpm.user, -1),
    hz_user: finiteOr(record.hz.user, -1),
    comment: record.comment ?? '',
    timeZoneLabel: zoneName,
    timeZoneHours: zoneHours,
  };
}

// Arguments of save_act_record. The native side reads protobufFile,
// recordId and saveData; hatFile (the loaded ACT file) and workingDir go
// along unused, under the same keys as the ECG save's.
export function actSaveArgs({ protobufFile, record, saveData, actFile, workingDir }) {
  return { hatFile: actFile, workingDir, protobufFile, recordId: record.id, saveData };
}

// Arguments of write_to_bpm_file after a save.
export function bpmExportArgs({ actFile, workingDir, datetimeFormat }) {
  return { filename: fileStem(actFile), workingDir, datetimeFormat };
}

export function bpmFailedMessage(error) {
  return `Saving BPM file failed: ${error}`;
}
