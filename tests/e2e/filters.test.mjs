// The filter row in the real window, with the real native side and the real
// filter program, on the logger recording made from MIT-BIH record 100 (150
// Hz, logger key TZB): "Process file" with the built-in filter, the
// constants file on disk, the computer's peaks of every record decoded from
// the record file and matched against the reference beats; "Process folder"
// over two HAT files with a custom FLT filter. Screenshots of the filter row
// after the run and with the custom filter chosen are kept as artifacts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { builtInFilters } from '../../ui/src/lib/filters/builtin.js';
import { recentFoldersFile, writeRecording } from './mitdb.mjs';
import { buttonNamed, choose, idle, loadFirstRecord, saveScreenshot, startupDone, textOf, waitFor } from './steps.mjs';
import { artifactsDir, root, startWindow } from './window.mjs';

const invokeTool = path.join(root, 'build/release/bin/jvx-invoke');
// The computer's peak positions lie this many samples after the beat.
const PC_POINT_OFFSET = -14;

const blockOf = (filter) => [...filter.Frequency, ...filter.Delay, ...filter.Period, ...filter.Filters];

function decodeRecordFile(file) {
  const answer = JSON.parse(execFileSync(invokeTool, ['get_ecg_protobuf', JSON.stringify({ filePath: file })], { encoding: 'utf8', maxBuffer: 1 << 28 }));
  assert.ok('ok' in answer, `${file} decodes: ${answer.err}`);
  return JSON.parse(answer.ok);
}

// MIT100.beats.tsv: per line a record id and its reference beats (samples
// from the record's start).
function referenceBeats(folder) {
  const beats = new Map();
  for (const line of readFileSync(path.join(folder, 'MIT100.beats.tsv'), 'utf8').split('\n')) {
    if (!line) continue;
    const [id, ...positions] = line.split('\t').map(Number);
    beats.set(id, positions);
  }
  return beats;
}

// Matches the computer's peaks (moved onto their beats) with the reference
// beats of one record: a reference beat is found when a peak lies within 15 %
// of the record's median beat interval; a peak is right when it lies that
// close to some reference beat.
function matchRecord(peaks, reference) {
  const intervals = reference.slice(1).map((b, i) => b - reference[i]).sort((a, b) => a - b);
  const interval = intervals.length ? intervals[Math.floor(intervals.length / 2)] : 150;
  const tolerance = 0.15 * interval;
  const near = (x, list) => list.some((y) => Math.abs(x - y) <= tolerance);
  const moved = peaks.map((p) => p + PC_POINT_OFFSET);
  return {
    found: reference.filter((b) => near(b, moved)).length,
    beats: reference.length,
    right: moved.filter((p) => near(p, reference)).length,
    peaks: moved.length,
  };
}

