// An in-memory stand-in for src/bridge.js with the native side's semantics
// where the page's logic depends on them: absolute paths or the data
// directory as base, writes only inside the data directory, mkdir needs the
// parent, join folds "." and ".." and restarts at an absolute part, read_dir
// in creation order, lstat times in milliseconds. Tests can fail or hold a
// call and read the log of calls.
export const HOME = '/home/user';
export const DATA_DIR = '/home/user/.local/share/QV-JVX-Analyzer';

const START = Date.UTC(2024, 2, 5, 9, 7);
const dirs = new Set();
const files = new Map(); // path -> text (a Uint8Array once written as bytes)
const mtimes = new Map(); // path -> milliseconds
const failures = [];
const holds = [];
const commands = new Map(); // name -> (args) => answer
let clock = START;
let offered = null;

export const calls = [];
// What a test reads of them: the names of the commands (the calls with
// arguments) in order, one command's arguments, and a clean slate.
export const commandNames = () => calls.filter(([, args]) => typeof args === 'object').map(([cmd]) => cmd);
export const argsOf = (cmd) => calls.filter(([name]) => name === cmd).map(([, args]) => args);
export const clearCalls = () => {
  calls.length = 0;
};

// An empty native side: only the root and the data directory exist.
export function reset() {
  dirs.clear();
  files.clear();
  mtimes.clear();
  failures.length = 0;
  holds.length = 0;
  calls.length = 0;
  commands.clear();
  listeners.clear();
  listenHolds.length = 0;
  clock = START;
  offered = null;
  dirs.add('/');
  addDir(DATA_DIR);
}

function normalize(p) {
  const absolute = p.startsWith('/');
  const kept = [];
  for (const part of p.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') {
      if (kept.length && kept[kept.length - 1] !== '..') kept.pop();
      else if (!absolute) kept.push(part);
      continue;
    }
    kept.push(part);
  }
  const out = (absolute ? '/' : '') + kept.join('/');
  return out === '' ? '.' : out;
}

export function join(...parts) {
  let joined = '';
  for (const part of parts) {
    if (part === '') continue;
    joined = part.startsWith('/') || joined === '' ? part : `${joined}/${part}`;
  }
  return normalize(joined);
}

const parentOf = (p) => (p.lastIndexOf('/') <= 0 ? '/' : p.slice(0, p.lastIndexOf('/')));
const nameOf = (p) => p.slice(p.lastIndexOf('/') + 1);

// Test set-up: folders and files, parents made as needed.
export function addDir(p, mtime = clock) {
  if (p === '/' || dirs.has(p)) return;
  addDir(parentOf(p));
  dirs.add(p);
  mtimes.set(p, mtime);
}
export function addFile(p, text = '', mtime = clock) {
  addDir(parentOf(p));
  files.set(p, text);
  mtimes.set(p, mtime);
}
export const dataFile = (name) => join(DATA_DIR, name);
export const readFile = (p) => files.get(p);
export const isDir = (p) => dirs.has(p);

// fail(cmd, match, text): calls of cmd whose path includes match reject with text.
export function fail(cmd, match, text) {
  failures.push({ cmd, match, text });
}
// hold(cmd, match): the next such call waits until the returned release().
export function hold(cmd, match) {
  let release;
  const gate = new Promise((resolve) => (release = resolve));
  holds.push({ cmd, match, gate, used: false });
  return () => release();
}

function resolvePath(cmd, p, options) {
  if (typeof p !== 'string' || p === '') throw `invalid args \`path\` for command \`${cmd}\`: the path is empty`;
  if (p.startsWith('/')) return normalize(p);
  if (options && options.baseDir === 'AppLocalData') return join(DATA_DIR, p);
  throw `invalid args \`path\` for command \`${cmd}\`: a relative path needs a base directory: ${p}`;
}

async function run(cmd, p, options, body) {
  const full = resolvePath(cmd, p, options);
  // An absolute path is logged as the page sent it, "//" and all.
  calls.push([cmd, typeof p === 'string' && p.startsWith('/') ? p : full]);
  const held = holds.find((h) => !h.used && h.cmd === cmd && full.includes(h.match));
  if (held) {
    held.used = true;
    await held.gate;
  }
  const failure = failures.find((f) => f.cmd === cmd && full.includes(f.match));
  if (failure) throw failure.text;
  return body(full);
}

const insideData = (p) => p.startsWith(`${DATA_DIR}/`);

export const BaseDirectory = { AppLocalData: 'AppLocalData' };

