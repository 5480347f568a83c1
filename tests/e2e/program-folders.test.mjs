// The page cannot plant a program: through the real bridge of the window,
// the file-system service refuses writes, new folders and removals in the
// per-user versions folder (by its path and through links the data
// directory holds) and in the running program's own folder, and what it
// writes in the data directory never carries an execute bit.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readFileSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { saveScreenshot, startupDone } from './steps.mjs';
import { appPath, call, startWindow, versionsDirOf } from './window.mjs';

const original = '#!/bin/sh\necho original\n';
const planted = [...Buffer.from('#!/bin/sh\nid > /tmp/planted\n')];

describe('folders of programs in the real window', () => {
  let session;
  let driver;
  let versions;
  let dataDir;

  before(async () => {
    session = await startWindow({
      prepare: ({ home, dataDir: data }) => {
        versions = versionsDirOf(home);
        dataDir = data;
        mkdirSync(path.join(versions, '3.0.0'), { recursive: true });
        for (const name of ['qv-jvx-analyzer', 'qv_jvx_filters_tarn']) {
          writeFileSync(path.join(versions, '3.0.0', name), original);
          chmodSync(path.join(versions, '3.0.0', name), 0o755);
        }
        symlinkSync('3.0.0', path.join(versions, 'current'));
        // Links in the data directory that lead into the versions folder.
        mkdirSync(data, { recursive: true, mode: 0o700 });
        symlinkSync(versions, path.join(data, 'versions'));
        symlinkSync(path.join(versions, '3.0.0', 'qv_jvx_filters_tarn'), path.join(data, 'filter-link.json'));
        writeFileSync(path.join(data, 'tool.sh'), original);
        chmodSync(path.join(data, 'tool.sh'), 0o755);
      },
    });
    driver = session.driver;
    await startupDone(driver);
  });

  after(async () => {
    if (session) await session.stop();
  });

  test('writes, new folders and removals there are refused, however the path reaches them', async () => {
    const program = path.join(versions, '3.0.0', 'qv_jvx_filters_tarn');
    const besideTheProgram = path.join(path.dirname(appPath), 'planted-program');
    const cases = [
      ['the filter program by its path', 'plugin:fs|write_file', { path: program, data: planted }],
      ['through the data directory\'s link', 'plugin:fs|write_file',
        { path: 'versions/3.0.0/qv_jvx_filters_tarn', data: planted, options: { baseDir: 'AppLocalData' } }],
      ['a new program through the link', 'plugin:fs|write_text_file',
        { path: 'versions/3.0.0/qv-jvx-analyzer', data: 'x', options: { baseDir: 'AppLocalData' } }],
      ['through a link to the program', 'plugin:fs|write_text_file',
        { path: 'filter-link.json', data: '#!/bin/sh\nid\n', options: { baseDir: 'AppLocalData' } }],
      ['an empty file beside the program', 'plugin:fs|create', { path: path.join(versions, '3.0.0', 'x') }],
      ['a new version folder', 'plugin:fs|mkdir', { path: path.join(versions, '4.0.0') }],
      ['removing the installed version', 'plugin:fs|remove',
        { path: 'versions/3.0.0', options: { baseDir: 'AppLocalData', recursive: true } }],
      ['beside the running program', 'plugin:fs|write_file', { path: besideTheProgram, data: planted }],
      ['a folder beside the running program', 'plugin:fs|mkdir', { path: besideTheProgram }],
    ];
    for (const [name, cmd, args] of cases) {
      const reply = await call(driver, cmd, args);
      assert.equal(reply.ok, false, `${name}: accepted`);
      assert.match(reply.error, /^Failed to .*: the path lies (outside the application data directory|in a folder of installed programs)$/,
        `${name}: ${reply.error}`);
    }
    for (const name of ['qv-jvx-analyzer', 'qv_jvx_filters_tarn']) {
      const file = path.join(versions, '3.0.0', name);
      assert.equal(readFileSync(file, 'utf8'), original, `${file} is untouched`);
      assert.equal(statSync(file).mode & 0o777, 0o755);
    }
    for (const absent of [path.join(versions, '4.0.0'), path.join(versions, '3.0.0', 'x'), besideTheProgram])
      assert.equal(existsSync(absent), false, `${absent} was made`);
    await saveScreenshot(driver, 'program-folders.png');
  });

  test('a file written in the data directory never runs', async () => {
    const cases = [
      ['over a program', 'tool.sh', 0o644],
      ['a new file', 'filter_files/new.sh', 0o644],
    ];
    mkdirSync(path.join(dataDir, 'filter_files'), { recursive: true });
    for (const [name, file, mode] of cases) {
      const reply = await call(driver, 'plugin:fs|write_file', { path: file, data: planted, options: { baseDir: 'AppLocalData' } });
      assert.equal(reply.ok, true, `${name}: ${reply.error}`);
      const written = path.join(dataDir, file);
      assert.deepEqual([...readFileSync(written)], planted);
      assert.equal(statSync(written).mode & 0o777, mode, `${name}: mode ${(statSync(written).mode & 0o777).toString(8)}`);
    }
  });
});
