// The page-flow harness itself, against the placeholder page and a probe page
// that loads the page's bridge module: calls answered by the real native
// side, a held call, a failed and an answered call, events from the test and
// from the application reaching the bridge's listeners, the bridge's path
// and file calls on a real folder, the window's serving rules, the update
// endpoint the application gets, a policy violation and a page call the
// application refuses to bind caught, and a clean end.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, utimesSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { loopbackUpdateEndpoint } from '../../../tests/loopback-updates.mjs';
import { contentSecurityPolicy, processesNaming, root, startPage } from './harness.mjs';

const duration = 'get_duration_of_record';

const text = (h, selector) => h.page.textContent(selector);

async function waitForText(h, selector, expected) {
  await h.page.waitForFunction(([s, want]) => document.querySelector(s)?.textContent === want, [selector, expected], { timeout: 10000 });
}

// A page of two files: the page's own bridge module, put on the window for
// the test to drive.
function probeDist() {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'qv-flow-probe-'));
  mkdirSync(path.join(dir, 'assets'));
  copyFileSync(path.join(root, 'ui/src/bridge.js'), path.join(dir, 'assets/bridge.js'));
  writeFileSync(path.join(dir, 'assets/probe.js'), "import * as bridge from './bridge.js';\nwindow.bridge = bridge;\nwindow.got = [];\n");
  writeFileSync(path.join(dir, 'index.html'), '<!doctype html><html><head><script type="module" src="/assets/probe.js"></script></head><body></body></html>');
  return dir;
}

// The harness's own page: the banner's version, one application command and
// one plug-in call, each shown in its own element, on the page's bridge.
function placeholderDist() {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'qv-flow-placeholder-'));
  mkdirSync(path.join(dir, 'assets'));
  copyFileSync(path.join(root, 'ui/src/bridge.js'), path.join(dir, 'assets/bridge.js'));
  writeFileSync(
    path.join(dir, 'assets/placeholder.js'),
    `import { app, invoke, path } from './bridge.js';
const show = (id, text, isError) => {
  const el = document.getElementById(id);
  el.textContent = text;
  el.classList.toggle('error', !!isError);
};
app.getVersion().then((v) => show('version', 'v' + v));
invoke('get_duration_of_record', {
  start: '01.02.2024 10:00:00',
  end: '01.02.2024 10:00:12',
  format: 'dd.mm.yyyy HH:MM:SS',
}).then((s) => show('command-result', s + ' s'), (err) => show('command-result', err, true));
path.appLocalDataDir().then((d) => show('plugin-result', d), (err) => show('plugin-result', err, true));
`,
  );
  writeFileSync(
    path.join(dir, 'index.html'),
    '<!doctype html><html><head><meta charset="utf-8"><script type="module" src="/assets/placeholder.js"></script></head>' +
      '<body><span id="version">v</span><span id="command-result">…</span>' +
      '<span id="plugin-result">…</span></body></html>',
  );
  return dir;
}
const placeholder = placeholderDist();
after(() => rmSync(placeholder, { recursive: true, force: true }));
const start = (options = {}) => startPage({ dist: placeholder, ...options });