export const fs = {
  exists: (p, o) => run('exists', p, o, (f) => dirs.has(f) || files.has(f)),
  readTextFile: (p, o) =>
    run('read_text_file', p, o, (f) => {
      if (!files.has(f)) throw `Failed to read file ${f}: No such file or directory`;
      return files.get(f);
    }),
  writeTextFile: (p, data, o) =>
    run('write_text_file', p, o, (f) => {
      if (!insideData(f)) throw `Failed to write file ${f}: the path lies outside the application data directory`;
      if (!dirs.has(parentOf(f))) throw `Failed to write file ${f}: No such file or directory`;
      files.set(f, data);
      mtimes.set(f, (clock += 1000));
      return null;
    }),
  writeFile: (p, bytes, o) =>
    run('write_file', p, o, (f) => {
      if (!insideData(f)) throw `Failed to write file ${f}: the path lies outside the application data directory`;
      if (!dirs.has(parentOf(f))) throw `Failed to write file ${f}: No such file or directory`;
      files.set(f, Uint8Array.from(bytes));
      mtimes.set(f, (clock += 1000));
      return null;
    }),
  mkdir: (p, o) =>
    run('mkdir', p, o, (f) => {
      if (dirs.has(f) || files.has(f)) throw `Failed to create directory ${f}: File exists`;
      if (!dirs.has(parentOf(f))) throw `Failed to create directory ${f}: No such file or directory`;
      dirs.add(f);
      mtimes.set(f, (clock += 1000));
      return null;
    }),
  readDir: (p, o) =>
    run('read_dir', p, o, (f) => {
      if (!dirs.has(f)) throw `Failed to read directory ${f}: No such file or directory`;
      const entries = [];
      for (const d of dirs) if (d !== f && d !== '/' && parentOf(d) === f) entries.push({ name: nameOf(d), isDirectory: true, isFile: false, isSymlink: false });
      for (const file of files.keys()) if (parentOf(file) === f) entries.push({ name: nameOf(file), isDirectory: false, isFile: true, isSymlink: false });
      return entries;
    }),
  lstat: (p, o) =>
    run('lstat', p, o, (f) => {
      if (!dirs.has(f) && !files.has(f)) throw `Failed to get metadata of ${f}: No such file or directory`;
      return { isFile: files.has(f), isDirectory: dirs.has(f), isSymlink: false, mtime: mtimes.get(f) };
    }),
  remove: (p, o) =>
    run('remove', p, o, (f) => {
      if (!insideData(f)) throw `Failed to remove ${f}: the path lies outside the application data directory`;
      if (files.delete(f)) return null;
      if (!dirs.has(f)) throw `Failed to remove ${f}: No such file or directory`;
      if (!(o && o.recursive)) throw `Failed to remove ${f}: Directory not empty`;
      for (const d of [...dirs]) if (d === f || d.startsWith(`${f}/`)) dirs.delete(d);
      for (const file of [...files.keys()]) if (file.startsWith(`${f}/`)) files.delete(file);
      return null;
    }),
};

export const path = {
  appLocalDataDir: async () => DATA_DIR,
  homeDir: async () => {
    const failure = failures.find((f) => f.cmd === 'resolve_directory');
    if (failure) throw failure.text;
    return HOME;
  },
  join: async (...parts) => join(...parts),
  extname: async (p) => {
    const name = nameOf(p);
    const dot = name.lastIndexOf('.');
    if (dot <= 0 || dot === name.length - 1) throw `Path has no extension: ${p}`;
    return name.slice(dot + 1);
  },
  sep: () => '/',
};

// Events: listen(event, cb) registers at once unless holdListen() holds its
// answer; emit(event, payload) reaches the registered callbacks;
// listening(event) counts them.
const listeners = new Map(); // id -> { event, callback }
const listenHolds = [];
let nextListener = 1;
export function holdListen() {
  let release;
  const gate = new Promise((resolve) => (release = resolve));
  listenHolds.push(gate);
  return () => release();
}
export async function listen(event, callback) {
  calls.push(['listen', event]);
  const id = nextListener++;
  const gate = listenHolds[0];
  if (gate) await gate;
  listeners.set(id, { event, callback });
  return async () => {
    calls.push(['unlisten', event]);
    listeners.delete(id);
  };
}
export function emit(event, payload) {
  for (const l of [...listeners.values()]) if (l.event === event) l.callback({ event, payload });
}
export const listening = (event) => [...listeners.values()].filter((l) => l.event === event).length;

// answer(cmd, body): invoke(cmd, args) answers body(args) (a throw is the
// rejection). A command without an answer rejects. fail() and hold() match
// a command's arguments as JSON text.
export function answer(cmd, body) {
  commands.set(cmd, body);
}

// A call with `read` whose answer is a string longer than one of the
// window's pieces (256 KiB) has it read in such pieces, as the bridge
// does, and answers what the reader's end() gives.
const PIECE = 1 << 18;
export async function invoke(cmd, args = {}, { read } = {}) {
  const value = await answerOf(cmd, args);
  if (!read || typeof value !== 'string' || value.length <= PIECE) return value;
  const reader = read();
  for (let at = 0; at < value.length; at += PIECE) reader.write(value.slice(at, at + PIECE));
  return reader.end();
}

async function answerOf(cmd, args) {
  calls.push([cmd, args]);
  const text = JSON.stringify(args);
  const held = holds.find((h) => !h.used && h.cmd === cmd && text.includes(h.match));
  if (held) {
    held.used = true;
    await held.gate;
  }
  const failure = failures.find((f) => f.cmd === cmd && text.includes(f.match));
  if (failure) throw failure.text;
  const body = commands.get(cmd);
  if (!body) throw `unknown command ${cmd}`;
  return body(args);
}

// The update check answers what offerUpdate() set (null: none); a check or an
// open fails as fail('check' | 'open', match, text) says.
export function offerUpdate(update) {
  offered = update;
}
const failureOf = (cmd, subject) => failures.find((f) => f.cmd === cmd && subject.includes(f.match));
export const updater = {
  check: async () => {
    calls.push(['check']);
    const failure = failureOf('check', '');
    if (failure) throw failure.text;
    return offered;
  },
};
export const shell = {
  open: async (target) => {
    calls.push(['open', target]);
    const failure = failureOf('open', target);
    if (failure) throw failure.text;
    return null;
  },
};

export const app = { getVersion: async () => '2.0.0', getName: async () => 'QV-JVX-Analyzer' };

reset();
