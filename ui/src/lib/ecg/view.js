// Decisions of the ECG view that need no store: the checks before a record
// load, when the recording must be read first, the custom filter's
// frequency warning, the pickers' options and the comment presets.

// The id as the pickers hold it (text) read as an integer; NaN for none.
export function recordIdNumber(value) {
  return Number.parseInt(String(value ?? ''), 10);
}

// The message that stops a load before anything is sent, or '' to go on.
export function loadRecordError(hatFile, id, workingFolder) {
  if (!hatFile) return 'No .HAT file selected';
  if (!id || Number.isNaN(id)) return 'No record ID selected';
  if (!workingFolder) return 'No working folder selected';
  return '';
}

// get_ecg_from_file must run before get_record for another HAT file, after
// a change of the working folder (the mark) and when forced.
export function needsRecordingLoad({ hatFile, currentHatFile, workingFolderMark, force }) {
  return hatFile !== currentHatFile || Boolean(workingFolderMark) || Boolean(force);
}

// The zone the picker takes after a recording has loaded: its stored label,
// else the system's guess.
export function zoneAfterRecordingLoad(metaData, guessedZone) {
  return metaData.timeZoneLabel ? metaData.timeZoneLabel : guessedZone;
}

// The filter row's warning lives with the filter definitions.
export { filterFrequency, frequencyWarning } from '../filters/builtin.js';

// Options of the ".HAT file" picker from listFilesWithExtension's entries,
// in the folder's order (the picker adds its own empty first option).
export function fileOptions(entries) {
  return entries.map((entry) => ({ value: entry.path, text: entry.basename }));
}

// The "Record ID" search: a plain, case-sensitive substring match.
export function searchIds(ids, query) {
  return query ? ids.filter((id) => id.includes(query)) : ids.slice();
}

// Presets of the ECG comment box, in the order shown; the first clears it.
export const ECG_COMMENT_PRESETS = Object.freeze([
  '',
  '(VF) Ventricular Fibrillation',
  '(AFib) Atrial Fibrillation',
  '1st-deg (AV) Block',
  '2nd-deg (AV) Block (Mobitz I & II)',
  '3rd-deg (AV) Block',
  'Asystole',
  '(PEA) Pulseless Electrical Activity',
  'Ectopic beats',
  'Tachycardia',
  'Bradycardia',
]);
