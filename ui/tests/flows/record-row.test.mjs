// The record row of both views as a user meets it, in Chromium against the
// real native side (views.mjs describes the views): a long error in the
// message line moves no control, on a laptop's 1366 x 768 window and a
// 1920 x 1080 one; every control shows a ring for keyboard focus, and a
// click shows none; the "Record ID" picker by keyboard.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { idle, until } from './harness.mjs';
import { startView, viewOf, VIEWS } from './views.mjs';

const SIZES = [
  { width: 1366, height: 768 },
  { width: 1920, height: 1080 },
];

// A reader's error about a file deep in a study's folders: longer than any
// message line has room for.
const longError = (head) => `${head} in /home/reviewer/studies/second-study-batch/patient-0042/day-03/${'long-folder-name/'.repeat(8)}REC22.HAT, line 110`;

// The boxes of every control of the view on screen, by a name of their own.
const controlBoxes = (h, name) =>
  h.page.evaluate((n) => {
    const section = document.querySelector(`section[aria-label="${n} view"]`);
    const shown = [...section.querySelectorAll('button, [role="combobox"], select, input, textarea, canvas, table')].filter((el) => el.getClientRects().length > 0);
    return shown.map((el, k) => {
      const r = el.getBoundingClientRect();
      const what = el.getAttribute('aria-label') || el.textContent.trim().slice(0, 30) || el.tagName;
      return [`${k} ${what}`, [r.left, r.top, r.width, r.height].map((v) => Math.round(v * 10) / 10)];
    });
  }, name);

// The focused element's outline, once its transitions have ended (a
// button's outline grows in with its other looks), and what it is.
const focusRing = (h) =>
  h.page.evaluate(async () => {
    const el = document.activeElement;
    if (!el || el === document.body) return null;
    await Promise.all(el.getAnimations().map((a) => a.finished.catch(() => {})));
    const style = getComputedStyle(el);
    return {
      what: `${el.tagName.toLowerCase()} ${el.getAttribute('aria-label') || el.textContent.trim().slice(0, 30) || el.getAttribute('role')}`,
      ring: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2,
    };
  });

// The time-zone picker's whole list is made after it appears, and the
// picker widens then: boxes are compared once it is in.
const zonesListed = (h) => h.page.waitForFunction(() => document.querySelectorAll('select[aria-label="Time zone"] option').length > 100, null, { timeout: 20000 });

const recordIdButton = (h) => h.page.getByRole('button', { name: 'Record ID', exact: true });
const search = (h) => h.page.locator('input[aria-label="Search record IDs"]');
const idList = (h) => h.page.getByRole('listbox', { name: 'Record IDs' });
const focusIs = (h, selector) => async () => h.page.evaluate((s) => document.activeElement === document.querySelector(s), selector);
const SEARCH = 'input[aria-label="Search record IDs"]';
const BUTTON = 'button[aria-label="Record ID"]';
const chosenId = async (h) => (await recordIdButton(h).textContent()).trim();
const highlighted = (h) => h.page.evaluate(() => document.querySelector('[aria-label="Record IDs"] [role="option"][aria-selected="true"]')?.dataset.id ?? null);

