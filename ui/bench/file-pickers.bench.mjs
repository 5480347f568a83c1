// The ".HAT file" and ".ACT file" pickers on folders of 50,000 files each,
// real window (real native side): from a click on the other view's tab
// (the view is made anew and its picker lists its folder) until the frame
// after the one in which the picker holds every file. Target: within 2 s, the page drawing frames meanwhile.
// Prints, beside the summary, the longest gap between two frames while a
// listing ran (the page's responsiveness) for each picker.
import { mkdirSync, writeFileSync } from 'node:fs';
import { startWindow } from '../../tests/e2e/window.mjs';

const FILES = Number(process.env.QV_BENCH_PICKER_FILES) || 50000;
export const description = `real window: ${FILES}-file folder listed in the .HAT and .ACT pickers`;

const fill = (folder, extension) => {
  mkdirSync(folder, { recursive: true });
  for (let i = 0; i < FILES; i++) writeFileSync(`${folder}/rec-${String(i).padStart(5, '0')}.${extension}`, '');
};

// In the page: click the tab, then watch every frame until the picker
// titled `title` offers `count` files (beside its empty first option).
// Answers {listed, longestFrame} in ms.
const timePicker = function (tab, title, count, done) {
  const t0 = performance.now();
  let last = t0;
  let longestFrame = 0;
  [...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent.trim() === tab).click();
  const check = (now) => {
    longestFrame = Math.max(longestFrame, now - last);
    last = now;
    const picker = document.querySelector(`select[aria-label="${title}"]`);
    // Timed at the frame after the one that holds them: laid out and drawn.
    if (picker && picker.options.length === count + 1) {
      return requestAnimationFrame((end) => done({ listed: end - t0, longestFrame: Math.max(longestFrame, end - last) }));
    }
    requestAnimationFrame(check);
  };
  requestAnimationFrame(check);
};

export async function run({ runs = 6 } = {}) {
  const session = await startWindow({
    prepare: ({ home, dataDir }) => {
      fill(`${home}/hat`, 'HAT');
      fill(`${home}/act`, 'ACT');
      mkdirSync(dataDir, { recursive: true });
      writeFileSync(
        `${dataDir}/recentFolders.json`,
        JSON.stringify({ ECG: { source: [`${home}/hat`], working: [], filter: [] }, ACT: { source: [`${home}/act`], working: [], filter: [] } }),
      );
    },
  });
  try {
    const { driver } = session;
    await driver.manage().setTimeouts({ script: 600000 });
    await driver.wait(() => driver.executeScript("return performance.getEntriesByName('qv:startup-done').length > 0"), 60000);
    const samples = [];
    const frames = { HAT: [], ACT: [] };
    const listed = { HAT: [], ACT: [] };
    for (let i = 0; i < runs; i++) {
      const [tab, title, kind] = i % 2 === 0 ? ['ACT', '.ACT file', 'ACT'] : ['ECG', '.HAT file', 'HAT'];
      const t = await driver.executeAsyncScript(timePicker, tab, title, FILES);
      samples.push(t.listed);
      listed[kind].push(t.listed);
      frames[kind].push(t.longestFrame);
    }
    const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
    for (const kind of ['HAT', 'ACT']) {
      console.log(
        `  file-pickers: .${kind} file: listed median ${median(listed[kind]).toFixed(0)} ms,` +
          ` longest frame gap median ${median(frames[kind]).toFixed(0)} ms, max ${Math.max(...frames[kind]).toFixed(0)} ms`,
      );
    }
    return { unit: 'ms', samples };
  } finally {
    await session.stop();
  }
}