describe('the placeholder page through the harness', () => {
  test('its command and plug-in calls are answered by the real native side and logged', async () => {
    const h = await start();
    try {
      await waitForText(h, '#command-result', '12 s');
      await waitForText(h, '#plugin-result', h.dataDir);
      await waitForText(h, '#version', 'v2.0.0');
      const [call] = h.callsTo(duration);
      assert.deepEqual(call.args, {
        start: '01.02.2024 10:00:00',
        end: '01.02.2024 10:00:12',
        format: 'dd.mm.yyyy HH:MM:SS',
      });
      assert.equal(call.state, 'answered');
      assert.equal(call.answeredBy, 'app');
      assert.equal(call.ok, true);
      assert.equal(call.value, 12);
      // The data folder lies in the temporary home the application was given.
      assert.equal(h.dataDir, path.join(h.home, '.local/share/QV-JVX-Analyzer'));
      assert.ok(existsSync(h.dataDir), 'the application creates its data folder at start');
      assert.deepEqual(h.calls.map((c) => c.cmd).sort(), ['get_duration_of_record', 'plugin:app|version', 'plugin:path|resolve_directory']);
      // A call of the test's own reaches the same application.
      const home = await h.invoke('plugin:path|resolve_directory', { directory: 'Home' });
      assert.deepEqual(home, { ok: true, value: h.home });
      assert.deepEqual(await h.invoke('plugin:fs|read_file', { path: '/etc/hostname' }), {
        ok: false,
        error: 'Command plugin:fs|read_file not allowed by ACL',
      });
    } finally {
      await h.close();
    }
  });

  test('a held call stays unanswered until it is released, with the real answer or a given one', async () => {
    let command;
    let directory;
    const h = await start({
      intercept: (h) => {
        command = h.hold(duration);
        directory = h.hold('plugin:path|resolve_directory', { where: (args) => args.directory === 'AppLocalData' });
      },
    });
    try {
      const held = await command.arrived;
      assert.equal(held.state, 'held');
      await directory.arrived;
      // Everything else has its answer, and the held calls still show nothing.
      await waitForText(h, '#version', 'v2.0.0');
      assert.equal(await text(h, '#command-result'), '…');
      assert.equal(await text(h, '#plugin-result'), '…');

      const released = await command.release();
      assert.equal(released, held);
      assert.equal(released.answeredBy, 'app');
      assert.equal(released.value, 12);
      await waitForText(h, '#command-result', '12 s');
      assert.equal(await text(h, '#plugin-result'), '…');

      await directory.release({ value: '/given/by/the/test' });
      await waitForText(h, '#plugin-result', '/given/by/the/test');
      assert.equal(h.callsTo('plugin:path|resolve_directory')[0].answeredBy, 'test');
      await assert.rejects(directory.release(), /released already/);
    } finally {
      await h.close();
    }
  });

  test('a failed call shows the given text; a call can be answered by the test', async () => {
    const h = await start({
      intercept: (h) => {
        h.fail(duration, 'Disk on fire');
        h.answer('plugin:app|version', () => '9.8.7');
      },
    });
    try {
      await waitForText(h, '#command-result', 'Disk on fire');
      assert.equal(await h.page.getAttribute('#command-result', 'class'), 'error');
      await waitForText(h, '#version', 'v9.8.7');
      const [call] = h.callsTo(duration);
      assert.equal(call.ok, false);
      assert.equal(call.error, 'Disk on fire');
      assert.equal(call.answeredBy, 'test');
      // The untouched call still went to the application.
      assert.equal(h.callsTo('plugin:path|resolve_directory')[0].answeredBy, 'app');
    } finally {
      await h.close();
    }
  });

  test('serves every path as the window does: the document as fallback, the policy on each answer', async () => {
    // The built page itself, with its hashed script name.
    const h = await startPage();
    try {
      const answers = await h.page.evaluate(async () => {
        const one = async (p) => {
          const r = await fetch(p);
          return {
            status: r.status,
            type: r.headers.get('content-type'),
            csp: r.headers.get('content-security-policy'),
            body: await r.text(),
          };
        };
        return { root: await one('/'), missing: await one('/assets/not-built.js'), doc: await one('/index.html') };
      });
      const policy = contentSecurityPolicy();
      assert.ok(policy.includes("script-src 'self'"));
      for (const [name, a] of Object.entries(answers)) {
        assert.equal(a.status, 200, name);
        assert.equal(a.type, 'text/html', name);
        assert.equal(a.csp, policy, name);
        assert.equal(a.body, answers.doc.body, name);
      }
      const script = await h.page.evaluate(async () => {
        const src = document.querySelector('script[type=module]').getAttribute('src');
        const r = await fetch(src);
        return { src, type: r.headers.get('content-type') };
      });
      assert.match(script.src, /^\/assets\/index-.*\.js$/);
      assert.equal(script.type, 'text/javascript');
    } finally {
      await h.close();
    }
  });
});

