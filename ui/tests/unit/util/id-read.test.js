import { get, writable } from 'svelte/store';
import { describe, expect, test, vi } from 'vitest';

vi.mock('../../../src/bridge.js', () => import('../fake-bridge.js'));

const { idReadReport } = await import('../../../src/lib/util/id-read.js');

const EMPTY = { isErr: false, text: '' };

describe('idReadReport', () => {
  // Each row: what happens on the message line between a failed read and
  // the next choice of a file, and what the line shows after that choice.
  const cases = [
    { name: 'nothing shown since: the choice takes the reason away', between: null, after: EMPTY },
    { name: 'another error shown since: it stays', between: { isErr: true, text: 'No .HAT file selected' }, after: { isErr: true, text: 'No .HAT file selected' } },
    { name: 'the line cleared and the same text shown again by someone else: it stays', between: { isErr: true, text: 'Failed to open file' }, after: { isErr: true, text: 'Failed to open file' } },
  ];
  test.each(cases)('a failed read, then a choice: $name', ({ between, after }) => {
    const line = writable(EMPTY);
    const report = idReadReport(line);
    report.failed('Failed to open file');
    expect(get(line)).toEqual({ isErr: true, text: 'Failed to open file' });
    if (between) line.set(between);
    report.chosen();
    expect(get(line)).toEqual(after);
  });

  test.each([
    { name: 'the native side\'s text', err: 'Failed to open file: Too many levels of symbolic links', text: 'Failed to open file: Too many levels of symbolic links' },
    { name: 'an Error of a page step', err: new Error('bad answer'), text: 'bad answer' },
  ])('a failure shows its text: $name', ({ err, text }) => {
    const line = writable(EMPTY);
    idReadReport(line).failed(err);
    expect(get(line)).toEqual({ isErr: true, text });
  });

  test('a choice without a failure before leaves the line as it is', () => {
    const line = writable({ isErr: true, text: 'Saving failed: disk full' });
    idReadReport(line).chosen();
    expect(get(line)).toEqual({ isErr: true, text: 'Saving failed: disk full' });
  });

  test('a reason is taken away once: a later choice leaves what came after it', () => {
    const line = writable(EMPTY);
    const report = idReadReport(line);
    report.failed('Failed to open file');
    report.chosen();
    line.set({ isErr: true, text: 'No record ID selected' });
    report.chosen();
    expect(get(line)).toEqual({ isErr: true, text: 'No record ID selected' });
  });

  test('two views\' reports each take away only their own line\'s reason', () => {
    const ecg = writable(EMPTY);
    const act = writable(EMPTY);
    const ecgReport = idReadReport(ecg);
    const actReport = idReadReport(act);
    ecgReport.failed('Failed to open file');
    actReport.failed('Failed to open file');
    ecgReport.chosen();
    expect(get(ecg)).toEqual(EMPTY);
    expect(get(act)).toEqual({ isErr: true, text: 'Failed to open file' });
  });
});
