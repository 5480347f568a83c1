import { get } from 'svelte/store';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { fresh } from '../fresh.js';

vi.mock('../../../src/bridge.js', () => import('../fake-bridge.js'));

let fake;
let stores;
let settings;

beforeEach(async () => {
  ({ fake, stores } = await fresh());
  settings = await import('../../../src/lib/shell/settings.js');
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => vi.useRealTimers());

const FILE = 'settings.json';
const DEFAULT_KEYS = { save: 's', prev: 'a', next: 'd', clear: 'c', saveAndNext: 'f' };
const DEFAULT_COLORS = {
  ecg: '#4287f5',
  bandpass: '#5da899',
  userPoint: '#d26a77',
  filterPoint: 'black',
  filterRejectPoint: 'orange',
  xPoints: 'black',
};

describe('reading settings.json', () => {
  const cases = [
    {
      name: 'another member order is kept, as written',
      text: '{"chartColors":{"xPoints":"red","ecg":"#000000"},"shortcuts":{"next":"l","save":"k"}}',
      keys: { next: 'l', save: 'k' },
      colors: { xPoints: 'red', ecg: '#000000' },
      written: '{"shortcuts":{"next":"l","save":"k"},"chartColors":{"xPoints":"red","ecg":"#000000"}}',
    },
    {
      name: 'any formatting and extra members: the extras are dropped',
      text: '{\n  "version": 3,\n  "shortcuts": { "save": "q" },\n  "chartColors": { "ecg": "blue", "extra": "x" }\n}\n',
      keys: { save: 'q' },
      colors: { ecg: 'blue', extra: 'x' },
      written: '{"shortcuts":{"save":"q"},"chartColors":{"ecg":"blue","extra":"x"}}',
    },
    {
      name: 'a missing "shortcuts" keeps the default hot keys',
      kept: true,
      text: '{"chartColors":{"ecg":"green"}}',
      keys: DEFAULT_KEYS,
      colors: { ecg: 'green' },
      written: JSON.stringify({ shortcuts: DEFAULT_KEYS, chartColors: { ecg: 'green' } }),
    },
    {
      name: 'a "chartColors" that is a list keeps the default colors',
      kept: true,
      text: '{"shortcuts":{"save":"w"},"chartColors":["red"]}',
      keys: { save: 'w' },
      colors: DEFAULT_COLORS,
      written: JSON.stringify({ shortcuts: { save: 'w' }, chartColors: DEFAULT_COLORS }),
    },
    {
      name: 'null members keep both defaults',
      kept: true,
      text: '{"shortcuts":null,"chartColors":"red"}',
      keys: DEFAULT_KEYS,
      colors: DEFAULT_COLORS,
      written: JSON.stringify({ shortcuts: DEFAULT_KEYS, chartColors: DEFAULT_COLORS }),
    },
  ];
  test.each(cases)('$name', async ({ text, keys, colors, written, kept = false }) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2024, 2, 5, 9, 7, 3));
    fake.addFile(fake.dataFile(FILE), text);
    await settings.loadSettings();
    expect(get(stores.hotkeys)).toEqual(keys);
    expect(Object.keys(get(stores.hotkeys))).toEqual(Object.keys(keys));
    expect(get(stores.chartColors)).toEqual(colors);
    // Reading changes nothing on disk; the next save writes these bytes.
    expect(fake.readFile(fake.dataFile(FILE))).toBe(text);
    expect(await settings.saveFromDialog()).toBeNull();
    expect(fake.readFile(fake.dataFile(FILE))).toBe(written);
    // A file the stores could not take whole is kept as it was, and told.
    const copy = 'settings.json.damaged-2024-03-05_09-07-03';
    expect(fake.readFile(fake.dataFile(copy))).toBe(kept ? text : undefined);
    expect(get(stores.ecgStores.message)).toEqual(kept ? { isErr: true, text: `settings.json was of the wrong shape; kept as ${copy}` } : { isErr: false, text: '' });
    // Once replaced, the next save keeps nothing more.
    stores.ecgStores.message.set({ isErr: false, text: '' });
    expect(await settings.saveFromDialog()).toBeNull();
    expect(fake.calls.filter(([cmd, p]) => cmd === 'write_text_file' && p.includes('.damaged-')).length).toBe(kept ? 1 : 0);
    expect(get(stores.ecgStores.message).text).toBe('');
  });

  test('a file that is not JSON fails the step and is left as it is until a save keeps it aside', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2024, 2, 5, 9, 7, 3));
    fake.addFile(fake.dataFile(FILE), '{"shortcuts":');
    await expect(settings.loadSettings()).rejects.toThrow(SyntaxError);
    expect(get(stores.hotkeys)).toEqual(DEFAULT_KEYS);
    expect(fake.readFile(fake.dataFile(FILE))).toBe('{"shortcuts":');
    expect(await settings.saveFromDialog()).toBeNull();
    expect(fake.readFile(fake.dataFile('settings.json.damaged-2024-03-05_09-07-03'))).toBe('{"shortcuts":');
    expect(JSON.parse(fake.readFile(fake.dataFile(FILE))).shortcuts).toEqual(DEFAULT_KEYS);
    expect(get(stores.ecgStores.message)).toEqual({
      isErr: true,
      text: 'settings.json was not valid JSON; kept as settings.json.damaged-2024-03-05_09-07-03',
    });
  });

  test('a damaged file whose copy cannot be made is not replaced', async () => {
    fake.addFile(fake.dataFile(FILE), 'not json');
    fake.fail('write_text_file', 'settings.json.damaged-', 'Failed to write file: No space left on device');
    expect(await settings.saveFromDialog()).toBe('Error writing settings: Failed to write file: No space left on device');
    expect(fake.readFile(fake.dataFile(FILE))).toBe('not json');
  });
});

