// The logger recording made from MIT-BIH record 100 (180 records of 1,500
// samples at 150 Hz), with its record file in a working folder and its
// first records run through the filter program by the command driver, so
// that they carry computer peaks and a band-pass series; and the record
// file read back from disk. For the window's tests and the page's
// benchmarks.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { findBuiltInFilter } from '../../ui/src/lib/filters/builtin.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
// The generator and the record it reads are carried in tests/data/mitdb.
export const makeRecording = path.join(root, 'tests/data/mitdb/make_recording.py');
// Debian's Python, which has numpy and scipy (a Python earlier on PATH may not).
export const python = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';
export const invokeTool = () => process.env.QV_INVOKE || path.join(root, 'build/release/bin/jvx-invoke');
export const RECORDS = 180;
export const SAMPLES = 1500;

// Calls of the command driver in one process (the loaded recording lives in
// its state between them); resolves to their answers, events left out.
// `dataDir`, when given, is the data folder the driver takes as its own (the
// folder above it its XDG_DATA_HOME), as the window's is.
export function invokeAll(calls, { dataDir } = {}) {
  const input = calls.map((c) => JSON.stringify(c)).join('\n');
  const env = dataDir ? { ...process.env, XDG_DATA_HOME: path.dirname(dataDir) } : process.env;
  const out = execFileSync(invokeTool(), [], { input, env, encoding: 'utf8', maxBuffer: 1 << 28, stdio: ['pipe', 'pipe', 'ignore'] });
  const answers = out
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line))
    .filter((m) => !('event' in m));
  for (const a of answers) assert.ok('ok' in a, `the command driver: ${a.err}`);
  return answers.map((a) => a.ok);
}

// Writes the recording's HAT and DAT files into `source` (its first
// `records` records, all of them by default) and makes `working`.
export function writeRecording(source, working, records) {
  mkdirSync(source, { recursive: true });
  mkdirSync(working, { recursive: true });
  execFileSync(python, [makeRecording, source, ...(records ? [String(records)] : [])], { stdio: 'pipe' });
}

// Writes the recording into `source`, creates its record file in `working`
// and processes its first `processed` records with the built-in filter of
// its logger (constants file in "filter_files" of the data folder `dataDir`,
// the one folder the processing commands run in).
export function prepareRecording({ source, working, dataDir, processed }) {
  writeRecording(source, working);
  const hatFile = path.join(source, 'MIT100.HAT');
  const protobufPath = path.join(working, 'MIT100.protobuf');
  const filter = findBuiltInFilter('TZB100', 150);
  const filterDir = path.join(dataDir, 'filter_files');
  mkdirSync(filterDir, { recursive: true });
  writeFileSync(path.join(filterDir, 'filter.jvx.filters.v1'), Buffer.from([...filter.Frequency, ...filter.Delay, ...filter.Period, ...filter.Filters]));
  invokeAll(
    [
      { cmd: 'get_ecg_from_file', args: { hatFile, workingDir: working } },
      { cmd: 'process_file', args: { recordCount: processed, filter, filterDir, protobufPath } },
    ],
    { dataDir },
  );
  return { hatFile, protobufPath };
}

// Record `id` of the record file as it is on disk.
export function recordOnDisk(protobufPath, id) {
  const [text] = invokeAll([{ cmd: 'get_ecg_protobuf', args: { filePath: protobufPath } }]);
  return JSON.parse(text).Records.find((r) => r.ID === id);
}

// The view's recent folders, so the folder boxes start on these (the
// filter folder only when given).
export function recentFoldersFile(dataDir, source, working, filter) {
  mkdirSync(dataDir, { recursive: true });
  writeFileSync(
    path.join(dataDir, 'recentFolders.json'),
    JSON.stringify({ ECG: { source: [source], working: [working], filter: filter ? [filter] : [] }, ACT: { source: [], working: [], filter: [] } }),
  );
}
