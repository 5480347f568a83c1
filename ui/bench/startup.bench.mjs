// Start-up in the real window: from asking the driver for a session (which
// starts the program) to the page's start-up steps being through, with both
// "recentFolders.json" and "settings.json" present. One fresh program per
// launch; prints the median and the spread. Run under a display, with
// tests/e2e's packages installed, after the release build:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node ui/bench/startup.bench.mjs [launches]
// QV_BENCH_READY=placeholder waits for the older placeholder page instead,
// whose start-up is done once its command and plug-in results show.
import { mkdirSync, writeFileSync } from 'node:fs';
import { startWindow } from '../../tests/e2e/window.mjs';

const launches = Number(process.argv[2] || 20);
const placeholder = process.env.QV_BENCH_READY === 'placeholder';
const ready = placeholder
  ? "return ['command-result', 'plugin-result'].every((id) => { const el = document.getElementById(id); return el && el.textContent !== '\\u2026'; })"
  : "return document.documentElement.dataset.startup === 'done'";

function prepare({ home, dataDir }) {
  mkdirSync(`${home}/rec`, { recursive: true });
  mkdirSync(dataDir, { recursive: true });
  writeFileSync(
    `${dataDir}/recentFolders.json`,
    JSON.stringify({ ECG: { source: [`${home}/rec`], working: [`${home}/rec`], filter: [] }, ACT: { source: [], working: [], filter: [] } }),
  );
  writeFileSync(
    `${dataDir}/settings.json`,
    JSON.stringify({
      shortcuts: { save: 's', prev: 'a', next: 'd', clear: 'c', saveAndNext: 'f' },
      chartColors: { ecg: '#4287f5', bandpass: '#5da899', userPoint: '#d26a77', filterPoint: 'black', filterRejectPoint: 'orange', xPoints: 'black' },
    }),
  );
}

const times = [];
for (let i = 0; i < launches; i++) {
  const session = await startWindow({ prepare });
  try {
    const { driver } = session;
    // Polled as fast as the driver answers (a few milliseconds a round).
    while (!(await driver.executeScript(ready))) {}
    times.push(performance.now() - session.launchedAt);
  } finally {
    await session.stop();
  }
}
times.sort((a, b) => a - b);
const median = times.length % 2 ? times[(times.length - 1) / 2] : (times[times.length / 2 - 1] + times[times.length / 2]) / 2;
console.log(`start to start-up done (${placeholder ? 'placeholder page' : 'page'}), ${launches} launches:`);
console.log(`  median ${median.toFixed(0)} ms, min ${times[0].toFixed(0)} ms, max ${times[times.length - 1].toFixed(0)} ms`);
