// The ECG view in the real window on one large recording that this script
// writes itself (RECORDS records of 1,500 samples at 150 Hz; 10,000 by
// default, about 450 MB, in a temporary folder that goes afterwards):
// - the next-record key to the statistics of the new record in the laid-out
//   document, N times (200 by default): median and p95;
// - the "Record ID" picker with every id: opening it, and one search
//   keystroke, each to the laid-out document;
// - the page's build of the time-zone list;
// - view creation on a tab switch (ACT, then ECG) to the laid-out view,
//   before the reload of its record has answered.
// Paint is left out: frames under Xvfb come at the server's pace.
// Run under a display, with tests/e2e's packages installed, after the
// release build:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node ui/bench/ecg-view.bench.mjs [records] [presses]
import { createWriteStream, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { By, until } from '../../tests/e2e/node_modules/selenium-webdriver/index.js';
import { chooseFile } from '../../tests/e2e/steps.mjs';
import { startWindow } from '../../tests/e2e/window.mjs';
import { hatHeader } from '../tests/flows/recordings.mjs';

const records = Number(process.argv[2] || 10000);
const presses = Number(process.argv[3] || 200);
const SAMPLES = 1500;
const FREQUENCY = 150;

const pad = (n, w = 2) => String(n).padStart(w, '0');

// A HAT file as the loggers write it: the header, then one line per sample.
async function writeRecording(file) {
  const out = createWriteStream(file);
  const write = (text) => (out.write(text) ? null : new Promise((r) => out.once('drain', r)));
  await write(hatHeader('BENCH', FREQUENCY));
  const start = Date.UTC(2024, 2, 4, 9, 0, 0);
  for (let id = 1; id <= records; id++) {
    const t = new Date(start + (id - 1) * 10000);
    const stamp = `${pad(t.getUTCDate())}.${pad(t.getUTCMonth() + 1)}.${pad(t.getUTCFullYear() % 100)} ${pad(t.getUTCHours())}:${pad(t.getUTCMinutes())}:${pad(t.getUTCSeconds())}`;
    const lines = [];
    for (let s = 0; s < SAMPLES; s++) {
      const ms = Math.floor((s * 1000) / FREQUENCY);
      const sec = Math.floor(ms / 1000);
      const beat = s % 120 < 4 ? 300 : 0; // a spike every 0.8 s
      lines.push(`${id}\t${stamp.slice(0, -2)}${pad(t.getUTCSeconds() + sec)},${pad(ms % 1000, 3)}\t${500 + beat + ((s * 7) % 11)}\n`);
    }
    const pending = write(lines.join(''));
    if (pending) await pending;
  }
  await new Promise((r) => out.end(r));
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.ceil(xs.length * 0.95) - 1)];
const ms = (x) => `${x.toFixed(1)} ms`;

