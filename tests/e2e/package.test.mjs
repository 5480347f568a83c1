// The Debian package in the real window: unpacked with dpkg-deb -x into a
// temporary root, its launcher starts the packaged program from there with
// its title and answers a command; an update from the local HTTPS update
// server installs for the user in the per-user versions folder (beside the
// data directory, out of the page's reach, the user's alone), the launcher then
// starts that version, and a broken per-user version falls back to the
// packaged one. scripts/package-tests.sh builds the packages and names them:
// QV_PACKAGE_DEB (the package of the release tree), QV_UPDATE_TEST_DEB (the
// same with the tests' signing key), QV_UPDATE_TEST_DIR (that key, test.key,
// and <version>/qv-jvx-analyzer of the newer version QV_UPDATE_TEST_VERSION).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { startUpdateServer } from './update-server.mjs';
import { call, dataDirOf, removeHome, startWindow, versionsDirOf, waitForText } from './window.mjs';

const { QV_PACKAGE_DEB: deb, QV_UPDATE_TEST_DEB: testDeb, QV_UPDATE_TEST_DIR: testDir, QV_UPDATE_TEST_VERSION: newer } =
  process.env;
const skip = deb && testDeb && testDir && newer ? false : 'needs the built packages: run scripts/package-tests.sh';

function unpack(file) {
  const into = mkdtempSync(path.join(os.tmpdir(), 'qv-deb-'));
  execFileSync('dpkg-deb', ['-x', file, into]);
  return into;
}

const launcherIn = (root) => path.join(root, 'usr/bin/qv-jvx-analyzer');
const packagedIn = (root) => path.join(root, 'usr/lib/qv-jvx-analyzer/qv-jvx-analyzer');

// The ids of the running processes whose program is `program`.
function processesOf(program) {
  const ids = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      if (readlinkSync(`/proc/${name}/exe`) === program) ids.push(Number(name));
    } catch (_) {
      // gone, or not ours to read
    }
  }
  return ids;
}

async function waitFor(predicate, what, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const value = predicate();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`${what} did not happen`);
}

// The update package: the newer program and the packaged filter program at
// its top level, signed with the tests' key for its version.
function signedUpdate(root) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'qv-update-package-'));
  try {
    const content = path.join(dir, 'content');
    mkdirSync(content);
    copyFileSync(path.join(testDir, newer, 'qv-jvx-analyzer'), path.join(content, 'qv-jvx-analyzer'));
    copyFileSync(path.join(root, 'usr/lib/qv-jvx-analyzer/qv_jvx_filters_tarn'), path.join(content, 'qv_jvx_filters_tarn'));
    for (const name of ['qv-jvx-analyzer', 'qv_jvx_filters_tarn']) chmodSync(path.join(content, name), 0o755);
    const file = path.join(dir, 'package.tar.gz');
    execFileSync('tar', ['-czf', file, '-C', content, 'qv-jvx-analyzer', 'qv_jvx_filters_tarn']);
    execFileSync('minisign', ['-S', '-s', path.join(testDir, 'test.key'), '-m', file, '-x', `${file}.minisig`,
      '-t', `version:${newer}`], { stdio: 'ignore' });
    return { body: readFileSync(file), signature: readFileSync(`${file}.minisig`).toString('base64') };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// Starts the window through the launcher, answers the version the page shows
// and whether the program running is `expected`, then stops.
async function startedVersion(root, home, expected) {
  const session = await startWindow({ app: launcherIn(root), home });
  try {
    const shown = await waitForText(session.driver, 'version', (t) => t !== 'v', 15000);
    return { shown, running: processesOf(expected).length > 0 };
  } finally {
    await session.stop();
  }
}

describe('the Debian package', { skip }, () => {
  test('unpacked into a temporary root it starts from there with its title and answers a command', async () => {
    const root = unpack(deb);
    try {
      const session = await startWindow({ app: launcherIn(root) });
      try {
        const { driver } = session;
        const title = await call(driver, 'plugin:window|title');
        assert.deepEqual([title.ok, title.value], [true, 'Marvek JVX Analyzer']);
        const reply = await call(driver, 'get_duration_of_record', {
          start: '01.02.2024 10:00:00',
          end: '01.02.2024 10:01:00',
          format: 'dd.mm.yyyy HH:MM:SS',
        });
        assert.deepEqual(reply, { id: reply.id, ok: true, value: 60 });
        assert.ok(processesOf(packagedIn(root)).length > 0, 'the program that runs is the unpacked one');
      } finally {
        await session.stop();
      }
    } finally {
      rmSync(root, { recursive: true, force: true });
    }
  });

  test('an update installs for the user, starts next through the launcher, and a broken one falls back', async () => {
    const root = unpack(testDeb);
    const home = mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-package-'));
    const versions = versionsDirOf(home);
    const perUser = path.join(versions, newer, 'qv-jvx-analyzer');
    const server = await startUpdateServer({ version: newer, signed: signedUpdate(root) });
    try {
      const session = await startWindow({ app: launcherIn(root), home, env: server.env });
      try {
        const { driver } = session;
        const notice = await driver.wait(until.elementLocated(By.id('update-notice')), 15000);
        // Read and clicked in the document: the window's corner may lie
        // beyond the small test screen.
        assert.ok((await notice.getAttribute('textContent')).includes(`Version ${newer} is available`));
        await driver.executeScript("document.getElementById('update-install').click()");
        // The updater installs, starts the new version on its own and ends
        // this one; the started one is not the test's to keep.
        const started = await waitFor(() => processesOf(perUser)[0], 'the start of the installed version', 60000).catch(
          async (err) => {
            const shown = await driver.executeScript("const el = document.getElementById('update-notice'); return el ? el.textContent : null").catch(() => 'no window');
            const files = existsSync(versions) ? readdirSync(versions) : [];
            throw new Error(`${err.message}; the notice shows ${JSON.stringify(shown)}, ${versions} holds ${JSON.stringify(files)}, the server had ${JSON.stringify(server.requests)}`);
          },
        );
        process.kill(started, 'SIGTERM');
        await waitFor(() => processesOf(perUser).length === 0, 'the end of the started version');
      } finally {
        await session.stop().catch(() => {});
      }
      assert.equal(readlinkSync(path.join(versions, 'current')), newer);
      assert.ok(existsSync(path.join(versions, newer, 'qv_jvx_filters_tarn')));
      assert.ok(!existsSync(path.join(dataDirOf(home), 'versions')), 'nothing installed where the page writes');
      for (const folder of [versions, path.join(versions, newer)])
        assert.equal(statSync(folder).mode & 0o022, 0, `${folder} is writable by the user alone`);
      assert.equal(statSync(dataDirOf(home)).mode & 0o777, 0o700, 'the data directory is the user\'s alone');
      assert.deepEqual(readdirSync(path.join(root, 'usr/lib/qv-jvx-analyzer')).sort(), ['qv-jvx-analyzer', 'qv_jvx_filters_tarn'],
        'the packaged tree is not touched');

      assert.deepEqual(await startedVersion(root, home, perUser), { shown: `v${newer}`, running: true });

      // A per-user program that cannot start: the packaged one starts.
      writeFileSync(perUser, 'not a program');
      const packaged = execFileSync('dpkg-deb', ['-f', testDeb, 'Version']).toString().trim();
      assert.deepEqual(await startedVersion(root, home, packagedIn(root)), { shown: `v${packaged}`, running: true });
    } finally {
      await server.stop();
      removeHome(home);
      rmSync(root, { recursive: true, force: true });
    }
  });
});
