// The window on screens of two sizes, each an X screen of its own: on a
// 1920 x 1080 screen it opens at its configured size; on a 1366 x 768
// laptop screen (and on the screen the toolkit's --display option names)
// it opens at the screen's size, and with a record loaded the view fits it
// with nothing to scroll: "Reset zoom", "Export to .edf", the Save row,
// both tabs and the settings button are each shown whole and clicked, and
// the export's message moves no control of the view. A screenshot of each
// is kept.
import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { recentFoldersFile, writeRecording } from './mitdb.mjs';
import { buttonNamed, controlBoxes, idle, loadFirstRecord, saveScreenshot, startupDone, textOf, waitFor } from './steps.mjs';
import { call, startScreen, startWindow } from './window.mjs';

// The window on a screen of `width` x `height` with the recording's first
// records, record 1 loaded; run(driver, folders) does the test's part.
async function onScreen(width, height, run) {
  const screen = await startScreen(width, height);
  let folders;
  let session;
  try {
    session = await startWindow({
      env: { DISPLAY: screen.display },
      prepare: ({ home, dataDir }) => {
        folders = { source: path.join(home, 'rec'), working: path.join(home, 'work') };
        writeRecording(folders.source, folders.working, 5);
        recentFoldersFile(dataDir, folders.source, folders.working);
      },
    });
    const { driver } = session;
    await startupDone(driver);
    await loadFirstRecord(driver, path.join(folders.source, 'MIT100.HAT'));
    await run(driver, folders);
  } finally {
    if (session) await session.stop();
    await screen.stop();
  }
}

const innerSize = async (driver) => (await call(driver, 'plugin:window|inner_size')).value;

// The view's scroll region: how much of it lies beyond the window
// (across, down) and the room its scroll bars take (across, down).
const viewScroll = (driver) =>
  driver.executeScript(
    `const region = document.querySelector('main').firstElementChild;
     return {
       overflow: [region.scrollWidth - region.clientWidth, region.scrollHeight - region.clientHeight],
       bar: [region.offsetWidth - region.clientWidth, region.offsetHeight - region.clientHeight],
     };`,
  );

// Scrolls `element` into view and tells whether it is then wholly inside
// the window and the topmost element at its centre (nothing covers it).
const reachable = (driver, element) =>
  driver.executeScript(
    `const el = arguments[0];
     el.scrollIntoView({ block: 'center', inline: 'center' });
     const r = el.getBoundingClientRect();
     const inside = r.left >= 0 && r.top >= 0 && r.right <= window.innerWidth && r.bottom <= window.innerHeight;
     const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
     return inside && (top === el || el.contains(top));`,
    element,
  );

describe('the window on screens of two sizes', () => {
  test("the toolkit's --display option opens the window on that screen, at that screen's size", { timeout: 120000 }, async () => {
    const small = await startScreen(1024, 700);
    let session;
    try {
      // DISPLAY names the run's own screen; the option names the other one.
      session = await startWindow({ args: [`--display=${small.display}`] });
      await startupDone(session.driver);
      assert.deepEqual(await innerSize(session.driver), { width: 1024, height: 700 });
      assert.deepEqual(await session.driver.executeScript('return [screen.width, screen.height]'), [1024, 700]);
    } finally {
      if (session) await session.stop();
      await small.stop();
    }
  });

  test('1920 x 1080: the configured size', { timeout: 180000 }, async () => {
    await onScreen(1920, 1080, async (driver) => {
      assert.deepEqual(await innerSize(driver), { width: 1920, height: 1080 });
      assert.deepEqual(await driver.executeScript('return [window.innerWidth, window.innerHeight]'), [1920, 1080]);
      // The layout fits as it is: nothing to scroll, no scroll bar.
      assert.deepEqual(await viewScroll(driver), { overflow: [0, 0], bar: [0, 0] });
      await saveScreenshot(driver, 'screen-1920x1080.png');
    });
  });

  test("1366 x 768: the screen's size, and every control in sight and clicked", { timeout: 180000 }, async () => {
    await onScreen(1366, 768, async (driver) => {
      const size = await innerSize(driver);
      assert.ok(size.width <= 1366 && size.height <= 768, `the window ${JSON.stringify(size)} fits the screen`);
      assert.deepEqual(size, { width: 1366, height: 768 });
      // The view's charts give up height until it fits: nothing to
      // scroll, no scroll bar.
      assert.deepEqual(await viewScroll(driver), { overflow: [0, 0], bar: [0, 0] });
      await saveScreenshot(driver, 'screen-1366x768.png');

      const boxes = await controlBoxes(driver, 'ECG view');
      // Each control is shown whole (scrolling it into view moves nothing)
      // and clicked.
      const controls = [
        ['Reset zoom', () => buttonNamed(driver, 'Reset zoom')],
        ['Export to .edf', () => buttonNamed(driver, 'Export to .edf')],
        ['Save', () => driver.findElement(By.css('nav[aria-label="Records"] button:not([aria-label])'))],
        ['the settings button', () => driver.findElement(By.css('#settings-button'))],
      ];
      for (const [name, find] of controls) {
        const element = await find();
        assert.equal(await reachable(driver, element), true, `${name} is shown whole`);
        await element.click();
        await idle(driver);
        if (name === 'the settings button') {
          const dialog = await driver.wait(until.elementLocated(By.css('[role="dialog"]')), 5000);
          assert.ok(await dialog.isDisplayed());
          await (await buttonNamed(driver, 'Cancel')).click();
          await driver.wait(async () => (await driver.findElements(By.css('[role="dialog"]'))).length === 0, 5000);
        }
      }
      // The clicks went through: "Export to .edf" reports its file.
      await waitFor(driver, 'the EDF export is reported', async () => (await textOf(driver, '#ecg-chart-message')).startsWith('exported to '));
      assert.deepEqual(await controlBoxes(driver, 'ECG view'), boxes, "with the export's message every control of the view where it was");
      await saveScreenshot(driver, 'screen-1366x768-scrolled.png');

      for (const tab of ['ACT', 'ECG']) {
        const named = await driver.findElement(By.xpath(`//*[@role="tablist"]//button[normalize-space()="${tab}"]`));
        assert.equal(await reachable(driver, named), true, `the ${tab} tab is shown whole`);
        await named.click();
        await waitFor(driver, `the ${tab} view is shown`, async () =>
          (await driver.findElements(By.css(`section[aria-label="${tab} view"]`))).length === 1,
        );
      }
    });
  });
});
