// Rules a recording view follows whatever its recordings hold (ECG or
// activity): the checks before a load, when the recording must be read
// first, the zone after it, the record file's name, the save's failure text
// and what the save's answer changes. No store, no command.

// The id as the pickers hold it (text) read as an integer; NaN for none.
export function recordIdNumber(value) {
  return Number.parseInt(String(value ?? ''), 10);
}

// The check that stops a load before anything is sent, for a view whose
// picker is named `fileLabel` (".HAT", ".ACT"): its message, or '' to go on.
export function loadErrorFor(fileLabel) {
  return function loadError(file, id, workingFolder) {
    if (!file) return `No ${fileLabel} file selected`;
    if (!id || Number.isNaN(id)) return 'No record ID selected';
    if (!workingFolder) return 'No working folder selected';
    return '';
  };
}

// The recording must be read before a record of another file, after the
// reload mark was set (a change of the working folder, a record file changed
// on disk: record-file rule R5 in src/record_file/record_file.h) and when forced.
export function needsRecordingLoad({ hatFile, currentHatFile, workingFolderMark, force }) {
  return hatFile !== currentHatFile || Boolean(workingFolderMark) || Boolean(force);
}

// The zone the picker takes after a recording has loaded: its stored label,
// else the system's guess.
export function zoneAfterRecordingLoad(metaData, guessedZone) {
  return metaData.timeZoneLabel ? metaData.timeZoneLabel : guessedZone;
}

// A recorder file's (HAT, ACT) name without its extension, by the native
// record-file rule (the last path component; its last dot and what follows
// go, unless the dot leads the name; ".." has no stem): the record file's
// and the exports' names, and the chart areas' file label. For every name
// the file pickers list this is the name without ".HAT" or ".ACT".
export function fileStem(filePath) {
  const trimmed = String(filePath).replace(/\/+$/, '');
  const name = trimmed.slice(trimmed.lastIndexOf('/') + 1);
  if (name === '..') return '';
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

// Name of the record file in the working folder (the recording's read made it).
export function recordFileName(filePath) {
  return `${fileStem(filePath)}.protobuf`;
}

export function saveFailedMessage(error) {
  return `Saving failed: ${error}`;
}

// What a save's answer (JSON text) changes in the view's metadata.
export function savedMetaData(resultText) {
  const result = JSON.parse(resultText);
  return {
    userAnnotated: result.userAnnotated,
    timeZoneLabel: result.TimeZoneLabel,
    timeZoneHours: result.TimeZoneHours,
  };
}

// Options of a file picker from listFilesWithExtension's entries, in its
// order (the picker adds its own empty first option).
export function fileOptions(entries) {
  return entries.map((entry) => ({ value: entry.path, text: entry.basename }));
}

// The "Record ID" search: a plain, case-sensitive substring match.
export function searchIds(ids, query) {
  return query ? ids.filter((id) => id.includes(query)) : ids.slice();
}
