// What only the ECG view does, in Chromium against the real native side, on
// two small recordings the tests write: a held load that drops other
// requests and the chart area's exports, and the EDF export after a folder
// change with its failure. The rules it shares with the ACT view are in
// views.test.mjs.
import assert from 'node:assert/strict';
import path from 'node:path';
import { describe, test } from 'node:test';
import { afterTwoFrames, chooseWorkingFolder, idle, shows, until } from './harness.mjs';
import { ECG, startView, viewOf } from './views.mjs';

const chartMessage = (h) => h.page.locator('#ecg-chart-message [role="status"]');
const LOADS = [ECG.commands.recording, ECG.commands.record];

describe('ECG view: a held load', () => {
  test('drops loads, saves and exports', async () => {
    const { h, f } = await startView(ECG);
    try {
      const v = viewOf(ECG, h);
      await v.pick(f.A);
      await v.loadShown(1);
      const held = h.hold('get_record', { where: (a) => a.id === 2 });
      await h.page.keyboard.press('d');
      await held.arrived;
      await h.page.getByRole('button', { name: 'Load Record' }).click();
      await h.page.keyboard.press('s');
      await h.page.getByRole('button', { name: 'Export to .edf' }).click();
      await h.page.getByRole('button', { name: 'Save to enhanced DAT file (user)' }).click();
      // The page has handled the clicks before the held answer comes.
      await afterTwoFrames(h.page);
      await held.release();
      await until(v.recordIs(2), 'record 2 shown');
      await idle(h);
      assert.deepEqual(v.commands([...LOADS, 'save_record', 'export_to_edf', 'write_to_enhanced_dat', 'plugin:fs|mkdir']), ['get_ecg_from_file', 'get_record', 'get_record']);
    } finally {
      await h.close();
    }
  });
});

describe("ECG view: the chart area's exports", () => {
  test('after a folder change the EDF export writes into the loaded folder; its failure and a missing DAT file are shown', async () => {
    const { h, f } = await startView(ECG);
    try {
      const v = viewOf(ECG, h);
      await v.pick(f.A);
      await v.loadShown(1);
      await chooseWorkingFolder(h, 'w2');
      await h.page.getByRole('button', { name: 'Export to .edf' }).click();
      const edf = await h.waitForCall('export_to_edf', { answered: true });
      assert.equal(edf.args.outputFilePath, path.join(f.w1, 'edf', 'A.edf'));
      await until(shows(chartMessage(h), `exported to ${path.join(f.w1, 'edf', 'A.edf')}`), 'exported');

      // No DAT file beside A.HAT.
      await h.page.getByRole('button', { name: 'Save to enhanced DAT file (computer)' }).click();
      await until(shows(chartMessage(h), 'A.DAT not found in source folder'), 'DAT missing');
      assert.equal(h.callsTo('write_to_enhanced_dat').length, 0);

      h.fail('export_to_edf', 'Error writing to .edf file: invented cause', { times: 1 });
      await h.page.getByRole('button', { name: 'Export to .edf' }).click();
      await until(shows(chartMessage(h), 'Error writing to .edf file: invented cause'), 'the EDF failure shown');
    } finally {
      await h.close();
    }
  });
});
