// The folder browser on a folder of 5,000 listed files in the real window
// (real native side), for the folder-listing and search-keystroke
// benchmarks: the window opened on it, and page-side timers.
import { mkdirSync, writeFileSync } from 'node:fs';
import { startWindow } from '../../tests/e2e/window.mjs';

export const FILES = 5000;
export const fileName = (i) => `rec-${String(i).padStart(5, '0')}.HAT`;

// A window whose ECG source folder holds the files, its start-up through.
export async function openWindow() {
  const session = await startWindow({
    prepare: ({ home, dataDir }) => {
      const folder = `${home}/big`;
      mkdirSync(folder, { recursive: true });
      for (let i = 0; i < FILES; i++) writeFileSync(`${folder}/${fileName(i)}`, '');
      mkdirSync(dataDir, { recursive: true });
      writeFileSync(`${dataDir}/recentFolders.json`, JSON.stringify({ ECG: { source: [folder], working: [], filter: [] }, ACT: { source: [], working: [], filter: [] } }));
    },
  });
  const { driver } = session;
  await driver.manage().setTimeouts({ script: 60000 });
  await driver.wait(() => driver.executeScript("return performance.getEntriesByName('qv:startup-done').length > 0"), 20000);
  return session;
}

// In the page: run the act ("open": the source folder box; "heading": the
// "Name" heading, which reads the folder again), then wait until the
// listing holds `rows` rows (the windowed list's scroll height) with
// `first` in its first row, drawn: the rows are listed; then until that
// row's date shows: the times are in. Answers {listed, dated} in ms.
export const timeListing = function (act, rows, first, done) {
  const acts = {
    open: () => document.querySelector('button[aria-label="source folder"]').click(),
    heading: () => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Name').click(),
  };
  const t0 = performance.now();
  let listed = null;
  acts[act]();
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
// frame after it has been drawn (screen). Answers {script, screen} lists.
export const timeKeystrokes = function (texts, done) {
  const field = document.querySelector('input[placeholder="Search..."]');
  const times = { script: [], screen: [] };
  const next = (i) => {
    if (i === texts.length) return done(times);
    const t0 = performance.now();
    field.value = texts[i];
    field.dispatchEvent(new Event('input', { bubbles: true }));
    // Queued after the update that the input event scheduled.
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
