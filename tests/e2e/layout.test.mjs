// The views' layout in the real window on a 1920 x 1080 screen and on a
// 1366 x 768 laptop screen, each an X screen of its own, with a processed
// ECG record (both charts drawn) and an activity record: every control a
// reviewer works with lies inside the window and inside the view's visible
// region, uncovered, with nothing scrolled; the view shows no scroll bar;
// and at 1920 x 1080 the charts keep the boxes they have always had. No
// control or chart moves or changes its size when a message appears in any
// message line, one longer than its room (cut on one line, its whole text
// the hover title), or goes again. Tab goes round every control of the
// page, each with its whole focus ring. Screenshots of the start screen
// and of both views, without and with the messages, are kept. On the
// laptop screen too: a recent folder too long for its column shows its
// end, the folder browser's rows keep their heights when its listing
// scrolls, and no colour picker of the settings covers the dialog's
// "Save".
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { prepareRecording } from './mitdb.mjs';
import { buttonNamed, chooseFile, fileListed, idle, loadFirstRecord, saveScreenshot, startupDone, tabRound, textOf, waitFor } from './steps.mjs';
import { artifactsDir, startScreen, startWindow } from './window.mjs';

// Two activity records of 501 measurements, 40 ms apart, in the loggers'
// text form (decimal comma, day-first dates).
function actFileText() {
  const header = ['Recorder:\tACT 7-0101', 'Field separation:\t0', 'Decimal point:\t,', 'Date def.:\tdd.mm.yyyy\t.', 'Time def.:\t:', 'Date & Time:\t1', 'Series\t0\tXn', 'Series\t1\tYn', 'Series\t2\tZn', 'Series\t3\tVAR(Minute)', 'Series\t4\tACT'];
  const lines = header.map((line, i) => `#${i + 1}\t${line}\n`);
  const pad = (n, w = 2) => String(n).padStart(w, '0');
  for (const id of [1, 2]) {
    for (let s = 0; s <= 500; s++) {
      const ms = s * 40;
      const stamp = `15.01.2024 08:0${id}:${pad(Math.floor(ms / 1000))},${pad(ms % 1000, 3)}`;
      lines.push(`${id}\t${stamp}\t${Math.round(800 * Math.sin((2 * Math.PI * s) / 50))}\t${(s * 7) % 90}\t${1000 + (s % 13)}\t${id}0,5\t${100 + id}\n`);
    }
  }
  return lines.join('');
}

// What must be in sight without scrolling, per view: a name and a CSS
// selector or a button's text.
const SHARED = [
  ['Record ID', 'button[aria-label="Record ID"]'],
  ['Comment', 'button[aria-label="Comment"]'],
  ['min', 'input[aria-label="min"]'],
  ['max', 'input[aria-label="max"]'],
  ['Reset zoom', { button: 'Reset zoom' }],
  ['the x-axis switch', 'button[role="switch"]'],
  ['Show median line', { xpath: '//label[normalize-space()="Show median line"]' }],
  ['Save', 'nav[aria-label="Records"] button:not([aria-label])'],
  ['Previous record', 'button[aria-label="Previous record"]'],
  ['Next record', 'button[aria-label="Next record"]'],
  ['the ECG tab', { xpath: '//*[@role="tab" and normalize-space()="ECG"]' }],
  ['the ACT tab', { xpath: '//*[@role="tab" and normalize-space()="ACT"]' }],
  ['the settings button', '#settings-button'],
];
const CONTROLS = {
  ECG: [
    ...SHARED,
    ['the message line', '#ecg-message'],
    ['the filter warning', '#filter-warning'],
    ['the main chart', 'canvas[aria-label="Main chart"]'],
    ['the side chart', 'canvas[aria-label="Side chart"]'],
    ['the statistics table', 'table[aria-label="Statistics"]'],
    ['Lower QI', 'button[aria-label="Lower QI"]'],
    ['Raise QI', 'button[aria-label="Raise QI"]'],
    ['Clear Points', { button: 'Clear Points' }],
    ['Save to enhanced DAT file (user)', { button: 'Save to enhanced DAT file (user)' }],
    ['Save to enhanced DAT file (computer)', { button: 'Save to enhanced DAT file (computer)' }],
    ['Export to .edf', { button: 'Export to .edf' }],
    ['the chart message line', '#ecg-chart-message'],
  ],
  ACT: [
    ...SHARED,
    ['the message line', '#act-message'],
    ['the ACT chart', 'canvas[aria-label="ACT chart"]'],
    ['the ACT table', 'table[aria-label="ACT table"]'],
    ['the Logger row', { xpath: '//table[@aria-label="ACT table"]//tr[th[normalize-space()="Logger"]]' }],
    ['Clear points', { button: 'Clear points' }],
  ],
};

