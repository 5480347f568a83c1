// Each test starts from fresh modules (new stores at their defaults) and an
// empty fake native side. Test files mock src/bridge.js with fakeBridge.js;
// the mock outlives resetModules, so the fake is reached through it.
import { vi } from 'vitest';

export async function fresh() {
  vi.resetModules();
  const fake = await import('../../src/bridge.js');
  fake.reset();
  const stores = await import('../../src/lib/stores.js');
  return { fake, stores };
}
