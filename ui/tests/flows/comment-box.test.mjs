// The comment box of both views in Chromium: a click on its frame does
// nothing, a click on its content opens and closes the panel; the "Record
// ID" frame keeps its own click, which opens the id list.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { startPage } from './harness.mjs';
import { hatText } from './recordings.mjs';
import { idsTaken, pickFile } from './file-picker.mjs';

const panelShown = async (h) => (await h.page.getByRole('dialog', { name: 'Comment presets' }).count()) === 1;

// A point inside the frame of `control` (a control in a titled frame) but
// outside the control: the frame's left padding, halfway down.
async function frameSpot(control) {
  const frame = await control.evaluate((el) => {
    const box = el.parentElement.closest('.h-10').getBoundingClientRect();
    const own = el.getBoundingClientRect();
    return { x: box.left + 3, y: box.top + box.height / 2, inside: own.left > box.left + 3 };
  });
  assert.ok(frame.inside, 'the spot is beside the control');
  return frame;
}

describe('comment box', () => {
  for (const viewName of ['ECG', 'ACT']) {
    test(`${viewName} view: the frame has no click; the shown comment and the panel open and close it`, async () => {
      const h = await startPage();
      try {
        await h.page.waitForFunction(() => performance.getEntriesByName('qv:startup-done').length > 0, null, { timeout: 20000 });
        if (viewName === 'ACT') await h.page.getByRole('tab', { name: 'ACT' }).click();
        await h.page.locator(`section[aria-label="${viewName} view"]`).waitFor();
        const comment = h.page.getByRole('button', { name: 'Comment', exact: true });
        const spot = await frameSpot(comment);
        await h.page.mouse.click(spot.x, spot.y);
        assert.equal(await panelShown(h), false, 'a click on the frame opens nothing');

        await comment.click();
        await h.page.getByRole('dialog', { name: 'Comment presets' }).waitFor();
        // The text area gets the focus and keeps the panel open when clicked.
        await h.page.getByRole('textbox', { name: 'Custom comment' }).click();
        assert.equal(await panelShown(h), true);
        // A click on the panel's label, part of the content, closes it.
        await h.page.getByText('Custom comment', { exact: true }).click();
        await h.page.getByRole('dialog', { name: 'Comment presets' }).waitFor({ state: 'detached' });
      } finally {
        await h.close();
      }
    });
  }

  test('the "Record ID" frame opens the id list', async () => {
    let hat;
    const h = await startPage({
      prepare: ({ home, dataDir }) => {
        const rec = path.join(home, 'rec');
        hat = path.join(rec, 'A.HAT');
        mkdirSync(rec, { recursive: true });
        writeFileSync(hat, hatText('A', [1, 2]));
        mkdirSync(dataDir, { recursive: true });
        writeFileSync(path.join(dataDir, 'recentFolders.json'), JSON.stringify({ ECG: { source: [rec], working: [rec], filter: [] }, ACT: { source: [], working: [], filter: [] } }));
      },
    });
    try {
      await pickFile(h.page, '.HAT file', hat);
      await idsTaken(h, 'get_ids_from_hat');
      const spot = await frameSpot(h.page.getByRole('button', { name: 'Record ID', exact: true }));
      await h.page.mouse.click(spot.x, spot.y);
      await h.page.getByRole('listbox', { name: 'Record IDs' }).waitFor();
    } finally {
      await h.close();
    }
  });
});
