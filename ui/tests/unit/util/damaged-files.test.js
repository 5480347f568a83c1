import { get, writable } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { fresh } from '../fresh.js';

vi.mock('../../../src/bridge.js', () => import('../fake-bridge.js'));

let fake;
let damaged;

beforeEach(async () => {
  ({ fake } = await fresh());
  damaged = await import('../../../src/lib/util/damaged-files.js');
});
afterEach(() => vi.useRealTimers());

const copiesOf = async (name) =>
  (await fake.fs.readDir(fake.DATA_DIR))
    .map((e) => e.name)
    .filter((n) => n.startsWith(`${name}.damaged-`))
    .sort();

describe('damagedCopyName', () => {
  const cases = [
    { name: 'one-digit parts get their zero', date: new Date(2024, 2, 5, 9, 7, 3), copy: 'settings.json.damaged-2024-03-05_09-07-03' },
    { name: 'midnight on new year', date: new Date(2025, 0, 1, 0, 0, 0), copy: 'settings.json.damaged-2025-01-01_00-00-00' },
    { name: 'two-digit parts stay', date: new Date(2024, 11, 31, 23, 59, 58), copy: 'settings.json.damaged-2024-12-31_23-59-58' },
  ];
  test.each(cases)('$name', ({ date, copy }) => {
    expect(damaged.damagedCopyName('settings.json', date)).toBe(copy);
  });
});

describe('problemOf', () => {
  const isList = (v) => Array.isArray(v);
  const cases = [
    { name: 'valid and of the shape', text: '[1]', problem: null },
    { name: 'valid, another shape', text: '{"a":1}', problem: 'of the wrong shape' },
    { name: 'cut short', text: '[1,', problem: 'not valid JSON' },
    { name: 'empty text', text: '', problem: 'not valid JSON' },
  ];
  test.each(cases)('$name', ({ text, problem }) => {
    expect(damaged.problemOf(text, isList)).toBe(problem);
  });
});

describe('keepDamaged', () => {
  test('every damage gets a copy of its own, told once each; the same text is kept once', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const line = writable({ isErr: false, text: '' });
    vi.setSystemTime(new Date(2024, 2, 5, 9, 7, 3));
    expect(await damaged.keepDamaged('x.json', 'first', 'not valid JSON', line)).toBe('x.json.damaged-2024-03-05_09-07-03');
    expect(get(line)).toEqual({ isErr: true, text: 'x.json was not valid JSON; kept as x.json.damaged-2024-03-05_09-07-03' });

    // The same text again (its replacement failed): no second copy, no word.
    line.set({ isErr: false, text: '' });
    expect(await damaged.keepDamaged('x.json', 'first', 'not valid JSON', line)).toBe(null);
    expect(get(line).text).toBe('');

    // Another damage within the same second does not overwrite the first copy.
    expect(await damaged.keepDamaged('x.json', 'second', 'of the wrong shape', line)).toBe('x.json.damaged-2024-03-05_09-07-03-2');
    vi.setSystemTime(new Date(2024, 2, 6, 10, 0, 0));
    await damaged.keepDamaged('x.json', 'third', 'not valid JSON', line);
    expect(await copiesOf('x.json')).toEqual(['x.json.damaged-2024-03-05_09-07-03', 'x.json.damaged-2024-03-05_09-07-03-2', 'x.json.damaged-2024-03-06_10-00-00']);
    expect(fake.readFile(fake.dataFile('x.json.damaged-2024-03-05_09-07-03'))).toBe('first');
    expect(fake.readFile(fake.dataFile('x.json.damaged-2024-03-05_09-07-03-2'))).toBe('second');
    expect(fake.readFile(fake.dataFile('x.json.damaged-2024-03-06_10-00-00'))).toBe('third');
  });

  test('a copy that cannot be written throws and tells nothing', async () => {
    const line = writable({ isErr: false, text: '' });
    fake.fail('write_text_file', 'x.json.damaged-', 'Failed to write file: No space left on device');
    await expect(damaged.keepDamaged('x.json', 'text', 'not valid JSON', line)).rejects.toMatch(/No space/);
    expect(get(line).text).toBe('');
    // Nothing was kept, so the next try makes the copy.
    fake.reset();
    expect(await damaged.keepDamaged('x.json', 'text', 'not valid JSON', line)).toMatch(/^x\.json\.damaged-/);
  });
});