describe('the bridge module through the harness', () => {
  let dist;
  before(() => {
    dist = probeDist();
  });
  after(() => rmSync(dist, { recursive: true, force: true }));

  test('an emitted event reaches the listen callback, and no longer once it is removed', async () => {
    const h = await start({ dist });
    try {
      await h.page.waitForFunction(() => !!window.bridge);
      assert.equal(await h.emit('tick', { n: 0 }), 0, 'nothing listens yet');
      await h.page.evaluate(async () => {
        window.stop = await window.bridge.listen('tick', (e) => window.got.push(e));
      });
      const listen = h.callsTo('plugin:event|listen')[0];
      assert.equal(listen.answeredBy, 'app');
      assert.equal(await h.emit('tick', { n: 1 }), 1);
      assert.equal(await h.emit('other', { n: 2 }), 0);
      const got = await h.page.evaluate(() => window.got);
      assert.deepEqual(got, [{ event: 'tick', id: listen.args.handler, payload: { n: 1 } }]);

      await h.page.evaluate(() => window.stop());
      assert.equal(await h.emit('tick', { n: 3 }), 0);
      assert.equal((await h.page.evaluate(() => window.got)).length, 1);
    } finally {
      await h.close();
    }
  });

  test("the bridge's listing and metadata calls see the real folder, times in milliseconds", async () => {
    const when = new Date(Date.UTC(2024, 2, 5, 9, 7, 0, 250));
    const h = await start({
      dist,
      prepare: ({ home }) => {
        const rec = path.join(home, 'rec');
        mkdirSync(path.join(rec, 'sub'), { recursive: true });
        writeFileSync(path.join(rec, 'A1.HAT'), 'hat');
        utimesSync(path.join(rec, 'A1.HAT'), when, when);
        symlinkSync(path.join(rec, 'sub'), path.join(rec, 'to-sub'));
      },
    });
    try {
      await h.page.waitForFunction(() => !!window.bridge);
      const rec = path.join(h.home, 'rec');
      const { entries, info } = await h.page.evaluate(async (rec) => {
        const { fs, path } = window.bridge;
        const entries = await fs.readDir(rec);
        const info = await fs.lstat(await path.join(rec, 'A1.HAT'));
        return { entries, info };
      }, rec);
      assert.deepEqual(
        entries.sort((a, b) => a.name.localeCompare(b.name)),
        [
          { name: 'A1.HAT', isDirectory: false, isFile: true, isSymlink: false },
          { name: 'sub', isDirectory: true, isFile: false, isSymlink: false },
          { name: 'to-sub', isDirectory: true, isFile: false, isSymlink: true },
        ],
      );
      assert.equal(info.mtime, when.getTime());
      assert.equal(info.size, 3);
      assert.equal(info.isFile, true);
    } finally {
      await h.close();
    }
  });

  test("the bridge's home and parent calls get the native side's answers", async () => {
    const h = await start({ dist });
    try {
      await h.page.waitForFunction(() => !!window.bridge);
      const answers = await h.page.evaluate(async () => {
        const { path } = window.bridge;
        const settle = (p) =>
          p.then(
            (value) => ({ value }),
            (error) => ({ error }),
          );
        return {
          home: await settle(path.homeDir()),
          parent: await settle(path.dirname('/media/usb/rec/A1.HAT')),
          top: await settle(path.dirname('/media')),
          relative: await settle(path.dirname('A1.HAT')),
        };
      });
      assert.deepEqual(answers, {
        home: { value: h.home },
        parent: { value: '/media/usb/rec' },
        top: { value: '/' },
        relative: { error: 'Path has no parent: A1.HAT' },
      });
    } finally {
      await h.close();
    }
  });

  test("the application's own events reach the page's listeners", async () => {
    const h = await start({ dist });
    try {
      await h.page.waitForFunction(() => !!window.bridge);
      // The processing commands run only in the data folder's filter folder.
      const filterDir = path.join(h.dataDir, 'filter_files');
      mkdirSync(filterDir, { recursive: true });
      const answer = await h.page.evaluate(
        async ({ folder, filterDir }) => {
          await window.bridge.listen('num_of_records_in_folder', (e) => window.got.push(e.payload));
          const filter = {
            Version: 1,
            ID: 1,
            TargetFrequency: 1,
            Title: 't',
            Frequency: [1],
            Delay: [1],
            Period: [1],
            Filters: [1],
          };
          return window.bridge.invoke('process_folder', { hatFiles: [], workingDir: folder, filterDir, filter });
        },
        { folder: h.home, filterDir },
      );
      assert.equal(answer, 'success');
      await h.page.waitForFunction(() => window.got.length === 1);
      assert.deepEqual(await h.page.evaluate(() => window.got), [0]);
      assert.equal(h.events.at(-1).from, 'app');
    } finally {
      await h.close();
    }
  });
});

describe('the application the harness starts', () => {
  test("checks for updates on the tests' loopback endpoint, whatever the environment names, or on the test's own", async () => {
    const named = process.env.QV_UPDATER_ENDPOINT;
    // Another address on loopback: a harness that handed the environment on
    // would send the check there.
    process.env.QV_UPDATER_ENDPOINT = 'https://127.0.0.2:9/elsewhere.json';
    const own = 'https://127.0.0.3:9/own.json';
    try {
      for (const [options, endpoint] of [
        [{}, loopbackUpdateEndpoint],
        [{ env: { QV_UPDATER_ENDPOINT: own } }, own],
      ]) {
        const h = await start(options);
        try {
          const check = await h.invoke('plugin:updater|check');
          assert.equal(check.ok, false, JSON.stringify(check));
          assert.ok(check.error.startsWith(`Error fetching ${endpoint}: `), check.error);
        } finally {
          await h.close();
        }
      }
    } finally {
      if (named === undefined) delete process.env.QV_UPDATER_ENDPOINT;
      else process.env.QV_UPDATER_ENDPOINT = named;
    }
  });
});

