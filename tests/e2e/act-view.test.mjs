// The ACT view in the real window against the real native side, on an
// activity recording the test writes: pick the file and a record, load it,
// mark two measurements by clicks at their pixels on the chart, write a
// comment, choose a zone, save; the activity record file on disk is decoded
// by the program's own commands through the command driver, and the BPM
// table and the comments file are read back. A screenshot of the marked
// chart is kept as an artifact.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { buttonNamed, choose, chooseFile, fileListed, idle, runsAgainstLibrary, saveScreenshot, startupDone, textOf, waitFor } from './steps.mjs';
import { artifactsDir, root, startWindow } from './window.mjs';

const invokeTool = path.join(root, 'build/release/bin/jvx-invoke');
const pad = (n, w = 2) => String(n).padStart(w, '0');

// An ACT file as the activity loggers write it: decimal comma, day-first
// dates, date and time in one field, then x, y, z, variance and activity.
// Records 1 to 5 of 501 measurements 40 ms apart (25 per second), record k
// starting at 08:0k:00 on 15 January 2024; x swings with a period of 50.
function actText(ids) {
  const header = ['Recorder:\tACT 7-0101', 'Field separation:\t0', 'Decimal point:\t,', 'Date def.:\tdd.mm.yyyy\t.', 'Time def.:\t:', 'Date & Time:\t1', 'Series\t0\tXn', 'Series\t1\tYn', 'Series\t2\tZn', 'Series\t3\tVAR(Minute)', 'Series\t4\tACT'];
  const lines = header.map((line, i) => `#${i + 1}\t${line}\n`);
  ids.forEach((id, k) => {
    for (let s = 0; s <= 500; s++) {
      const ms = s * 40;
      const stamp = `15.01.2024 08:${pad(k)}:${pad(Math.floor(ms / 1000))},${pad(ms % 1000, 3)}`;
      lines.push(`${id}\t${stamp}\t${Math.round(800 * Math.sin((2 * Math.PI * s) / 50))}\t${(s * 7) % 90}\t${1000 + (s % 13)}\t${id}0,5\t${100 + id}\n`);
    }
  });
  return lines.join('');
}

// A click on measurement `index` of the chart, at the pixel the page's
// hook gives, once the points stand where they are drawn.
async function clickMeasurement(driver, index) {
  await waitFor(driver, 'the chart has settled', () => driver.executeScript("const i = window.qvChartInfo('act'); return i && !i.animating"));
  const at = await driver.executeScript('return window.qvChartPixel("act", arguments[0])', index);
  assert.ok(at && at.inArea, `measurement ${index} lies in the plot area`);
  await driver.actions().move({ origin: 'viewport', x: Math.round(at.x), y: Math.round(at.y) }).click().perform();
}

// The chart's pixels as the last input drew them, and as a whole update
// without animation draws them right after (pointer and tooltip where they
// are): equal when the input drew what a full update would.
async function drawnAsUpdated(driver) {
  await waitFor(driver, 'the chart has settled', () => driver.executeScript("const i = window.qvChartInfo('act'); return i && !i.animating"));
  return driver.executeScript(`
    const grab = () => window.qvChartPixelSum('act');
    const drawn = grab();
    window.qvUpdateChartNow('act');
    return { drawn, updated: grab() };
  `);
}

// The activity record file as the program reads it back: its metadata and
// one record, through the command driver (a fresh process, no window).
function decodeRecordFile(actFile, workingDir, id) {
  const input = [
    { cmd: 'get_act_from_file', args: { actFile, workingDir } },
    { cmd: 'get_act_record', args: { id, idx: -1 } },
  ]
    .map((line) => JSON.stringify(line))
    .join('\n');
  const lines = execFileSync(invokeTool, [], { input: `${input}\n`, encoding: 'utf8', maxBuffer: 1 << 26, stdio: ['pipe', 'pipe', 'pipe'] }).trim().split('\n');
  const [meta, record] = lines.map((line) => JSON.parse(line));
  assert.ok('ok' in meta, `the activity record file loads: ${meta.err}`);
  assert.ok('ok' in record, `the record is in it: ${record.err}`);
  return { meta: JSON.parse(meta.ok), record: JSON.parse(record.ok) };
}