const home = mkdtempSync(path.join(os.tmpdir(), 'qv-bench-ecg-'));
const source = path.join(home, 'rec');
const working = path.join(home, 'work');
try {
  mkdirSync(source, { recursive: true });
  mkdirSync(working, { recursive: true });
  let t = performance.now();
  await writeRecording(path.join(source, 'BENCH.HAT'));
  console.log(`fixture: ${records} records of ${SAMPLES} samples written in ${((performance.now() - t) / 1000).toFixed(1)} s`);

  const session = await startWindow({
    prepare: ({ dataDir }) => {
      mkdirSync(dataDir, { recursive: true });
      writeFileSync(path.join(dataDir, 'recentFolders.json'), JSON.stringify({ ECG: { source: [source], working: [working], filter: [] }, ACT: { source: [], working: [], filter: [] } }));
    },
  });
  try {
    const { driver } = session;
    await driver.manage().setTimeouts({ script: 600000 });
    await driver.wait(async () => (await driver.executeScript('return performance.getEntriesByName("qv:startup-done").length')) > 0, 120000);
    await driver.wait(async () => driver.executeScript("return performance.getEntriesByName('time-zone list').length > 0"), 60000);
    const zoneList = await driver.executeScript(
      "return { total: performance.getEntriesByName('time-zone list')[0].duration, slices: performance.getEntriesByName('time-zone list slice').map((e) => e.duration) }",
    );

    const hat = path.join(source, 'BENCH.HAT');
    await chooseFile(driver, '.HAT file', hat);
    await driver.wait(async () => (await driver.findElement(By.css('button[aria-label="Record ID"]')).getText()) === '1', 120000);

    // The picker over every id: open, then one keystroke in its search.
    const picker = await driver.executeAsyncScript(`
      const done = arguments[0];
      // The page's updates are in the document after one task; reading a
      // size makes the engine lay it out as well.
      const frame = () => new Promise((r) => setTimeout(() => { document.body.offsetHeight; r(); }, 0));
      (async () => {
        const t0 = performance.now();
        document.querySelector('button[aria-label="Record ID"]').click();
        await frame();
        const open = performance.now() - t0;
        const rows = document.querySelectorAll('[role="option"]').length;
        const input = document.querySelector('input[aria-label="Search record IDs"]');
        const t1 = performance.now();
        input.value = '99';
        input.dispatchEvent(new Event('input', { bubbles: true }));
        await frame();
        const search = performance.now() - t1;
        document.querySelector('button[aria-label="Record ID"]').click();
        await frame();
        done({ open, search, rows });
      })();
    `);

    t = performance.now();
    await driver.findElement(By.xpath('//button[normalize-space()="Load Record"]')).click();
    await driver.wait(until.elementLocated(By.css('table[aria-label="Statistics"][data-record="1"]')), 600000);
    await driver.wait(() => driver.executeScript('return !document.querySelector(\'[role="progressbar"]\')'), 600000);
    const firstLoad = performance.now() - t;

    // Next key to the new record's statistics on screen, one press at a time.
    const steps = await driver.executeAsyncScript(
      `
      const [presses, done] = arguments;
      const table = () => document.querySelector('table[aria-label="Statistics"]');
      // The new id on the table, laid out (the same task as the update).
      const drawn = (id) => new Promise((resolve) => {
        const seen = () => table() && table().dataset.record === String(id);
        if (seen()) return resolve();
        const observer = new MutationObserver(() => {
          if (!seen()) return;
          observer.disconnect();
          document.body.offsetHeight;
          resolve();
        });
        observer.observe(document.body, { subtree: true, attributes: true, attributeFilter: ['data-record'], childList: true });
      });
      (async () => {
        const times = [];
        let id = Number(table().dataset.record);
        for (let i = 0; i < presses; i++) {
          const t0 = performance.now();
          window.dispatchEvent(new KeyboardEvent('keydown', { key: 'd', bubbles: true }));
          id += 1;
          const late = setTimeout(() => done({ stuck: id, shown: table() && table().dataset.record, picker: document.querySelector('button[aria-label="Record ID"]').textContent, active: document.activeElement && document.activeElement.outerHTML.slice(0, 80) }), 10000);
          await drawn(id);
          clearTimeout(late);
          times.push(performance.now() - t0);
        }
        done(times);
      })();
    `,
      presses,
    );

    // The native share of a step: get_record alone, through the same relay.
    const native = await driver.executeAsyncScript(
      `
      const [hatFile, workingDir, done] = arguments;
      const call = (id) => new Promise((resolve) => {
        const callId = 900000 + id;
        const onReply = (e) => {
          if (JSON.parse(e.detail).id !== callId) return;
          window.removeEventListener('qv:reply', onReply);
          resolve();
        };
        window.addEventListener('qv:reply', onReply);
        window.dispatchEvent(new CustomEvent('qv:invoke', { detail: JSON.stringify({ id: callId, cmd: 'get_record', args: { id, idx: -1, hatFile, workingDir } }) }));
      });
      (async () => {
        const times = [];
        for (let id = 1; id <= 20; id++) {
          const t0 = performance.now();
          await call(id);
          times.push(performance.now() - t0);
        }
        done(times);
      })();
    `,
      hat,
      working,
    );

    // View creation on a tab switch, to the laid-out view.
    const creations = [];
    for (let i = 0; i < 5; i++) {
      await driver.wait(() => driver.executeScript('return !document.querySelector(\'[role="progressbar"]\')'), 600000);
      creations.push(
        await driver.executeAsyncScript(`
          const done = arguments[0];
          const tab = (name) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === name);
          tab('ACT').click();
          setTimeout(() => {
            const t0 = performance.now();
            tab('ECG').click();
            setTimeout(() => {
              document.body.offsetHeight;
              done(document.querySelector('section[aria-label="ECG view"]') ? performance.now() - t0 : -1);
            }, 0);
          }, 50);
        `),
      );
    }

    console.log(`ECG view, ${records} records of ${SAMPLES} samples, real window:`);
    console.log(`  first load of the recording (get_ecg_from_file + get_record): ${(firstLoad / 1000).toFixed(1)} s`);
    console.log(`  next key to statistics shown, ${presses} presses: median ${ms(median(steps))}, p95 ${ms(p95(steps))}, max ${ms(Math.max(...steps))}`);
    console.log(`  of which the native get_record round trip alone, 20 calls: median ${ms(median(native))}`);
    console.log(`  Record ID picker, ${records} ids: opening ${ms(picker.open)} (${picker.rows} rows drawn), a search keystroke ${ms(picker.search)}`);
    console.log(
      `  time-zone list: ${zoneList.slices.length} slices, longest ${ms(Math.max(...zoneList.slices))}, median ${ms(median(zoneList.slices))}; whole list ready after ${ms(zoneList.total)}`,
    );
    console.log(`  view creation on a tab switch, 5 switches: median ${ms(median(creations))}, max ${ms(Math.max(...creations))}`);
  } finally {
    await session.stop();
  }
} finally {
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}