// A message longer than any line has room for, and the message lines each
// view has, with the store a window test may write (the chart area's line
// gets its message from an export as well): [name, store, the line's
// element, the message].
const LONG = `Error reading record file: ${'/second-study-batch/patient-0042'.repeat(8)}/MIT100.protobuf: Permission denied`;
const MESSAGES = {
  ECG: [
    ['the message line', 'ecgMessage', '#ecg-message', { isErr: true, text: LONG }],
    ['the filter warning', 'filterWarning', '#filter-warning', LONG],
    ['the chart message line', 'ecgChartMessage', '#ecg-chart-message', { isErr: true, text: LONG }],
  ],
  ACT: [['the message line', 'actMessage', '#act-message', { isErr: true, text: LONG }]],
};
const EMPTY = { ecgMessage: { isErr: false, text: '' }, filterWarning: '', ecgChartMessage: { isErr: false, text: '' }, actMessage: { isErr: false, text: '' } };

const write = (driver, store, value) => driver.executeScript('window.qvAutomation.write(arguments[0], arguments[1])', store, value);

// A message line as drawn: its text, its hover title, how many lines it
// takes and whether its text is cut.
const lineOf = (driver, css) =>
  driver.executeScript(
    `const p = document.querySelector(arguments[0]).firstElementChild;
     if (!p) return null;
     return { text: p.textContent.trim(), title: p.title, lines: Math.round(p.getBoundingClientRect().height / parseFloat(getComputedStyle(p).lineHeight)), cut: p.scrollWidth > p.clientWidth };`,
    css,
  );

const find = (driver, how) =>
  typeof how === 'string'
    ? driver.findElement(By.css(how))
    : how.button
      ? buttonNamed(driver, how.button)
      : driver.findElement(By.xpath(how.xpath));

// The view's scroll region: what lies beyond it (across, down), the room
// its scroll bars take, how far it is scrolled.
const viewScroll = (driver) =>
  driver.executeScript(
    `const region = document.querySelector('main').firstElementChild;
     return {
       overflow: [region.scrollWidth - region.clientWidth, region.scrollHeight - region.clientHeight],
       bar: [region.offsetWidth - region.clientWidth, region.offsetHeight - region.clientHeight],
       scrolled: [region.scrollLeft, region.scrollTop],
     };`,
  );

// An element's box as it stands (nothing is scrolled first), whether it is
// inside the window and inside the view's visible region (when it lies in
// that region), and whether it is the topmost element at its centre. An
// empty message line has no height: its place alone is checked.
const placed = (driver, element) =>
  driver.executeScript(
    `const el = arguments[0];
     const r = el.getBoundingClientRect();
     const within = (o) => r.left >= o.left && r.top >= o.top && r.right <= o.right && r.bottom <= o.bottom;
     const region = document.querySelector('main').firstElementChild;
     const visible = region.getBoundingClientRect();
     const shown = {
       left: visible.left, top: visible.top,
       right: visible.left + region.clientWidth, bottom: visible.top + region.clientHeight,
     };
     let top = null;
     if (r.width > 0 && r.height > 0) top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
     return {
       box: [r.left, r.top, r.width, r.height].map((v) => Math.round(v * 10) / 10),
       inWindow: within({ left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight }),
       inView: !region.contains(el) || within(shown),
       uncovered: r.width === 0 || r.height === 0 || top === el || el.contains(top),
     };`,
    element,
  );

// Every control of `view` in sight; resolves to their boxes by name.
async function assertAllInSight(driver, view, size) {
  const scroll = await viewScroll(driver);
  assert.deepEqual(scroll, { overflow: [0, 0], bar: [0, 0], scrolled: [0, 0] }, `${size}, ${view} view: nothing to scroll, no scroll bar`);
  const boxes = {};
  for (const [name, how] of CONTROLS[view]) {
    const p = await placed(driver, await find(driver, how));
    boxes[name] = p.box;
    assert.equal(p.inWindow, true, `${size}, ${view} view: ${name} ${JSON.stringify(p.box)} lies inside the window`);
    assert.equal(p.inView, true, `${size}, ${view} view: ${name} ${JSON.stringify(p.box)} lies inside the view's visible region`);
    assert.equal(p.uncovered, true, `${size}, ${view} view: nothing covers ${name}`);
  }
  return boxes;
}

