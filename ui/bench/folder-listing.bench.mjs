// The folder browser on a folder of 5,000 listed files in the real window,
// real native side: opening the browser until the listing shows (the read,
// 5,000 lstat calls and the first rows), a heading click that reads the
// folder again, and search keystrokes over the listing until the next frame
// is drawn. Targets: a listing within 1 s, a keystroke within 50 ms.
// Run under a display, with tests/e2e's packages installed, after the
// release build:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node ui/bench/folder-listing.bench.mjs
import { mkdirSync, writeFileSync } from 'node:fs';
import { startWindow } from '../../tests/e2e/window.mjs';

const FILES = 5000;
const REREADS = 10;
const name = (i) => `rec-${String(i).padStart(5, '0')}.HAT`;

let folder;
function prepare({ home, dataDir }) {
  folder = `${home}/big`;
  mkdirSync(folder, { recursive: true });
  for (let i = 0; i < FILES; i++) writeFileSync(`${folder}/${name(i)}`, '');
  mkdirSync(dataDir, { recursive: true });
  writeFileSync(
    `${dataDir}/recentFolders.json`,
    JSON.stringify({ ECG: { source: [folder], working: [], filter: [] }, ACT: { source: [], working: [], filter: [] } }),
  );
}

// In the page: run act(), then wait until the listing holds `rows` rows
// (the scroll height of the windowed list), its first row reads `first`,
// and a frame has been drawn; answers the milliseconds taken.
const timeListing = function (actName, rows, first, done) {
  const acts = {
    open: () => document.querySelector('button[aria-label="source folder"]').click(),
    heading: () => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Name').click(),
  };
  const t0 = performance.now();
  acts[actName]();
  const check = () => {
    const list = document.querySelector('[aria-label="Folder content"]');
    const firstRow = list && list.querySelector('[role="listitem"] span.truncate');
    if (list && list.scrollHeight >= rows * 32 && firstRow && firstRow.textContent === first) {
      done(performance.now() - t0);
    } else {
      requestAnimationFrame(check);
    }
  };
  requestAnimationFrame(check);
};

// In the page: each text typed into the search field, one input event a
// keystroke, timed until the frame after it has been drawn.
const timeKeystrokes = function (texts, done) {
  const field = document.querySelector('input[placeholder="Search..."]');
  const times = [];
  const next = (i) => {
    if (i === texts.length) return done(times);
    const t0 = performance.now();
    field.value = texts[i];
    field.dispatchEvent(new Event('input', { bubbles: true }));
    requestAnimationFrame(() =>
      setTimeout(() => {
        times.push(performance.now() - t0);
        next(i + 1);
      }, 0),
    );
  };
  next(0);
};

const median = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const session = await startWindow({ prepare });
try {
  const { driver } = session;
  await driver.manage().setTimeouts({ script: 60000 });
  await driver.wait(async () => (await driver.executeScript("return document.documentElement.dataset.startup === 'done'")), 15000);
  const open = await driver.executeAsyncScript(timeListing, 'open', FILES, name(0));
  const rereads = [];
  for (let i = 0; i < REREADS; i++) {
    // Each click flips the direction: Z to A, then A to Z again.
    rereads.push(await driver.executeAsyncScript(timeListing, 'heading', FILES, name(i % 2 === 0 ? FILES - 1 : 0)));
  }
  // Narrowing down, then widening back to all 5,000 rows (the costliest).
  const typed = ['4', '49', '499', '4999', '499', '49', '4', '', '0', '00', '0', ''];
  const keys = await driver.executeAsyncScript(timeKeystrokes, typed);
  console.log(`folder of ${FILES} files in the browser:`);
  console.log(`  opened and listed: ${open.toFixed(0)} ms`);
  console.log(`  read again (heading click): median ${median(rereads).toFixed(0)} ms, max ${Math.max(...rereads).toFixed(0)} ms over ${REREADS}`);
  console.log(`  search keystroke: median ${median(keys).toFixed(1)} ms, max ${Math.max(...keys).toFixed(1)} ms over ${keys.length}`);
} finally {
  await session.stop();
}
