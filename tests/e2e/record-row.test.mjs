// The ECG view's record row in the real window, on a 1366 x 768 laptop
// screen and a 1920 x 1080 one, each an X screen of its own, with a
// processed record of a measured ECG loaded: a damaged recording's error
// in the message line stays on one line and moves no control; Tab shows a
// focus ring, a click none; the "Record ID" picker opened by Enter has the
// focus in its search field, and Down and Enter choose. Screenshots of the
// error, of a ringed control and of the open picker are kept.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { prepareRecording } from './mitdb.mjs';
import { buttonNamed, chooseFile, controlBoxes, idle, loadFirstRecord, saveScreenshot, startupDone, textOf, waitFor } from './steps.mjs';
import { startScreen, startWindow } from './window.mjs';

// The focused element's outline, once its transitions have ended (a
// button's outline grows in with its other looks), and what it is.
const focused = (driver) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const el = document.activeElement;
     if (!el || el === document.body) return done(null);
     Promise.all(el.getAnimations().map((a) => a.finished.catch(() => {}))).then(() => {
       const style = getComputedStyle(el);
       done({ what: el.getAttribute('aria-label') || el.textContent.trim().slice(0, 30), ring: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2 });
     });`,
  );

const press = (driver, ...keys) => driver.actions().sendKeys(...keys).perform();
const pressShiftTab = (driver) => driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();

async function walk(width, height) {
  const size = `${width}x${height}`;
  const screen = await startScreen(width, height);
  let session;
  let files;
  let bad;
  try {
    session = await startWindow({
      env: { DISPLAY: screen.display },
      prepare: ({ home, dataDir }) => {
        const source = path.join(home, 'rec');
        const working = path.join(home, 'work');
        files = prepareRecording({ source, working, dataDir, processed: 2 });
        // A copy whose 110th line holds no number.
        const lines = readFileSync(files.hatFile, 'latin1').split('\n');
        lines[109] = lines[109].replace(/[^\t]*$/, 'x1');
        bad = path.join(source, 'DAMAGED.HAT');
        writeFileSync(bad, lines.join('\n'), 'latin1');
        mkdirSync(dataDir, { recursive: true });
        writeFileSync(
          path.join(dataDir, 'recentFolders.json'),
          JSON.stringify({ ECG: { source: [source], working: [working], filter: [] }, ACT: { source: [], working: [], filter: [] } }),
        );
      },
    });
    const { driver } = session;
    await startupDone(driver);
    await loadFirstRecord(driver, files.hatFile);
    await waitFor(driver, 'the charts are drawn and still', () =>
      driver.executeScript("return ['ecg-main', 'ecg-side'].every((n) => { const i = window.qvChartInfo(n); return i !== null && !i.animating; })"),
    );

    // The damaged recording's error. The time-zone picker's whole list is
    // made after it appears, and the picker widens then: boxes are compared
    // once it is in.
    await chooseFile(driver, '.HAT file', bad);
    await waitFor(driver, 'the first id is preselected', async () => (await textOf(driver, 'button[aria-label="Record ID"]')) === '1');
    await waitFor(driver, 'every time zone is listed', () => driver.executeScript('return document.querySelectorAll(\'select[aria-label="Time zone"] option\').length > 100 || null'));
    const before = await controlBoxes(driver, 'ECG view');
    await (await buttonNamed(driver, 'Load Record')).click();
    await waitFor(driver, 'the error is shown', async () => (await textOf(driver, '#ecg-message')).startsWith('Error reading'));
    await idle(driver);
    const line = await driver.executeScript(
      `const p = document.querySelector('#ecg-message [role="status"]');
       return { text: p.textContent.trim(), title: p.title, lines: Math.round(p.getBoundingClientRect().height / parseFloat(getComputedStyle(p).lineHeight)), cut: p.scrollWidth > p.clientWidth };`,
    );
    assert.equal(line.title, line.text, 'the whole text on hover');
    assert.equal(line.lines, 1, `${size}: one line`);
    if (width === 1366) assert.equal(line.cut, true, `${size}: the error is cut (${line.text})`);
    assert.deepEqual(await controlBoxes(driver, 'ECG view'), before, `${size}: every control where it was`);
    await saveScreenshot(driver, `record-row-${size}-error.png`);

    // A click leaves no ring; Tab from "Load Record" rings the comment box.
    await (await buttonNamed(driver, 'Load Record')).click();
    await idle(driver);
    assert.deepEqual(await focused(driver), { what: 'Load Record', ring: false });
    await press(driver, Key.TAB);
    assert.deepEqual(await focused(driver), { what: 'Comment', ring: true });
    await saveScreenshot(driver, `record-row-${size}-focus.png`);

    // Back to the id picker; Enter opens it with the focus in its search
    // field; Down and Enter choose the next id.
    await pressShiftTab(driver);
    await pressShiftTab(driver);
    assert.deepEqual(await focused(driver), { what: 'Record ID', ring: true });
    await press(driver, Key.ENTER);
    await waitFor(driver, 'the search field has the focus', async () => ((await focused(driver))?.what === 'Search record IDs' ? true : null));
    assert.equal((await focused(driver)).ring, true, 'opened by a key, the search field shows the ring');
    await press(driver, Key.ARROW_DOWN);
    await saveScreenshot(driver, `record-row-${size}-id-picker.png`);
    await press(driver, Key.ENTER);
    await waitFor(driver, 'id 2 is chosen', async () => (await textOf(driver, 'button[aria-label="Record ID"]')) === '2');
    assert.equal((await driver.findElements(By.css('[aria-label="Record IDs"]'))).length, 0, 'the list closed');
    assert.equal((await focused(driver)).what, 'Record ID');
  } finally {
    if (session) await session.stop();
    await screen.stop();
  }
}

describe('the record row in the window', () => {
  for (const [width, height] of [
    [1366, 768],
    [1920, 1080],
  ]) {
    test(`${width} x ${height}: a damaged recording's error moves nothing; keyboard focus shows; the id picker by keys`, { timeout: 240000 }, async () => {
      await walk(width, height);
    });
  }
});
