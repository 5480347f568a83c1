import { get } from 'svelte/store';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { fresh } from '../fresh.js';

vi.mock('../../../src/bridge.js', () => import('../fake-bridge.js'));

let fake;
let stores;
let update;

beforeEach(async () => {
  ({ fake, stores } = await fresh());
  update = await import('../../../src/lib/shell/update.js');
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

const started = (contentLength) => ({ event: 'Started', data: { contentLength } });
const chunk = (chunkLength) => ({ event: 'Progress', data: { chunkLength } });
const finished = { event: 'Finished' };

describe('the download percentage', () => {
  const cases = [
    { name: '40/40/20 % chunks show 40, 80, 100', events: [started(1000), chunk(400), chunk(400), chunk(200), finished], shown: [0, 40, 80, 100, 100] },
    { name: 'no total announced shows 0 throughout', events: [started(null), chunk(400), chunk(600), finished], shown: [0, 0, 0, 0] },
    { name: 'a zero total is no total', events: [started(0), chunk(10)], shown: [0, 0] },
    { name: 'the whole-number part, not rounded', events: [started(3), chunk(2)], shown: [0, 66] },
    { name: 'chunks before the start count once the total is known', events: [chunk(250), started(1000), chunk(250)], shown: [0, 25, 50] },
  ];
  test.each(cases)('$name', ({ events, shown }) => {
    const progress = update.downloadProgress();
    expect(
      events.map((e) => {
        progress.onEvent(e);
        return progress.percent();
      }),
    ).toEqual(shown);
  });
});

// An offered update whose downloads replay `attempts` (event lists), the
// last event of a failing attempt being {fail: text}.
function offeredWith(attempts) {
  let n = 0;
  return {
    version: '2.1.0',
    async downloadAndInstall(onProgress) {
      for (const e of attempts[n++]) {
        if (e.fail) throw e.fail;
        onProgress(e);
      }
    },
  };
}

describe('installing', () => {
  test('a failure answers its text; the retry counts again from 0', async () => {
    const offered = offeredWith([
      [started(100), chunk(60), { fail: "The update package's signature check failed: bad key" }],
      [started(100), chunk(30), chunk(70), finished],
    ]);
    const first = [];
    expect(await update.installUpdate(offered, (p) => first.push(p))).toBe("Update failed: The update package's signature check failed: bad key");
    expect(first).toEqual([0, 0, 60]);
    const second = [];
    expect(await update.installUpdate(offered, (p) => second.push(p))).toBeNull();
    expect(second).toEqual([0, 0, 30, 100, 100]);
  });
});

describe('the start-up check', () => {
  test('an offered update lands in the store, none leaves it null', async () => {
    fake.offerUpdate({ version: '2.1.0', currentVersion: '2.0.0' });
    await update.checkForUpdate();
    expect(get(stores.update).version).toBe('2.1.0');
    fake.offerUpdate(null);
    await update.checkForUpdate();
    expect(get(stores.update)).toBeNull();
  });

  test('a failed check is not shown and leaves no update; the other steps are unaffected', async () => {
    const startup = await import('../../../src/lib/shell/startup.js');
    fake.fail('check', '', 'Error fetching https://updates.example/latest.json: Could not resolve host');
    expect(await startup.runStartup()).toEqual([]);
    expect(get(stores.update)).toBeNull();
    expect(get(stores.ecgStores.message)).toEqual({ isErr: false, text: '' });
    expect(fake.calls.filter((c) => c[0] === 'check')).toHaveLength(1);
  });
});
