// The folder browser with 20,000 recent source folders (a legacy import is
// taken whole), real window: from a click on the "source folder" box until
// the frame after the one that shows the dialog with its newest recent
// entry, opened and cancelled `runs` times; then one "Select" until the
// dialog is gone (it cuts the list to 15, so once a window). Target: the
// dialog within 1 s, "Select" fast.
import { mkdirSync, writeFileSync } from 'node:fs';
import { startWindow } from '../../tests/e2e/window.mjs';

const ENTRIES = Number(process.env.QV_BENCH_RECENT_ENTRIES) || 20000;
export const description = `real window: folder browser with ${ENTRIES} recent folders opened`;

// In the page: the act, then every frame until `shown()` holds, answered at
// the frame after that one, in ms.
const timeUntil = function (act, done) {
  const acts = {
    open: () => document.querySelector('button[aria-label="source folder"]').click(),
    cancel: () => [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === 'Cancel').click(),
    select: () => [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === 'Select').click(),
  };
  const shown = {
    open: () => {
      const recent = document.querySelector('[aria-label="Recent Folders"] li button');
      return recent !== null && recent.title === window.qvBenchNewest;
    },
    cancel: () => document.querySelector('[role="dialog"]') === null,
    select: () => document.querySelector('[role="dialog"]') === null,
  };
  const t0 = performance.now();
  acts[act]();
  const check = () => (shown[act]() ? requestAnimationFrame((end) => done(end - t0)) : requestAnimationFrame(check));
  requestAnimationFrame(check);
};

export async function run({ runs = 5 } = {}) {
  let newest;
  const session = await startWindow({
    prepare: ({ home, dataDir }) => {
      newest = `${home}/rec`;
      mkdirSync(newest, { recursive: true });
      const source = Array.from({ length: ENTRIES - 1 }, (_, i) => `${home}/gone/folder-${String(i).padStart(5, '0')}`);
      source.push(newest);
      mkdirSync(dataDir, { recursive: true });
      writeFileSync(`${dataDir}/recentFolders.json`, JSON.stringify({ ECG: { source, working: [], filter: [] }, ACT: { source: [], working: [], filter: [] } }));
    },
  });
  try {
    const { driver } = session;
    await driver.manage().setTimeouts({ script: 600000 });
    await driver.wait(() => driver.executeScript("return performance.getEntriesByName('qv:startup-done').length > 0"), 60000);
    await driver.executeScript('window.qvBenchNewest = arguments[0];', newest);
    const samples = [];
    for (let i = 0; i < runs; i++) {
      samples.push(await driver.executeAsyncScript(timeUntil, 'open'));
      // The dialog fades out over 150 ms before it is gone.
      await driver.executeAsyncScript(timeUntil, 'cancel');
    }
    await driver.executeAsyncScript(timeUntil, 'open');
    const select = await driver.executeAsyncScript(timeUntil, 'select');
    console.log(`  recent-folders: "Select" until the dialog is gone (150 ms fade included): ${select.toFixed(0)} ms`);
    return { unit: 'ms', samples };
  } finally {
    await session.stop();
  }
}
