// The ".HAT file" picker as a drop-down, in Chromium against the real native
// side: keys closed and open, the mouse, every file of a large folder listed
// once in name order with only the rows in view drawn, the hot keys
// reaching the page only while the list is closed, and a choice made while
// a new folder is being listed.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { idle, startPage } from './harness.mjs';
import { fileList, filePicker, fileRow, idsTaken, inFolderOrder, inNameOrder, pickedFile, pickFile, showFileRow } from './file-picker.mjs';
import { hatText } from './recordings.mjs';

const TITLE = '.HAT file';

// rec/ with the HAT files `names` (empty ones but `withIds`, which holds
// ids 1 and 2), rec/more/ with one, rec/work as the working folder. The
// files as the folder lists them, in its order (the picker's order).
async function start(names, { withIds = [] } = {}) {
  let f;
  const h = await startPage({
    prepare: ({ home, dataDir }) => {
      const rec = path.join(home, 'rec');
      f = { rec, more: path.join(rec, 'more'), work: path.join(rec, 'work') };
      mkdirSync(f.more, { recursive: true });
      mkdirSync(f.work, { recursive: true });
      for (const name of names) writeFileSync(path.join(rec, `${name}.HAT`), withIds.includes(name) ? hatText(name, [1, 2]) : '');
      writeFileSync(path.join(f.more, 'other.HAT'), '');
      mkdirSync(dataDir, { recursive: true });
      const none = { source: [], working: [], filter: [] };
      writeFileSync(path.join(dataDir, 'recentFolders.json'), JSON.stringify({ ECG: { source: [rec], working: [f.work], filter: [] }, ACT: none }));
    },
  });
  await h.page.waitForFunction(() => performance.getEntriesByName('qv:startup-done').length > 0, null, { timeout: 20000 });
  f.listed = inNameOrder(inFolderOrder(f.rec).filter((name) => name.endsWith('.HAT'))).map((name) => path.join(f.rec, name));
  await h.page.waitForFunction(([box, n]) => Number(document.querySelector(box)?.dataset.files) === n, [filePicker(TITLE), f.listed.length], { timeout: 20000 });
  return { h, f };
}

const box = (h) => h.page.locator(filePicker(TITLE));
const expanded = async (h) => (await box(h).getAttribute('aria-expanded')) === 'true';
// The highlighted row of the open list, by aria-activedescendant.
const highlighted = (h) =>
  h.page.evaluate((css) => {
    const id = document.querySelector(css).getAttribute('aria-activedescendant');
    return id ? (document.getElementById(id)?.dataset.value ?? null) : null;
  }, filePicker(TITLE));
const shownText = async (h) => ((await box(h).textContent()) ?? '').trim();
const base = (file) => path.basename(file, '.HAT');

