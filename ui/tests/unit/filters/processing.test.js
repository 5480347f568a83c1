import { describe, expect, it } from 'vitest';
import { fileProgressText, folderProgressText, folderStartProgressText, processingStartRefusal, processingWriteRefusal } from '../../../src/lib/filters/processing.js';
import { builtInFilters } from '../../../src/lib/filters/builtin.js';

const filter = builtInFilters.TZK[8];
const short = { ...filter, Title: 'short one', Period: [1, 2] };

describe('processingStartRefusal', () => {
  it.each([
    ['record: nothing missing', 'record', { filter, recordId: 7, workingFolder: '/w' }, null],
    ['record: no filter comes first', 'record', { filter: null, recordId: 0, workingFolder: '' }, 'No filter selected'],
    ['record: no record loaded', 'record', { filter, recordId: 0, workingFolder: '/w' }, 'No record loaded'],
    ['file: no filter', 'file', { filter: undefined, recordId: 7, workingFolder: '/w' }, 'No filter selected'],
    ['file: no record loaded', 'file', { filter, recordId: 0, workingFolder: '/w' }, 'No record loaded'],
    ['folder: no record needed', 'folder', { filter, recordId: 0, workingFolder: '/w' }, null],
    ['folder: no filter comes first', 'folder', { filter: null, recordId: 0, workingFolder: '' }, 'No filter selected'],
    ['folder: no working folder', 'folder', { filter, recordId: 7, workingFolder: '' }, 'No working folder selected'],
    // A filter that cannot make a block is refused only once the action runs.
    ['record: an unusable filter passes this step', 'record', { filter: short, recordId: 7, workingFolder: '/w' }, null],
  ])('%s', (_name, action, facts, refusal) => {
    expect(processingStartRefusal(action, facts)).toBe(refusal);
  });
});

describe('processingWriteRefusal', () => {
  it.each([
    ['record: the record file is there', 'record', { filter, protobufExists: true }, null],
    ['record: the record file is gone', 'record', { filter, protobufExists: false }, 'Cannot find protobuf file'],
    ['file: a missing record file comes before the constants', 'file', { filter: short, protobufExists: false }, 'Cannot find protobuf file'],
    ['file: unusable constants', 'file', { filter: short, protobufExists: true }, 'Invalid filter constants: short one'],
    ['folder: asks for no record file', 'folder', { filter }, null],
    ['folder: unusable constants', 'folder', { filter: short }, 'Invalid filter constants: short one'],
  ])('%s', (_name, action, facts, refusal) => {
    expect(processingWriteRefusal(action, facts)).toBe(refusal);
  });
});

describe('progress texts', () => {
  it.each([
    ['a record of a file, as the event sends it', fileProgressText('1', 12), '1 / 12'],
    ['the last record of a file', fileProgressText(12, 12), '12 / 12'],
    ['a folder once prepared', folderStartProgressText(340), '0 / 340'],
    ['a folder after a record', folderProgressText(17, 340), '17 / 340'],
  ])('%s', (_name, text, expected) => {
    expect(text).toBe(expected);
  });
});
