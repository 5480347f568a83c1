// The real window for the page's benchmarks: WebKitWebDriver (under Xvfb
// when there is no display) started once, then one application process per
// launch, timed from the moment the session is asked for to a mark on the
// page's performance timeline. Spoken to in plain W3C WebDriver over HTTP.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { loopbackUpdates } from '../../tests/loopback-updates.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const appPath = () => process.env.QV_APP || path.join(root, 'build/release/bin/qv-jvx-analyzer');

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function request(base, method, route, body) {
  const res = await fetch(base + route, {
    method,
    headers: body ? { 'Content-Type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
  });
  const answer = await res.json();
  if (!res.ok) throw new Error(`${method} ${route}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

// One driver for many launches, in a home of its own that every launch
// shares (the first launch creates the data folder; later ones find it).
// Files a benchmark needs go into `dataDir` before a launch.
export async function startDriver() {
  const home = mkdtempSync(path.join(os.tmpdir(), 'qv-page-bench-'));
  const port = await freePort();
  // Every launch's update check goes to loopback.
  const env = {
    ...process.env,
    ...loopbackUpdates,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
  };
  const command =
    process.env.DISPLAY || process.env.WAYLAND_DISPLAY ? ['WebKitWebDriver', [`--port=${port}`]] : ['xvfb-run', ['-a', '-s', '-screen 0 1920x1080x24', 'WebKitWebDriver', `--port=${port}`]];
  const driver = spawn(command[0], command[1], { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
  let log = '';
  driver.stderr.on('data', (d) => (log += d));
  const base = `http://127.0.0.1:${port}`;
  const stop = () => {
    try {
      process.kill(-driver.pid, 'SIGTERM');
    } catch {
      // the process has ended already
    }
    rmSync(home, { recursive: true, force: true });
  };
  const deadline = Date.now() + 20000;
  for (;;) {
    if (driver.exitCode !== null) {
      stop();
      throw new Error(`WebKitWebDriver ended with ${driver.exitCode}\n${log}`);
    }
    try {
      if ((await fetch(`${base}/status`)).ok) break;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) {
      stop();
      throw new Error(`WebKitWebDriver did not start\n${log}`);
    }
    await sleep(50);
  }
  return { base, home, dataDir: path.join(home, 'data', 'QV-JVX-Analyzer'), stop };
}

// Starts the application once and waits for the page's performance mark
// `mark`; resolves with the milliseconds from asking for the window to the
// mark (both on the wall clock: the page's time origin is one).
export async function timeLaunch(driver, mark, timeoutMs = 30000) {
  const capabilities = {
    capabilities: {
      alwaysMatch: {
        browserName: 'QV-JVX-Analyzer',
        'webkitgtk:browserOptions': { binary: appPath(), args: ['--automation'] },
      },
    },
  };
  const script = 'const m = performance.getEntriesByName(arguments[0])[0]; return m ? performance.timeOrigin + m.startTime : null;';
  const t0 = Date.now();
  const session = await request(driver.base, 'POST', '/session', capabilities);
  const id = session.sessionId;
  try {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const at = await request(driver.base, 'POST', `/session/${id}/execute/sync`, { script, args: [mark] });
      if (at !== null) return at - t0;
      if (Date.now() > deadline) throw new Error(`the page set no mark ${mark} within ${timeoutMs} ms`);
      await sleep(20);
    }
  } finally {
    await request(driver.base, 'DELETE', `/session/${id}`).catch(() => {});
  }
}
