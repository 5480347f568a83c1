// The rules the ECG and the ACT view share, in Chromium against the real
// native side, once over both views (views.mjs describes them): which
// commands a load sends, error texts as they come, a failed record read of
// a new recording, what clears the message line, a folder change
// before Save, save failures and save-and-next after one, a record file
// another program saved into meanwhile, and the return from the other tab.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { afterTwoFrames, chooseFolder, chooseWorkingFolder, idle, invokeElsewhere, shows, until } from './harness.mjs';
import { openTab, startView, viewOf, VIEWS } from './views.mjs';
import { pickedFile, pickFile, showFileRow } from './file-picker.mjs';

for (const view of VIEWS) {
  const { ids, recording, record, save, exports } = view.commands;
  const LOADS = [recording, record];
  const SAVES = [save, exports];

  describe(`${view.name} view: loading`, () => {
    test('the same file again reads only the record; another working folder or file reads the recording first', async () => {
      const { h, f } = await startView(view);
      try {
        const v = viewOf(view, h);
        await v.pick(f.A);
        await v.loadShown(1);
        assert.deepEqual(v.commands(LOADS), LOADS);
        assert.equal((await v.message.textContent()).trim(), '');

        await h.page.keyboard.press('d'); // next: id 2, same file
        await until(v.recordIs(2), 'record 2 shown');
        await idle(h);
        assert.deepEqual(v.commands(LOADS), [...LOADS, record]);

        await chooseWorkingFolder(h, 'w2');
        await v.loadShown(2);
        assert.deepEqual(v.commands(LOADS).slice(3), LOADS);
        assert.equal(h.callsTo(recording).at(-1).args.workingDir, f.w2);
        assert.ok(existsSync(path.join(f.w2, 'A.protobuf')));

        await v.pick(f.B);
        await v.loadShown(11);
        assert.deepEqual(v.commands(LOADS).slice(5), LOADS);
        assert.deepEqual(h.callsTo(recording).at(-1).args, view.recordingArgs(f.B, f.w2));
      } finally {
        await h.close();
      }
    });

    test('error texts as they come; a failed record read of a new recording keeps the record shown, and Save writes it into its own record file', async () => {
      const { h, f } = await startView(view);
      try {
        const v = viewOf(view, h);
        await v.pick(f.A);
        h.fail(recording, view.recordingFailure, { times: 1 });
        await h.page.getByRole('button', { name: 'Load Record' }).click();
        await until(shows(v.message, view.recordingFailure), 'the error shown');
        await idle(h);
        // The mark stays: the next load reads the recording again.
        await v.loadShown(1);
        assert.deepEqual(v.commands(LOADS), [recording, ...LOADS]);

        await v.pick(f.B);
        h.fail(record, 'Could not locate record', { times: 1 });
        await h.page.getByRole('button', { name: 'Load Record' }).click();
        await until(shows(v.message, view.recordFailedText('Could not locate record')), 'the error shown');
        await idle(h);
        assert.equal(await v.shownRecord(), '1', 'record 1 of A stays');
        // The native side took A back, so that a save of record 1 goes there.
        assert.deepEqual(v.commands(LOADS).slice(3), [recording, record, recording]);
        assert.deepEqual(h.callsTo(recording).at(-1).args, view.recordingArgs(f.A, f.w1));
        await h.page.getByRole('button', { name: 'Save', exact: true }).click();
        const saved = await h.waitForCall(save, { answered: true });
        assert.equal(saved.ok, true, JSON.stringify(saved.error));
        assert.equal(saved.args.protobufFile, path.join(f.w1, 'A.protobuf'));
        assert.equal(saved.args.recordId, 1);
        await idle(h);
        assert.ok(!existsSync(path.join(f.w1, view.exportFiles[0].replace(/^A/, 'B'))), 'nothing of B exported');
        // Loading from B reads its recording again.
        await v.loadShown(11);
        assert.deepEqual(v.commands(LOADS).slice(6), LOADS);
      } finally {
        await h.close();
      }
    });

    test(`the message line is cleared by a successful load alone: not by a listed file that turned into ${view.unreadable.kind}, whose ids read as none, nor by another source folder`, async () => {
      const { h, f } = await startView(view);
      try {
        const v = viewOf(view, h);
        await v.pick(f.B);
        h.fail(recording, view.recordingFailure, { times: 1 });
        await h.page.getByRole('button', { name: 'Load Record' }).click();
        await until(shows(v.message, view.recordingFailure), 'the error shown');
        await idle(h);

        await showFileRow(h.page, v.picker, f.A);
        view.unreadable.make(f.A);
        await pickFile(h.page, v.picker, f.A);
        const read = await h.waitForCall(ids, { where: (a) => a.filePath === f.A, answered: true });
        assert.equal(read.ok, false);
        assert.match(String(read.error), view.unreadable.reason);
        await afterTwoFrames(h.page);
        assert.equal(((await v.message.textContent()) ?? '').trim(), view.recordingFailure);

        await v.pick(f.B);
        await v.loadShown(11);
        await until(shows(v.message, ''), 'the load clears the message line');

        h.fail(recording, view.recordingFailure, { times: 1 });
        await chooseWorkingFolder(h, 'w2');
        await h.page.getByRole('button', { name: 'Load Record' }).click();
        await until(shows(v.message, view.recordingFailure), 'the next error shown');
        await idle(h);
        await chooseFolder(h, 'source', 'w2');
        await afterTwoFrames(h.page);
        assert.equal(((await v.message.textContent()) ?? '').trim(), view.recordingFailure);
      } finally {
        await h.close();
      }
    });
  });

  describe(`${view.name} view: saving`, () => {
    test('after a folder change Save writes the record file and the exports into the loaded folder', async () => {
      const { h, f } = await startView(view);
      try {
        const v = viewOf(view, h);
        await v.pick(f.A);
        await v.loadShown(1);
        await chooseWorkingFolder(h, 'w2');
        await h.page.getByRole('button', { name: 'Save', exact: true }).click();
        const saved = await h.waitForCall(save, { answered: true });
        assert.equal(saved.args.protobufFile, path.join(f.w1, 'A.protobuf'));
        assert.equal(saved.ok, true, JSON.stringify(saved.error));
        const exported = await h.waitForCall(exports, { answered: true });
        assert.equal(exported.args.workingDir, f.w1);
        assert.equal(exported.ok, true, JSON.stringify(exported.error));
        await idle(h);
        assert.equal((await v.message.textContent()).trim(), '');
        for (const file of view.exportFiles) {
          assert.ok(existsSync(path.join(f.w1, file)), `${file} written`);
          assert.ok(!existsSync(path.join(f.w2, file)), `no ${file} in the other folder`);
        }
      } finally {
        await h.close();
      }
    });

    test('"Saving failed: " and an export failure are shown; save-and-next stays after a failure', async () => {
      const { h, f } = await startView(view);
      try {
        const v = viewOf(view, h);
        await v.pick(f.A);
        await v.loadShown(1);
        h.fail(save, view.saveFailure, { times: 1 });
        await h.page.keyboard.press('f'); // save and next
        await until(shows(v.message, `Saving failed: ${view.saveFailure}`), 'the failure shown');
        await idle(h);
        assert.equal(await v.shownRecord(), '1', 'still on record 1');
        assert.equal(h.callsTo(record).length, 1);
        assert.equal(h.callsTo(exports).length, 0);

        view.failExports(h);
        await h.page.keyboard.press('f');
        await until(shows(v.message, view.exportsFailedText), 'the export failure shown');
        await idle(h);
        assert.equal(await v.shownRecord(), '1', 'still on record 1');
        assert.equal(await v.message.getAttribute('title'), view.exportsFailedText);
        assert.equal(h.callsTo(record).length, 1);

        await h.page.keyboard.press('f'); // now it goes through
        await until(v.recordIs(2), 'record 2 shown');
        assert.deepEqual(v.commands(SAVES).slice(-2), SAVES);
      } finally {
        await h.close();
      }
    });

    // Another program on the same recording (the command driver, a process
    // of its own) saves record 2 between this page's load and its save.
    test('a save over a record file changed on disk since it was loaded is refused and says so; Load Record reads it again, a save goes through and record 2 shows what the other program saved', async () => {
      const { h, f } = await startView(view);
      try {
        const v = viewOf(view, h);
        await v.pick(f.A);
        await v.loadShown(1);
        const recordFile = path.join(f.w1, 'A.protobuf');
        invokeElsewhere([
          { cmd: recording, args: view.recordingArgs(f.A, f.w1) },
          { cmd: save, args: { protobufFile: recordFile, recordId: 2, saveData: view.otherSave } },
        ]);

        await h.page.getByRole('button', { name: 'Save', exact: true }).click();
        await until(shows(v.message, `Saving failed: Record file changed on disk since it was loaded: ${recordFile}`), 'the refusal shown');
        await idle(h);
        assert.equal(h.callsTo(exports).length, 0);

        // Load Record on the same file reads the recording again; the save
        // then goes through beside the other program's.
        const loads = h.callsTo(recording).length;
        await v.loadShown(1);
        assert.equal(h.callsTo(recording).length, loads + 1);
        await h.page.getByRole('button', { name: 'Save', exact: true }).click();
        await h.waitForCall(exports, { answered: true });
        await idle(h);
        assert.equal((await v.message.textContent()).trim(), '');

        // Record 2 shows what the other program saved: its comment and peaks;
        // a save of it goes through too.
        await v.pickId(2);
        await v.loadShown(2);
        assert.equal(await h.page.getByRole('button', { name: 'Comment', exact: true }).getAttribute('title'), 'other');
        assert.equal(await v.cell(view.otherShown.cell), view.otherShown.text);
        const exportsBefore = h.callsTo(exports).length;
        await h.page.getByRole('button', { name: 'Save', exact: true }).click();
        await h.waitFor(() => h.callsTo(exports).filter((c) => c.state === 'answered').length === exportsBefore + 1, 10000, 'the second save');
        await idle(h);
        assert.equal((await v.message.textContent()).trim(), '');
      } finally {
        await h.close();
      }
    });
  });

  describe(`${view.name} view: the ${view.otherTab} tab and back`, () => {
    test('the loaded file is picked again with its own ids, its record reloads after the recording, and next stays in that file', async () => {
      const { h, f } = await startView(view);
      try {
        const v = viewOf(view, h);
        await v.pick(f.A);
        await v.pickId(2);
        await v.loadShown(2);
        await v.pick(f.B); // ids 11, 12 in the picker; record 2 of A still shown
        await openTab(h, view.otherTab);
        const before = h.calls.length;
        await h.page.getByRole('tab', { name: view.name }).click();
        await until(async () => h.callsTo(record).length === 2, 'the reload');
        await until(v.recordIs(2), 'record 2 reloaded');
        await idle(h);
        assert.equal(await pickedFile(h.page, v.picker), f.A);
        const after = h.calls.slice(before);
        assert.deepEqual(after.filter((c) => c.cmd === ids).map((c) => c.args.filePath), [f.A]);
        assert.deepEqual(after.filter((c) => LOADS.includes(c.cmd)).map((c) => [c.cmd, c.args]), [
          [recording, view.recordingArgs(f.A, f.w1)],
          [record, view.recordArgs(2, view.reloadIdx(2), f.A, f.w1)],
        ]);
        await h.page.keyboard.press('d');
        await until(v.recordIs(3), 'record 3 shown');
        assert.equal(await h.page.locator('[data-info="file"]').textContent(), 'A');
        // Next reads record 3 of A (its index aside).
        const next = h.callsTo(record).at(-1).args;
        assert.deepEqual(next, view.recordArgs(3, next.idx, f.A, f.w1));
      } finally {
        await h.close();
      }
    });
  });
}
