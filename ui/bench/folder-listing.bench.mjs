// A folder of 5,000 listed files in the folder browser, real window: from a
// click on the "Name" heading (the folder read again: read_dir, then one
// lstat per entry, all issued together) until the rows and their dates are
// drawn. Target: within 1 s. Prints, beside the summary, when the rows alone
// were drawn (they show before their times come in).
import { FILES, fileName, openWindow, timeListing } from './bigFolder.mjs';

export const description = `real window: ${FILES}-file folder listed with its dates`;

export async function run({ runs = 10 } = {}) {
  const session = await openWindow();
  try {
    const { driver } = session;
    const open = await driver.executeAsyncScript(timeListing, 'open', FILES, fileName(0));
    const rows = [];
    const dated = [];
    for (let i = 0; i < runs; i++) {
      // Each click flips the direction: Z to A, then A to Z again.
      const t = await driver.executeAsyncScript(timeListing, 'heading', FILES, fileName(i % 2 === 0 ? FILES - 1 : 0));
      rows.push(t.listed);
      dated.push(t.dated);
    }
    const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
    console.log(`  folder-listing: first opening: rows ${open.listed.toFixed(0)} ms, dates ${open.dated.toFixed(0)} ms;` + ` read again: rows median ${median(rows).toFixed(0)} ms`);
    return { unit: 'ms', samples: dated };
  } finally {
    await session.stop();
  }
}