// The boxes of every control of `view` as they stand now.
async function boxesOf(driver, view) {
  const boxes = {};
  for (const [name, how] of CONTROLS[view]) boxes[name] = (await placed(driver, await find(driver, how))).box;
  return boxes;
}

// Every message line of `view` showing LONG, cut on one line, then all of
// them empty again: every control keeps the box it had (`boxes`).
async function assertMessagesMoveNothing(driver, view, size, boxes) {
  for (const [, store, , value] of MESSAGES[view]) await write(driver, store, value);
  for (const [name, , css] of MESSAGES[view]) {
    const line = await waitFor(driver, `${size}, ${view} view: ${name} shows the message`, async () => {
      const l = await lineOf(driver, css);
      return l?.text === LONG ? l : null;
    });
    assert.deepEqual(line, { text: LONG, title: LONG, lines: 1, cut: true }, `${size}, ${view} view: ${name} cuts the message on one line, its whole text on hover`);
  }
  assert.deepEqual(await boxesOf(driver, view), boxes, `${size}, ${view} view: with a long message in every line, every control where it was`);
  await saveScreenshot(driver, `layout-${size.replace(' x ', 'x')}-${view.toLowerCase()}-messages.png`);
  for (const [, store] of MESSAGES[view]) await write(driver, store, EMPTY[store]);
  for (const [name, , css] of MESSAGES[view]) {
    await waitFor(driver, `${size}, ${view} view: ${name} is empty again`, async () => ((await lineOf(driver, css))?.text ?? '') === '');
  }
  assert.deepEqual(await boxesOf(driver, view), boxes, `${size}, ${view} view: the messages gone, every control where it was`);
}

// Tab goes round every control of the page: each in sight, ringed, its
// ring whole (not cut by the window's edge nor by a box it lies in).
async function assertRingsWhole(driver, view, size) {
  const round = await tabRound(driver);
  // The controls on the window's edges among them.
  for (const edge of ['Download User Manual', 'ECG', 'ACT', 'Settings']) {
    assert.ok(round.some((c) => c.what === edge), `${size}, ${view} view: Tab reaches ${edge} (${round.map((c) => c.what).join(', ')})`);
  }
  for (const control of round) {
    assert.equal(control.shown, true, `${size}, ${view} view: Tab reached ${control.what}, which is not in sight`);
    assert.equal(control.ring, true, `${size}, ${view} view: ${control.what} shows its ring`);
    assert.deepEqual(control.cuts, [], `${size}, ${view} view: the ring of ${control.what} is whole`);
  }
}

// The charts' boxes on a 1920 x 1080 screen as the layout has always had
// them ([left, top, width, height] in CSS pixels): a smaller window may
// shrink the charts, this one must not change them.
const BOXES_1920 = {
  ECG: {
    'the main chart': [12, 304, 1137.6, 544],
    'the side chart': [1165.6, 276, 742.4, 352],
  },
  ACT: {
    'the ACT chart': [12, 256, 1137.6, 626.4],
  },
};

const chartsSettled = (driver, names) =>
  waitFor(driver, `the charts ${names.join(', ')} are drawn and still`, () =>
    driver.executeScript('return arguments[0].every((n) => { const i = window.qvChartInfo(n); return i !== null && !i.animating; })', names),
  );

