// The keyboard in the real window, on a 1366 x 768 laptop screen and a
// 1920 x 1080 one, each an X screen of its own, with a processed ECG
// record loaded. Each dialog, opened with Enter on the control that opens
// it, takes the focus; Tab and Shift+Tab go round its own controls and
// nothing else, each control with its whole ring; the page behind takes no
// focus and no hot key; whichever way the dialog closes, the focus is back
// on the control that opened it. Opened and closed with the pointer, the
// same without a ring. A hot key pressed after a click rings nothing. A
// press on a folder box takes its hover text away until the browser it
// opens has closed.
// Screenshots of each open dialog with a ringed control are kept.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, Key, until } from 'selenium-webdriver';
import { prepareRecording } from './mitdb.mjs';
import { buttonNamed, focusedControl, loadFirstRecord, pressTab, saveScreenshot, startupDone, tabRound, waitFor } from './steps.mjs';
import { startScreen, startWindow } from './window.mjs';

// How each dialog is opened (`back`: its opener is nearer the page's end,
// reached with Shift+Tab) and the ways it closes: a button of its own (in
// its footer, reached with Shift+Tab and pressed with Enter) or a click on
// the backdrop.
const DIALOGS = [
  {
    name: 'the folder browser',
    opener: 'button[aria-label="working folder"]',
    back: false,
    dialog: '[role="dialog"][aria-label="Select working folder"]',
    closes: ['Cancel', 'Select'],
  },
  {
    name: 'the settings dialog',
    opener: '#settings-button',
    back: true,
    dialog: '[role="dialog"][aria-label="Settings"]',
    closes: ['Cancel', 'Save', 'the backdrop'],
  },
];

const read = (driver, store) => driver.executeScript('return window.qvAutomation.read(arguments[0])', store);
const idOf = (driver, element) => driver.executeScript('arguments[0].focus(); return null', element).then(() => focusedControl(driver));
const dialogsShown = async (driver) => (await driver.findElements(By.css('[role="dialog"]'))).length;

// Tab (Shift+Tab with `back`) pressed until `matches` holds for the
// focused control.
async function tabUntil(driver, what, matches, back = false, limit = 150) {
  for (let i = 0; i < limit; i++) {
    await pressTab(driver, back);
    const control = await focusedControl(driver);
    if (control && matches(control)) return control;
  }
  assert.fail(`Tab did not reach ${what} in ${limit} presses`);
}

// The key-down handlers have run once the next frame is drawn.
async function pressKey(driver, key) {
  await driver.actions().sendKeys(key).perform();
  await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
}

// The dialog opened with Enter and closed by `close`; with `rounds`, Tab
// and Shift+Tab go all round it on the way.
async function keyboardRound(driver, size, { name, opener: openerCss, back, dialog: dialogCss }, close, rounds) {
  const where = `${size}, ${name}, closed by ${close}`;
  const opener = await driver.findElement(By.css(openerCss));
  // The opener's id, then the focus put back where a keyboard user has it.
  const openerId = (await idOf(driver, opener)).id;
  await driver.executeScript('document.activeElement.blur()');
  await tabUntil(driver, `the opener of ${name}`, (c) => c.id === openerId, back);
  await pressKey(driver, Key.ENTER);
  await driver.findElement(By.css(dialogCss));
  await waitFor(driver, `${where}: the focus is in the dialog`, async () => (await focusedControl(driver))?.inDialog);

  // No hot key reaches the page: "next" leaves the record picker.
  const picked = await read(driver, 'idDropdown');
  await pressKey(driver, 'd');
  assert.deepEqual(await read(driver, 'idDropdown'), picked, `${where}: the next key does nothing`);

  if (rounds) await goRound(driver, where, opener);

  if (close === 'the backdrop') {
    await driver.actions().move({ origin: 'viewport', x: 3, y: 3 }).click().perform();
  } else {
    await tabUntil(driver, `"${close}"`, (c) => c.what === close, true);
    await saveScreenshot(driver, `keyboard-${size}-${name.replaceAll(' ', '-')}-${close}.png`);
    await pressKey(driver, Key.ENTER);
  }
  await waitFor(driver, `${where}: the dialog is gone`, async () => (await dialogsShown(driver)) === 0);
  const after = await focusedControl(driver);
  assert.equal(after?.id, openerId, `${where}: the focus is back on the opener (it is on ${after?.what})`);
  // A key closes with the ring on the opener, whole; a click without one.
  assert.equal(after.ring, close !== 'the backdrop', `${where}: the opener's ring`);
  assert.deepEqual(after.cuts, [], `${where}: the opener's ring is whole`);
}

