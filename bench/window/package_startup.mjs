// Start to the first command answered: the Debian package's program started
// through its launcher (unpacked with dpkg-deb -x), beside the development
// build, and the package again with a newer per-user version in the data
// directory (the launcher asks it for its version before it starts it).
// Each round starts a fresh process of every kind in turn; the medians are
// reported. Two measures:
//   headless: spawn with --headless to the answer of one call on standard
//     input (process start, context, plug-ins; no window);
//   window: the WebDriver session's request to the answer of one call from
//     the page (the window, the web view and the page's load included).
// Run under a display with tests/e2e's packages installed, after
// scripts/package-deb.sh (and, for the per-user kind, the
// qv_update_test_programs target of the release tree):
//   (cd tests/e2e && npm ci) && xvfb-run -a node bench/window/package_startup.mjs [rounds]
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { call, removeHome, root, startWindow } from '../../tests/e2e/window.mjs';
import { loopbackUpdates } from '../../tests/loopback-updates.mjs';

const rounds = Number(process.argv[2] || 10);
const release = path.join(root, 'build/release');
const packageDir = path.join(root, 'build/package');
const deb = process.env.QV_PACKAGE_DEB ||
  path.join(packageDir, readdirSync(packageDir).find((n) => /^qv-jvx-analyzer_.*\.deb$/.test(n)) || 'none.deb');
const call1 = { cmd: 'get_duration_of_record', args: { start: '01.02.2024 10:00:00', end: '01.02.2024 10:01:00', format: 'dd.mm.yyyy HH:MM:SS' } };

const unpacked = mkdtempSync(path.join(os.tmpdir(), 'qv-bench-deb-'));
execFileSync('dpkg-deb', ['-x', deb, unpacked]);
const launcher = path.join(unpacked, 'usr/bin/qv-jvx-analyzer');

// A home per kind, made once; the per-user kind's holds a newer version in
// its versions folder.
const homes = [];
function home(prepare) {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'qv-bench-home-'));
  homes.push(dir);
  if (prepare) prepare(path.join(dir, 'data', 'qv-jvx-analyzer', 'versions'));
  return dir;
}
const kinds = [
  { name: 'development build', app: path.join(release, 'bin/qv-jvx-analyzer'), home: home() },
  { name: 'package', app: launcher, home: home() },
];
const newerFile = path.join(release, 'update-test/newer-version');
if (existsSync(newerFile)) {
  const newer = readFileSync(newerFile, 'utf8').trim();
  kinds.push({
    name: `package, per-user ${newer}`,
    app: launcher,
    home: home((versions) => {
      const folder = path.join(versions, newer);
      mkdirSync(folder, { recursive: true });
      copyFileSync(path.join(release, 'update-test', newer, 'qv-jvx-analyzer'), path.join(folder, 'qv-jvx-analyzer'));
      copyFileSync(path.join(release, 'bin/qv_jvx_filters_tarn'), path.join(folder, 'qv_jvx_filters_tarn'));
      execFileSync('chmod', ['755', path.join(folder, 'qv-jvx-analyzer'), path.join(folder, 'qv_jvx_filters_tarn')]);
      symlinkSync(newer, path.join(versions, 'current'));
    }),
  });
}

function headless(kind) {
  return new Promise((resolve, reject) => {
    const env = { ...process.env, ...loopbackUpdates, HOME: kind.home, XDG_DATA_HOME: path.join(kind.home, 'data') };
    const t0 = performance.now();
    const child = spawn(kind.app, ['--headless'], { env, stdio: ['pipe', 'pipe', 'ignore'] });
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      for (const line of out.split('\n')) {
        if (!line.includes('"id":7')) continue;
        const ms = performance.now() - t0;
        child.stdin.end();
        child.once('exit', () => resolve(ms));
        return;
      }
    });
    child.on('error', reject);
    child.stdin.write(`${JSON.stringify({ id: 7, ...call1 })}\n`);
  });
}

async function windowed(kind) {
  const session = await startWindow({ app: kind.app, home: kind.home });
  try {
    const reply = await call(session.driver, call1.cmd, call1.args);
    if (!reply.ok) throw new Error(`${kind.name}: ${reply.error}`);
    return performance.now() - session.launchedAt;
  } finally {
    await session.stop();
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
try {
  for (const [measure, run, n] of [['headless', headless, rounds * 3], ['window', windowed, rounds]]) {
    const times = new Map(kinds.map((k) => [k.name, []]));
    await run(kinds[0]); // warm the page cache
    for (let i = 0; i < n; i++) for (const kind of kinds) times.get(kind.name).push(await run(kind));
    for (const kind of kinds) {
      const t = times.get(kind.name);
      console.log(`${measure}, ${kind.name}: median ${median(t).toFixed(1)} ms, fastest ${Math.min(...t).toFixed(1)} ms, slowest ${Math.max(...t).toFixed(1)} ms (${t.length} starts)`);
    }
  }
} finally {
  for (const dir of homes) removeHome(dir);
  rmSync(unpacked, { recursive: true, force: true });
}
