// The steps the window's tests share: waiting for the start-up and for the
// busy spinner, finding a button by its text, reading an element's text,
// choosing in a drop-down, loading a file's first record, and keeping a
// screenshot as an artifact.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { By, until } from 'selenium-webdriver';
import { artifactsDir, screenshot } from './window.mjs';

export async function startupDone(driver) {
  await driver.wait(
    async () => (await driver.executeScript('return performance.getEntriesByName("qv:startup-done").length')) > 0,
    60000, // generous: a loaded machine starts the web view slowly
    'the start-up steps did not finish',
  );
}

export const buttonNamed = (driver, text) => driver.findElement(By.xpath(`//button[normalize-space()="${text}"]`));
export const textOf = async (driver, css) => ((await (await driver.findElement(By.css(css))).getAttribute('textContent')) ?? '').trim();

// Polls check() until it gives something and resolves to that; a check that
// throws (a file read while it is being written) counts as not yet.
export async function waitFor(driver, what, check, timeout = 20000) {
  let last;
  await driver
    .wait(async () => {
      try {
        last = await check();
      } catch (err) {
        last = `failed: ${err.message}`;
        return false;
      }
      return Boolean(last);
    }, timeout)
    .catch((err) => assert.fail(`${what} (last seen: ${JSON.stringify(last)}; ${err.message})`));
  return last;
}

// Asked inside the page: an element handle of the spinner may go stale
// between finding it and reporting it.
export const idle = (driver, timeout) =>
  waitFor(driver, 'the busy spinner went away', () => driver.executeScript('return !document.querySelector(\'[role="progressbar"]\')'), timeout);

// Clicks the element once it and everything around it have come to rest (a
// panel's slide has ended). A click during the slide is computed for where
// the element was and lands where it has moved from: on a sliding panel's
// own background, which closes the panel.
export async function clickAtRest(driver, locator) {
  const element = await driver.wait(until.elementLocated(locator), 20000);
  await waitFor(driver, `${locator} has come to rest`, () =>
    driver.executeScript(
      `for (let e = arguments[0]; e; e = e.parentElement) {
        if (e.getAnimations().some((a) => a.pending || a.playState === 'running')) return false;
      }
      return true;`,
      element,
    ),
  );
  await element.click();
}

export async function choose(driver, selectLabel, value) {
  const option = await driver.findElement(By.css(`select[aria-label="${selectLabel}"] option[value="${value}"]`));
  await option.click();
  await waitFor(driver, `${selectLabel} shows ${value}`, async () =>
    (await driver.executeScript(`return document.querySelector('select[aria-label="${selectLabel}"]').value`)) === value ? value : null,
  );
}

// What the stores hold is on screen once two frames have been drawn.
export async function saveScreenshot(driver, name) {
  await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
  const png = await screenshot(driver);
  assert.equal(png.subarray(0, 8).toString('latin1'), '\x89PNG\r\n\x1a\n');
  mkdirSync(artifactsDir, { recursive: true });
  writeFileSync(path.join(artifactsDir, name), png);
}

// The HAT file chosen once it is listed, and its first record loaded.
export async function loadFirstRecord(driver, hatFile) {
  await waitFor(driver, 'the HAT file is listed', async () =>
    (await driver.findElements(By.css(`select[aria-label=".HAT file"] option[value="${hatFile}"]`))).length === 1,
  );
  await choose(driver, '.HAT file', hatFile);
  await waitFor(driver, 'the first id is preselected', async () => (await textOf(driver, 'button[aria-label="Record ID"]')) === '1');
  await (await buttonNamed(driver, 'Load Record')).click();
  await driver.wait(until.elementLocated(By.css('table[aria-label="Statistics"]')), 20000);
  await idle(driver);
}
