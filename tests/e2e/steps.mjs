// The steps the window's tests share: waiting for the start-up and for the
// busy spinner, finding a button by its text, reading an element's text,
// choosing in a drop-down, loading a file's first record, and keeping a
// screenshot as an artifact.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { By, Key, until } from 'selenium-webdriver';
import { runsAgainstLibraryInPage } from '../chart-pixels.mjs';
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

// The views' file pickers (".HAT file", ".ACT file") are drop-downs whose
// open list draws only the rows in view. Whether `value` is listed: the
// list opened as by a click, scrolled on a list's height a call until the
// row of `value` is drawn (from the top again past the end); once it is,
// the list is closed again and the answer is true.
const fileRowCss = (title, value) => `[role="listbox"][aria-label="${title}"] [role="option"][data-value="${value}"]`;
const showFileRow = (driver, title, value, closeWhenShown) =>
  driver.executeScript(
    `const [title, row, closeWhenShown] = arguments;
    const box = document.querySelector('[role="combobox"][aria-label="' + title + '"]');
    if (!box) return false;
    if (box.getAttribute('aria-expanded') !== 'true') {
      box.focus();
      box.click();
      return false;
    }
    const list = document.querySelector('[role="listbox"][aria-label="' + title + '"]');
    if (!list) return false;
    if (!document.querySelector(row)) {
      list.scrollTop = list.scrollTop + list.clientHeight >= list.scrollHeight ? 0 : list.scrollTop + list.clientHeight;
      return false;
    }
    if (closeWhenShown) box.click();
    return true;`,
    title,
    fileRowCss(title, value),
    closeWhenShown,
  );

export const fileListed = (driver, title, value) => showFileRow(driver, title, value, true);

