// The page shell in the real window against the real native side: the first
// start imports the older plain-text folder lists, and a working folder
// chosen in the folder browser is preselected after a restart. The files on
// disk are checked, and a screenshot of the shell is kept as an artifact.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { buttonNamed, saveScreenshot, startupDone } from './steps.mjs';
import { artifactsDir, startWindow } from './window.mjs';

// What a folder box shows, found by its name as a user reads it.
const folderBox = (driver, type) => driver.findElement(By.css(`button[aria-label="${type} folder"]`));
// Waits until a folder box holds `expected`. (Its text is read from the
// document: the driver's visible-text rule sees nothing in a box whose text
// is cut with an ellipsis.)
async function expectBox(driver, type, expected) {
  let shown = null;
  const read = async () => ((await (await folderBox(driver, type)).getAttribute('textContent')) ?? '').trim();
  await driver
    .wait(async () => (shown = await read()) === expected, 5000)
    .catch(() => assert.fail(`the ${type} folder box shows ${JSON.stringify(shown)}, not ${JSON.stringify(expected)}`));
}

describe('page shell in the window', () => {
  test('first start with the legacy lists: they move into recentFolders.json and the ECG boxes show the last ones', async () => {
    let folders;
    const session = await startWindow({
      prepare: ({ home, dataDir }) => {
        folders = {
          s1: path.join(home, 'rec', 'first'),
          s2: path.join(home, 'rec', 'second'),
          w: path.join(home, 'work'),
          f: path.join(home, 'filters'),
          a: path.join(home, 'act'),
        };
        for (const folder of Object.values(folders)) mkdirSync(folder, { recursive: true });
        const legacy = path.join(dataDir, 'recentFolders');
        mkdirSync(legacy, { recursive: true });
        writeFileSync(path.join(legacy, 'recentSourceFolders.txt'), `${folders.s1}\n${folders.s2}\n`);
        writeFileSync(path.join(legacy, 'recentWorkingFolders.txt'), `${folders.w}\r\n`);
        writeFileSync(path.join(legacy, 'recentFilterFolders.txt'), folders.f);
        writeFileSync(path.join(legacy, 'recentSourceFolders-ACT.txt'), `${folders.a}\n`);
      },
    });
    try {
      const { driver, home } = session;
      const dataDir = path.join(home, 'data', 'QV-JVX-Analyzer');
      await startupDone(driver);
      assert.equal(
        readFileSync(path.join(dataDir, 'recentFolders.json'), 'utf8'),
        JSON.stringify({
          ECG: { source: [folders.s1, folders.s2], working: [folders.w], filter: [folders.f] },
          ACT: { source: [folders.a], working: [], filter: [] },
        }),
      );
      assert.equal(existsSync(path.join(dataDir, 'recentFolders')), false, 'the legacy folder is gone');
      assert.deepEqual(JSON.parse(readFileSync(path.join(dataDir, 'settings.json'), 'utf8')).shortcuts, {
        save: 's',
        prev: 'a',
        next: 'd',
        clear: 'c',
        saveAndNext: 'f',
      });
      await expectBox(driver, 'source', folders.s2);
      await expectBox(driver, 'working', folders.w);
      await expectBox(driver, 'filter', folders.f);
      assert.equal(await driver.findElement(By.id('version')).getText(), 'v2.0.0');
      await saveScreenshot(driver, 'shell-first-start.png');

      await buttonNamed(driver, 'ACT').click();
      await driver.wait(until.elementLocated(By.css('section[aria-label="ACT view"]')), 5000);
      await expectBox(driver, 'source', folders.a);
      await expectBox(driver, 'working', '');
    } finally {
      await session.stop();
    }
  });

  test('a working folder chosen in the browser is preselected after a restart and last in the file', async () => {
    const home = mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-shell-'));
    const dataDir = path.join(home, 'data', 'QV-JVX-Analyzer');
    const source = path.join(home, 'rec');
    const chosen = path.join(source, 'out');
    const older = path.join(home, 'older');
    try {
      let session = await startWindow({
        home,
        prepare: () => {
          mkdirSync(chosen, { recursive: true });
          mkdirSync(older, { recursive: true });
          writeFileSync(path.join(source, 'A1.HAT'), '');
          mkdirSync(dataDir, { recursive: true });
          writeFileSync(
            path.join(dataDir, 'recentFolders.json'),
            JSON.stringify({ ECG: { source: [source], working: [older], filter: [] }, ACT: { source: [], working: [], filter: [] } }),
          );
        },
      });
      try {
        const { driver } = session;
        await startupDone(driver);
        await expectBox(driver, 'working', older);
        await (await folderBox(driver, 'working')).click();
        // The working-folder browser opens in the source folder.
        const dialog = await driver.wait(until.elementLocated(By.css('[role="dialog"][aria-label="Select working folder"]')), 5000);
        const outRow = await driver.wait(until.elementLocated(By.xpath('//button[.//span[normalize-space()="out"]]')), 5000);
        assert.ok(await driver.findElement(By.xpath('//span[normalize-space()="A1.HAT"]')));
        await outRow.click();
        await driver.wait(until.elementLocated(By.xpath(`//footer//span[normalize-space()="${chosen}"]`)), 5000);
        await buttonNamed(driver, 'Select').click();
        await driver.wait(until.stalenessOf(dialog), 5000);
        await expectBox(driver, 'working', chosen);
        const saved = JSON.parse(readFileSync(path.join(dataDir, 'recentFolders.json'), 'utf8'));
        assert.deepEqual(saved.ECG.working, [older, chosen]);
      } finally {
        await session.stop();
      }

      session = await startWindow({ home });
      try {
        const { driver } = session;
        await startupDone(driver);
        await expectBox(driver, 'working', chosen);
        await expectBox(driver, 'source', source);
        const saved = JSON.parse(readFileSync(path.join(dataDir, 'recentFolders.json'), 'utf8'));
        assert.equal(saved.ECG.working.at(-1), chosen);
        await saveScreenshot(driver, 'shell.png');
      } finally {
        await session.stop();
      }
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});
