// The ".HAT file" and ".ACT file" pickers on folders of 50,000 files each,
// real window (real native side), three steps, each until the frame after
// the one that shows it, with the longest gap between two drawn frames
// meanwhile (the page's responsiveness; aim: none over 100 ms):
// - listed: from a click on the other view's tab (the view is made anew
//   and its picker lists its folder) until the picker holds every file;
// - open: a click on the picker until its list is drawn;
// - choose: a click on a row half-way down the list (scrolled there first)
//   until the picker shows that file, its list closed.
import { mkdirSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { startWindow } from '../../tests/e2e/window.mjs';

const FILES = Number(process.env.QV_BENCH_PICKER_FILES) || 50000;
export const description = `real window: ${FILES}-file folder listed in the .HAT and .ACT pickers, the list opened, a file chosen`;

const fill = (folder, extension) => {
  mkdirSync(folder, { recursive: true });
  for (let i = 0; i < FILES; i++) writeFileSync(`${folder}/rec-${String(i).padStart(5, '0')}.${extension}`, '');
};

// In the page: the three steps on the picker titled `title` after a click
// on `tab`. Answers {listed, open, choose}, each {ms, longestFrame}.
const timePicker = function (tab, title, count, done) {
  const box = () => document.querySelector(`[role="combobox"][aria-label="${title}"]`);
  const list = () => document.querySelector(`[role="listbox"][aria-label="${title}"]`);
  // Runs `act`, then watches every frame until `ready()`; answers at the
  // frame after the first that found it.
  const step = (act, ready) =>
    new Promise((resolve) => {
      const t0 = performance.now();
      let last = t0;
      let longestFrame = 0;
      const check = (now) => {
        longestFrame = Math.max(longestFrame, now - last);
        last = now;
        if (ready()) return requestAnimationFrame((end) => resolve({ ms: end - t0, longestFrame: Math.max(longestFrame, end - last) }));
        requestAnimationFrame(check);
      };
      act();
      requestAnimationFrame(check);
    });
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  (async () => {
    const listed = await step(
      () => [...document.querySelectorAll('[role="tab"]')].find((b) => b.textContent.trim() === tab).click(),
      () => box() && Number(box().dataset.files) === count,
    );
    const open = await step(
      () => box().click(),
      () => list() && list().querySelector('[role="option"]'),
    );
    const half = Math.floor(count / 2);
    const row = () => list()?.querySelector(`[role="option"][aria-posinset="${half + 1}"]`);
    list().scrollTop = half * (list().scrollHeight / (count + 1)) - list().clientHeight / 2;
    while (!row()) await frame();
    const file = row().dataset.value;
    const choose = await step(
      () => row().click(),
      () => !list() && box().dataset.value === file,
    );
    done({ listed, open, choose });
  })();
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
    const steps = { HAT: [], ACT: [] };
    for (let i = 0; i < runs; i++) {
      const [tab, title, kind] = i % 2 === 0 ? ['ACT', '.ACT file', 'ACT'] : ['ECG', '.HAT file', 'HAT'];
      const t = await driver.executeAsyncScript(timePicker, tab, title, FILES);
      samples.push(t.listed.ms);
      steps[kind].push(t);
    }
    const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
    console.log(
      `  file-pickers, ${FILES} files, load average ${loadavg()
        .map((l) => l.toFixed(2))
        .join(' ')}:`,
    );
    for (const kind of ['HAT', 'ACT']) {
      const line = ['listed', 'open', 'choose'].map((name) => {
        const of = steps[kind].map((t) => t[name]);
        return (
          `${name} median ${median(of.map((s) => s.ms)).toFixed(0)} ms (longest frame gap median ` +
          `${median(of.map((s) => s.longestFrame)).toFixed(0)}, max ${Math.max(...of.map((s) => s.longestFrame)).toFixed(0)} ms)`
        );
      });
      console.log(`    .${kind} file: ${line.join('; ')}`);
    }
    return { unit: 'ms', samples };
  } finally {
    await session.stop();
  }
}