describe('filter row in the window', () => {
  test('"Process file" with the built-in filter finds the reference beats of MIT-BIH 100', { timeout: 300000 }, async () => {
    let folders;
    const session = await startWindow({
      prepare: ({ home, dataDir }) => {
        folders = { source: path.join(home, 'rec'), working: path.join(home, 'work') };
        writeRecording(folders.source, folders.working);
        recentFoldersFile(dataDir, folders.source, folders.working);
      },
    });
    try {
      const { driver, home } = session;
      const hatFile = path.join(folders.source, 'MIT100.HAT');
      await startupDone(driver);
      await loadFirstRecord(driver, hatFile);
      const row = builtInFilters.TZB[3];
      assert.equal(row.ID, 83);
      await waitFor(driver, 'the default filter box shows the 150 Hz row', async () => (await textOf(driver, '[aria-label="Default filter"]')) === '150 Hz');

      await (await buttonNamed(driver, 'Process file')).click();
      const base = path.join(folders.working, 'MIT100');
      await waitFor(driver, "the computer's exports are written", async () => existsSync(`${base}-pc.HRV`) && existsSync(`${base}-pc.CQI`), 240000);
      await idle(driver, 60000);
      assert.equal(await textOf(driver, '#ecg-message'), '');
      assert.equal(await textOf(driver, '[aria-label="Progress"]'), '');
      assert.equal(await textOf(driver, '[data-info="pc"]'), '180');
      assert.match(await textOf(driver, '[data-cell="pc-bpm"]'), /^\d+$/, "the reloaded record shows the computer's BPM");
      await saveScreenshot(driver, 'filter-row-processed.png');

      const constants = readFileSync(path.join(home, 'data', 'QV-JVX-Analyzer', 'filter_files', 'filter.jvx.filters.v1'));
      assert.deepEqual([...constants], blockOf(row));

      const list = decodeRecordFile(`${base}.protobuf`);
      const reference = referenceBeats(folders.source);
      assert.equal(list.Records.length, 180);
      const total = { found: 0, beats: 0, right: 0, peaks: 0 };
      for (const record of list.Records) {
        assert.equal(record.Filter_ID, 83, `record ${record.ID} was run with the built-in filter`);
        assert.ok(record.R_locations_pc.length > 0, `record ${record.ID} has computer peaks`);
        const m = matchRecord(record.R_locations_pc, reference.get(record.ID));
        for (const key of Object.keys(total)) total[key] += m[key];
      }
      const sensitivity = total.found / total.beats;
      const predictivity = total.right / total.peaks;
      console.log(`MIT-BIH 100 at 150 Hz: sensitivity ${sensitivity.toFixed(4)}, positive predictivity ${predictivity.toFixed(4)} (${total.beats} beats, ${total.peaks} peaks)`);
      assert.ok(sensitivity >= 0.97, `sensitivity ${sensitivity}`);
      assert.ok(predictivity >= 0.99, `positive predictivity ${predictivity}`);
    } finally {
      await session.stop();
    }
  });

  test('"Process folder" over two HAT files with a custom FLT filter', { timeout: 300000 }, async () => {
    const custom = { ...builtInFilters.TZB[3], ID: 4711, Title: 'MIT custom 150' };
    let folders;
    const session = await startWindow({
      prepare: ({ home, dataDir }) => {
        folders = { source: path.join(home, 'rec'), working: path.join(home, 'work'), filters: path.join(home, 'filters') };
        writeRecording(folders.source, folders.working, 6);
        mkdirSync(folders.filters, { recursive: true });
        for (const ext of ['HAT', 'DAT']) copyFileSync(path.join(folders.source, `MIT100.${ext}`), path.join(folders.source, `MIT101.${ext}`));
        writeFileSync(path.join(folders.filters, 'mit.FLT'), `Version=1\nID=${custom.ID}\nTargetFrequency=150\nTitle=${custom.Title}\nFilters=${blockOf(custom).join(',')}\n`);
        recentFoldersFile(dataDir, folders.source, folders.working, folders.filters);
      },
    });
    try {
      const { driver, home } = session;
      await startupDone(driver);
      // The custom list shows once a recording of a known logger is loaded.
      await loadFirstRecord(driver, path.join(folders.source, 'MIT100.HAT'));
      await waitFor(driver, 'the custom filter is listed', async () =>
        (await driver.findElements(By.xpath(`//select[@aria-label="Custom filters"]/option[normalize-space()="${custom.Title}"]`))).length === 1,
      );
      await choose(driver, 'Custom filters', '0');
      await saveScreenshot(driver, 'filter-row-custom.png');
      await (await buttonNamed(driver, 'Process folder')).click();
      await idle(driver, 240000);
      assert.equal(await textOf(driver, '#ecg-message'), '');

      const constants = readFileSync(path.join(home, 'data', 'QV-JVX-Analyzer', 'filter_files', 'filter.jvx.filters.v1'));
      assert.deepEqual([...constants], blockOf(custom));
      for (const name of ['MIT100', 'MIT101']) {
        const list = decodeRecordFile(path.join(folders.working, `${name}.protobuf`));
        assert.equal(list.Records.length, 6, name);
        for (const record of list.Records) {
          assert.equal(record.Filter_ID, custom.ID, `${name} record ${record.ID} was run with the custom filter`);
          assert.ok(record.R_locations_pc.length > 0, `${name} record ${record.ID} has computer peaks`);
        }
        assert.equal(list.PcAnnotated, 6, name);
      }
    } finally {
      await session.stop();
    }
  });
});