for (const view of VIEWS) {
  describe(`${view.name} view: the message line`, () => {
    for (const size of SIZES) {
      test(`${size.width} x ${size.height}: a long error is cut on one line, its whole text on hover, and moves no control`, async () => {
        const { h, f } = await startView(view, { viewport: size });
        try {
          const v = viewOf(view, h);
          await v.pick(f.A);
          await v.loadShown(1);
          await v.pick(f.B);
          await zonesListed(h);
          const before = await controlBoxes(h, view.name);
          const text = longError(view.recordingFailure);
          h.fail(view.commands.recording, text, { times: 1 });
          await h.page.getByRole('button', { name: 'Load Record' }).click();
          await until(async () => ((await v.message.textContent()) ?? '').trim() === text, 'the error shown');
          await idle(h);
          const line = await v.message.evaluate((p) => ({
            title: p.title,
            lines: Math.round(p.getBoundingClientRect().height / parseFloat(getComputedStyle(p).lineHeight)),
            cut: p.scrollWidth > p.clientWidth,
          }));
          assert.deepEqual(line, { title: text, lines: 1, cut: true });
          assert.deepEqual(await controlBoxes(h, view.name), before, 'every control where it was');
        } finally {
          await h.close();
        }
      });
    }
  });

  describe(`${view.name} view: the focus ring`, () => {
    test('Tab gives every control of the page a ring; a click gives none', async () => {
      const { h, f } = await startView(view);
      try {
        const v = viewOf(view, h);
        await v.pick(f.A);
        await v.loadShown(1);
        await h.page.evaluate(() => document.activeElement?.blur());
        const seen = [];
        for (let k = 0; k < 80; k++) {
          await h.page.keyboard.press('Tab');
          const focused = await focusRing(h);
          if (!focused) continue;
          if (seen.length > 0 && focused.what === seen[0].what) break;
          seen.push(focused);
        }
        const names = seen.map((s) => s.what);
        for (const wanted of ['button Record ID', 'div .HAT file'.replace('HAT', view.extension), 'button Load Record', 'input min', 'button Previous record', 'button ECG']) {
          assert.ok(
            names.some((n) => n.startsWith(wanted)),
            `${wanted} is reached by Tab (${names.join(', ')})`,
          );
        }
        assert.deepEqual(
          seen.filter((s) => !s.ring).map((s) => s.what),
          [],
          'each shows a ring',
        );

        // The two dialogs: the folder browser and the settings.
        for (const [opener, name] of [
          ['source folder', 'the folder browser'],
          ['Settings', 'the settings'],
        ]) {
          await h.page.getByRole('button', { name: opener, exact: true }).click();
          await h.page.getByRole('dialog').waitFor();
          const inDialog = [];
          for (let k = 0; k < 30; k++) {
            await h.page.keyboard.press('Tab');
            const focused = await focusRing(h);
            if (focused) inDialog.push(focused);
          }
          assert.ok(inDialog.length > 0, `Tab reaches the controls of ${name}`);
          assert.deepEqual(
            inDialog.filter((s) => !s.ring).map((s) => s.what),
            [],
            `each control of ${name} shows a ring`,
          );
          await h.page.getByRole('dialog').getByRole('button', { name: 'Cancel', exact: true }).click();
          await h.page.getByRole('dialog').waitFor({ state: 'detached' });
        }

        // With the mouse: a button, the id picker's search field and the
        // comment's text area take the focus without a ring.
        await h.page.getByRole('button', { name: 'Load Record' }).click();
        await idle(h);
        assert.deepEqual(await focusRing(h), { what: 'button Load Record', ring: false });
        await recordIdButton(h).click();
        await until(focusIs(h, SEARCH), 'the search field focused');
        assert.equal((await focusRing(h)).ring, false, 'the search field opened by a click');
        await h.page.getByRole('button', { name: 'Comment', exact: true }).click();
        await until(async () => h.page.evaluate(() => document.activeElement?.tagName === 'TEXTAREA'), 'the comment focused');
        assert.equal((await focusRing(h)).ring, false, 'the comment opened by a click');
      } finally {
        await h.close();
      }
    });
  });

  describe(`${view.name} view: the "Record ID" picker by keyboard`, () => {
    test('opened, its search field has the focus and hot keys are off; Up, Down and Enter choose, Escape and Tab close; closed, a digit opens it searched', async () => {
      const { h, f } = await startView(view);
      try {
        const v = viewOf(view, h);
        await v.pick(f.A);
        assert.equal(await chosenId(h), '1');

        // A click opens it with the focus in the search field: typed digits
        // narrow the list, a hot key's letter is only typed.
        await recordIdButton(h).click();
        await until(focusIs(h, SEARCH), 'the search field focused');
        const loads = v.commands([view.commands.recording, view.commands.record]).length;
        await h.page.keyboard.type('d');
        assert.equal(await search(h).inputValue(), 'd');
        await h.page.keyboard.press('Backspace');
        await h.page.keyboard.type('3');
        await until(async () => (await idList(h).getByRole('option').allTextContents()).join() === '3', 'only id 3 shown');
        assert.equal(await highlighted(h), '3', 'the first id found is highlighted');
        await h.page.keyboard.press('Enter');
        await idList(h).waitFor({ state: 'detached' });
        assert.equal(await chosenId(h), '3');
        assert.ok(await focusIs(h, BUTTON)(), 'the focus back on the picker');
        assert.deepEqual(v.commands([view.commands.recording, view.commands.record]).slice(loads), [], 'nothing loaded, no hot key ran');

        // Enter on the picker opens it with the chosen id highlighted; Up
        // and Down move the highlight over the ids, Enter chooses.
        await h.page.keyboard.press('Enter');
        await until(focusIs(h, SEARCH), 'opened by Enter');
        assert.equal(await highlighted(h), '3');
        await h.page.keyboard.press('ArrowUp');
        await h.page.keyboard.press('ArrowUp');
        await h.page.keyboard.press('ArrowDown');
        assert.equal(await highlighted(h), '2');
        await h.page.keyboard.press('ArrowUp');
        await h.page.keyboard.press('ArrowUp');
        assert.equal(await highlighted(h), '1', 'up stops at the first id');
        await h.page.keyboard.press('Enter');
        await idList(h).waitFor({ state: 'detached' });
        assert.equal(await chosenId(h), '1');

        // Escape closes without a choice; so does Tab, which goes on to
        // "Load Record".
        await h.page.keyboard.press('Alt+ArrowDown');
        await until(focusIs(h, SEARCH), 'opened by Alt+Down');
        await h.page.keyboard.press('ArrowDown');
        await h.page.keyboard.press('Escape');
        await idList(h).waitFor({ state: 'detached' });
        assert.equal(await chosenId(h), '1');
        assert.ok(await focusIs(h, BUTTON)(), 'Escape: the focus back on the picker');
        await h.page.keyboard.press('Enter');
        await until(focusIs(h, SEARCH), 'opened again');
        await h.page.keyboard.press('ArrowDown');
        await h.page.keyboard.press('Tab');
        await idList(h).waitFor({ state: 'detached' });
        assert.equal(await chosenId(h), '1');
        assert.equal(await h.page.evaluate(() => document.activeElement?.textContent.trim()), 'Load Record');

        // Closed, a digit opens it with the digit searched; a hot key acts
        // as it does on any drop-down.
        await recordIdButton(h).focus();
        await h.page.keyboard.press('2');
        await until(focusIs(h, SEARCH), 'opened by a digit');
        assert.equal(await search(h).inputValue(), '2');
        await h.page.keyboard.press('Enter');
        await idList(h).waitFor({ state: 'detached' });
        assert.equal(await chosenId(h), '2');
        await h.page.keyboard.press('d');
        await until(v.recordIs(3), 'next: record 3 loaded');
        await idle(h);
        assert.equal(await chosenId(h), '3');

        // A digit no id holds: Enter chooses nothing.
        await recordIdButton(h).focus();
        await h.page.keyboard.press('9');
        await until(focusIs(h, SEARCH), 'opened by a digit');
        assert.deepEqual(await idList(h).getByRole('option').allTextContents(), []);
        await h.page.keyboard.press('Enter');
        await idList(h).waitFor({ state: 'detached' });
        assert.equal(await chosenId(h), '3');

        // Clicks as ever.
        await v.pickId(1);
        await idList(h).waitFor({ state: 'detached' });
        assert.equal(await chosenId(h), '1');
      } finally {
        await h.close();
      }
    });
  });
}
