// The real window from its start to the page's start-up steps being through
// (the mark qv:startup-done), with "recentFolders.json" and "settings.json"
// both present: read, not created. One fresh application process per
// launch; compare with first-answer, the placeholder page's figure.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { startDriver, timeLaunch } from './window.mjs';

export const description = 'real window: start to start-up done, both files present';

export async function run({ runs = 20 } = {}) {
  const driver = await startDriver();
  try {
    const source = path.join(driver.home, 'rec');
    mkdirSync(source, { recursive: true });
    mkdirSync(driver.dataDir, { recursive: true });
    writeFileSync(
      path.join(driver.dataDir, 'recentFolders.json'),
      JSON.stringify({ ECG: { source: [source], working: [source], filter: [] }, ACT: { source: [], working: [], filter: [] } }),
    );
    writeFileSync(
      path.join(driver.dataDir, 'settings.json'),
      JSON.stringify({
        shortcuts: { save: 's', prev: 'a', next: 'd', clear: 'c', saveAndNext: 'f' },
        chartColors: { ecg: '#4287f5', bandpass: '#5da899', userPoint: '#d26a77', filterPoint: 'black', filterRejectPoint: 'orange', xPoints: 'black' },
      }),
    );
    // The first start makes the web view's own data.
    await timeLaunch(driver, 'qv:startup-done');
    const times = [];
    for (let i = 0; i < runs; i++) times.push(await timeLaunch(driver, 'qv:startup-done'));
    return { unit: 'ms', samples: times };
  } finally {
    driver.stop();
  }
}