describe('file picker: keys', () => {
  test('closed and open, as the window lists do', { timeout: 120000 }, async (t) => {
    const { h, f } = await start(['bob', 'eve', 'Emma', 'gus', 'kim']);
    try {
      const at = (i) => f.listed[i];
      const last = f.listed.length - 1;
      const eFiles = f.listed.filter((file) => /^e/i.test(base(file)));
      const gus = f.listed.find((file) => base(file) === 'gus');
      // `from`: the file chosen first (null: none); `keys`: pressed in turn
      // with the picker focused and closed; `chosen`: the choice after
      // (a list: any of them); `open`: the list open after; `active`: its
      // highlighted file.
      const cases = [
        { name: 'closed: down with no choice chooses the first file', from: null, keys: ['ArrowDown'], chosen: at(0), open: false },
        { name: 'closed: down chooses the next file', from: at(0), keys: ['ArrowDown'], chosen: at(1), open: false },
        { name: 'closed: right is down', from: at(1), keys: ['ArrowRight'], chosen: at(2), open: false },
        { name: 'closed: up chooses the one before', from: at(2), keys: ['ArrowUp'], chosen: at(1), open: false },
        { name: 'closed: up at the first file keeps it (the blank is never chosen)', from: at(0), keys: ['ArrowUp'], chosen: at(0), open: false },
        { name: 'closed: down at the last file keeps it', from: at(last), keys: ['ArrowDown'], chosen: at(last), open: false },
        { name: 'closed: page down moves three', from: at(0), keys: ['PageDown'], chosen: at(3), open: false },
        { name: 'closed: end and home', from: at(2), keys: ['End', 'Home'], chosen: at(0), open: false },
        { name: 'closed: a letter chooses the file that starts with it', from: at(0), keys: ['g'], chosen: gus, open: false },
        { name: 'closed: the same letter again goes on to the next such file', from: gus, keys: ['e', 'e'], chosen: eFiles, open: false },
        { name: 'closed: a letter no file starts with changes nothing', from: at(1), keys: ['x'], chosen: at(1), open: false },
        { name: 'space opens on the chosen file', from: at(2), keys: [' '], chosen: at(2), open: true, active: at(2) },
        { name: 'enter opens', from: at(1), keys: ['Enter'], chosen: at(1), open: true, active: at(1) },
        { name: 'alt+down opens', from: at(1), keys: ['Alt+ArrowDown'], chosen: at(1), open: true, active: at(1) },
        { name: 'open: down, down, enter chooses two further on and closes', from: at(0), keys: [' ', 'ArrowDown', 'ArrowDown', 'Enter'], chosen: at(2), open: false },
        { name: 'open: arrows move the highlight, not the choice', from: at(0), keys: [' ', 'ArrowDown', 'ArrowDown', 'ArrowUp'], chosen: at(0), open: true, active: at(1) },
        { name: 'open: end and home', from: at(2), keys: [' ', 'End'], chosen: at(2), open: true, active: at(last) },
        { name: 'open: home', from: at(2), keys: [' ', 'Home'], chosen: at(2), open: true, active: at(0) },
        { name: 'open: page down stops at the last file', from: at(0), keys: [' ', 'PageDown'], chosen: at(0), open: true, active: at(last) },
        { name: 'open: page up stops at the first file', from: at(last), keys: [' ', 'PageUp'], chosen: at(last), open: true, active: at(0) },
        { name: 'open: a letter moves the highlight to its file', from: at(0), keys: [' ', 'g'], chosen: at(0), open: true, active: gus },
        { name: 'open: typing then enter chooses', from: at(0), keys: [' ', 'g', 'Enter'], chosen: gus, open: false },
        { name: 'open: escape closes and keeps the choice', from: at(1), keys: [' ', 'ArrowDown', 'Escape'], chosen: at(1), open: false },
        { name: 'open: tab closes and keeps the choice', from: at(1), keys: [' ', 'ArrowDown', 'Tab'], chosen: at(1), open: false },
        { name: 'open: alt+up closes', from: at(1), keys: [' ', 'Alt+ArrowUp'], chosen: at(1), open: false },
      ];
      for (const c of cases) {
        await t.test(c.name, async () => {
          // Only the first row starts with no choice: nothing chooses none.
          if (c.from) await pickFile(h.page, TITLE, c.from);
          else assert.equal(await pickedFile(h.page, TITLE), '', 'no file chosen at the start');
          await box(h).focus();
          for (const key of c.keys) await h.page.keyboard.press(key === ' ' ? 'Space' : key);
          const chosen = await pickedFile(h.page, TITLE);
          if (Array.isArray(c.chosen)) assert.ok(c.chosen.includes(chosen), `${chosen} among ${c.chosen}`);
          else assert.equal(chosen, c.chosen);
          assert.equal(await expanded(h), c.open);
          assert.equal(await h.page.locator(fileList(TITLE)).count(), c.open ? 1 : 0);
          if (c.open) assert.equal(await highlighted(h), c.active);
          if (c.open) await h.page.keyboard.press('Escape');
          await box(h).blur();
        });
      }
    } finally {
      await h.close();
    }
  });

  test('the same letter cycles through every file that starts with it, then around', { timeout: 60000 }, async () => {
    const { h, f } = await start(['eve', 'Emma', 'bob', 'eli']);
    try {
      // The files that start with "e" in the listed order from bob on.
      const bobAt = f.listed.findIndex((file) => base(file) === 'bob');
      const eFiles = [...f.listed.slice(bobAt + 1), ...f.listed.slice(0, bobAt)].filter((file) => /^e/i.test(base(file)));
      await pickFile(h.page, TITLE, f.listed[bobAt]);
      await box(h).focus();
      const seen = [];
      for (let i = 0; i <= eFiles.length; i++) {
        await h.page.keyboard.press('e');
        seen.push(await pickedFile(h.page, TITLE));
      }
      assert.deepEqual(seen.slice(0, eFiles.length), eFiles, 'each in the listed order');
      assert.equal(eFiles.length, 3);
      assert.equal(seen[eFiles.length], eFiles[0], 'around the end');
    } finally {
      await h.close();
    }
  });
});

