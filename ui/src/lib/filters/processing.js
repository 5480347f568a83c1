// The checks that "Process record", "Process file" and "Process folder" make
// before they call their command, and the progress texts of a running one.
// An action is 'record', 'file' or 'folder'.
import { filterConstantsRefusal } from './constants.js';

// The refusal before the busy flag is looked at, or null to go on: the
// effective filter (null when none), the loaded record's id (0 when none) and
// the working folder ('' when none). Process folder needs no loaded record,
// but a working folder to put the record files in.
/** @param {string} action @param {{ filter: any, recordId?: number, workingFolder?: string }} facts */
export function processingStartRefusal(action, { filter, recordId, workingFolder }) {
  if (!filter) return 'No filter selected';
  if (action === 'folder') {
    if (!workingFolder) return 'No working folder selected';
  } else if (!recordId) {
    return 'No record loaded';
  }
  return null;
}

// The refusal once the busy flag is set and the message line cleared, right
// before the constants file is written, or null to go on. protobufExists:
// whether the loaded recording's record file is still there (not asked for
// Process folder).
/** @param {string} action @param {{ filter: any, protobufExists?: boolean }} facts */
export function processingWriteRefusal(action, { filter, protobufExists }) {
  if (action !== 'folder' && !protobufExists) return 'Cannot find protobuf file';
  return filterConstantsRefusal(filter);
}

// Progress of Process file after each record: that record's position in the
// recording (from 1, as the event sends it) over the recording's count.
export function fileProgressText(position, numOfRecords) {
  return `${position} / ${numOfRecords}`;
}

// Progress of Process folder once every recording is prepared.
export function folderStartProgressText(total) {
  return `0 / ${total}`;
}

// Progress of Process folder after each record: the running count of
// processed records over the folder's total.
export function folderProgressText(count, total) {
  return `${count} / ${total}`;
}
