// Calls through the bridge name files of the user's disk to the reading
// commands, as page script may. A key
// behind a link named like a recording is refused with each command's own
// text for a file it cannot read, however the way to it runs: past PATH_MAX
// through links into long folder names (the C library cannot resolve it,
// the kernel still opens it) or through a chain of links one short of the
// kernel's limit; nothing of the key comes back.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startPage } from './harness.mjs';

const key = '-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ\n-----END OPENSSH PRIVATE KEY-----\n';

// Folders of 250-character names, 12 reached by "L1" and 5 more below them
// by "L2", so that "L1/L2" lies 17 levels below `root`; the inner five are
// made from inside the outer ones, as their whole path passes PATH_MAX.
// The inner five go first, from inside the outer ones, for the same reason.
function removeLongFolders(root) {
  const back = process.cwd();
  try {
    process.chdir(path.join(root, 'L1'));
    rmSync('L2');
    for (let i = 0; i < 4; i++) process.chdir('n'.repeat(250) + `i${i}`);
    for (let i = 4; i >= 0; i--) {
      rmSync('n'.repeat(250) + `i${i}`, { recursive: true });
      process.chdir('..');
    }
  } finally {
    process.chdir(back);
  }
}

function longFolders(root) {
  const name = (i) => 'n'.repeat(250) + i;
  let outer = root;
  for (let i = 0; i < 12; i++) outer = path.join(outer, name(i));
  mkdirSync(outer, { recursive: true });
  symlinkSync(outer, path.join(root, 'L1'));
  const back = process.cwd();
  try {
    process.chdir(outer);
    const inner = [];
    for (let i = 0; i < 5; i++) {
      mkdirSync(name(`i${i}`));
      process.chdir(name(`i${i}`));
      inner.push(name(`i${i}`));
    }
    symlinkSync(inner.join('/'), path.join(outer, 'L2'));
  } finally {
    process.chdir(back);
  }
}

const ways = {
  'past PATH_MAX': (root, link, target) => {
    symlinkSync('L1/L2/' + '../'.repeat(17) + target, path.join(root, link));
    return path.join(root, link);
  },
  'through 39 links': (root, link, target) => {
    const { name, ext } = path.parse(link);
    let next = target;
    for (let i = 38; i >= 1; i--) {
      symlinkSync(next, path.join(root, `${name}-${i}${ext}`));
      next = `${name}-${i}${ext}`;
    }
    symlinkSync(next, path.join(root, link));
    return path.join(root, link);
  },
};

const filter = { Version: 1, ID: 1, TargetFrequency: 1, Title: 't', Frequency: [1], Delay: [1], Period: [1], Filters: [1] };

// Each reading command, the extension of its kind, its arguments for a path
// and how its refusal begins (or the whole text, where it names no cause).
const commands = [
  { cmd: 'get_ids_from_hat', ext: 'HAT', args: (p) => ({ filePath: p }), exactly: 'Failed to open file' },
  { cmd: 'get_header', ext: 'HAT', args: (p) => ({ filePath: p }), exactly: 'Error reading hat file' },
  { cmd: 'get_dat_data', ext: 'DAT', args: (p) => ({ filePath: p }), starts: 'Error reading dat file: not a DAT file' },
  { cmd: 'get_dat_header_raw', ext: 'DAT', args: (p) => ({ file: p }), starts: 'Failed to open file: not a DAT file' },
  { cmd: 'get_ids_from_act', ext: 'ACT', args: (p) => ({ filePath: p }), starts: 'Failed to open file: not an ACT file' },
  { cmd: 'get_act_header', ext: 'ACT', args: (p) => ({ filePath: p }), starts: 'Failed to read ACT file header: not an ACT file' },
  { cmd: 'get_ecg_protobuf', ext: 'protobuf', args: (p) => ({ filePath: p }), starts: 'Could not open file: not a record file' },
  {
    cmd: 'get_ecg_from_file',
    ext: 'HAT',
    args: (p, f) => ({ hatFile: p, workingDir: f.work }),
    starts: 'Error reading HAT file: Failed to read HAT file header: Failed to open file: not a HAT file',
  },
  {
    cmd: 'get_act_from_file',
    ext: 'ACT',
    args: (p, f) => ({ actFile: p, workingDir: f.work }),
    starts: 'Failed to read ACT file: Failed to read ACT file: not an ACT file',
  },
  {
    cmd: 'process_folder',
    ext: 'HAT',
    args: (p, f) => ({ hatFiles: [p], workingDir: f.work, filterDir: f.filterDir, filter }),
    starts: 'Error reading .HAT file: Failed to read HAT file header: Failed to open file: not a HAT file',
  },
  {
    cmd: 'write_to_enhanced_dat',
    ext: 'DAT',
    args: (p, f) => ({ userOrPc: 'user', datFile: p, workingFolder: f.work }),
    starts: 'Error reading dat file: not a DAT file',
  },
];

describe('a key behind a long way named like a recording', () => {
  let root;
  before(() => {
    root = mkdtempSync(path.join(os.tmpdir(), 'qv-kinds-'));
    mkdirSync(path.join(root, 'home/.ssh'), { recursive: true });
    mkdirSync(path.join(root, 'work'));
    writeFileSync(path.join(root, 'home/.ssh/id_rsa'), key);
    longFolders(root);
  });
  after(() => {
    removeLongFolders(root);
    rmSync(root, { recursive: true, force: true });
  });

  test('is refused by every reading command the page calls, with nothing of the key in the answer', async () => {
    const h = await startPage();
    try {
      const filterDir = path.join(h.dataDir, 'filter_files');
      mkdirSync(filterDir, { recursive: true });
      const folders = { work: path.join(root, 'work'), filterDir };
      for (const [way, make] of Object.entries(ways)) {
        for (const c of commands) {
          const where = make(root, `${c.cmd}-${way.replaceAll(' ', '-')}.${c.ext}`, 'home/.ssh/id_rsa');
          const reply = await h.invoke(c.cmd, c.args(where, folders));
          const answer = { ok: reply.ok, text: reply.ok ? JSON.stringify(reply.value) : String(reply.error) };
          const what = `${c.cmd} ${way}: ${answer.text}`;
          assert.equal(answer.ok, false, what);
          if (c.exactly) assert.equal(answer.text, c.exactly, what);
          else assert.ok(answer.text.startsWith(c.starts), what);
          for (const secret of ['PRIVATE KEY', 'b3Blbn', 'END OPENSSH']) assert.ok(!answer.text.includes(secret), what);
        }
      }
    } finally {
      await h.close();
    }
  });
});