describe('problems and the end', () => {
  test('a content security policy violation is caught, and close() fails while it is unclaimed', async () => {
    const h = await start();
    let closed = false;
    try {
      await waitForText(h, '#version', 'v2.0.0');
      assert.deepEqual(h.problems, []);
      // An allowed inline script would have run as it was inserted.
      const ran = await h.page.evaluate(() => {
        const s = document.createElement('script');
        s.textContent = 'window.inlineRan = true;';
        document.head.append(s);
        return window.inlineRan === true;
      });
      assert.equal(ran, false, 'the policy blocks inline script');
      await h.waitFor(() => h.problems.some((p) => p.kind === 'csp'), 5000, 'the violation report');
      const problems = [...h.problems];
      await assert.rejects(h.close(), /problem\(s\):[\s\S]*\[csp\]/);
      closed = true;
      assert.ok(
        problems.every((p) => p.kind === 'csp'),
        JSON.stringify(problems),
      );
    } finally {
      if (!closed) await h.close().catch(() => {});
    }
  });

  test('a claimed problem does not fail close()', async () => {
    const h = await start();
    try {
      await h.page.evaluate(() => {
        const img = document.createElement('img');
        img.src = 'https://example.invalid/remote.png';
        document.body.append(img);
      });
      // The violation shows three times: the page's event, the console's
      // message and the failed request.
      const seen = (kind, part) => h.problems.some((p) => p.kind === kind && p.text.includes(part));
      await h.waitFor(() => seen('csp', 'img-src blocked https://example.invalid/'), 5000, 'the violation event');
      await h.waitFor(() => seen('csp', 'violates'), 5000, "the console's report");
      await h.waitFor(() => seen('requestfailed', 'example.invalid'), 5000, 'the failed request');
      const taken = h.takeProblems((p) => p.text.includes('example.invalid'));
      assert.equal(taken.length, 3, JSON.stringify(taken));
      assert.deepEqual(h.problems, []);
    } finally {
      await h.close();
    }
  });

  test('a page call whose arguments the application refuses to bind is a problem, also when the test forwards it', async () => {
    const dist = probeDist();
    const h = await start({
      dist,
      intercept: (h) => h.answer('get_header', async (_args, { forward }) => (await forward()).error),
    });
    let closed = false;
    try {
      await h.page.waitForFunction(() => !!window.bridge);
      const refusals = await h.page.evaluate(async () => {
        const settle = (p) =>
          p.then(
            (value) => ({ value }),
            (error) => ({ error }),
          );
        return [
          // A key under another name than the command reads.
          await settle(window.bridge.invoke('get_duration_of_record', { start: '01.01.24 00:00:00', End: '01.01.24 00:00:01', format: 'dd.mm.yy HH:MM:SS' })),
          // A value of another kind; the test's rule forwards it.
          await settle(window.bridge.invoke('get_header', { filePath: 7 })),
        ];
      });
      assert.deepEqual(refusals, [
        { error: 'invalid args `end` for command `get_duration_of_record`: command get_duration_of_record missing required key end' },
        { value: 'invalid args `filePath` for command `get_header`: invalid type: integer `7`, expected a borrowed string' },
      ]);
      // A call of the test's own is the test's business.
      assert.equal((await h.invoke('get_header', {})).ok, false);
      assert.deepEqual(
        h.problems.map((p) => p.kind),
        ['binding', 'binding'],
      );
      assert.match(h.problems[0].text, /^get_duration_of_record \{.*"End":.*\}: invalid args `end`/);
      assert.match(h.problems[1].text, /^get_header \{"filePath":7\}: invalid args `filePath`/);
      await assert.rejects(h.close(), /problem\(s\):[\s\S]*\[binding\] get_duration_of_record/);
      closed = true;
    } finally {
      if (!closed) await h.close().catch(() => {});
      rmSync(dist, { recursive: true, force: true });
    }
  });

  test('close() leaves no process and no temporary folder behind', async () => {
    const h = await start();
    await waitForText(h, '#command-result', '12 s');
    const appPid = h.app.pid;
    const browserDir = h.browserDir;
    assert.ok(processesNaming(browserDir).length > 0, 'the browser runs from its own folder');
    await h.close();
    assert.equal(processesNaming(browserDir).length, 0);
    assert.throws(() => process.kill(appPid, 0), { code: 'ESRCH' });
    assert.equal(h.appExit.code, 0, 'the application ended on its own at the end of its input');
    assert.equal(existsSync(h.tempRoot), false);
  });
});