async function walk(width, height) {
  const size = `${width} x ${height}`;
  const screen = await startScreen(width, height);
  let session;
  let files;
  let actFile;
  const measured = {};
  try {
    session = await startWindow({
      env: { DISPLAY: screen.display },
      prepare: ({ home, dataDir }) => {
        const source = path.join(home, 'rec');
        // Long enough that the exports' messages are cut.
        const working = path.join(home, 'work', 'second-study-batch-of-the-cardiology-ward', 'patient-0042-reviewed-by-the-night-shift');
        files = prepareRecording({ source, working, dataDir, processed: 2 });
        const actSource = path.join(home, 'act');
        mkdirSync(actSource, { recursive: true });
        actFile = path.join(actSource, 'WALK.ACT');
        writeFileSync(actFile, actFileText());
        mkdirSync(dataDir, { recursive: true });
        writeFileSync(
          path.join(dataDir, 'recentFolders.json'),
          JSON.stringify({ ECG: { source: [source], working: [working], filter: [] }, ACT: { source: [actSource], working: [working], filter: [] } }),
        );
      },
    });
    const { driver } = session;
    await startupDone(driver);
    assert.deepEqual(await driver.executeScript('return [window.innerWidth, window.innerHeight]'), [width, height]);

    // The start screen: nothing to scroll, so no scroll bar either.
    await waitFor(driver, 'the HAT file is listed', () => fileListed(driver, '.HAT file', files.hatFile));
    assert.deepEqual(await viewScroll(driver), { overflow: [0, 0], bar: [0, 0], scrolled: [0, 0] }, `${size}: the start screen has nothing to scroll`);
    await saveScreenshot(driver, `layout-${width}x${height}-start.png`);

    await loadFirstRecord(driver, files.hatFile);
    await chartsSettled(driver, ['ecg-main', 'ecg-side']);
    measured.ECG = await assertAllInSight(driver, 'ECG', size);
    await saveScreenshot(driver, `layout-${width}x${height}-ecg.png`);
    // An export's message first, as a reviewer makes one.
    await (await buttonNamed(driver, 'Export to .edf')).click();
    await waitFor(driver, 'the export is reported', async () => (await textOf(driver, '#ecg-chart-message')).startsWith('exported to '));
    assert.equal((await lineOf(driver, '#ecg-chart-message')).lines, 1, `${size}: the export's message on one line`);
    assert.deepEqual(await boxesOf(driver, 'ECG'), measured.ECG, `${size}, ECG view: with the export's message, every control where it was`);
    await assertMessagesMoveNothing(driver, 'ECG', size, measured.ECG);
    await assertRingsWhole(driver, 'ECG', size);

    await (await find(driver, CONTROLS.ACT.find(([n]) => n === 'the ACT tab')[1])).click();
    await driver.wait(until.elementLocated(By.css('section[aria-label="ACT view"]')), 10000);
    await waitFor(driver, 'the ACT file is listed', () => fileListed(driver, '.ACT file', actFile));
    await chooseFile(driver, '.ACT file', actFile);
    await waitFor(driver, 'the first id is preselected', async () => (await textOf(driver, 'button[aria-label="Record ID"]')) === '1');
    await (await buttonNamed(driver, 'Load Record')).click();
    await driver.wait(until.elementLocated(By.css('table[aria-label="ACT table"][data-record="1"]')), 20000);
    await idle(driver);
    await chartsSettled(driver, ['act']);
    measured.ACT = await assertAllInSight(driver, 'ACT', size);
    await saveScreenshot(driver, `layout-${width}x${height}-act.png`);
    await assertMessagesMoveNothing(driver, 'ACT', size, measured.ACT);
    await assertRingsWhole(driver, 'ACT', size);
  } finally {
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(path.join(artifactsDir, `layout-${width}x${height}-boxes.json`), JSON.stringify(measured, null, 1));
    if (session) await session.stop();
    await screen.stop();
  }
  return measured;
}

