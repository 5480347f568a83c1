import { describe, expect, it } from 'vitest';
import { datFileName, datMissingMessage, edfExportArgs, edfFileName, enhancedDatCreatedMessage } from '../../../src/lib/ecg/exports.js';

describe('export names and messages from the HAT file', () => {
  it.each([
    { name: 'plain name', hat: '/s/R0101.HAT', edf: 'R0101.edf', dat: 'R0101.DAT', missing: 'R0101.DAT not found in source folder' },
    { name: 'dots in the name', hat: '/s/a.b.HAT', edf: 'a.b.edf', dat: 'a.b.DAT', missing: 'a.b.DAT not found in source folder' },
  ])('$name', ({ hat, edf, dat, missing }) => {
    expect([edfFileName(hat), datFileName(hat), datMissingMessage(hat)]).toEqual([edf, dat, missing]);
  });

  it.each([
    { name: 'user values', userOrPc: 'user', text: 'a.b-uenhanced.DAT created in working folder' },
    { name: 'computer values', userOrPc: 'pc', text: 'a.b-cenhanced.DAT created in working folder' },
  ])('enhanced DAT created: $name', ({ userOrPc, text }) => {
    expect(enhancedDatCreatedMessage('/s/a.b.HAT', userOrPc)).toBe(text);
  });
});

describe('edfExportArgs', () => {
  it.each([
    { name: 'day first', dateMonth: 'dd_mm', isDdMm: true },
    { name: 'month first', dateMonth: 'mm_dd', isDdMm: false },
    { name: 'no order known', dateMonth: '', isDdMm: false },
  ])('$name', ({ dateMonth, isDdMm }) => {
    expect(edfExportArgs({ dateMonth, dateSeparator: '.', timeSeparator: ':' }, '/w/edf/a.edf')).toEqual({
      isDdMm,
      dateSep: '.',
      timeSep: ':',
      outputFilePath: '/w/edf/a.edf',
    });
  });
});
