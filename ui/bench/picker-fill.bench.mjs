// Ways of filling a native <select> with 50,000 options in the real window
// (why the file pickers are a list of the page's own that draws only the
// rows in view), each timed from its start to the frame after the one that holds
// every option, with the longest gap between two drawn frames meanwhile:
// - once: the options made off the document and put in in one piece;
// - slices of N: N options put into the shown <select> per frame;
// - hidden: put in in one piece while the <select> is not displayed, shown
//   a frame later;
// - short: as once, every option of the same one-letter text (what the
//   measuring of the options' texts costs);
// and, on a filled <select>, what one more option costs (the web view
// passes over every option again at any change of them).
//   node ui/bench/run.mjs picker-fill
import { loadavg } from 'node:os';
import { startWindow } from '../../tests/e2e/window.mjs';

const FILES = Number(process.env.QV_BENCH_PICKER_FILES) || 50000;
export const description = `real window: a ${FILES}-option <select> filled at once, in slices and hidden; the longest frame gap of each`;

// In the page: fills a new <select> styled as the pickers are by `mode`
// ('once', 'short', 'slices', 'hidden'; `batch` options per slice), then adds one
// option. Answers {total, longest, appendOne} in ms.
const trial = function (mode, count, batch, done) {
  const select = document.createElement('select');
  select.className = 'h-7 w-[12rem] text-sm';
  select.append(new Option('', ''));
  document.body.append(select);
  const names = Array.from({ length: count }, (_, i) => `rec-${String(i).padStart(5, '0')}`);
  const optionsOf = (from, to) => {
    const made = document.createDocumentFragment();
    for (let i = from; i < to; i++) made.append(new Option(names[i], `/home/u/hat/${names[i]}.HAT`));
    return made;
  };
  const frame = () => new Promise((resolve) => requestAnimationFrame((t) => resolve(t)));
  let last = performance.now();
  const t0 = last;
  let longest = 0;
  let filled = false;
  const tick = async (now) => {
    longest = Math.max(longest, now - last);
    last = now;
    if (!filled) return requestAnimationFrame(tick);
    const end = await frame();
    longest = Math.max(longest, end - last);
    const t1 = performance.now();
    select.append(new Option('x', 'x'));
    void select.offsetWidth;
    const appendOne = performance.now() - t1;
    select.remove();
    done({ total: end - t0, longest, appendOne });
  };
  requestAnimationFrame(tick);
  (async () => {
    if (mode === 'once') select.append(optionsOf(0, count));
    else if (mode === 'short') {
      const made = document.createDocumentFragment();
      for (let i = 0; i < count; i++) made.append(new Option('x', `/home/u/hat/${names[i]}.HAT`));
      select.append(made);
    } else if (mode === 'hidden') {
      select.style.display = 'none';
      select.append(optionsOf(0, count));
      await frame();
      select.style.display = '';
    } else {
      for (let i = 0; i < count; i += batch) {
        if (i > 0) await frame();
        select.append(optionsOf(i, Math.min(count, i + batch)));
      }
    }
    filled = true;
  })();
};

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

export async function run({ runs = 3 } = {}) {
  const session = await startWindow({});
  try {
    const { driver } = session;
    await driver.manage().setTimeouts({ script: 600000 });
    await driver.wait(() => driver.executeScript("return performance.getEntriesByName('qv:startup-done').length > 0"), 60000);
    const modes = [
      ['once', 0],
      ['short', 0],
      ['slices', 5000],
      ['slices', 10000],
      ['hidden', 0],
    ];
    const results = new Map(modes.map((m) => [m.join(' '), []]));
    for (let i = 0; i < runs; i++) {
      for (const [mode, batch] of modes) results.get(`${mode} ${batch}`).push(await driver.executeAsyncScript(trial, mode, FILES, batch));
    }
    console.log(
      `  picker-fill, ${FILES} options, load average ${loadavg()
        .map((l) => l.toFixed(2))
        .join(' ')}:`,
    );
    for (const [mode, batch] of modes) {
      const r = results.get(`${mode} ${batch}`);
      const name = mode === 'slices' ? `slices of ${batch}` : mode;
      console.log(
        `    ${name}: filled and drawn median ${median(r.map((x) => x.total)).toFixed(0)} ms, longest frame gap median ${median(r.map((x) => x.longest)).toFixed(0)} ms` +
          `, max ${Math.max(...r.map((x) => x.longest)).toFixed(0)} ms; one option more ${median(r.map((x) => x.appendOne)).toFixed(0)} ms`,
      );
    }
    return { unit: 'ms', samples: results.get('once 0').map((x) => x.longest) };
  } finally {
    await session.stop();
  }
}