describe('file picker: mouse', () => {
  test('a click opens on the chosen file, a row chooses and closes, the blank row and a click outside choose nothing', { timeout: 60000 }, async () => {
    const { h, f } = await start(['bob', 'eve', 'gus']);
    try {
      await box(h).click();
      assert.equal(await expanded(h), true);
      assert.equal(await h.page.getByRole('listbox', { name: TITLE }).count(), 1);
      assert.equal(await highlighted(h), null, 'nothing chosen, nothing highlighted');
      await h.page.locator(fileRow(TITLE, f.listed[1])).click();
      assert.equal(await expanded(h), false);
      assert.equal(await pickedFile(h.page, TITLE), f.listed[1]);
      assert.equal(await shownText(h), base(f.listed[1]));
      await h.waitForCall('get_ids_from_hat', { where: (a) => a.filePath === f.listed[1] });

      await box(h).click();
      assert.equal(await highlighted(h), f.listed[1], 'opens on the chosen file');
      // The blank first row stands for no choice: a click on it keeps the list open.
      await h.page.locator(fileRow(TITLE, '')).click({ force: true }); // a real click, on a row marked disabled
      assert.equal(await expanded(h), true);
      assert.equal(await pickedFile(h.page, TITLE), f.listed[1]);
      const calls = h.callsTo('get_ids_from_hat').length;
      await h.page.getByRole('tablist').click({ position: { x: 2, y: 2 } });
      assert.equal(await expanded(h), false, 'a click outside closes');
      await box(h).click();
      await box(h).click();
      assert.equal(await expanded(h), false, 'a second click on the box closes');
      // Choosing the file shown again is no change: no second read of its ids.
      await pickFile(h.page, TITLE, f.listed[1]);
      assert.equal(h.callsTo('get_ids_from_hat').length, calls);
    } finally {
      await h.close();
    }
  });
});

describe('file picker: names', () => {
  test('a file name that reads as markup is shown as text, in the box and in its row', { timeout: 60000 }, async () => {
    const name = '<img src=x onerror=window.pickerMarkupRan=1>';
    const { h, f } = await start([name, 'bob']);
    try {
      const file = f.listed.find((listed) => base(listed) === name);
      await pickFile(h.page, TITLE, file);
      assert.equal(await shownText(h), name);
      await showFileRow(h.page, TITLE, file);
      assert.equal(((await h.page.locator(fileRow(TITLE, file)).textContent()) ?? '').trim(), name);
      assert.equal(await h.page.locator(`${filePicker(TITLE)} img, ${fileList(TITLE)} img`).count(), 0);
      assert.equal(await h.page.evaluate(() => window.pickerMarkupRan ?? null), null);
    } finally {
      await h.close();
    }
  });
});

describe('file picker: a large folder', () => {
  test('every file once, in name order, with only the rows in view drawn', { timeout: 120000 }, async () => {
    const names = Array.from({ length: 300 }, (_, i) => `r${String((i * 7919) % 1000).padStart(3, '0')}`);
    const { h, f } = await start(names);
    try {
      await box(h).click();
      const list = h.page.locator(fileList(TITLE));
      const sizes = await list.locator('[role="option"]').evaluateAll((rows) => [...new Set(rows.map((r) => r.getAttribute('aria-setsize')))]);
      assert.deepEqual(sizes, [String(names.length + 1)], 'the blank row and every file counted');
      // Scrolled a list's height at a time from the top: the rows by their
      // place in the list, each kept once.
      const seen = new Map();
      let most = 0;
      for (;;) {
        const rows = await list.locator('[role="option"]').evaluateAll((all) => all.map((r) => [Number(r.getAttribute('aria-posinset')), r.dataset.value]));
        most = Math.max(most, rows.length);
        for (const [at, value] of rows) seen.set(at, value);
        const moved = await list.evaluate((el) => {
          if (el.scrollTop + el.clientHeight >= el.scrollHeight - 1) return false;
          el.scrollTop += el.clientHeight;
          return true;
        });
        if (!moved) break;
        // Once the rows drawn cover the list's new view from top to bottom.
        await h.page.waitForFunction((css) => {
          const el = document.querySelector(css);
          const style = getComputedStyle(el);
          const top = el.getBoundingClientRect().top + el.clientTop + parseFloat(style.paddingTop);
          const bottom = top + el.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
          const rows = [...el.querySelectorAll('[role="option"]')].map((r) => r.getBoundingClientRect());
          return rows.some((r) => r.top <= top + 0.5) && rows.some((r) => r.bottom >= bottom - 0.5);
        }, fileList(TITLE));
      }
      const order = [...seen.entries()].sort((a, b) => a[0] - b[0]).map(([, value]) => value);
      assert.deepEqual(order, ['', ...f.listed]);
      assert.ok(most < 60, `at most a screenful and a margin drawn at once (${most} rows)`);
    } finally {
      await h.close();
    }
  });
});

