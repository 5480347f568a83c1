// The application window end to end: title and size on a screen it fits, the page from the
// asset table and its policy, commands and their error texts, an event from a
// worker thread, the permission refusal, navigation that stays on the page,
// and a screenshot kept as a test artifact.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { artifactsDir, call, dataDirOf, screenshot, startWindow, waitForText } from './window.mjs';

const filter = {
  Version: 1,
  ID: 1,
  TargetFrequency: 1,
  Title: 'placeholder',
  Frequency: [1],
  Delay: [1],
  Period: [1],
  Filters: [1],
};

describe('application window', () => {
  let session;
  let driver;

  before(async () => {
    session = await startWindow();
    driver = session.driver;
    await driver.wait(async () => (await driver.executeScript('return document.readyState')) === 'complete', 15000);
  });

  after(async () => {
    if (session) await session.stop();
  });

  test('has the configured title and its inner size of 1920 x 1080 on a screen it fits', async () => {
    const title = await call(driver, 'plugin:window|title');
    assert.equal(title.ok, true);
    assert.equal(title.value, 'Marvek JVX Analyzer');
    const size = await call(driver, 'plugin:window|inner_size');
    assert.deepEqual(size.value, { width: 1920, height: 1080 });
    const screen = await driver.executeScript('return [screen.width, screen.height]');
    assert.ok(screen[0] >= 1920 && screen[1] >= 1080, `the test screen ${screen} holds the window`);
    assert.deepEqual(await driver.executeScript('return [window.innerWidth, window.innerHeight]'), [1920, 1080]);
  });

  test('shows the page from the asset table, with the version', async () => {
    assert.equal(await driver.getCurrentUrl(), 'qvjvx://localhost/index.html');
    assert.equal(await waitForText(driver, 'version', (t) => t !== 'v'), 'v2.0.0');
  });

  test('answers a path the build did not produce with the document, under the policy', async () => {
    const res = await driver.executeAsyncScript(function (done) {
      fetch('/assets/index-94Wuny8e.js').then(async (r) =>
        done({ status: r.status, type: r.headers.get('content-type'), csp: r.headers.get('content-security-policy'), body: await r.text() }),
      );
    });
    assert.equal(res.status, 200);
    assert.equal(res.type, 'text/html');
    assert.match(res.body, /<div id="app"><\/div>/);
    assert.match(res.csp, /script-src 'self'/);
  });

  test('runs no inline script', async () => {
    // An allowed inline script runs as it is inserted; a refused one is
    // reported by the policy's violation event, which is awaited.
    const result = await driver.executeAsyncScript(function (done) {
      document.addEventListener('securitypolicyviolation', (e) => done({ ran: window.__inlineRan === true, directive: e.effectiveDirective }), {
        once: true,
      });
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true;';
      document.body.appendChild(s);
      if (window.__inlineRan === true) done({ ran: true });
    });
    assert.deepEqual(result, { ran: false, directive: 'script-src-elem' });
  });

  test('answers a command through the bridge', async () => {
    const reply = await call(driver, 'get_duration_of_record', {
      start: '01.02.2024 10:00:00',
      end: '01.02.2024 10:01:00',
      format: 'dd.mm.yyyy HH:MM:SS',
    });
    assert.deepEqual(reply, { id: reply.id, ok: true, value: 60 });
  });

  test('rejects with the command error text unchanged', async () => {
    const reply = await call(driver, 'get_duration_of_record', { start: 'not a date', end: '01.02.2024 10:00:12', format: 'dd.mm.yyyy HH:MM:SS' });
    assert.equal(reply.ok, false);
    assert.match(reply.error, /^Failed to parse start time: /);
    const unknown = await call(driver, 'get_duration_of_Record', {});
    assert.deepEqual(unknown, { id: unknown.id, ok: false, error: 'Command get_duration_of_Record not found' });
  });

  test('delivers an event from a worker before the command answers', async () => {
    // The processing commands run only in the data folder's filter folder.
    const filterDir = path.join(dataDirOf(session.home), 'filter_files');
    mkdirSync(filterDir, { recursive: true });
    const outcome = await driver.executeAsyncScript(
      function (workingDir, filterDir, filter, done) {
        const seen = [];
        const handler = 424242;
        const send = (id, cmd, args) =>
          new Promise((resolve) => {
            const onReply = (e) => {
              const r = JSON.parse(e.detail);
              if (r.id !== id) return;
              window.removeEventListener('qv:reply', onReply);
              resolve(r);
            };
            window.addEventListener('qv:reply', onReply);
            window.dispatchEvent(new CustomEvent('qv:invoke', { detail: JSON.stringify({ id, cmd, args }) }));
          });
        window.addEventListener('qv:event', (e) => {
          const d = JSON.parse(e.detail);
          if (d.handlers.includes(handler)) seen.push(['event', d.event, d.payload]);
        });
        send(900001, 'plugin:event|listen', { event: 'num_of_records_in_folder', handler })
          .then(() =>
            send(900002, 'process_folder', { hatFiles: [], workingDir, filter, filterDir }),
          )
          .then((r) => {
            seen.push(['answer', r.ok, r.value]);
            done(seen);
          });
      },
      session.home,
      filterDir,
      filter,
    );
    assert.deepEqual(outcome, [
      ['event', 'num_of_records_in_folder', 0],
      ['answer', true, 'success'],
    ]);
  });

  test("keeps the native message handler out of the page's own scripts", async () => {
    // Only the relay, in its own script world of the top frame, may post.
    const reach = await driver.executeScript(
      'return typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qv);',
    );
    assert.equal(reach, 'undefined');
  });

  test('refuses a plug-in call that is not granted with the ACL text', async () => {
    const read = await call(driver, 'plugin:fs|read_file', { path: '/etc/hostname' });
    assert.equal(read.ok, false);
    assert.equal(read.error, 'Command plugin:fs|read_file not allowed by ACL');
    const run = await call(driver, 'plugin:shell|execute', { program: 'sh', args: ['-c', 'true'] });
    assert.equal(run.error, 'Command plugin:shell|execute not allowed by ACL');
  });

  test('answers a granted plug-in call', async () => {
    const dir = await call(driver, 'plugin:path|resolve_directory', { directory: 'AppLocalData' });
    assert.equal(dir.ok, true);
    assert.equal(dir.value, path.join(session.home, 'data', 'QV-JVX-Analyzer'));
  });

  test('carries large answers intact, again and again', async () => {
    // Replies of hundreds of kilobytes, as a loaded recording's are.
    const text = 'ECG 0123456789 äöü €\n'.repeat(20000);
    const write = await call(driver, 'plugin:fs|write_text_file', {
      path: 'large.txt',
      data: text,
      options: { baseDir: 'AppLocalData' },
    });
    assert.equal(write.ok, true, write.error);
    for (let i = 0; i < 20; i++) {
      const read = await call(driver, 'plugin:fs|read_text_file', { path: 'large.txt', options: { baseDir: 'AppLocalData' } });
      assert.equal(read.ok, true, read.error);
      assert.equal(read.value.length, text.length);
      assert.equal(read.value, text);
    }
  });

  test("tells its web process the memory size the script engine's heap is sized by", async () => {
    // The window's web processes: those whose environment names the session's home.
    const environments = readdirSync('/proc')
      .filter((p) => /^\d+$/.test(p))
      .flatMap((pid) => {
        try {
          if (!readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes('WebKitWebProcess')) return [];
          const env = readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
          return env.includes(`HOME=${session.home}`) ? [env] : [];
        } catch {
          return []; // gone meanwhile, or not ours
        }
      });
    assert.ok(environments.length > 0, 'the window has a web process');
    // The machine's size up to 2 GiB, or the value the run set itself.
    for (const env of environments) {
      const value = env.find((v) => v.startsWith('JSC_forceRAMSize='))?.slice('JSC_forceRAMSize='.length);
      if (process.env.JSC_forceRAMSize !== undefined) {
        assert.equal(value, process.env.JSC_forceRAMSize);
        continue;
      }
      assert.match(value ?? '', /^[1-9]\d*$/);
      if (os.totalmem() >= 2 ** 31) assert.equal(Number(value), 2 ** 31);
      else assert.ok(Number(value) <= 2 ** 31);
    }
  });

  test('carries answers of megabytes intact, also two at once', async () => {
    // Replies of several megabytes, as an hour-long record's are, come to
    // the page in pieces; cuts fall among characters of two to four bytes.
    const line = 'ECG 0123456789 äöü € 𝄞\n';
    // Each within the bound of a page message, so it can be written first.
    const texts = [line.repeat(110000), `x${line}`.repeat(90000)];
    for (const [k, text] of texts.entries()) {
      const write = await call(driver, 'plugin:fs|write_text_file', { path: `huge${k}.txt`, data: text, options: { baseDir: 'AppLocalData' } });
      assert.equal(write.ok, true, write.error);
    }
    for (let i = 0; i < 3; i++) {
      const read = await call(driver, 'plugin:fs|read_text_file', { path: 'huge0.txt', options: { baseDir: 'AppLocalData' } });
      assert.equal(read.ok, true, read.error);
      assert.equal(read.value.length, texts[0].length);
      assert.equal(read.value, texts[0]);
    }
    // Both calls in flight together: each answer is its own text.
    const both = await driver.executeAsyncScript(function (done) {
      const ids = [2000001, 2000002];
      const replies = {};
      // Each comes as a string answer: "#", its envelope without the value,
      // a line break and the value.
      const onReply = (e) => {
        const text = e.detail;
        if (text[0] !== '#') return;
        const cut = text.indexOf('\n');
        const reply = { ...JSON.parse(text.slice(1, cut)), value: text.slice(cut + 1) };
        if (!ids.includes(reply.id)) return;
        replies[reply.id] = reply;
        if (Object.keys(replies).length < ids.length) return;
        window.removeEventListener('qv:reply', onReply);
        done(ids.map((id) => replies[id]));
      };
      window.addEventListener('qv:reply', onReply);
      ids.forEach((id, k) =>
        window.dispatchEvent(new CustomEvent('qv:invoke', { detail: JSON.stringify({ id, cmd: 'plugin:fs|read_text_file', args: { path: `huge${k}.txt`, options: { baseDir: 'AppLocalData' } } }) })),
      );
    });
    for (const [k, read] of both.entries()) {
      assert.equal(read.ok, true, read.error);
      assert.equal(read.value, texts[k]);
    }
  });

  test('stays on the page when it is sent elsewhere', async () => {
    // The page starts the navigation on its next timer turn and asks the
    // native side before a command it sends after that turn: once the
    // command is answered, the navigation was answered too, and a mark on
    // the window shows the document stayed.
    await driver.executeAsyncScript(function (done) {
      window.__stayed = true;
      window.location.href = 'file:///etc/hostname';
      setTimeout(done, 0);
    });
    const reply = await call(driver, 'get_duration_of_record', { start: '01.02.2024 10:00:00', end: '01.02.2024 10:00:01', format: 'dd.mm.yyyy HH:MM:SS' });
    assert.equal(reply.ok, true);
    assert.equal(await driver.executeScript('return window.__stayed === true'), true);
    assert.equal(await driver.getCurrentUrl(), 'qvjvx://localhost/index.html');
    assert.equal(await driver.executeScript("return document.getElementById('version').textContent"), 'v2.0.0');
  });

  test('saves a screenshot of the window', async () => {
    const png = await screenshot(driver);
    assert.equal(png.subarray(0, 8).toString('latin1'), '\x89PNG\r\n\x1a\n');
    assert.equal(png.readUInt32BE(16), 1920);
    assert.equal(png.readUInt32BE(20), 1080);
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(path.join(artifactsDir, 'window.png'), png);
  });
});
