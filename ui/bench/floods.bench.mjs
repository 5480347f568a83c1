// Floods of messages from page script in the real window, one fresh program
// a row: what each costs the program at its peak (VmHWM above its size
// before), what it keeps once it has settled, the longest wait of a timer on
// its window's thread (a tick every 5 ms at the priority of the window's
// events), and how long a small write made right after the flood waits for
// its answer. The write keeps its order behind the calls made before it that
// change files or run commands, as a save does. Prints one line a row; the
// samples are the small writes' waits.
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { root, sessionProcesses, settledResidentBytes, startWindow } from '../../tests/e2e/window.mjs';

export const description = 'real window: floods from page script, the small write after each';

const MiB = 2 ** 20;
// The page's manual, the one address the open service starts.
const MANUAL = JSON.parse(readFileSync(new URL('../../app.conf.json', import.meta.url), 'utf8')).permissions[0].scopes.openAddresses[0];

// Each row: a label and, in the page, the messages as [head, filler,
// count, tail] (the text is head + filler x count + tail, `ID` in head and
// tail replaced by the call's id), sent as groups one after another in one
// go: every message of a group, then the next group.
const JUST_UNDER_4_MIB = Math.floor((4 * MiB - 100) / 3);
const KIB_255 = Math.floor((255 * 1024 - 100) / 3);
const junk = (cmd, count, extra = '') => [`{"id":ID,"cmd":"${cmd}","args":{"path":"/nowhere"${extra},"pad":[`, '{},', count, '{}]}}'];
const rows = [
  { name: 'one 4 MiB message of [{},...] to fs|exists', groups: [[1, junk('plugin:fs|exists', JUST_UNDER_4_MIB)]] },
  { name: '100 such messages at once', groups: [[100, junk('plugin:fs|exists', JUST_UNDER_4_MIB)]] },
  { name: '400 messages of 255 KiB to get_ids_from_hat', groups: [[400, junk('get_ids_from_hat', KIB_255, ',"filePath":"/nowhere.HAT"')]] },
  {
    name: '120 writes of 255 KiB behind a slow 4 MiB one',
    groups: [
      [1, junk('plugin:fs|write_text_file', JUST_UNDER_4_MIB, ',"data":"x"')],
      [120, junk('plugin:fs|write_text_file', KIB_255, ',"data":"x"')],
    ],
  },
  { name: '250 listens with 4 MiB event names', groups: [[250, ['{"id":ID,"cmd":"plugin:event|listen","args":{"handler":ID,"event":"', 'e', 4 * MiB - 200, '"}}']]] },
  { name: "300 opens of the manual's address", groups: [[300, [`{"id":ID,"cmd":"plugin:shell|open","args":{"path":${JSON.stringify(MANUAL)}`, '', 0, '}}']]] },
];

// In the page: the floods sent, then the small write at once; answers
// {small, flood, refused} in ms (the small write's wait, the last flood
// answer's time) and the count of flood answers that were refusals.
const sendFlood = function (groups, dataDir, done) {
  let id = 5000000;
  let left = 0;
  let floodDone = 0;
  let refused = 0;
  let small = null;
  const t0 = performance.now();
  const finish = () => {
    if (left === 0 && small !== null) done({ small, flood: floodDone, refused });
  };
  const replies = new Map();
  window.addEventListener('qv:reply', (e) => {
    const text = e.detail;
    const head = text[0] === '#' ? text.slice(1, text.indexOf('\n')) : text;
    const reply = JSON.parse(head);
    const on = replies.get(reply.id);
    if (!on) return;
    replies.delete(reply.id);
    on(reply);
  });
  const send = (text, my, on) => {
    replies.set(my, on);
    window.dispatchEvent(new CustomEvent('qv:invoke', { detail: text }));
  };
  for (const [count, [head, filler, times, tail]] of groups) {
    const body = filler.repeat(times);
    for (let i = 0; i < count; i++) {
      const my = ++id;
      left++;
      send(head.replaceAll('ID', String(my)) + body + tail.replaceAll('ID', String(my)), my, (reply) => {
        if (!reply.ok) refused++;
        floodDone = performance.now() - t0;
        left--;
        finish();
      });
    }
  }
  const my = id + 1;
  const args = { path: `${dataDir}/small.json`, data: '{"small":true}' };
  const sent = performance.now();
  send(JSON.stringify({ id: my, cmd: 'plugin:fs|write_text_file', args }), my, () => {
    small = performance.now() - sent;
    finish();
  });
};

