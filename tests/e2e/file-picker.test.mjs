// The ".ACT file" picker in the real window over a folder of 3,000 files:
// every file listed, the closed picker moved with the arrow keys and a
// letter as the window's own lists move, the list opened with a click on
// the chosen file, scrolled with End, chosen with Enter, closed with Escape
// and by a click on a row. A screenshot of the open list is kept.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { inFolderOrder, inNameOrder } from '../../ui/tests/flows/file-picker.mjs';
import { saveScreenshot, startupDone, waitFor } from './steps.mjs';
import { startWindow } from './window.mjs';

const FILES = 3000;
const TITLE = '.ACT file';
const BOX = `[role="combobox"][aria-label="${TITLE}"]`;

describe('file picker in the window', () => {
  test('a folder of 3,000 files: listed, keys closed and open, mouse', { timeout: 180000 }, async () => {
    let listed;
    const session = await startWindow({
      prepare: ({ home, dataDir }) => {
        const source = path.join(home, 'act');
        mkdirSync(source, { recursive: true });
        for (let i = 0; i < FILES; i++) writeFileSync(path.join(source, `walk-${String(i).padStart(4, '0')}.ACT`), '');
        writeFileSync(path.join(source, 'zed.ACT'), '');
        listed = inNameOrder(inFolderOrder(source)).map((name) => path.join(source, name));
        mkdirSync(dataDir, { recursive: true });
        const none = { source: [], working: [], filter: [] };
        writeFileSync(path.join(dataDir, 'recentFolders.json'), JSON.stringify({ ECG: none, ACT: { source: [source], working: [], filter: [] } }));
      },
    });
    try {
      const { driver } = session;
      const state = () =>
        driver.executeScript(
          `const box = document.querySelector(arguments[0]);
          const active = box.getAttribute('aria-activedescendant');
          return { chosen: box.dataset.value, files: Number(box.dataset.files), open: box.getAttribute('aria-expanded') === 'true',
            active: active ? document.getElementById(active)?.dataset.value ?? null : null, text: box.textContent.trim() };`,
          BOX,
        );
      const press = (...keys) => driver.actions().sendKeys(...keys).perform();
      await startupDone(driver);
      await (await driver.findElement(By.xpath('//*[@role="tab" and normalize-space()="ACT"]'))).click();
      await driver.wait(until.elementLocated(By.css('section[aria-label="ACT view"]')), 10000);
      await waitFor(driver, 'every file listed', async () => (await state()).files === FILES + 1);
      const zed = listed.find((file) => path.basename(file) === 'zed.ACT');

      // Closed: down chooses the first file, down again the next, up back;
      // a letter the file that starts with it. Each is a choice the view
      // takes (the picker shows what the store holds).
      await driver.executeScript('document.querySelector(arguments[0]).focus()', BOX);
      await press(Key.ARROW_DOWN);
      await waitFor(driver, 'down: the first file', async () => (await state()).chosen === listed[0]);
      await press(Key.ARROW_DOWN);
      await waitFor(driver, 'down: the second file', async () => (await state()).chosen === listed[1]);
      await press(Key.ARROW_UP);
      await waitFor(driver, 'up: the first file again', async () => (await state()).chosen === listed[0]);
      await press('z');
      await waitFor(driver, 'z: zed', async () => (await state()).chosen === zed);
      assert.equal((await state()).text, 'zed');

      // A click opens on the chosen file; End and Enter choose the last.
      await (await driver.findElement(By.css(BOX))).click();
      await waitFor(driver, 'open on zed', async () => {
        const s = await state();
        return s.open && s.active === zed;
      });
      await driver.wait(until.elementLocated(By.css(`[role="listbox"][aria-label="${TITLE}"] [role="option"][data-value="${zed}"]`)), 10000);
      await saveScreenshot(driver, 'file-picker-open.png');
      await press(Key.END);
      await waitFor(driver, 'End: the last file highlighted', async () => (await state()).active === listed[listed.length - 1]);
      await driver.wait(until.elementLocated(By.css(`[role="option"][data-value="${listed[listed.length - 1]}"]`)), 10000);
      await press(Key.ENTER);
      await waitFor(driver, 'Enter: the last file chosen, the list closed', async () => {
        const s = await state();
        return !s.open && s.chosen === listed[listed.length - 1];
      });

      // Escape closes and keeps the choice; a click on a row chooses.
      await (await driver.findElement(By.css(BOX))).click();
      await waitFor(driver, 'open', async () => (await state()).open);
      await press(Key.HOME);
      await press(Key.ESCAPE);
      await waitFor(driver, 'Escape: closed', async () => !(await state()).open);
      assert.equal((await state()).chosen, listed[listed.length - 1]);
      await (await driver.findElement(By.css(BOX))).click();
      await press(Key.HOME);
      const second = await driver.wait(until.elementLocated(By.css(`[role="option"][data-value="${listed[1]}"]`)), 10000);
      await second.click();
      await waitFor(driver, 'the clicked file chosen, the list closed', async () => {
        const s = await state();
        return !s.open && s.chosen === listed[1];
      });
    } finally {
      await session.stop();
    }
  });
});
