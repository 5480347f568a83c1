// The ECG view in the real window against the real native side, on a
// logger recording made from a measured ECG (MIT-BIH record 100, 180
// records of 10 s at 150 Hz): pick the file, load a record, set QI, comment
// and zone, save; the record file on disk is decoded with the command
// driver, the text exports are looked for, the EDF export is read back with
// EDFlib and the user's enhanced DAT file is looked for. A screenshot of the
// loaded view is kept as an artifact.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { recentFoldersFile, writeRecording } from './mitdb.mjs';
import { buttonNamed, choose, chooseFile, clickAtRest, fileListed, idle, saveScreenshot, startupDone, textOf, waitFor } from './steps.mjs';
import { artifactsDir, root, startWindow } from './window.mjs';

const invokeTool = path.join(root, 'build/release/bin/jvx-invoke');
const edfCheck = [process.env.QV_EDF_CHECK, path.join(root, 'build/asan/bin/edf_check'), path.join(root, 'build/release/bin/edf_check')].find(
  (p) => p && existsSync(p),
);

describe('ECG view in the window', () => {
  test('a real recording: load, QI, comment and zone, save, and the three exports', { timeout: 180000 }, async () => {
    assert.ok(edfCheck, 'edf_check is built (tests/e2e, in build/asan or build/release)');
    let folders;
    const session = await startWindow({
      prepare: ({ home, dataDir }) => {
        folders = { source: path.join(home, 'rec'), working: path.join(home, 'work') };
        writeRecording(folders.source, folders.working);
        recentFoldersFile(dataDir, folders.source, folders.working);
      },
    });
    try {
      const { driver } = session;
      const hatFile = path.join(folders.source, 'MIT100.HAT');
      await startupDone(driver);
      await waitFor(driver, 'the HAT file is listed', () => fileListed(driver, '.HAT file', hatFile));
      await chooseFile(driver, '.HAT file', hatFile);
      await waitFor(driver, 'the first id is preselected', async () => (await textOf(driver, 'button[aria-label="Record ID"]')) === '1');

      // Pick record 3 through the id search.
      await (await driver.findElement(By.css('button[aria-label="Record ID"]'))).click();
      const search = await driver.wait(until.elementLocated(By.css('input[aria-label="Search record IDs"]')), 5000);
      await search.sendKeys('17');
      const rows = await driver.findElements(By.css('[role="option"]'));
      const shown = await Promise.all(rows.map((r) => r.getAttribute('data-id')));
      assert.deepEqual(shown, ['17', '117', '170', '171', '172', '173', '174', '175', '176', '177', '178', '179']);
      await (await driver.findElement(By.css('[role="option"][data-id="117"]'))).click();
      await waitFor(driver, 'id 117 is chosen', async () => (await textOf(driver, 'button[aria-label="Record ID"]')) === '117');

      await (await buttonNamed(driver, 'Load Record')).click();
      await driver.wait(until.elementLocated(By.css('table[aria-label="Statistics"]')), 20000);
      await idle(driver);
      assert.equal(await textOf(driver, '[data-info="records"]'), '180');
      assert.equal(await textOf(driver, '#ecg-message'), '');
      // Never processed: the computer row is empty; the logger's values come from the DAT file.
      assert.equal(await textOf(driver, '[data-cell="pc-bpm"]'), '');
      assert.match(await textOf(driver, '[data-cell="logger-bpm"]'), /^\d+$/);

      // QI 2 by the plus button, then 3 by its key; comment by a preset; zone.
      const plus = await driver.findElement(By.css('button[aria-label="Raise QI"]'));
      await plus.click();
      await plus.click();
      const qi = await driver.findElement(By.css('input[aria-label="User QI"]'));
      await waitFor(driver, 'QI reads 2', async () => (await qi.getAttribute('value')) === '2');
      // Keys typed into the focused field (the driver refuses a click on it).
      await driver.executeScript('arguments[0].focus()', qi);
      await driver.actions().sendKeys('x').sendKeys('3').perform();
      await waitFor(driver, 'QI reads 3', async () => (await qi.getAttribute('value')) === '3');
      await (await driver.findElement(By.css('button[aria-label="Comment"]'))).click();
      await clickAtRest(driver, By.xpath('//button[normalize-space()="Tachycardia"]'));
      await waitFor(driver, 'the comment shows the preset', async () => (await textOf(driver, 'button[aria-label="Comment"]')) === 'Tachycardia');
      await choose(driver, 'Time zone', 'Europe/Berlin');
      await saveScreenshot(driver, 'ecg-view-loaded.png');

      await (await buttonNamed(driver, 'Save')).click();
      const base = path.join(folders.working, 'MIT100');
      await waitFor(driver, 'the comments file is written', async () => existsSync(`${base}-comments.txt`));
      await idle(driver);
      assert.equal(await textOf(driver, '#ecg-message'), '');
      for (const file of [`${base}.ZEV`, `${base}-user.HRV`, `${base}-user-pc.HRV`, `${base}-user.CQI`]) assert.ok(existsSync(file), `${file} exists`);
      assert.match(readFileSync(`${base}-comments.txt`, 'utf8'), /117.*Tachycardia/);

      const answer = JSON.parse(execFileSync(invokeTool, ['get_ecg_protobuf', JSON.stringify({ filePath: `${base}.protobuf` })], { encoding: 'utf8', maxBuffer: 1 << 28 }));
      assert.ok('ok' in answer, `the record file decodes: ${answer.err}`);
      const list = JSON.parse(answer.ok);
      assert.equal(list.TimeZoneLabel, 'Europe/Berlin');
      assert.equal(list.TimeZoneHours, 1); // 04.03.24 lies in winter time
      const saved = list.Records.find((r) => r.ID === 117);
      assert.equal(saved.QI_human, 3);
      assert.equal(saved.Comment, 'Tachycardia');

      await (await buttonNamed(driver, 'Export to .edf')).click();
      const edfFile = path.join(folders.working, 'edf', 'MIT100.edf');
      await waitFor(driver, 'the EDF export reports its file', async () => (await textOf(driver, '#ecg-chart-message')) === `exported to ${edfFile}`);
      const edf = JSON.parse(execFileSync(edfCheck, [edfFile], { encoding: 'utf8' }));
      assert.equal(edf.signals, 1);
      assert.equal(edf.samples, 180 * 1500);
      assert.equal(edf.recordSeconds, 10);
      assert.equal(edf.start, '2024-03-04 09:00:00');
      assert.deepEqual(edf.first, [352, 534, 479, 510, 491]);

      await (await buttonNamed(driver, 'Save to enhanced DAT file (user)')).click();
      await waitFor(driver, 'the enhanced DAT export reports its file', async () =>
        (await textOf(driver, '#ecg-chart-message')) === 'MIT100-uenhanced.DAT created in working folder',
      );
      assert.ok(existsSync(path.join(folders.working, 'MIT100-uenhanced.DAT')));
    } finally {
      await session.stop();
    }
  });
});