describe('the dialog', () => {
  test('the first start writes the exact compact bytes of the defaults', async () => {
    await settings.loadSettings();
    expect(fake.readFile(fake.dataFile(FILE))).toBe(
      '{"shortcuts":{"save":"s","prev":"a","next":"d","clear":"c","saveAndNext":"f"},' +
        '"chartColors":{"ecg":"#4287f5","bandpass":"#5da899","userPoint":"#d26a77","filterPoint":"black","filterRejectPoint":"orange","xPoints":"black"}}',
    );
  });

  test('edits keep each member in its place; an emptied key is written as ""', async () => {
    settings.setHotkey('save', '');
    settings.setHotkey('next', 'l');
    settings.setChartColor('bandpass', '#11223380');
    expect(await settings.saveFromDialog()).toBeNull();
    const written = JSON.parse(fake.readFile(fake.dataFile(FILE)));
    expect(Object.entries(written.shortcuts)).toEqual([
      ['save', ''],
      ['prev', 'a'],
      ['next', 'l'],
      ['clear', 'c'],
      ['saveAndNext', 'f'],
    ]);
    expect(Object.keys(written.chartColors)).toEqual(Object.keys(DEFAULT_COLORS));
    expect(written.chartColors.bandpass).toBe('#11223380');
  });

  test('"Set to default colors" sets a copy: a later edit leaves the defaults alone', () => {
    settings.setChartColor('ecg', '#ffffff');
    settings.setDefaultColors();
    expect(get(stores.chartColors)).toEqual(DEFAULT_COLORS);
    expect(get(stores.chartColors)).not.toBe(get(stores.defaultChartColors));
    settings.setChartColor('ecg', '#000000');
    expect(get(stores.defaultChartColors).ecg).toBe('#4287f5');
    settings.setDefaultColors();
    expect(get(stores.chartColors).ecg).toBe('#4287f5');
  });

  test('a failed write answers the text to show, with its cause', async () => {
    fake.fail('write_text_file', FILE, 'Failed to write file: No space left on device');
    expect(await settings.saveFromDialog()).toBe('Error writing settings: Failed to write file: No space left on device');
  });

  test.each([
    { name: 'a letter replaces the key held', press: { key: 'n' }, text: 'n' },
    { name: 'case is kept', press: { key: 'N', shiftKey: true }, text: 'N' },
    { name: 'a digit', press: { key: '7' }, text: '7' },
    { name: 'a character beyond one code unit', press: { key: '𝑥' }, text: '𝑥' },
    { name: 'Backspace empties the field', press: { key: 'Backspace' }, text: '' },
    { name: 'Delete empties the field', press: { key: 'Delete' }, text: '' },
    { name: 'Tab moves on as always', press: { key: 'Tab' }, text: null },
    { name: 'an arrow key', press: { key: 'ArrowLeft' }, text: null },
    { name: 'Shift alone', press: { key: 'Shift', shiftKey: true }, text: null },
    { name: 'Ctrl+V pastes as always', press: { key: 'v', ctrlKey: true }, text: null },
    { name: 'Alt+Backspace', press: { key: 'Backspace', altKey: true }, text: null },
    { name: 'Meta+x', press: { key: 'x', metaKey: true }, text: null },
    { name: 'a key of an input method under way', press: { key: 'a', isComposing: true }, text: null },
  ])('a key typed into a hot-key field: $name', ({ press, text }) => {
    expect(settings.hotkeyFieldText(press)).toBe(text);
  });

  test('labels: a member the tables do not know has none', () => {
    expect(settings.labelOf(settings.hotkeyLabels, 'next')).toBe('Next record');
    expect(settings.labelOf(settings.colorLabels, 'xPoints')).toBe('X markers');
    expect(settings.labelOf(settings.hotkeyLabels, 'toString')).toBe('');
    expect(settings.labelOf(settings.colorLabels, 'other')).toBe('');
  });
});