// Tab all round the open dialog and Shift+Tab back round: only its own
// controls, each in sight with its whole ring; the opener behind it takes
// no focus.
async function goRound(driver, where, opener) {
  const round = await tabRound(driver);
  for (const control of round) {
    assert.equal(control.inDialog, true, `${where}: Tab reached ${control.what} outside the dialog`);
    assert.equal(control.shown, true, `${where}: Tab reached ${control.what}, which is not in sight`);
    assert.equal(control.ring, true, `${where}: ${control.what} shows its ring`);
    assert.deepEqual(control.cuts, [], `${where}: the ring of ${control.what} is whole`);
  }
  assert.ok(round.some((c) => c.what === 'Cancel'), `${where}: Tab reaches "Cancel" (${round.map((c) => c.what).join(', ')})`);
  const back = await tabRound(driver, { back: true });
  assert.deepEqual(
    back.map((c) => c.key),
    [...round].reverse().map((c) => c.key),
    `${where}: Shift+Tab goes the same round backwards`,
  );

  // The page behind takes no focus either.
  const held = await focusedControl(driver);
  await driver.executeScript('arguments[0].focus()', opener);
  assert.equal((await focusedControl(driver)).id, held.id, `${where}: the opener behind the dialog takes no focus`);
}

async function pointerRound(driver, size, { name, opener: openerCss, dialog: dialogCss }) {
  const where = `${size}, ${name} by the pointer`;
  const opener = await driver.findElement(By.css(openerCss));
  await opener.click();
  await driver.findElement(By.css(dialogCss));
  await waitFor(driver, `${where}: the focus is in the dialog`, async () => (await focusedControl(driver))?.inDialog);
  const openerId = await driver.executeScript('return window.__qvFocusIds.get(arguments[0])', opener);
  await (await driver.findElement(By.css(dialogCss)).findElement(By.xpath('.//button[normalize-space()="Cancel"]'))).click();
  await waitFor(driver, `${where}: the dialog is gone`, async () => (await dialogsShown(driver)) === 0);
  const after = await focusedControl(driver);
  assert.equal(after?.id, openerId, `${where}: the focus is back on the opener`);
  assert.equal(after.ring, false, `${where}: no ring after the pointer`);
}

async function walk(width, height) {
  const size = `${width}x${height}`;
  const screen = await startScreen(width, height);
  let session;
  let files;
  try {
    session = await startWindow({
      env: { DISPLAY: screen.display },
      prepare: ({ home, dataDir }) => {
        const source = path.join(home, 'rec');
        const working = path.join(home, 'work');
        files = prepareRecording({ source, working, dataDir, processed: 2 });
        // Folders enough that the browser's listing scrolls, and recent
        // working folders enough that its recent list does.
        for (let i = 0; i < 24; i++) mkdirSync(path.join(source, `session-${String(i).padStart(2, '0')}`));
        const recent = Array.from({ length: 30 }, (_, i) => path.join(home, `study-${i}`, 'out'));
        mkdirSync(dataDir, { recursive: true });
        writeFileSync(
          path.join(dataDir, 'recentFolders.json'),
          JSON.stringify({ ECG: { source: [source], working: [...recent, working], filter: [] }, ACT: { source: [], working: [], filter: [] } }),
        );
      },
    });
    const { driver } = session;
    await startupDone(driver);
    await loadFirstRecord(driver, files.hatFile);

    for (const dialog of DIALOGS) {
      for (const [i, close] of dialog.closes.entries()) await keyboardRound(driver, size, dialog, close, i === 0);
      await pointerRound(driver, size, dialog);
    }

    // The window shows the hover text of what the pointer last moved over:
    // moved while pressed on a folder box, it would keep showing the path
    // on top of the browser the click opens.
    const box = await driver.findElement(By.css('button[aria-label="source folder"]'));
    const titleOf = () => driver.executeScript("return arguments[0].getAttribute('title')", box);
    const hoverText = await titleOf();
    assert.ok(hoverText, `${size}: the source folder box has its path as hover text`);
    await driver.actions().move({ origin: box }).press().move({ origin: box, x: 2, y: 0 }).perform();
    assert.equal(await titleOf(), null, `${size}: pressed, the box has no hover text`);
    await driver.actions().release().perform();
    const browser = await driver.wait(until.elementLocated(By.css('[role="dialog"][aria-label="Select source folder"]')), 5000);
    await (await browser.findElement(By.xpath('.//button[normalize-space()="Cancel"]'))).click();
    await waitFor(driver, `${size}: the browser is gone`, async () => (await dialogsShown(driver)) === 0);
    assert.equal(await titleOf(), hoverText, `${size}: the browser closed, the hover text is back`);

    // A click, then a hot key: the clicked button shows no ring; the next
    // Tab shows one.
    await (await buttonNamed(driver, 'Reset zoom')).click();
    await pressKey(driver, 'd');
    await waitFor(driver, 'the next record is chosen', async () => (await read(driver, 'idDropdown')).value === '2');
    const clicked = await focusedControl(driver);
    assert.deepEqual([clicked?.what, clicked?.ring], ['Reset zoom', false], `${size}: a hot key after a click rings nothing`);
    await pressTab(driver);
    assert.equal((await focusedControl(driver)).ring, true, `${size}: Tab rings the next control`);
  } finally {
    if (session) await session.stop();
    await screen.stop();
  }
}

describe('the keyboard in the window', () => {
  for (const [width, height] of [
    [1366, 768],
    [1920, 1080],
  ]) {
    test(`${width} x ${height}: dialogs hold the keyboard and give the focus back`, { timeout: 300000 }, async () => {
      await walk(width, height);
    });
  }
});