describe('file picker: the hot keys', () => {
  test('reach the page from the closed picker, not from the open list', { timeout: 120000 }, async () => {
    const { h, f } = await start(['bob', 'eve'], { withIds: ['bob'] });
    try {
      const bob = f.listed.find((file) => base(file) === 'bob');
      await pickFile(h.page, TITLE, bob);
      await idsTaken(h, 'get_ids_from_hat', bob);
      await h.page.getByRole('button', { name: 'Load Record' }).click();
      await h.page.waitForFunction(() => document.querySelector('table[aria-label="Statistics"]')?.dataset.record === '1', null, { timeout: 20000 });
      await idle(h);
      // "d" is the next-record key: closed, it moves on to record 2.
      await box(h).focus();
      await h.page.keyboard.press('d');
      await h.page.waitForFunction(() => document.querySelector('table[aria-label="Statistics"]')?.dataset.record === '2', null, { timeout: 20000 });
      await idle(h);
      // Open, the list takes every key: "a" (previous record) and the rest
      // never reach the window, where the hot keys are read.
      await h.page.evaluate(() => {
        window.__keysSeen = [];
        window.addEventListener('keydown', (e) => window.__keysSeen.push(e.key));
      });
      const reads = h.callsTo('get_record').length;
      await h.page.keyboard.press('Space');
      assert.equal(await expanded(h), true);
      await h.page.keyboard.press('a');
      await h.page.keyboard.press('ArrowDown');
      await h.page.keyboard.press('Escape');
      assert.equal(await expanded(h), false);
      await h.page.keyboard.press('x');
      assert.deepEqual(await h.page.evaluate(() => window.__keysSeen), [' ', 'x'], 'the key that opened and the one after closing');
      assert.equal(h.callsTo('get_record').length, reads, 'no record asked for');
      assert.equal(await h.page.evaluate(() => document.querySelector('table[aria-label="Statistics"]')?.dataset.record), '2');
      assert.equal(await pickedFile(h.page, TITLE), bob);
    } finally {
      await h.close();
    }
  });
});

describe('file picker: a choice while a folder is listed', () => {
  test('the choice made meanwhile is the one taken; the new listing shows blank for a path it lacks, then offers its files', { timeout: 60000 }, async () => {
    const { h, f } = await start(['bob', 'eve']);
    try {
      await h.page.getByRole('button', { name: 'source folder', exact: true }).click();
      const dialog = h.page.getByRole('dialog', { name: 'Select source folder' });
      await dialog.locator('xpath=.//button[.//span[normalize-space()="more"]]').click();
      // The browser has listed rec/more; the next listing of it is the picker's.
      await dialog.getByText('other.HAT').waitFor();
      const held = h.hold('plugin:fs|read_dir', { where: (args) => args.path === f.more });
      await dialog.getByRole('button', { name: 'Select' }).click();
      await dialog.waitFor({ state: 'detached' });
      await held.arrived;
      // The listing of rec/more is under way: the picker still offers rec's files.
      await pickFile(h.page, TITLE, f.listed[1]);
      await h.waitForCall('get_ids_from_hat', { where: (a) => a.filePath === f.listed[1] });
      assert.equal(await pickedFile(h.page, TITLE), f.listed[1]);
      await held.release();
      await h.page.waitForFunction((css) => document.querySelector(css)?.dataset.files === '1', filePicker(TITLE), { timeout: 20000 });
      assert.equal(await pickedFile(h.page, TITLE), '', 'a path that no file of the listing holds shows blank');
      assert.equal(await shownText(h), '');
      await showFileRow(h.page, TITLE, path.join(f.more, 'other.HAT'));
      assert.deepEqual(await h.page.locator(`${fileList(TITLE)} [role="option"]`).evaluateAll((rows) => rows.map((r) => r.dataset.value)), ['', path.join(f.more, 'other.HAT')]);
    } finally {
      await h.close();
    }
  });
});
