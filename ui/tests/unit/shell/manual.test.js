import { beforeEach, describe, expect, test, vi } from 'vitest';
import { fresh } from '../fresh.js';

vi.mock('../../../src/bridge.js', () => import('../fake-bridge.js'));

let fake;
let manual;

beforeEach(async () => {
  ({ fake } = await fresh());
  manual = await import('../../../src/lib/shell/manual.js');
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('the user manual', () => {
  const cases = [
    { name: 'ECG view', version: '2.0.0', view: 'ECG', address: 'https://www.marvek.example/media/1/jvx-analyzer-2.0.0-user-manual-ecg.pdf' },
    { name: 'ACT view', version: '2.0.0', view: 'ACT', address: 'https://www.marvek.example/media/1/jvx-analyzer-2.0.0-user-manual-act.pdf' },
    { name: 'a pre-release version, unescaped', version: '2.1.0-rc.1+b 7', view: 'ECG', address: 'https://www.marvek.example/media/1/jvx-analyzer-2.1.0-rc.1+b 7-user-manual-ecg.pdf' },
  ];
  test.each(cases)('$name', async ({ version, view, address }) => {
    expect(manual.manualAddress(version, view)).toBe(address);
    await manual.openManual(version, view);
    expect(fake.calls).toEqual([['open', address]]);
  });

  test('a failed open is swallowed (nothing to show)', async () => {
    fake.fail('open', 'act.pdf', 'Failed to open: no handler');
    await expect(manual.openManual('2.0.0', 'ACT')).resolves.toBeUndefined();
    expect(console.error).toHaveBeenCalled();
  });
});
