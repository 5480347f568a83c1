// The settings dialog and the update notice in the real window against the
// real native side: a changed "next" key is saved, survives a restart in the
// file and moves the record picker; the notice shows when the local update
// server offers a newer version. A screenshot of the open dialog is kept.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { startUpdateServer } from './update-server.mjs';
import { saveScreenshot, startupDone } from './steps.mjs';
import { artifactsDir, dataDirOf, removeHome, startWindow } from './window.mjs';

const read = (driver, store) => driver.executeScript('return window.qvAutomation.read(arguments[0])', store);
const write = (driver, store, value) => driver.executeScript('window.qvAutomation.write(arguments[0], arguments[1])', store, value);

// Three record IDs in the picker, the first one chosen.
async function threeRecords(driver) {
  await write(driver, 'idList', ['101', '102', '103']);
  await write(driver, 'idDropdown', { value: '101', selectedIndex: 0 });
}

async function pressKey(driver, key) {
  await driver.actions().sendKeys(key).perform();
  // The key-down handler has run once the next frame is drawn.
  await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
}

const openSettings = async (driver) => {
  await driver.findElement(By.id('settings-button')).click();
  return driver.wait(until.elementLocated(By.id('settings-modal')), 5000);
};

describe('settings and update notice in the window', () => {
  test('a changed "next" key is saved, kept after a restart and moves to the next record', async () => {
    const home = mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-settings-'));
    const file = path.join(dataDirOf(home), 'settings.json');
    try {
      let session = await startWindow({ home });
      try {
        const { driver } = session;
        await startupDone(driver);
        // The first start wrote the defaults, names and all.
        const first = JSON.parse(readFileSync(file, 'utf8'));
        assert.equal(first.shortcuts.next, 'd');
        assert.equal(first.chartColors.filterRejectPoint, 'orange');

        const dialog = await openSettings(driver);
        const pickers = await dialog.findElements(By.css('.color-field'));
        assert.equal(pickers.length, 6);
        const nextField = await dialog.findElement(By.css('input[name="hotkey-next"]'));
        assert.equal(await nextField.getAttribute('value'), 'd');
        await nextField.clear();
        await nextField.sendKeys('n');
        assert.equal((await read(driver, 'hotkeys')).next, 'n', 'the edit counts at once');
        await saveScreenshot(driver, 'settings-modal.png');
        await dialog.findElement(By.xpath('.//button[normalize-space()="Save"]')).click();
        await driver.wait(until.stalenessOf(dialog), 5000);
        assert.equal(await read(driver, 'modalIsOpen'), false);
        const saved = JSON.parse(readFileSync(file, 'utf8'));
        assert.deepEqual(saved.shortcuts, { save: 's', prev: 'a', next: 'n', clear: 'c', saveAndNext: 'f' });
        // The pickers mounted and nothing was picked: the names stay names.
        assert.deepEqual(saved.chartColors, first.chartColors);
      } finally {
        await session.stop();
      }

      session = await startWindow({ home });
      try {
        const { driver } = session;
        await startupDone(driver);
        assert.equal((await read(driver, 'hotkeys')).next, 'n');
        await threeRecords(driver);
        await pressKey(driver, 'd');
        assert.equal((await read(driver, 'idDropdown')).selectedIndex, 0, 'the old key does nothing');
        await pressKey(driver, 'n');
        assert.deepEqual(await read(driver, 'idDropdown'), { value: '102', selectedIndex: 1 });
        await pressKey(driver, 'n');
        assert.deepEqual(await read(driver, 'idDropdown'), { value: '103', selectedIndex: 2 });
        // While the dialog is open the key is ignored.
        const dialog = await openSettings(driver);
        assert.equal(await (await dialog.findElement(By.css('input[name="hotkey-next"]'))).getAttribute('value'), 'n');
        await write(driver, 'idDropdown', { value: '101', selectedIndex: 0 });
        await driver.findElement(By.css('body')).sendKeys('n');
        assert.equal((await read(driver, 'idDropdown')).selectedIndex, 0);
        await dialog.findElement(By.xpath('.//button[normalize-space()="Cancel"]')).click();
        await driver.wait(until.stalenessOf(dialog), 5000);
      } finally {
        await session.stop();
      }
    } finally {
      removeHome(home);
    }
  });

  test('live colour edits, the defaults button and Cancel writing nothing; a failed write keeps the dialog open', async () => {
    const home = mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-settings-'));
    const file = path.join(dataDirOf(home), 'settings.json');
    try {
      let session = await startWindow({ home });
      try {
        const { driver } = session;
        await startupDone(driver);
        const before = readFileSync(file, 'utf8');
        const dialog = await openSettings(driver);
        await dialog.findElement(By.css('.color-field[data-color="ecg"] button')).click();
        const hex = await driver.wait(until.elementLocated(By.css('.color-field[data-color="ecg"] .text-input input')), 5000);
        await hex.clear();
        await hex.sendKeys('#ABCDEF');
        await driver.wait(async () => (await driver.executeScript('return window.qvAutomation.read("chartColors").ecg')) === '#abcdef', 5000);
        await dialog.findElement(By.xpath('.//button[normalize-space()="Set to default colors"]')).click();
        assert.deepEqual(await read(driver, 'chartColors'), {
          ecg: '#4287f5', bandpass: '#5da899', userPoint: '#d26a77', filterPoint: 'black', filterRejectPoint: 'orange', xPoints: 'black',
        });
        await dialog.findElement(By.xpath('.//button[normalize-space()="Cancel"]')).click();
        await driver.wait(until.stalenessOf(dialog), 5000);
        assert.equal(readFileSync(file, 'utf8'), before, 'Cancel writes nothing');
      } finally {
        await session.stop();
      }

      // settings.json as a folder: the write fails and the dialog says why.
      rmSync(file);
      mkdirSync(file);
      session = await startWindow({ home });
      try {
        const { driver } = session;
        await startupDone(driver);
        const dialog = await openSettings(driver);
        await dialog.findElement(By.xpath('.//button[normalize-space()="Save"]')).click();
        const error = await driver.wait(until.elementLocated(By.id('settings-error')), 5000);
        assert.match(await error.getAttribute('textContent'), /^Error writing settings: .+/);
        assert.equal(await read(driver, 'modalIsOpen'), true, 'the dialog stays open');
        assert.ok(await dialog.isDisplayed());
      } finally {
        await session.stop();
      }
    } finally {
      removeHome(home);
    }
  });

  test('the notice shows the newer version the local update server offers', async () => {
    const server = await startUpdateServer({ version: '2.1.0' });
    try {
      const session = await startWindow({ env: server.env });
      try {
        const { driver } = session;
        await startupDone(driver);
        const notice = await driver.wait(until.elementLocated(By.id('update-notice')), 5000);
        // Read from the document: the window's corner may lie beyond a small screen.
        const text = (await notice.getAttribute('textContent')).replace(/\s+/g, ' ');
        assert.match(text, /Update available/);
        assert.match(text, /Version 2\.1\.0 is available for download/);
        assert.match(text, /Install update and restart JVX-Analyzer/);
        // The notice has slid in to the right edge before the picture is taken.
        await driver.wait(
          () => driver.executeScript("return document.getElementById('update-notice').getBoundingClientRect().right === window.innerWidth"),
          5000,
          'the notice did not reach the right edge',
        );
        assert.deepEqual(server.requests, ['/latest.json']);
        await saveScreenshot(driver, 'update-notice.png');
        await driver.executeScript("document.getElementById('update-close').click()");
        await driver.wait(until.stalenessOf(notice), 5000);
      } finally {
        await session.stop();
      }
    } finally {
      await server.stop();
    }
  });

  test('installing: the percentage, a failed signature check shown with the button back, a retry from 0, close while downloading', async () => {
    const server = await startUpdateServer({ version: '2.1.0', size: 200000 });
    try {
      const session = await startWindow({ env: server.env });
      try {
        const { driver } = session;
        await startupDone(driver);
        await driver.wait(until.elementLocated(By.id('update-notice')), 5000);
        const text = (id) => driver.executeScript('const el = document.getElementById(arguments[0]); return el ? el.textContent.trim() : null;', id);
        const shows = async (id, expected) => {
          let seen = null;
          await driver
            .wait(async () => (seen = await text(id)) !== null && (expected instanceof RegExp ? expected.test(seen) : seen === expected), 10000)
            .catch(() => assert.fail(`#${id} shows ${JSON.stringify(seen)}, not ${expected}`));
        };
        const click = (id) => driver.executeScript('document.getElementById(arguments[0]).click()', id);

        // First attempt: 40 % arrive, then the rest; the key does not verify.
        let held = server.hold(0.4);
        await click('update-install');
        await held.sent;
        await shows('update-percent', '40 %');
        assert.equal(await text('update-install'), null, 'the percentage replaces the button');
        held.release();
        await shows('update-error', /^Update failed: The update package's signature check failed/);
        await shows('update-install', 'Install update and restart JVX-Analyzer');
        assert.equal(await text('update-percent'), null);

        // The retry counts its own bytes from 0.
        held = server.hold(0.25);
        await click('update-install');
        await held.sent;
        await shows('update-percent', '25 %');
        assert.equal(await text('update-error'), null, 'the old failure is gone');
        held.release();
        await shows('update-error', /^Update failed: /);

        // Closing while a download runs hides the notice; the download goes on.
        held = server.hold(0.5);
        await click('update-install');
        await held.sent;
        await shows('update-percent', '50 %');
        await click('update-close');
        await driver.wait(async () => (await text('update-notice')) === null, 5000, 'the notice did not go');
        held.release();
        assert.deepEqual(server.requests, ['/latest.json', '/package.tar.gz', '/package.tar.gz', '/package.tar.gz']);
      } finally {
        await session.stop();
      }
    } finally {
      await server.stop();
    }
  });

  test('no notice when the server offers the running version', async () => {
    const server = await startUpdateServer({ version: '2.0.0' });
    try {
      const session = await startWindow({ env: server.env });
      try {
        const { driver } = session;
        await startupDone(driver);
        assert.deepEqual(server.requests, ['/latest.json']);
        assert.equal((await driver.findElements(By.id('update-notice'))).length, 0);
      } finally {
        await session.stop();
      }
    } finally {
      await server.stop();
    }
  });
});