describe('the views fit the window', () => {
  test('1920 x 1080: every control in sight, the charts where they have always been', { timeout: 240000 }, async () => {
    const measured = await walk(1920, 1080);
    for (const view of ['ECG', 'ACT']) {
      for (const [name, box] of Object.entries(BOXES_1920[view])) {
        assert.deepEqual(measured[view][name], box, `1920 x 1080, ${view} view: ${name} keeps its box`);
      }
    }
  });

  test('1366 x 768: every control in sight without scrolling', { timeout: 240000 }, async () => {
    await walk(1366, 768);
  });

  test('1366 x 768: a long recent folder shows its end; the browser\'s rows keep their heights as its listing scrolls; the colour pickers leave "Save" free', { timeout: 180000 }, async () => {
    const screen = await startScreen(1366, 768);
    let session;
    let long;
    try {
      session = await startWindow({
        env: { DISPLAY: screen.display },
        prepare: ({ home, dataDir }) => {
          long = path.join(home, 'second-study-batch', 'patient-0042');
          // Sessions enough that the listing scrolls.
          for (let i = 0; i < 40; i++) mkdirSync(path.join(long, `session-${String(i).padStart(2, '0')}`), { recursive: true });
          mkdirSync(dataDir, { recursive: true });
          writeFileSync(
            path.join(dataDir, 'recentFolders.json'),
            JSON.stringify({ ECG: { source: [], working: [long], filter: [] }, ACT: { source: [], working: [], filter: [] } }),
          );
        },
      });
      const { driver } = session;
      await startupDone(driver);

      await (await driver.findElement(By.css('button[aria-label="working folder"]'))).click();
      const entry = await driver.wait(until.elementLocated(By.css(`[aria-label="Recent Folders"] button[title="${long}"]`)), 10000);
      const cut = await driver.executeScript(
        `const button = arguments[0];
         const shown = button.firstElementChild ?? button;
         const box = shown.getBoundingClientRect();
         const range = document.createRange();
         range.selectNodeContents(shown);
         const text = range.getBoundingClientRect();
         return { content: button.textContent, startHidden: text.left < box.left - 1, endShown: text.right <= box.right + 1 };`,
        entry,
      );
      // The text itself stays whole; only its start is out of sight.
      assert.deepEqual(cut, { content: 'second-study-batch/patient-0042', startHidden: true, endShown: true });
      await saveScreenshot(driver, 'layout-1366x768-recent-folders.png');

      // The dialog's controls outside its listing, and the listing's box.
      const browserBoxes = () =>
        driver.executeScript(
          `const dialog = document.querySelector('[role="dialog"]');
           const list = dialog.querySelector('[role="list"]');
           return [list, ...dialog.querySelectorAll('button, input, nav')].filter((el) => el === list || !list.contains(el)).map((el) => {
             const r = el.getBoundingClientRect();
             return [el.getAttribute('aria-label') || el.getAttribute('placeholder') || el.textContent.trim(), [r.left, r.top, r.width, r.height].map((v) => Math.round(v * 10) / 10)];
           });`,
        );
      await driver.wait(until.elementLocated(By.css('[role="list"] button[aria-label="session-00"]')), 10000);
      const resting = await browserBoxes();
      assert.equal(Object.fromEntries(resting)['Search...'][3], 32, 'the search field is 2rem high');
      for (const where of [0.5, 1]) {
        // Scrolled, and the rows of that place drawn.
        await driver.executeAsyncScript(
          `const [where, done] = arguments;
           const list = document.querySelector('[role="dialog"] [role="list"]');
           list.scrollTop = (list.scrollHeight - list.clientHeight) * where;
           requestAnimationFrame(() => requestAnimationFrame(() => done()));`,
          where,
        );
        assert.deepEqual(await browserBoxes(), resting, `the listing scrolled to ${where * 100} %: every control of the browser where it was`);
      }
      await (await buttonNamed(driver, 'Cancel')).click();
      await driver.wait(async () => (await driver.findElements(By.css('[role="dialog"]'))).length === 0, 5000);

      await (await driver.findElement(By.css('#settings-button'))).click();
      await driver.wait(until.elementLocated(By.css('#settings-modal')), 5000);
      const names = await driver.executeScript('return [...document.querySelectorAll("#settings-modal [data-color]")].map((f) => f.dataset.color)');
      assert.equal(names.length, 6);
      for (const name of names) {
        await (await driver.findElement(By.css(`[data-color="${name}"] button`))).click();
        const popup = await driver.wait(until.elementLocated(By.css(`[data-color="${name}"] [aria-label="color picker"].is-open`)), 5000);
        await driver.wait(until.elementIsVisible(popup), 5000);
        const free = await driver.executeScript(
          `const popup = arguments[0].getBoundingClientRect();
           const save = [...document.querySelectorAll('#settings-modal footer button')].find((b) => b.textContent.trim() === 'Save');
           const r = save.getBoundingClientRect();
           const apart = popup.right <= r.left || popup.left >= r.right || popup.bottom <= r.top || popup.top >= r.bottom;
           const inWindow = popup.left >= 0 && popup.top >= 0 && popup.right <= innerWidth && popup.bottom <= innerHeight;
           return { apart, inWindow, onTop: document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2) === save };`,
          popup,
        );
        assert.deepEqual(free, { apart: true, inWindow: true, onTop: true }, `the ${name} picker leaves "Save" free`);
        if (name === names[names.length - 1]) await saveScreenshot(driver, 'layout-1366x768-color-picker.png');
        // A click beside the picker closes it.
        await (await driver.findElement(By.css('#settings-modal header'))).click();
        await driver.wait(async () => (await driver.findElements(By.css('[aria-label="color picker"].is-open'))).length === 0, 5000);
      }
    } finally {
      if (session) await session.stop();
      await screen.stop();
    }
  });
});
