// A search keystroke over a 5,000-file listing in the folder browser, real
// window: from the input event until the frame after it is drawn. Target:
// within 50 ms. Prints, beside the summary, the page's own script time.
import { FILES, fileName, openWindow, timeListing, timeKeystrokes } from './bigFolder.mjs';

export const description = `real window: search keystroke over ${FILES} entries, to the screen`;

// Narrowing down, then widening back to all 5,000 rows (the costliest).
const typed = ['4', '49', '499', '4999', '499', '49', '4', '', '0', '00', '0', ''];

export async function run({ runs = 2 } = {}) {
  const session = await openWindow();
  try {
    const { driver } = session;
    await driver.executeAsyncScript(timeListing, 'open', FILES, fileName(0));
    const screen = [];
    const script = [];
    for (let i = 0; i < runs; i++) {
      const t = await driver.executeAsyncScript(timeKeystrokes, typed);
      screen.push(...t.screen);
      script.push(...t.script);
    }
    const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
    console.log(`  search-keystroke: script median ${median(script).toFixed(1)} ms, max ${Math.max(...script).toFixed(1)} ms`);
    return { unit: 'ms', samples: screen };
  } finally {
    await session.stop();
  }
}
