// One window per user: a second start of the program, on the same session
// bus, brings the running window to the front and ends; one window stays.
// The instances run without --automation (runs with it are exempt, so that
// window tests can run side by side), so the window is found through the X
// server rather than a WebDriver session; the screen is kept as an artifact
// (xwd's dump).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { loopbackUpdates } from '../loopback-updates.mjs';
import { appPath, artifactsDir, removeHome } from './window.mjs';
import { saveScreen, screenIsBlank } from './x-screen.mjs';

const TITLE = 'Marvek JVX Analyzer';

// xwininfo's answer, or null when a window it walked went away meanwhile
// (a start that exits takes its windows with it): the X server then
// answers "Bad Window" and the query is only to be made again.
function xwininfo(args) {
  try {
    return execFileSync('xwininfo', args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch (error) {
    if (/Bad (Window|Drawable)/.test(String(error.stderr ?? error.message))) return null;
    throw error;
  }
}

// Ids of the mapped windows whose name is the window's title.
function titledWindows() {
  for (let attempt = 0; ; attempt++) {
    const tree = xwininfo(['-root', '-tree']);
    if (tree === null && attempt < 100) continue;
    if (tree === null) assert.fail('the window tree changed under every one of 100 queries');
    const ids = [];
    for (const line of tree.split('\n')) {
      const match = line.match(/^\s*(0x[0-9a-f]+) "([^"]*)"/);
      if (match && match[2] === TITLE) ids.push(match[1]);
    }
    // A window gone since the tree was read is no mapped window.
    return ids.filter((id) => /Map State: IsViewable/.test(xwininfo(['-id', id]) ?? ''));
  }
}

// Polls `check` until it gives a value other than null (a minute at most,
// a limit against hanging, not a measured time).
async function until(what, check) {
  const deadline = Date.now() + 60000;
  for (;;) {
    const value = check();
    if (value !== null) return value;
    if (Date.now() > deadline) assert.fail(`${what} did not happen`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// A session bus of the test's own, as a desktop session has one per user.
async function startBus() {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  bus.stdout.on('data', (d) => (out += d));
  const address = await until('the session bus start', () => (out.includes('\n') ? out.trim() : null));
  return { address, stop: () => bus.kill() };
}

function start(env) {
  const child = spawn(appPath, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  child.log = '';
  child.stderr.on('data', (d) => (child.log += d));
  child.ended = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return child;
}

test('a second start brings the running window to the front and exits, leaving one window', async () => {
  const home = mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-'));
  const bus = await startBus();
  const env = {
    ...process.env,
    ...loopbackUpdates,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    DBUS_SESSION_BUS_ADDRESS: bus.address,
  };
  const before = titledWindows().length;
  let first = null;
  let second = null;
  try {
    first = start(env);
    await until('the first window', () => (titledWindows().length === before + 1 ? true : null));
    const [window] = titledWindows();
    await until('the page drawn in the window', () => (screenIsBlank() ? null : true));

    second = start(env);
    let timer;
    const ended = await Promise.race([second.ended, new Promise((r) => (timer = setTimeout(() => r(null), 60000)))]);
    clearTimeout(timer);
    assert.notEqual(ended, null, `the second start did not end: ${second.log}`);
    assert.deepEqual(ended, { code: 0, signal: null }, second.log);
    assert.match(second.log, /running already/);

    assert.equal(first.exitCode, null, `the first instance ended: ${first.log}`);
    assert.deepEqual(titledWindows(), [window], 'the running window stays, and no second one');
    mkdirSync(artifactsDir, { recursive: true });
    saveScreen(path.join(artifactsDir, 'single-instance.png'));
  } finally {
    for (const child of [second, first]) {
      if (child && child.exitCode === null && child.signalCode === null) {
        child.kill();
        await child.ended;
      }
    }
    bus.stop();
    removeHome(home);
  }
});
