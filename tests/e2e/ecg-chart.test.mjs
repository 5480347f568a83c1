// The ECG charts in the real window against the real native side, on the
// logger recording made from MIT-BIH record 100, whose first records were
// processed once by the command driver (so they carry computer peaks):
// two samples clicked at their pixels and saved with the save key end up,
// exactly, as the user's peaks in the record file on disk; a record saved
// without user peaks gets the computer's peaks 14 samples back. A
// screenshot of the marked chart is kept as an artifact.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By } from 'selenium-webdriver';
import { prepareRecording, recentFoldersFile, recordOnDisk } from './mitdb.mjs';
import { chooseFile, idle, runsAgainstLibrary, waitFor } from './steps.mjs';
import { artifactsDir, screenshot, startWindow } from './window.mjs';

const PROCESSED = 3; // records 1 to 3
const MAIN = 'ecg-main';

const shownRecord = (driver) => driver.executeScript('return document.querySelector(\'table[aria-label="Statistics"]\')?.dataset.record ?? null');
const chartSettled = (driver) =>
  waitFor(driver, 'the main chart is drawn and still', () => driver.executeScript('const i = window.qvChartInfo(arguments[0]); return i !== null && !i.animating;', MAIN));

async function start(t) {
  let files;
  const session = await startWindow({
    prepare: ({ home, dataDir }) => {
      const source = path.join(home, 'rec');
      const working = path.join(home, 'work');
      files = prepareRecording({ source, working, dataDir, processed: PROCESSED });
      recentFoldersFile(dataDir, source, working);
    },
  });
  t.after(() => session.stop());
  const { driver } = session;
  await waitFor(driver, 'the start-up steps', () => driver.executeScript('return performance.getEntriesByName("qv:startup-done").length > 0'), 60000);
  await chooseFile(driver, '.HAT file', files.hatFile);
  await waitFor(driver, 'the first id is preselected', async () => (await driver.findElement(By.css('button[aria-label="Record ID"]')).getText()) === '1');
  await driver.findElement(By.xpath('//button[normalize-space()="Load Record"]')).click();
  await waitFor(driver, 'record 1 is shown', async () => (await shownRecord(driver)) === '1');
  await idle(driver);
  await chartSettled(driver);
  return { driver, files };
}

// The sample a click at the whole pixel nearest to sample `near` resolves
// to (the library takes the nearest point), with that pixel: the pointer
// moves in whole pixels while the samples lie less than one apart.
async function pointerAt(driver, near) {
  const points = await driver.executeScript(
    'const [n, from, to] = arguments; const out = []; for (let i = from; i <= to; i++) out.push([i, window.qvChartPixel(n, i)]); return out;',
    MAIN,
    near - 4,
    near + 4,
  );
  const target = points.find(([i]) => i === near)[1];
  const at = { x: Math.round(target.x), y: Math.round(target.y) };
  const distance = (p) => Math.hypot(p.x - at.x, p.y - at.y);
  const [index] = points.reduce((best, cur) => (distance(cur[1]) < distance(best[1]) ? cur : best));
  return { index, at };
}

async function clickAt(driver, { x, y }) {
  await driver.actions().move({ x, y, origin: 'viewport' }).click().perform();
  await chartSettled(driver);
}

describe('ECG chart in the window', () => {
  test('two samples clicked at their pixels and saved by key are the user peaks on disk', { timeout: 240000 }, async (t) => {
    const { driver, files } = await start(t);
    const first = await pointerAt(driver, 300);
    const second = await pointerAt(driver, 900);
    await clickAt(driver, first.at);
    await clickAt(driver, second.at);
    const marked = await driver.executeScript('return [arguments[1], arguments[2]].map((i) => window.qvChartPixel(arguments[0], i).style.fill)', MAIN, first.index, second.index);
    assert.deepEqual(marked, ['#d26a77', '#d26a77']);
    assert.deepEqual(
      (await driver.executeScript('return window.qvChartData(arguments[0], "Peaks")', MAIN)).map((m) => m.x),
      [first.index + 1, second.index + 1],
      'the markers stand on the two samples',
    );
    // The pointer goes away, so the picture shows no tooltip.
    await driver.actions().move({ x: 5, y: 5, origin: 'viewport' }).perform();
    await chartSettled(driver);
    await driver.executeAsyncScript('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));');
    const png = await screenshot(driver);
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(path.join(artifactsDir, 'ecg-chart-marked.png'), png);
    // Both charts' rings, the two marked and the rest, come out as the
    // library draws its points, to the pixel but for anti-aliasing's last
    // steps.
    for (const [name, label] of [[MAIN, 'Main chart'], ['ecg-side', 'Side chart']]) {
      const runs = await runsAgainstLibrary(driver, name, label);
      assert.ok(runs.inked > 10000, `${name}: something drawn: ${JSON.stringify(runs)}`);
      assert.ok(runs.largest <= 16, `${name}: runs against the library's drawing: ${JSON.stringify(runs)}`);
    }

    const before = recordOnDisk(files.protobufPath, 1);
    assert.deepEqual(before.R_locations_human ?? [], []);
    assert.ok((before.R_locations_pc ?? []).length > 0, 'the record was processed');
    await driver.actions().sendKeys('s').perform();
    const saved = await waitFor(driver, 'the peaks are in the record file', async () => {
      await idle(driver);
      const r = recordOnDisk(files.protobufPath, 1);
      return (r.R_locations_human ?? []).length > 0 ? r : null;
    });
    assert.deepEqual(saved.R_locations_human, [first.index, second.index]);
    assert.deepEqual(saved.R_locations_pc, before.R_locations_pc, "the computer's peaks stay");
  });

  test("a record saved without user peaks gets the computer's peaks 14 samples back", { timeout: 240000 }, async (t) => {
    const { driver, files } = await start(t);
    await driver.actions().sendKeys('d').perform();
    await waitFor(driver, 'record 2 is shown', async () => (await shownRecord(driver)) === '2');
    await idle(driver);
    await chartSettled(driver);
    const pc = recordOnDisk(files.protobufPath, 2).R_locations_pc;
    assert.ok(pc.length > 5, 'the record was processed');
    await driver.actions().sendKeys('s').perform();
    const saved = await waitFor(driver, 'the adopted peaks are in the record file', async () => {
      await idle(driver);
      const r = recordOnDisk(files.protobufPath, 2);
      return (r.R_locations_human ?? []).length > 0 ? r : null;
    });
    assert.deepEqual(saved.R_locations_human, pc.map((p) => p - 14).filter((s) => s >= 0 && s < 1500));
    const shown = await driver.executeScript('return window.qvChartPixel(arguments[0], arguments[1]).style', MAIN, saved.R_locations_human[1]);
    assert.deepEqual({ fill: shown.fill, border: shown.border }, { fill: '#d26a77', border: 'black' }, 'shown as user peaks on computer peaks');
  });
});
