// Opening the settings dialog in the real window: from the click on the
// settings button to the first frame drawn with the dialog and its six
// colour pickers in the document (the 150 ms fade-in then runs on its own).
// Measured inside the page, one program, after a warm-up open; prints the
// median and the spread, the click's own script work (mounting the dialog)
// and, for comparison, two frames of the idle window: on a loaded machine
// under Xvfb the drawing, not the dialog, takes most of the time. Run under a display, with tests/e2e's packages
// installed, after the release build:
//   xvfb-run -a -s "-screen 0 1920x1080x24" node ui/bench/settings-modal.bench.mjs [opens]
import { startWindow } from '../../tests/e2e/window.mjs';

const opens = Number(process.argv[2] || 30);

// One open and close in the page; answers [the open's milliseconds, those
// of the click's own script work (the dialog mounted)].
const openOnce = `
  const done = arguments[0];
  const button = document.getElementById('settings-button');
  const t0 = performance.now();
  button.click();
  const mounted = performance.now() - t0;
  const drawn = () => {
    const modal = document.getElementById('settings-modal');
    if (!modal || modal.querySelectorAll('.color-field').length !== 6) {
      requestAnimationFrame(drawn);
      return;
    }
    // The frame after the one that laid the dialog out has been drawn.
    requestAnimationFrame(() => {
      const ms = performance.now() - t0;
      [...modal.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Cancel').click();
      const gone = () => (document.getElementById('settings-modal') ? setTimeout(gone, 20) : done([ms, mounted]));
      gone();
    });
  };
  requestAnimationFrame(drawn);
`;

const idleFrames = `
  const done = arguments[0];
  const t0 = performance.now();
  requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t0)));
`;

const session = await startWindow();
const times = [];
const scripts = [];
const idle = [];
try {
  const { driver } = session;
  await driver.wait(async () => await driver.executeScript("return performance.getEntriesByName('qv:startup-done').length > 0"), 15000);
  await driver.executeAsyncScript(openOnce);
  for (let i = 0; i < opens; i++) {
    const [ms, mounted] = await driver.executeAsyncScript(openOnce);
    times.push(ms);
    scripts.push(mounted);
    idle.push(await driver.executeAsyncScript(idleFrames));
  }
} finally {
  await session.stop();
}
const median = (values) => {
  const v = [...values].sort((a, b) => a - b);
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
};
times.sort((a, b) => a - b);
console.log(`settings dialog open (six pickers), ${opens} opens:`);
console.log(`  click to the dialog drawn: median ${median(times).toFixed(1)} ms, min ${times[0].toFixed(1)} ms, max ${times[times.length - 1].toFixed(1)} ms (target <= 100 ms)`);
console.log(`  of which the click's script (dialog mounted): median ${median(scripts).toFixed(1)} ms`);
console.log(`  two frames of the idle window: median ${median(idle).toFixed(1)} ms`);
