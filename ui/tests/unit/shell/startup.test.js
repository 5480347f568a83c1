import { get } from 'svelte/store';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { fresh } from '../fresh.js';

vi.mock('../../../src/bridge.js', () => import('../fake-bridge.js'));

const SETTINGS =
  '{"shortcuts":{"save":"s","prev":"a","next":"d","clear":"c","saveAndNext":"f"},"chartColors":{"ecg":"#4287f5","bandpass":"#5da899","userPoint":"#d26a77","filterPoint":"black","filterRejectPoint":"orange","xPoints":"black"}}';
const SAVED_KEYS = { save: 'k', prev: 'j', next: 'l', clear: 'x', saveAndNext: 'n' };

let fake;
let stores;
let startup;

beforeEach(async () => {
  ({ fake, stores } = await fresh());
  startup = await import('../../../src/lib/shell/startup.js');
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

const settingsWith = (keys) => JSON.stringify({ shortcuts: keys, chartColors: { ecg: 'red' } });

describe('start-up', () => {
  test('first start writes both files compact, with the defaults, and shows nothing', async () => {
    expect(await startup.runStartup()).toEqual([]);
    expect(fake.readFile(fake.dataFile('settings.json'))).toBe(SETTINGS);
    expect(get(stores.ecgStores.message)).toEqual({ isErr: false, text: '' });
  });

  test('a damaged recent-folders file still lets the saved hot keys and colors in', async () => {
    fake.addFile(fake.dataFile('recentFolders.json'), '{"ECG": [oops');
    fake.addFile(fake.dataFile('settings.json'), settingsWith(SAVED_KEYS));
    const failures = await startup.runStartup();
    expect(failures).toHaveLength(1);
    expect(failures[0]).toMatch(/^Error reading recent folders: recentFolders.json is not valid JSON/);
    expect(get(stores.hotkeys)).toEqual(SAVED_KEYS);
    expect(get(stores.chartColors)).toEqual({ ecg: 'red' });
    expect(get(stores.ecgStores.message)).toEqual({ isErr: true, text: failures[0] });
  });

  test('a first step that cannot read its file: the message names it with its cause', async () => {
    fake.addFile(fake.dataFile('recentFolders.json'), '{}');
    fake.fail('read_text_file', 'recentFolders.json', 'Failed to read file: Permission denied');
    fake.addFile(fake.dataFile('settings.json'), settingsWith(SAVED_KEYS));
    await startup.runStartup();
    expect(get(stores.ecgStores.message).text).toBe('Error reading recent folders: Failed to read file: Permission denied');
    expect(get(stores.hotkeys)).toEqual(SAVED_KEYS);
  });

  test('both steps failing show both, recent folders first', async () => {
    fake.addFile(fake.dataFile('recentFolders.json'), 'x');
    fake.addFile(fake.dataFile('settings.json'), '{"shortcuts":');
    const failures = await startup.runStartup();
    expect(failures.map((f) => f.split(':')[0])).toEqual(['Error reading recent folders', 'Error reading settings']);
    expect(get(stores.ecgStores.message)).toEqual({ isErr: true, text: failures.join('; ') });
    // Neither file is touched; the hot keys stay at their defaults.
    expect(fake.readFile(fake.dataFile('settings.json'))).toBe('{"shortcuts":');
    expect(get(stores.hotkeys)).toEqual(stores.defaultHotkeys());
  });

  test('a steps list runs every step in order whatever fails', async () => {
    const ran = [];
    const failures = await startup.runStartup([
      { failure: 'one: ', run: async () => ran.push(1) && Promise.reject('broken') },
      { failure: 'two: ', run: async () => ran.push(2) },
      { failure: 'three: ', run: async () => ran.push(3) && Promise.reject(new Error('gone')) },
    ]);
    expect(ran).toEqual([1, 2, 3]);
    expect(failures).toEqual(['one: broken', 'three: gone']);
  });
});

describe('settings.json of the wrong shape', () => {
  const custom = { save: 'q' };
  const cases = [
    { name: 'top level a list', json: '[1]', keys: null, colors: null },
    { name: 'top level a number', json: '3', keys: null, colors: null },
    { name: 'no shortcuts', json: '{"chartColors":{"ecg":"red"}}', keys: null, colors: { ecg: 'red' } },
    { name: 'shortcuts a text', json: '{"shortcuts":"s","chartColors":{"ecg":"red"}}', keys: null, colors: { ecg: 'red' } },
    { name: 'shortcuts a list', json: '{"shortcuts":["s"]}', keys: null, colors: null },
    { name: 'chartColors null', json: '{"shortcuts":{"save":"q"},"chartColors":null}', keys: custom, colors: null },
    { name: 'members of an object stay as they stand', json: '{"shortcuts":{"save":"q"},"chartColors":{}}', keys: custom, colors: {} },
  ];
  test.each(cases)('$name', async ({ json, keys, colors }) => {
    fake.addFile(fake.dataFile('recentFolders.json'), JSON.stringify(stores.emptyRecentFolders()));
    fake.addFile(fake.dataFile('settings.json'), json);
    expect(await startup.runStartup()).toEqual([]);
    expect(get(stores.hotkeys)).toEqual(keys ?? stores.defaultHotkeys());
    expect(get(stores.chartColors)).toEqual(colors ?? stores.initialChartColors());
    expect(fake.readFile(fake.dataFile('settings.json'))).toBe(json);
  });
});