// `value` chosen in a file picker with a click on its row, once listed.
export async function chooseFile(driver, title, value) {
  await waitFor(driver, `${title} lists ${value}`, () => showFileRow(driver, title, value, false));
  await driver.findElement(By.css(fileRowCss(title, value))).click();
  await waitFor(driver, `${title} shows ${value}`, async () =>
    (await driver.executeScript(`return document.querySelector('[role="combobox"][aria-label="${title}"]').dataset.value`)) === value ? value : null,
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
  await waitFor(driver, 'the HAT file is listed', () => fileListed(driver, '.HAT file', hatFile));
  await chooseFile(driver, '.HAT file', hatFile);
  await waitFor(driver, 'the first id is preselected', async () => (await textOf(driver, 'button[aria-label="Record ID"]')) === '1');
  await (await buttonNamed(driver, 'Load Record')).click();
  await driver.wait(until.elementLocated(By.css('table[aria-label="Statistics"]')), 20000);
  await idle(driver);
}

// The chart drawn once with its circles in runs and once by the library's
// own point drawing (tests/chart-pixels.mjs), pixels differing by more
// than 8 in a channel counted.
export async function runsAgainstLibrary(driver, name, label) {
  return driver.executeScript(`return (${runsAgainstLibraryInPage})(arguments[0]);`, { name, label, over: 8 });
}

// The boxes of every control and chart of the view named `view` ("ECG
// view", "ACT view") on screen, in the document's order.
export const controlBoxes = (driver, view) =>
  driver.executeScript(
    `const section = document.querySelector('section[aria-label="' + arguments[0] + '"]');
     const shown = [...section.querySelectorAll('button, [role="combobox"], select, input, textarea, canvas, table')].filter((el) => el.getClientRects().length > 0);
     return shown.map((el, k) => {
       const r = el.getBoundingClientRect();
       return [k + ' ' + (el.getAttribute('aria-label') || el.textContent.trim().slice(0, 30) || el.tagName), [r.left, r.top, r.width, r.height].map((v) => Math.round(v * 10) / 10)];
     });`,
    view,
  );

// The focused element once its transitions have ended (a button's outline
// grows in with its other looks), or null when nothing is: `id`, a number
// the page gives each element the first time it is asked for it; `what`, its
// name as a user reads it; `key`, that name and its place among the
// elements of that name (a row of a list that draws only the rows in sight
// is made again, as another element, when it comes back); `inDialog`, whether it lies in an open dialog;
// `shown`, whether its box has a size and lies inside the window; `ring`,
// whether an outline of at least 2 px is drawn; `cuts`, the boxes that cut
// off part of that outline: the window, or an ancestor that clips its
// content (by its overflow or by paint containment).
export const focusedControl = (driver) =>
  driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const el = document.activeElement;
    if (!el || el === document.body || el === document.documentElement) return done(null);
    window.__qvFocusIds ??= new WeakMap();
    window.__qvFocusNext ??= 0;
    if (!window.__qvFocusIds.has(el)) window.__qvFocusIds.set(el, window.__qvFocusNext++);
    const named = (e) =>
      e.getAttribute('aria-label') || e.getAttribute('placeholder') || e.textContent.trim().replace(/\\s+/g, ' ').slice(0, 40) || e.getAttribute('name') || e.tagName.toLowerCase();
    Promise.all(el.getAnimations().map((a) => a.finished.catch(() => {}))).then(() => {
      const s = getComputedStyle(el);
      const width = s.outlineStyle === 'none' ? 0 : parseFloat(s.outlineWidth);
      const out = width > 0 ? width + parseFloat(s.outlineOffset) : 0;
      const r = el.getBoundingClientRect();
      const ring = { left: r.left - out, top: r.top - out, right: r.right + out, bottom: r.bottom + out };
      const cuts = [];
      const beyond = (clip) => ring.left < clip.left - 0.5 || ring.top < clip.top - 0.5 || ring.right > clip.right + 0.5 || ring.bottom > clip.bottom + 0.5;
      if (beyond({ left: 0, top: 0, right: innerWidth, bottom: innerHeight })) cuts.push('the window');
      for (let p = el.parentElement; p && p !== document.documentElement; p = p.parentElement) {
        const ps = getComputedStyle(p);
        const paint = /paint|strict|content/.test(ps.contain);
        const clipsX = paint || ps.overflowX !== 'visible';
        const clipsY = paint || ps.overflowY !== 'visible';
        if (!clipsX && !clipsY) continue;
        const b = p.getBoundingClientRect();
        const clip = {
          left: clipsX ? b.left + p.clientLeft : -Infinity,
          right: clipsX ? b.left + p.clientLeft + p.clientWidth : Infinity,
          top: clipsY ? b.top + p.clientTop : -Infinity,
          bottom: clipsY ? b.top + p.clientTop + p.clientHeight : Infinity,
        };
        if (beyond(clip)) cuts.push(p.tagName.toLowerCase() + (p.getAttribute('aria-label') ? ' ' + p.getAttribute('aria-label') : '') + ' ' + JSON.stringify([b.left, b.top, b.width, b.height].map(Math.round)));
      }
      const what = named(el);
      const namesakes = [...document.getElementsByTagName(el.tagName)].filter((e) => named(e) === what);
      done({
        id: window.__qvFocusIds.get(el),
        what,
        key: what + ' #' + namesakes.indexOf(el),
        inDialog: Boolean(el.closest('[role="dialog"]')),
        shown: r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight,
        ring: width >= 2,
        cuts,
      });
    });`);

export const pressTab = (driver, back = false) =>
  back ? driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform() : driver.actions().sendKeys(Key.TAB).perform();

// Tab (or Shift+Tab) pressed until the focus comes back to where the first
// press took it; resolves to the controls it went through, in order (each
// once). A focus that goes nowhere, or a round longer than `limit`, fails.
export async function tabRound(driver, { back = false, limit = 150 } = {}) {
  const round = [];
  for (let i = 0; i < limit; i++) {
    await pressTab(driver, back);
    const control = await focusedControl(driver);
    assert.ok(control, `press ${i + 1} of ${back ? 'Shift+Tab' : 'Tab'} (after ${round.at(-1)?.what ?? 'the start'}) put the focus nowhere`);
    if (round.length > 0 && control.key === round[0].key) return round;
    assert.ok(!round.some((c) => c.key === control.key), `${control.key} came round twice before the first control came back: ${round.map((c) => c.key).join(', ')}`);
    round.push(control);
  }
  assert.fail(`the focus did not come round in ${limit} presses: ${round.map((c) => c.what).join(', ')}`);
}
