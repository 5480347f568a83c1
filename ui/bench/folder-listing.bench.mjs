// The folder browser on a folder of 5,000 listed files in the real window,
// real native side: opening the browser until the rows show (the folder
// read and the first rows drawn), then until the dates show (5,000 lstat
// calls), a heading
// click that reads the folder again, and search keystrokes over the listing
// until the next frame is drawn. Targets: a listing within 1 s, a keystroke
// within 50 ms.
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
// and a frame has been drawn: the rows are listed; then until that row's
// date shows: the times are in. Answers both in milliseconds.
const timeListing = function (actName, rows, first, done) {
  const acts = {
    open: () => document.querySelector('button[aria-label="source folder"]').click(),
    heading: () => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Name').click(),
  };
  const t0 = performance.now();
  let listed = null;
  acts[actName]();
  const check = () => {
    const list = document.querySelector('[aria-label="Folder content"]');
    const row = list && list.querySelector('[role="listitem"]');
    const cells = row ? row.querySelectorAll('span') : [];
    if (listed === null && list && list.scrollHeight >= rows * 32 && cells.length && cells[0].textContent === first) {
      listed = performance.now() - t0;
    }
    if (listed !== null && cells.length > 1 && cells[1].textContent !== '') return done({ listed, dated: performance.now() - t0 });
    requestAnimationFrame(check);
  };
  requestAnimationFrame(check);
};

// In the page: each text typed into the search field, one input event a
// keystroke, timed until the page's update has run (script) and until the
// frame after it has been drawn (screen).
const timeKeystrokes = function (texts, done) {
  const field = document.querySelector('input[placeholder="Search..."]');
  const times = { script: [], screen: [] };
  const next = (i) => {
    if (i === texts.length) return done(times);
    const t0 = performance.now();
    field.value = texts[i];
    field.dispatchEvent(new Event('input', { bubbles: true }));
    // Queued after the update the input event scheduled.
    queueMicrotask(() => times.script.push(performance.now() - t0));
    requestAnimationFrame(() =>
      setTimeout(() => {
        times.screen.push(performance.now() - t0);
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
  const listed = rereads.map((r) => r.listed);
  const dated = rereads.map((r) => r.dated);
  console.log(`  opened: rows listed ${open.listed.toFixed(0)} ms, with their dates ${open.dated.toFixed(0)} ms`);
  console.log(`  read again (heading click), ${REREADS} times: rows listed median ${median(listed).toFixed(0)} ms (max ${Math.max(...listed).toFixed(0)}), with their dates median ${median(dated).toFixed(0)} ms (max ${Math.max(...dated).toFixed(0)})`);
  console.log(
    `  search keystroke, ${typed.length} of them: script median ${median(keys.script).toFixed(1)} ms (max ${Math.max(...keys.script).toFixed(1)}),` +
      ` on screen median ${median(keys.screen).toFixed(0)} ms (max ${Math.max(...keys.screen).toFixed(0)})`,
  );
} finally {
  await session.stop();
}