describe('ACT view in the window', () => {
  test('load, two measurements marked by clicks, comment and zone, save; the record file, the BPM table and the comments file hold them', { timeout: 180000 }, async () => {
    let folders;
    const session = await startWindow({
      prepare: ({ home, dataDir }) => {
        folders = { source: path.join(home, 'act'), working: path.join(home, 'work') };
        mkdirSync(folders.source, { recursive: true });
        mkdirSync(folders.working, { recursive: true });
        writeFileSync(path.join(folders.source, 'WALK.ACT'), actText([1, 2, 3, 4, 5]));
        mkdirSync(dataDir, { recursive: true });
        writeFileSync(
          path.join(dataDir, 'recentFolders.json'),
          JSON.stringify({ ECG: { source: [], working: [], filter: [] }, ACT: { source: [folders.source], working: [folders.working], filter: [] } }),
        );
      },
    });
    try {
      const { driver } = session;
      const actFile = path.join(folders.source, 'WALK.ACT');
      await startupDone(driver);
      await (await driver.findElement(By.xpath('//*[@role="tab" and normalize-space()="ACT"]'))).click();
      await driver.wait(until.elementLocated(By.css('section[aria-label="ACT view"]')), 10000);
      await waitFor(driver, 'the ACT file is listed', () => fileListed(driver, '.ACT file', actFile));
      await chooseFile(driver, '.ACT file', actFile);
      await waitFor(driver, 'the first id is preselected', async () => (await textOf(driver, 'button[aria-label="Record ID"]')) === '1');

      await (await driver.findElement(By.css('button[aria-label="Record ID"]'))).click();
      const search = await driver.wait(until.elementLocated(By.css('input[aria-label="Search record IDs"]')), 5000);
      await search.sendKeys('3');
      await (await driver.findElement(By.css('[role="option"][data-id="3"]'))).click();
      await waitFor(driver, 'id 3 is chosen', async () => (await textOf(driver, 'button[aria-label="Record ID"]')) === '3');

      await (await buttonNamed(driver, 'Load Record')).click();
      await driver.wait(until.elementLocated(By.css('table[aria-label="ACT table"][data-record="3"]')), 20000);
      await idle(driver);
      assert.equal(await textOf(driver, '#act-message'), '');
      assert.equal(await textOf(driver, '[data-info="records"]'), '5');
      assert.equal(await textOf(driver, '[data-cell="logger-act"]'), '103');
      assert.equal(await textOf(driver, '[data-cell="logger-variance"]'), '30.5');

      // Two crests of x, 100 measurements apart (4 s): 15 per minute.
      await clickMeasurement(driver, 112);
      await clickMeasurement(driver, 12);
      await waitFor(driver, 'two peaks counted', async () => (await textOf(driver, '[data-cell="user-peaks"]')) === '2');
      assert.equal(await textOf(driver, '[data-cell="user-bpm"]'), '15');
      assert.equal(await textOf(driver, '[data-cell="user-hz"]'), '0.25');

      await (await driver.findElement(By.css('button[aria-label="Comment"]'))).click();
      const area = await driver.wait(until.elementLocated(By.css('textarea[aria-label="Custom comment"]')), 5000);
      await driver.wait(until.elementIsVisible(area), 5000);
      await area.sendKeys('climbing stairs');
      await (await driver.findElement(By.css('[data-info="file"]'))).click(); // closes the panel
      await waitFor(driver, 'the comment shows', async () => (await textOf(driver, 'button[aria-label="Comment"]')) === 'climbing stairs');
      await choose(driver, 'Time zone', 'Europe/Berlin');
      await saveScreenshot(driver, 'act-view-marked.png');

      await (await buttonNamed(driver, 'Save')).click();
      const base = path.join(folders.working, 'WALK');
      await waitFor(driver, 'the comments file is written', async () => existsSync(`${base}-comments.txt`));
      await idle(driver);
      assert.equal(await textOf(driver, '#act-message'), '');
      assert.equal(await textOf(driver, '[data-info="user"]'), '1');

      const { meta, record } = decodeRecordFile(actFile, folders.working, 3);
      assert.deepEqual([meta.timeZoneLabel, meta.timeZoneHours, meta.userAnnotated], ['Europe/Berlin', 1, 1]);
      assert.deepEqual(record.peaks.user, [12, 112]);
      assert.deepEqual([record.bpm.user, record.hz.user, record.comment], [15, 0.25, 'climbing stairs']);
      assert.equal(record.frequency, 25);

      const bpm = readFileSync(`${base}.BPM`, 'utf8').split('\n');
      assert.equal(bpm[0], 'Rnr   \tTimestamp               \tUnix time \tBPM/TBF \tHz    \tNo. of peaks\tVariance\tACT\tComment');
      assert.equal(bpm[1], '-'.repeat(107));
      // 15.01.2024 08:02:00 in Berlin (winter time) is 07:02:00 UTC.
      assert.equal(bpm[2], ['3     ', '15.01.2024 08:02:00,000 ', '1705302120', '15      ', '0.25  ', '2           ', '30.5    ', '103', 'climbing stairs'].join('\t'));
      assert.equal(bpm.length, 4, 'one row and the final line feed');
      assert.equal(readFileSync(`${base}-comments.txt`, 'utf8'), `Rnr   \tComment\n${'-'.repeat(35)}\n3     \tclimbing stairs\n`);
    } finally {
      await session.stop();
    }
  });
  test('clicks on measurements, their tooltip shown, a short drag and wheel steps draw the chart as a full update does', { timeout: 120000 }, async () => {
    let source;
    const session = await startWindow({
      prepare: ({ home, dataDir }) => {
        source = path.join(home, 'act');
        mkdirSync(source, { recursive: true });
        mkdirSync(path.join(home, 'work'), { recursive: true });
        writeFileSync(path.join(source, 'WALK.ACT'), actText([1]));
        mkdirSync(dataDir, { recursive: true });
        writeFileSync(
          path.join(dataDir, 'recentFolders.json'),
          JSON.stringify({ ECG: { source: [], working: [], filter: [] }, ACT: { source: [source], working: [path.join(home, 'work')], filter: [] } }),
        );
      },
    });
    try {
      const { driver } = session;
      const actFile = path.join(source, 'WALK.ACT');
      await startupDone(driver);
      await (await driver.findElement(By.xpath('//*[@role="tab" and normalize-space()="ACT"]'))).click();
      await waitFor(driver, 'the ACT file is listed', () => fileListed(driver, '.ACT file', actFile));
      await chooseFile(driver, '.ACT file', actFile);
      await waitFor(driver, 'the first id is preselected', async () => (await textOf(driver, 'button[aria-label="Record ID"]')) === '1');
      await (await buttonNamed(driver, 'Load Record')).click();
      await driver.wait(until.elementLocated(By.css('table[aria-label="ACT table"][data-record="1"]')), 20000);
      await idle(driver);

      const cases = [
        { name: 'a click that marks', index: 112, dx: 0, peaks: '1', tooltip: true },
        { name: 'a click on another measurement', index: 312, dx: 0, peaks: '2', tooltip: true },
        { name: 'a click that unmarks', index: 112, dx: 0, peaks: '1', tooltip: true },
        // The chart takes no pointer move while a drag runs: no tooltip.
        { name: 'a short drag that marks', index: 212, dx: 8, peaks: '2', tooltip: false },
      ];
      for (const c of cases) {
        await waitFor(driver, 'the chart has settled', () => driver.executeScript("const i = window.qvChartInfo('act'); return i && !i.animating"));
        const at = await driver.executeScript('return window.qvChartPixel("act", arguments[0])', c.index);
        const x = Math.round(at.x);
        const y = Math.round(at.y);
        // The pointer rests on the measurement first: its tooltip shows.
        await driver.actions().move({ origin: 'viewport', x: x - c.dx, y }).pause(100).press().move({ origin: 'viewport', x, y }).release().perform();
        await waitFor(driver, `${c.name}: ${c.peaks} peaks`, async () => (await textOf(driver, '[data-cell="user-peaks"]')) === c.peaks);
        assert.equal((await driver.executeScript("return window.qvChartInfo('act').tooltipColors.length")) > 0, c.tooltip, `${c.name}: the tooltip`);
        const { drawn, updated } = await drawnAsUpdated(driver);
        assert.equal(drawn, updated, c.name);
      }

      // Wheel steps in and out with the pointer on a marked measurement,
      // its tooltip shown, each drawn within the wheel event's task: as a
      // full update draws the chart.
      await waitFor(driver, 'the chart has settled', () => driver.executeScript("const i = window.qvChartInfo('act'); return i && !i.animating"));
      const at = await driver.executeScript('return window.qvChartPixel("act", 312)');
      const x = Math.round(at.x);
      const y = Math.round(at.y);
      await driver.actions().move({ origin: 'viewport', x, y }).pause(100).perform();
      for (const [name, deltaY] of [['a wheel step in', -100], ['a second step in', -100], ['a wheel step out', 100]]) {
        const before = await driver.executeScript("return window.qvChartInfo('act').x");
        await driver.executeScript(
          "const [x, y, deltaY] = arguments; document.querySelector('canvas[aria-label=\"ACT chart\"]').dispatchEvent(new WheelEvent('wheel', { clientX: x, clientY: y, deltaY, bubbles: true, cancelable: true }));",
          x,
          y,
          deltaY,
        );
        assert.notDeepEqual(await driver.executeScript("return window.qvChartInfo('act').x"), before, `${name} zoomed`);
        const { drawn, updated } = await drawnAsUpdated(driver);
        assert.equal(drawn, updated, name);
      }

      // The rings, marked and unmarked, come out as the library draws its
      // points, to the pixel but for anti-aliasing's last steps.
      const runs = await runsAgainstLibrary(driver, 'act', 'ACT chart');
      assert.ok(runs.inked > 10000, `something drawn: ${JSON.stringify(runs)}`);
      assert.ok(runs.largest <= 16, `runs against the library's drawing: ${JSON.stringify(runs)}`);
    } finally {
      await session.stop();
    }
  });
});
