// The settings dialog and the manual button in Chromium against the real
// native side: Cancel writes nothing, a failed write keeps the dialog open
// with its cause, a hot-key field takes the key typed into it, and the
// manual's open call names the shown view.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { startPage } from './harness.mjs';

async function startupDone(h) {
  await h.page.waitForFunction(() => performance.getEntriesByName('qv:startup-done').length > 0, null, { timeout: 10000 });
}

describe('settings dialog and manual button', () => {
  test('Cancel writes nothing; a failed write keeps the dialog open with the cause', async () => {
    const h = await startPage();
    try {
      await startupDone(h);
      const file = path.join(h.dataDir, 'settings.json');
      const before = readFileSync(file, 'utf8');
      const writes = () => h.callsTo('plugin:fs|write_text_file').length;
      const written = writes();
      await h.page.click('#settings-button');
      await h.page.fill('input[name="hotkey-next"]', 'n');
      await h.page.getByRole('button', { name: 'Cancel', exact: true }).click();
      await h.page.waitForSelector('#settings-modal', { state: 'detached' });
      assert.equal(writes(), written, 'Cancel writes nothing');
      assert.equal(readFileSync(file, 'utf8'), before);

      h.fail('plugin:fs|write_text_file', 'Failed to write file: No space left on device');
      await h.page.click('#settings-button');
      await h.page.getByRole('button', { name: 'Save', exact: true }).click();
      const error = await h.page.waitForSelector('#settings-error');
      assert.equal((await error.textContent()).trim(), 'Error writing settings: Failed to write file: No space left on device');
      assert.ok(await h.page.isVisible('#settings-modal'), 'the dialog stays open');
      h.takeProblems();
    } finally {
      await h.close();
    }
  });

  // On the laptop screen a click in the narrow field may put the caret
  // before its letter; Home puts it there for certain.
  test('a hot-key field takes the key typed into it, and Backspace before its letter empties it, at 1366 x 768', async () => {
    const h = await startPage({ viewport: { width: 1366, height: 768 } });
    try {
      await startupDone(h);
      await h.page.click('#settings-button');
      const next = h.page.locator('input[name="hotkey-next"]');
      assert.equal(await next.inputValue(), 'd');
      await next.click();
      await h.page.keyboard.press('n');
      assert.equal(await next.inputValue(), 'n', 'the typed key replaces the one held');

      const save = h.page.locator('input[name="hotkey-save"]');
      await save.click();
      await h.page.keyboard.press('Home');
      await h.page.keyboard.press('Backspace');
      assert.equal(await save.inputValue(), '', 'Backspace empties the field');
      await h.page.keyboard.press('k');
      assert.equal(await save.inputValue(), 'k');

      // The dialog closes once the file is written: it holds what the fields show.
      await h.page.getByRole('button', { name: 'Save', exact: true }).click();
      await h.page.waitForSelector('#settings-modal', { state: 'detached' });
      const written = JSON.parse(readFileSync(path.join(h.dataDir, 'settings.json'), 'utf8'));
      assert.deepEqual(written.shortcuts, { save: 'k', prev: 'a', next: 'n', clear: 'c', saveAndNext: 'f' });
    } finally {
      await h.close();
    }
  });

  test("the manual's open call per tab", async () => {
    const h = await startPage();
    try {
      await startupDone(h);
      h.answer('plugin:shell|open', null);
      await h.page.waitForFunction(() => document.getElementById('version')?.textContent === 'v2.0.0');
      await h.page.click('#manual-button');
      await h.page.getByRole('tab', { name: 'ACT' }).click();
      await h.page.click('#manual-button');
      await h.waitFor(() => h.callsTo('plugin:shell|open').length === 2, 5000, 'two open calls');
      assert.deepEqual(
        h.callsTo('plugin:shell|open').map((c) => c.args.path),
        ['https://www.marvek.example/media/1/jvx-analyzer-2.0.0-user-manual-ecg.pdf', 'https://www.marvek.example/media/1/jvx-analyzer-2.0.0-user-manual-act.pdf'],
      );
    } finally {
      await h.close();
    }
  });
});
