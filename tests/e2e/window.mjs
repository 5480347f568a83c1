// Starts the application window under WebKitWebDriver and drives it: one
// driver, one session at a time (the driver allows no more), always deleted.
// QV_APP names the program (default: the release build), QV_E2E_ARTIFACTS the
// folder for screenshots.
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder, Capabilities } from 'selenium-webdriver';
import { loopbackUpdates } from '../loopback-updates.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const appPath = process.env.QV_APP || path.join(root, 'build/release/bin/qv-jvx-analyzer');
export const artifactsDir = process.env.QV_E2E_ARTIFACTS || path.join(root, 'build/e2e-artifacts');

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForDriver(port, driverProcess) {
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    if (driverProcess.exitCode !== null) throw new Error(`WebKitWebDriver ended with ${driverProcess.exitCode}`);
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return;
    } catch (_) {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('WebKitWebDriver did not start');
}

// Removes a test home. The web view's helper processes may still write
// shader caches into it for a while after the window is gone; a home they
// keep filling is left behind with a warning rather than failing the test.
export function removeHome(home) {
  try {
    rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 50 });
  } catch (err) {
    console.warn(`could not remove ${home}: ${err.message}`);
  }
}

// An X screen of its own of `width` x `height` (an Xvfb server), for a
// window test on a screen of another size than the run's; resolves to
// {display, stop}. The window goes there by DISPLAY in startWindow's `env`.
export async function startScreen(width, height) {
  const server = spawn('Xvfb', ['-displayfd', '1', '-nolisten', 'tcp', '-screen', '0', `${width}x${height}x24`], { stdio: ['ignore', 'pipe', 'ignore'] });
  const number = await new Promise((resolve, reject) => {
    let out = '';
    server.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.trim());
    });
    server.once('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  const stop = async () => {
    if (server.exitCode !== null || server.signalCode !== null) return;
    const ended = new Promise((resolve) => server.once('exit', resolve));
    server.kill('SIGTERM');
    await ended;
  };
  return { display: `:${number}`, stop };
}

// The application's data folder inside a home that startWindow made.
export const dataDirOf = (home) => path.join(home, 'data', 'QV-JVX-Analyzer');
// The per-user versions folder beside it, where the updater installs.
export const versionsDirOf = (home) => path.join(home, 'data', 'qv-jvx-analyzer', 'versions');

// The program in a home of its own, so a test run never touches the user's
// data; returns the driver, its session and a stop() that always cleans up.
// prepare({home, dataDir}) runs before the program starts; a given `home`
// is used as it is and kept (a restart in the same home), a made one goes.
// `env` adds variables to the program's environment (its update check goes
// to loopback unless `env` names an endpoint); `app` names another
// program to start than appPath, `args` more arguments after --automation.
export async function startWindow({ home: givenHome, prepare, env = {}, app = appPath, args = [] } = {}) {
  const home = givenHome || mkdtempSync(path.join(os.tmpdir(), 'qv-e2e-'));
  if (prepare) await prepare({ home, dataDir: dataDirOf(home) });
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, ...loopbackUpdates, ...env, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_CACHE_HOME: path.join(home, 'cache') },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let driverLog = '';
  driverProcess.stderr.on('data', (d) => (driverLog += d));
  let driver = null;
  // When the session was asked for, which starts the program.
  let launchedAt = 0;
  const stop = async () => {
    try {
      if (driver) await driver.quit();
    } finally {
      driver = null;
      // The program may still be writing its caches into the home while it
      // ends: wait for the driver to go, and let the removal retry a folder
      // that a late write filled again.
      if (driverProcess.exitCode === null && driverProcess.signalCode === null) {
        const ended = new Promise((resolve) => driverProcess.once('exit', resolve));
        driverProcess.kill('SIGTERM');
        await ended;
      }
      if (!givenHome) removeHome(home);
    }
  };
  try {
    await waitForDriver(port, driverProcess);
    const caps = new Capabilities();
    caps.setBrowserName('QV-JVX-Analyzer');
    caps.set('webkitgtk:browserOptions', { binary: app, args: ['--automation', ...args] });
    launchedAt = performance.now();
    driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(caps).build();
  } catch (err) {
    await stop();
    throw new Error(`${err.message}\n${driverLog}`);
  }
  return { driver, home, stop, launchedAt };
}

// One call through the same events the page's module uses; resolves with the
// envelope {id, ok, value | error}. A long string answer comes as "#", its
// envelope without the value, a line break and the value (the page's
// module reads it so too).
export function call(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    function (cmd, args, done) {
      const id = 1000000 + Math.floor(Math.random() * 1000000);
      const onReply = (e) => {
        const text = e.detail;
        const cut = text.indexOf('\n');
        const reply = text[0] === '#' ? { ...JSON.parse(text.slice(1, cut)), value: text.slice(cut + 1) } : JSON.parse(text);
        if (reply.id !== id) return;
        window.removeEventListener('qv:reply', onReply);
        done(reply);
      };
      window.addEventListener('qv:reply', onReply);
      window.dispatchEvent(new CustomEvent('qv:invoke', { detail: JSON.stringify({ id, cmd, args }) }));
    },
    cmd,
    args,
  );
}

export async function waitForText(driver, id, predicate, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  let text = '';
  while (Date.now() < deadline) {
    text = await driver.executeScript('const el = document.getElementById(arguments[0]); return el ? el.textContent : null;', id);
    if (text !== null && predicate(text)) return text;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`#${id} did not change as expected; it shows ${JSON.stringify(text)}`);
}

// The window's picture, as PNG bytes. Without compositing (the window's
// choice on a software GL renderer, as under Xvfb) WebKitWebDriver takes it
// at the page's next paint, which an idle page never makes: a transparent
// 1x1 canvas is cleared on every frame meanwhile, which changes no pixel.
export async function screenshot(driver) {
  await driver.executeScript(`
    const canvas = document.createElement('canvas');
    canvas.width = canvas.height = 1;
    canvas.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none';
    document.body.appendChild(canvas);
    const g = canvas.getContext('2d');
    let on = true;
    const tick = () => {
      if (!on) return;
      g.clearRect(0, 0, 1, 1);
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    window.__qvPaintNudge = () => {
      on = false;
      canvas.remove();
    };
  `);
  try {
    return Buffer.from(await driver.takeScreenshot(), 'base64');
  } finally {
    await driver.executeScript('window.__qvPaintNudge?.()');
  }
}

// The processes a window session started in `home` (their environment names
// it): the program and the web view's helpers, each {pid, name, resident}
// with its resident size in bytes.
export function sessionProcesses(home) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      if (!readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`HOME=${home}`)) continue;
      const name = path.basename(readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0')[0]);
      found.push({ pid: Number(pid), name, resident: residentBytes(pid) });
    } catch {
      // gone meanwhile, or not ours
    }
  }
  return found;
}

export function residentBytes(pid) {
  const status = readFileSync(`/proc/${pid}/status`, 'latin1');
  return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]) * 1024;
}

// A process's resident size once it has settled: read every 100 ms until
// two readings in a row agree within `within` bytes, for at most
// `timeoutMs`; then the last reading.
export async function settledResidentBytes(pid, { within = 2 ** 20, timeoutMs = 15000 } = {}) {
  const deadline = Date.now() + timeoutMs;
  let last = residentBytes(pid);
  for (;;) {
    await new Promise((r) => setTimeout(r, 100));
    const now = residentBytes(pid);
    if (Math.abs(now - last) <= within || Date.now() > deadline) return now;
    last = now;
  }
}
