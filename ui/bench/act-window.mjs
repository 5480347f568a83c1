// The ACT benchmarks' window: an activity recording of their own in a
// temporary folder, the window started on it (its updates asked of
// loopback) with the ACT view showing record 1.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, until } from '../../tests/e2e/node_modules/selenium-webdriver/index.js';
import { chooseFile } from '../../tests/e2e/steps.mjs';
import { startWindow } from '../../tests/e2e/window.mjs';
import { loopbackUpdates } from '../../tests/loopback-updates.mjs';
import { actHeader } from '../tests/flows/recordings.mjs';

const pad = (n, w = 2) => String(n).padStart(w, '0');

// An ACT file: each record `measurements` measurements 40 ms apart (25 per
// second), record k starting two minutes after record k - 1, from 08:00.
export function actText(records, measurements) {
  const lines = [actHeader()];
  for (let id = 1; id <= records; id++) {
    for (let s = 0; s < measurements; s++) {
      const t = (id - 1) * 120000 + s * 40; // ms after 08:00
      const stamp = `15.01.2024 ${pad(8 + Math.floor(t / 3600000))}:${pad(Math.floor(t / 60000) % 60)}:${pad(Math.floor(t / 1000) % 60)},${pad(t % 1000, 3)}`;
      const x = Math.round(800 * Math.sin((2 * Math.PI * s) / 50) + ((s * 37) % 61));
      lines.push(`${id}\t${stamp}\t${x}\t${(s * 7) % 90}\t${1000 + (s % 13)}\t1,5\t${id}\n`);
    }
  }
  return lines.join('');
}

// Runs body({ driver }) on the window with record 1 of a recording of
// `records` records loaded; the window stops and the folder goes however
// it ends.
export async function withActWindow({ records, measurements, prefix }, body) {
  const home = mkdtempSync(path.join(os.tmpdir(), prefix));
  const source = path.join(home, 'act');
  const working = path.join(home, 'work');
  try {
    mkdirSync(source, { recursive: true });
    mkdirSync(working, { recursive: true });
    writeFileSync(path.join(source, 'BENCH.ACT'), actText(records, measurements));
    const session = await startWindow({
      env: loopbackUpdates,
      prepare: ({ dataDir }) => {
        mkdirSync(dataDir, { recursive: true });
        writeFileSync(path.join(dataDir, 'recentFolders.json'), JSON.stringify({ ECG: { source: [], working: [], filter: [] }, ACT: { source: [source], working: [working], filter: [] } }));
      },
    });
    try {
      const { driver } = session;
      await driver.manage().setTimeouts({ script: 600000 });
      await driver.wait(async () => (await driver.executeScript('return performance.getEntriesByName("qv:startup-done").length')) > 0, 120000);
      await (await driver.findElement(By.xpath('//*[@role="tab" and normalize-space()="ACT"]'))).click();
      await chooseFile(driver, '.ACT file', path.join(source, 'BENCH.ACT'));
      await driver.wait(async () => (await driver.findElement(By.css('button[aria-label="Record ID"]')).getText()) === '1', 60000);
      await driver.findElement(By.xpath('//button[normalize-space()="Load Record"]')).click();
      await driver.wait(until.elementLocated(By.css('table[aria-label="ACT table"][data-record="1"]')), 120000);
      return await body({ driver });
    } finally {
      await session.stop();
    }
  } finally {
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}
