// Messages the page's script can make past any message of the page itself,
// in the real window: arguments nested deeper than the reader takes and
// messages longer than its bound are refused with their own answers (by the
// relay for a text that is too long already by its length, by the native
// side for one whose UTF-8 form is), the window goes on answering, and a
// large write within the bound is written as sent.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { call, dataDirOf, startWindow } from './window.mjs';

const tooDeep = 'Invalid call: the message nests deeper than 32 levels';
const tooLong = 'Invalid call: the message is longer than 50331648 bytes';

describe('messages past the bounds in the window', () => {
  let session;
  let driver;

  before(async () => {
    session = await startWindow({ env: { QV_UPDATER_ENDPOINT: 'https://127.0.0.1:9/' } });
    driver = session.driver;
    await driver.wait(async () => (await driver.executeScript('return document.readyState')) === 'complete', 15000);
  });

  after(async () => {
    if (session) await session.stop();
  });

  // Sends each message text as the page's module would and resolves with the
  // answers in the order of the texts. The texts are built in the page from
  // [head, filler, count, tail]: head + filler repeated count times + tail.
  const sendAll = (parts) =>
    driver.executeAsyncScript(function (parts, done) {
      const answers = [];
      let left = parts.length;
      parts.forEach(([id, head, filler, count, tail], i) => {
        const onReply = (e) => {
          const reply = JSON.parse(e.detail);
          if (reply.id !== id) return;
          window.removeEventListener('qv:reply', onReply);
          answers[i] = reply;
          if (--left === 0) done(answers);
        };
        window.addEventListener('qv:reply', onReply);
        const text = head + filler.repeat(count) + tail;
        window.dispatchEvent(new CustomEvent('qv:invoke', { detail: text }));
      });
    }, parts);

  test('refuses arguments nested too deep and goes on', async () => {
    const levels = 300000;
    const deep = (id, cmd) => [id, `{"id":${id},"cmd":"${cmd}","args":{"path":${'['.repeat(levels)}`, ']', levels, '}}'];
    const answers = await sendAll([
      deep(700001, 'plugin:fs|exists'),
      deep(700002, 'plugin:fs|read_dir'),
      deep(700003, 'plugin:path|join'),
      deep(700004, 'plugin:path|basename'),
    ]);
    for (const [i, answer] of answers.entries()) {
      assert.deepEqual(answer, { id: 700001 + i, ok: false, error: tooDeep });
    }
    const version = await call(driver, 'plugin:app|version');
    assert.equal(version.ok, true);
    assert.equal(version.value, '2.0.0');
  });

  test('refuses messages too long and writes what fits', async () => {
    const dataDir = dataDirOf(session.home);
    const file = (name) => JSON.stringify(path.join(dataDir, name));
    const answers = await sendAll([
      // Too long by its length alone: the relay refuses it.
      [700011, `{"id":700011,"cmd":"plugin:fs|write_text_file","args":{"path":${file('a.txt')},"data":"`, 'x', 51_000_000, '"}}'],
      // Short enough in characters, too long in UTF-8: the native side refuses it.
      [700012, `{"id":700012,"cmd":"plugin:fs|write_text_file","args":{"path":${file('b.txt')},"data":"`, '\u00e9', 26_000_000, '"}}'],
      // Within the bound: written.
      [700013, `{"id":700013,"cmd":"plugin:fs|write_text_file","args":{"path":${file('c.txt')},"data":"`, 'ok', 1_500_000, '"}}'],
      [700014, `{"id":700014,"cmd":"plugin:fs|write_file","args":{"path":${file('d.bin')},"data":[`, '255,', 800_000, '0]}}'],
    ]);
    assert.deepEqual(answers[0], { id: 700011, ok: false, error: tooLong });
    assert.deepEqual(answers[1], { id: 700012, ok: false, error: tooLong });
    assert.deepEqual(answers[2], { id: 700013, ok: true, value: null });
    assert.deepEqual(answers[3], { id: 700014, ok: true, value: null });
    assert.equal(readFileSync(path.join(dataDir, 'c.txt'), 'utf8'), 'ok'.repeat(1_500_000));
    const bytes = readFileSync(path.join(dataDir, 'd.bin'));
    assert.equal(bytes.length, 800_001);
    assert.ok(bytes.subarray(0, 800_000).every((b) => b === 255) && bytes[800_000] === 0);
    const version = await call(driver, 'plugin:app|version');
    assert.equal(version.ok, true);
    assert.equal(version.value, '2.0.0');
  });
});
