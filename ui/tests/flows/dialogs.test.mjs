// The page's dialogs by keyboard in Chromium against the real native side,
// on a 1366 x 768 page whose folder browser has lists that scroll: opened
// with Enter, each dialog has the focus; Tab and Shift+Tab go round its
// own controls only, the first and the last rows of its lists among them;
// the page behind takes no focus and no hot key; closed with a key or a
// click, the focus is back on the control that opened it.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { afterTwoFrames, startPage } from './harness.mjs';
import { buildProbe } from './probe.mjs';

// How each dialog is opened (`back`: its opener is reached with Shift+Tab)
// and the first and the last controls of its round.
const DIALOGS = [
  {
    name: 'the folder browser',
    opener: 'button[aria-label="working folder"]',
    back: false,
    dialog: 'Select working folder',
    first: 'study-29/out',
    last: 'Select',
  },
  { name: 'the settings dialog', opener: '#settings-button', back: true, dialog: 'Settings', first: 'Save record', last: 'Save' },
];

// The focused element: its name as a user reads it (with its place among
// elements of that name), and whether it lies in a dialog.
const focused = (h) =>
  h.page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return null;
    const named = (e) => e.getAttribute('aria-label') || e.getAttribute('placeholder') || e.textContent.trim().replace(/\s+/g, ' ').slice(0, 40) || e.tagName;
    const what = named(el);
    const namesakes = [...document.getElementsByTagName(el.tagName)].filter((e) => named(e) === what);
    return { what, key: `${what} #${namesakes.indexOf(el)}`, inDialog: Boolean(el.closest('[role="dialog"]')) };
  });

const selected = (h) =>
  h.page.evaluate(() => {
    let value;
    window.__qvStores.ecgStores.idDropdown.subscribe((v) => (value = v))();
    return value;
  });

async function tabUntil(h, what, matches, back = false) {
  for (let i = 0; i < 150; i++) {
    await h.page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    // The lists draw the rows a move scrolls into view on the next frame.
    await afterTwoFrames(h.page);
    if (await matches(await focused(h))) return;
  }
  assert.fail(`Tab did not reach ${what}`);
}

// Presses until the focus comes back to where the first press took it.
async function round(h, back) {
  const seen = [];
  for (let i = 0; i < 150; i++) {
    await h.page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
    // The lists draw the rows a move scrolls into view on the next frame.
    await afterTwoFrames(h.page);
    const control = await focused(h);
    assert.ok(control, `press ${i + 1} (after ${seen.at(-1)?.key ?? 'the start'}) put the focus nowhere`);
    if (seen.length > 0 && control.key === seen[0].key) return seen;
    assert.ok(!seen.some((c) => c.key === control.key), `${control.key} came round twice: ${seen.map((c) => c.key).join(', ')}`);
    seen.push(control);
  }
  assert.fail('the focus did not come round');
}

describe('dialogs by keyboard', () => {
  let probe;
  before(async () => {
    probe = await buildProbe();
  });
  after(() => rmSync(probe, { recursive: true, force: true }));

  for (const d of DIALOGS) {
    test(`${d.name}: the focus in it and round it, none for the page behind, back on its opener`, async () => {
      const h = await startPage({
        dist: probe,
        viewport: { width: 1366, height: 768 },
        prepare: ({ home, dataDir }) => {
          const source = path.join(home, 'rec');
          for (let i = 0; i < 30; i++) mkdirSync(path.join(source, `session-${String(i).padStart(2, '0')}`), { recursive: true });
          const recent = Array.from({ length: 30 }, (_, i) => path.join(home, `study-${i}`, 'out'));
          mkdirSync(dataDir, { recursive: true });
          writeFileSync(path.join(dataDir, 'recentFolders.json'), JSON.stringify({ ECG: { source: [source], working: recent, filter: [] }, ACT: { source: [], working: [], filter: [] } }));
        },
      });
      try {
        await h.page.waitForFunction(() => performance.getEntriesByName('qv:startup-done').length > 0, null, { timeout: 10000 });
        await h.page.evaluate(() => {
          window.__qvStores.ecgStores.idList.set(['11', '12', '13']);
          window.__qvStores.ecgStores.idDropdown.set({ value: '11', selectedIndex: 0 });
        });
        const dialog = h.page.getByRole('dialog', { name: d.dialog });
        const opener = h.page.locator(d.opener);
        const isOpener = () => opener.evaluate((el) => el === document.activeElement);

        for (const close of ['key', 'click']) {
          await tabUntil(h, 'the opener', () => isOpener(), d.back);
          await h.page.keyboard.press('Enter');
          await dialog.waitFor();
          assert.equal((await focused(h))?.inDialog, true, `${close}: the focus is in the dialog as it opens`);
          await h.page.keyboard.press('d');
          assert.deepEqual(await selected(h), { value: '11', selectedIndex: 0 }, `${close}: the next key does nothing`);

          if (close === 'key') {
            const forth = await round(h, false);
            assert.deepEqual(
              forth.filter((c) => !c.inDialog),
              [],
              'Tab stays in the dialog',
            );
            assert.ok(forth[0].what.endsWith(d.first), `Tab starts at ${d.first}, not ${forth[0].what}`);
            assert.equal(forth.at(-1).what, d.last);
            const back = await round(h, true);
            assert.deepEqual(
              back.map((c) => c.key),
              [...forth].reverse().map((c) => c.key),
              'Shift+Tab goes the same round backwards',
            );
            // The page behind takes no focus.
            await opener.evaluate((el) => el.focus());
            assert.equal(await isOpener(), false, 'the opener behind the dialog takes no focus');
            await tabUntil(h, '"Cancel"', (c) => c?.what === 'Cancel', true);
            await h.page.keyboard.press('Enter');
          } else {
            await dialog.getByRole('button', { name: 'Cancel', exact: true }).click();
          }
          await dialog.waitFor({ state: 'detached' });
          assert.equal(await isOpener(), true, `closed by a ${close}, the focus is back on the opener`);
        }
      } finally {
        await h.close();
      }
    });
  }
});
