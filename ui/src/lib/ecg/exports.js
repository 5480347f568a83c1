// Names, arguments and messages of the chart area's export buttons ("Export
// to .edf" and the two enhanced-DAT saves); the buttons run the commands.

import { fileStem } from './save.js';

export const EDF_FOLDER = 'edf';

// File name inside the working folder's "edf" folder.
export function edfFileName(hatFile) {
  return `${fileStem(hatFile)}.edf`;
}

export function edfExportArgs(metaData, outputFilePath) {
  return {
    isDdMm: metaData.dateMonth === 'dd_mm',
    dateSep: metaData.dateSeparator,
    timeSep: metaData.timeSeparator,
    outputFilePath,
  };
}

export function edfExportedMessage(outputFilePath) {
  return `exported to ${outputFilePath}`;
}

// The DAT file of the recording, looked for in the source folder.
export function datFileName(hatFile) {
  return `${fileStem(hatFile)}.DAT`;
}

export function datMissingMessage(hatFile) {
  return `${fileStem(hatFile)}.DAT not found in source folder`;
}

// userOrPc: "user" for the user's values, "pc" for the computer's.
export function enhancedDatArgs(userOrPc, datFile, workingFolder) {
  return { userOrPc, datFile, workingFolder };
}

export function enhancedDatCreatedMessage(hatFile, userOrPc) {
  const suffix = userOrPc === 'user' ? '-uenhanced.DAT' : '-cenhanced.DAT';
  return `${fileStem(hatFile)}${suffix} created in working folder`;
}

export function enhancedDatFailedMessage(error) {
  return `Error: ${error}`;
}