// The window's thread's timer (bench/window/window_thread_probe.cpp, built
// in the release tree), loaded into the program: its late ticks go to a file.
const probeLibrary = path.join(root, 'build/release/bin/libwindow_thread_probe.so');
const monotonicNs = () => process.hrtime.bigint();

// The longest wait of the window's thread between `from` and `to` (monotonic
// ns): the latest tick's lateness plus its period, in ms.
function longestWait(file, from, to) {
  let longest = 0;
  let text = '';
  try {
    text = readFileSync(file, 'utf8');
  } catch {
    // no tick was late
  }
  for (const line of text.split('\n').filter(Boolean)) {
    const [at, late] = line.split(' ').map(BigInt);
    if (at >= from && at - late <= to) longest = Math.max(longest, Number(late) / 1e6 + 5);
  }
  return longest;
}

const peakBytes = (pid) => Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'latin1'))[1]) * 1024;

// A default browser for the session that only notes its starts.
function fakeBrowser(home) {
  const log = path.join(home, 'browser-starts.txt');
  const script = path.join(home, 'browser.sh');
  writeFileSync(script, `#!/bin/sh\necho "$1" >> '${log}'\nsleep 0.3\n`);
  chmodSync(script, 0o755);
  mkdirSync(path.join(home, 'data/applications'), { recursive: true });
  writeFileSync(path.join(home, 'data/applications/qv-bench-browser.desktop'), `[Desktop Entry]\nType=Application\nName=Bench browser\nExec=${script} %u\n`);
  mkdirSync(path.join(home, '.config'), { recursive: true });
  writeFileSync(path.join(home, '.config/mimeapps.list'), '[Default Applications]\nx-scheme-handler/https=qv-bench-browser.desktop\n');
  return () => {
    try {
      return readFileSync(log, 'utf8').split('\n').filter(Boolean).length;
    } catch {
      return 0;
    }
  };
}

async function runRow(row) {
  if (!existsSync(probeLibrary)) throw new Error(`No ${probeLibrary}: build the release tree first`);
  const probeDir = mkdtempSync(path.join(os.tmpdir(), 'qv-window-probe-'));
  const lateTicks = path.join(probeDir, 'late.txt');
  let starts = () => 0;
  const session = await startWindow({
    prepare: ({ home, dataDir }) => {
      mkdirSync(dataDir, { recursive: true });
      starts = fakeBrowser(home);
    },
    env: { LD_PRELOAD: probeLibrary, QV_WINDOW_PROBE_FILE: lateTicks },
  });
  try {
    const { driver } = session;
    await driver.manage().setTimeouts({ script: 900000 });
    await driver.wait(() => driver.executeScript("return performance.getEntriesByName('qv:startup-done').length > 0"), 30000);
    const program = sessionProcesses(session.home).find((p) => p.name === 'qv-jvx-analyzer');
    const before = await settledResidentBytes(program.pid);
    try {
      writeFileSync(`/proc/${program.pid}/clear_refs`, '5'); // the peak starts again from here
    } catch {
      // not ours to reset: the peak is the program's whole life's
    }
    const dataDir = path.join(session.home, 'data', 'QV-JVX-Analyzer');
    const from = monotonicNs();
    const outcome = await driver.executeAsyncScript(sendFlood, row.groups, dataDir);
    const held = longestWait(lateTicks, from, monotonicNs());
    const peak = peakBytes(program.pid) - before;
    const kept = (await settledResidentBytes(program.pid)) - before;
    const started = starts();
    console.log(
      `  ${row.name}: peak +${(peak / MiB).toFixed(0)} MiB, kept +${(kept / MiB).toFixed(0)} MiB,` +
        ` window's thread waited at most ${held.toFixed(0)} ms, small write answered in ${outcome.small.toFixed(0)} ms,` +
        ` last flood answer at ${outcome.flood.toFixed(0)} ms (${outcome.refused} refused)` +
        (row.name.includes('open') ? `, the browser started ${started} times` : ''),
    );
    return outcome.small;
  } finally {
    await session.stop();
    rmSync(probeDir, { recursive: true, force: true });
  }
}

export async function run() {
  const samples = [];
  for (const row of rows) samples.push(await runRow(row));
  return { unit: 'ms', samples };
}
