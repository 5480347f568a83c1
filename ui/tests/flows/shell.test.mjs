// The page shell in Chromium against the real native side: the files of a
// first start, the legacy import, a damaged recent-folders file, browsing,
// creating (a new folder scrolled into sight), selecting and removing
// folders, a move overtaken by a newer one, hot keys under a modal dialog
// and tabs refused while a request is busy.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startPage } from './harness.mjs';
import { buildProbe } from './probe.mjs';

const EMPTY_RECENT = '{"ECG":{"source":[],"working":[],"filter":[]},"ACT":{"source":[],"working":[],"filter":[]}}';
const DEFAULT_SETTINGS =
  '{"shortcuts":{"save":"s","prev":"a","next":"d","clear":"c","saveAndNext":"f"},' +
  '"chartColors":{"ecg":"#4287f5","bandpass":"#5da899","userPoint":"#d26a77","filterPoint":"black","filterRejectPoint":"orange","xPoints":"black"}}';

const recentFile = (lists) => JSON.stringify({ ECG: { source: [], working: [], filter: [], ...lists.ECG }, ACT: { source: [], working: [], filter: [], ...lists.ACT } });

async function startupDone(h) {
  await h.page.waitForFunction(() => performance.getEntriesByName('qv:startup-done').length > 0, null, { timeout: 10000 });
}

// The page's parts as a user finds them.
const folderBox = (h, type) => h.page.getByRole('button', { name: `${type} folder`, exact: true });
const dialog = (h, type) => h.page.getByRole('dialog', { name: `Select ${type} folder` });
const statusLine = (h) => h.page.getByRole('status');
const listingNames = (h) => h.page.locator('[aria-label="Folder content"] [role="listitem"] span.truncate').allTextContents();

async function expectBox(h, type, text) {
  await h.page.waitForFunction(([name, want]) => document.querySelector(`button[aria-label="${name}"]`)?.textContent.trim() === want, [`${type} folder`, text], { timeout: 5000 });
}

async function expectListing(h, names) {
  let shown;
  for (let i = 0; i < 100; i++) {
    shown = await listingNames(h);
    if (JSON.stringify(shown) === JSON.stringify(names)) return;
    await h.page.waitForTimeout(50);
  }
  assert.deepEqual(shown, names);
}

describe('start-up', () => {
  test('first start: both files created with their exact compact bytes, nothing chosen, no message', async () => {
    const h = await startPage();
    try {
      await startupDone(h);
      assert.equal(readFileSync(path.join(h.dataDir, 'recentFolders.json'), 'utf8'), EMPTY_RECENT);
      assert.equal(readFileSync(path.join(h.dataDir, 'settings.json'), 'utf8'), DEFAULT_SETTINGS);
      for (const type of ['source', 'working', 'filter']) await expectBox(h, type, '');
      assert.equal((await statusLine(h).textContent()).trim(), '');
      // Only granted calls, and every write inside the data folder.
      for (const call of h.calls.filter((c) => /write|remove|create|mkdir/.test(c.cmd))) {
        assert.equal(call.args.options?.baseDir, 'AppLocalData', `${call.cmd} ${call.args.path}`);
      }
      // The update check finds no update server on this closed network.
      assert.ok(
        h.calls.every((c) => c.ok !== false || c.cmd === 'plugin:updater|check'),
        h.formatCalls(),
      );
    } finally {
      await h.close();
    }
  });

  test('legacy lists: imported into both groups with one write, then the legacy folder goes', async () => {
    let f;
    const h = await startPage({
      prepare: ({ home, dataDir }) => {
        f = { s1: `${home}/rec/one`, s2: `${home}/rec/two`, w: `${home}/work`, a: `${home}/act` };
        const legacy = path.join(dataDir, 'recentFolders');
        mkdirSync(legacy, { recursive: true });
        writeFileSync(path.join(legacy, 'recentSourceFolders.txt'), `${f.s1}\r\n${f.s2}\r\n`);
        writeFileSync(path.join(legacy, 'recentWorkingFolders.txt'), `${f.w}\n\n`);
        writeFileSync(path.join(legacy, 'recentSourceFolders-ACT.txt'), f.a);
      },
    });
    try {
      await startupDone(h);
      assert.equal(readFileSync(path.join(h.dataDir, 'recentFolders.json'), 'utf8'), recentFile({ ECG: { source: [f.s1, f.s2], working: [f.w] }, ACT: { source: [f.a] } }));
      assert.equal(existsSync(path.join(h.dataDir, 'recentFolders')), false);
      const writes = h.callsTo('plugin:fs|write_text_file', (a) => a.path === 'recentFolders.json');
      assert.equal(writes.length, 1);
      const removal = h.callsTo('plugin:fs|remove')[0];
      assert.ok(removal.seq > writes[0].seq, 'the legacy folder goes only after the write');
      await expectBox(h, 'source', f.s2);
      await expectBox(h, 'working', f.w);
      await h.page.getByRole('tab', { name: 'ACT' }).click();
      await expectBox(h, 'source', f.a);
    } finally {
      await h.close();
    }
  });

  test('legacy lists whose write fails stay for the next start; the failure shows once', async () => {
    const h = await startPage({
      prepare: ({ dataDir }) => {
        mkdirSync(path.join(dataDir, 'recentFolders'), { recursive: true });
        writeFileSync(path.join(dataDir, 'recentFolders', 'recentSourceFolders.txt'), '/old\n');
      },
      intercept: (h) => h.fail('plugin:fs|write_text_file', 'No space left on device', { where: (a) => a.path === 'recentFolders.json' }),
    });
    try {
      await startupDone(h);
      assert.equal((await statusLine(h).textContent()).trim(), 'Error reading recent folders: No space left on device');
      assert.ok(existsSync(path.join(h.dataDir, 'recentFolders', 'recentSourceFolders.txt')));
      assert.equal(h.callsTo('plugin:fs|remove').length, 0);
      // The settings step ran all the same.
      assert.equal(readFileSync(path.join(h.dataDir, 'settings.json'), 'utf8'), DEFAULT_SETTINGS);
      assert.equal(h.takeProblems((p) => p.kind === 'console').length, 1);
    } finally {
      await h.close();
    }
  });

  test('a damaged recent-folders file: settings still read, the message says why, the first save keeps the text aside', async () => {
    const damaged = '{"ECG":{"source":["/a"';
    const settings = DEFAULT_SETTINGS.replace('"save":"s"', '"save":"k"');
    let work;
    const h = await startPage({
      prepare: ({ home, dataDir }) => {
        work = path.join(home, 'work');
        mkdirSync(work);
        writeFileSync(path.join(dataDir, 'recentFolders.json'), damaged);
        writeFileSync(path.join(dataDir, 'settings.json'), settings);
      },
    });
    try {
      await startupDone(h);
      assert.match((await statusLine(h).textContent()).trim(), /^Error reading recent folders: recentFolders.json is not valid JSON/);
      assert.equal(h.callsTo('plugin:fs|read_text_file', (a) => a.path === 'settings.json').length, 1);
      h.takeProblems((p) => p.kind === 'console');
      assert.equal(readFileSync(path.join(h.dataDir, 'recentFolders.json'), 'utf8'), damaged);

      // Choose a working folder: the home folder is where the browser opens.
      await folderBox(h, 'working').click();
      await dialog(h, 'working').waitFor();
      await h.page.getByRole('button', { name: 'work', exact: true }).click();
      await h.page.locator('footer').getByText(work, { exact: true }).waitFor();
      await h.page.getByRole('button', { name: 'Select', exact: true }).click();
      await dialog(h, 'working').waitFor({ state: 'detached' });
      const copies = readdirSync(h.dataDir).filter((n) => /^recentFolders\.json\.damaged-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d$/.test(n));
      assert.equal(copies.length, 1);
      assert.equal(readFileSync(path.join(h.dataDir, copies[0]), 'utf8'), damaged);
      assert.equal((await statusLine(h).textContent()).trim(), `recentFolders.json was not valid JSON; kept as ${copies[0]}`);
      assert.equal(readFileSync(path.join(h.dataDir, 'recentFolders.json'), 'utf8'), recentFile({ ECG: { working: [work] }, ACT: {} }));
      assert.equal(readFileSync(path.join(h.dataDir, 'settings.json'), 'utf8'), settings);
    } finally {
      await h.close();
    }
  });
});

describe('folder browser', () => {
  test('browse, create, select and remove', async () => {
    let rec;
    const h = await startPage({
      prepare: ({ home }) => {
        rec = path.join(home, 'rec');
        mkdirSync(path.join(rec, 'day1'), { recursive: true });
        mkdirSync(path.join(rec, '.hidden'));
        for (const file of ['b.HAT', 'a.DAT', 'notes.txt', 'c.flt', 'd.protobuf']) writeFileSync(path.join(rec, file), '');
      },
    });
    try {
      await startupDone(h);
      await folderBox(h, 'source').click();
      await dialog(h, 'source').waitFor();
      // With no source folder and no recent one it opens in the home folder.
      await h.page.locator('footer').getByText(h.home, { exact: true }).waitFor();
      await h.page.getByRole('button', { name: 'rec', exact: true }).click();
      await expectListing(h, ['a.DAT', 'b.HAT', 'd.protobuf', 'day1']);

      const name = h.page.getByPlaceholder('New folder name');
      const create = h.page.getByRole('button', { name: 'Create new folder' });
      for (const bad of ['..', '.', 'x/y', '/tmp/elsewhere']) {
        await name.fill(bad);
        await create.click();
        await h.page.getByRole('alert').getByText('Error creating folder').waitFor();
      }
      assert.equal(h.callsTo('plugin:fs|mkdir').length, 0, 'no folder made for a refused name');
      await name.fill('day1');
      await create.click();
      await h.page.getByRole('alert').getByText('Folder already exists').waitFor();
      await name.fill('new');
      await create.click();
      await expectListing(h, ['a.DAT', 'b.HAT', 'd.protobuf', 'day1', 'new']);
      assert.ok(existsSync(path.join(rec, 'new')));

      await h.page.getByRole('button', { name: 'Select', exact: true }).click();
      await dialog(h, 'source').waitFor({ state: 'detached' });
      await expectBox(h, 'source', rec);
      assert.equal(readFileSync(path.join(h.dataDir, 'recentFolders.json'), 'utf8'), recentFile({ ECG: { source: [rec] }, ACT: {} }));

      // Opened again it starts in the source folder and lists it as recent.
      await folderBox(h, 'source').click();
      await dialog(h, 'source').waitFor();
      await expectListing(h, ['a.DAT', 'b.HAT', 'd.protobuf', 'day1', 'new']);
      await h.page.getByRole('button', { name: `Remove ${rec}` }).click();
      await h.page.getByRole('button', { name: `Remove ${rec}` }).waitFor({ state: 'detached' });
      assert.equal(readFileSync(path.join(h.dataDir, 'recentFolders.json'), 'utf8'), EMPTY_RECENT);
      await h.page.getByRole('button', { name: 'Cancel' }).click();
      await dialog(h, 'source').waitFor({ state: 'detached' });
      // Removing the current folder from the list leaves it current.
      await expectBox(h, 'source', rec);
    } finally {
      await h.close();
    }
  });

  // The listing draws only the rows near those in sight, so the new
  // folder's row exists only once the listing has been scrolled to it.
  test('at 1366 x 768 a folder made at the end of a long listing is scrolled into sight', async () => {
    let rec;
    const h = await startPage({
      viewport: { width: 1366, height: 768 },
      prepare: ({ home }) => {
        rec = path.join(home, 'rec');
        for (let i = 0; i < 60; i++) mkdirSync(path.join(rec, `day${String(i).padStart(2, '0')}`), { recursive: true });
      },
    });
    try {
      await startupDone(h);
      await folderBox(h, 'source').click();
      await dialog(h, 'source').waitFor();
      await h.page.getByRole('button', { name: 'rec', exact: true }).click();
      await h.page.getByRole('button', { name: 'day00', exact: true }).waitFor();
      const listing = h.page.getByRole('list', { name: 'Folder content' });
      assert.ok(await listing.evaluate((el) => el.scrollHeight > 2 * el.clientHeight), 'the listing is longer than its box');

      await h.page.getByPlaceholder('New folder name').fill('zz-new');
      await h.page.getByRole('button', { name: 'Create new folder' }).click();
      const entry = h.page.getByRole('button', { name: 'zz-new', exact: true });
      await entry.waitFor();
      const [box, row] = await Promise.all([listing.boundingBox(), entry.boundingBox()]);
      assert.ok(row.y >= box.y && row.y + row.height <= box.y + box.height, `the new row ${JSON.stringify(row)} lies inside the listing ${JSON.stringify(box)}`);
      assert.ok(existsSync(path.join(rec, 'zz-new')));
      await h.page.getByRole('button', { name: 'Cancel' }).click();
      await dialog(h, 'source').waitFor({ state: 'detached' });
    } finally {
      await h.close();
    }
  });

  test('a folder that cannot be read and recent folders that cannot be saved are told in the dialog', async () => {
    let gone;
    let work;
    const h = await startPage({
      prepare: ({ home, dataDir }) => {
        gone = path.join(home, 'gone');
        work = path.join(home, 'work');
        mkdirSync(work);
        writeFileSync(path.join(dataDir, 'recentFolders.json'), recentFile({ ECG: { working: [gone, work] }, ACT: {} }));
      },
    });
    try {
      await startupDone(h);
      await folderBox(h, 'working').click();
      await dialog(h, 'working').waitFor();
      await h.page.locator('footer').getByText(work, { exact: true }).waitFor();
      const recent = h.page.getByRole('complementary', { name: 'Recent Folders' });
      await recent.getByTitle(gone, { exact: true }).click();
      const alert = h.page.getByRole('alert').filter({ hasText: 'Error reading folder: ' });
      await alert.waitFor();
      assert.match(await alert.textContent(), new RegExp(`^Error reading folder: .*${gone}.*No such file or directory`));
      h.takeProblems((p) => p.kind === 'console');
      // The next move clears it.
      await recent.getByTitle(work, { exact: true }).click();
      await alert.waitFor({ state: 'detached' });

      // The file turned into a folder: the save cannot read it.
      rmSync(path.join(h.dataDir, 'recentFolders.json'));
      mkdirSync(path.join(h.dataDir, 'recentFolders.json'));
      await h.page.getByRole('button', { name: 'Select', exact: true }).click();
      await h.page
        .getByRole('alert')
        .filter({ hasText: /^Error saving recent folders: / })
        .waitFor();
      h.takeProblems((p) => p.kind === 'console');
      await h.page.getByRole('button', { name: 'Cancel' }).click();
      await dialog(h, 'working').waitFor({ state: 'detached' });
      await expectBox(h, 'working', work);
    } finally {
      await h.close();
    }
  });

  test('an overtaken move cannot show its listing under the newer path', async () => {
    let slow;
    let fast;
    const h = await startPage({
      prepare: ({ home }) => {
        slow = path.join(home, 'slow');
        fast = path.join(home, 'fast');
        mkdirSync(slow);
        mkdirSync(fast);
        writeFileSync(path.join(slow, 'old.HAT'), '');
        writeFileSync(path.join(fast, 'new.HAT'), '');
      },
    });
    try {
      await startupDone(h);
      await folderBox(h, 'source').click();
      await dialog(h, 'source').waitFor();
      await h.page.getByRole('button', { name: 'slow', exact: true }).waitFor();
      const held = h.hold('plugin:fs|read_dir', { where: (a) => a.path === slow });
      await h.page.getByRole('button', { name: 'slow', exact: true }).click();
      await held.arrived;
      // The newer move: back to the home folder along the path, then on.
      await h.page
        .getByRole('navigation', { name: 'Path' })
        .getByRole('button', { name: path.basename(h.home), exact: true })
        .click();
      await h.page.getByRole('button', { name: 'fast', exact: true }).click();
      await expectListing(h, ['new.HAT']);
      await held.release();
      // The page has had the late answer (it came before this evaluation)
      // and has drawn a frame since.
      await h.page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
      assert.deepEqual(await listingNames(h), ['new.HAT']);
      await h.page.locator('footer').getByText(fast, { exact: true }).waitFor();
    } finally {
      await h.close();
    }
  });
});

describe('app root', () => {
  let probe;
  before(async () => {
    probe = await buildProbe();
  });
  after(() => rmSync(probe, { recursive: true, force: true }));

  const selected = (h) =>
    h.page.evaluate(() => {
      let value;
      window.__qvStores.ecgStores.idDropdown.subscribe((v) => (value = v))();
      return value;
    });

  test('hot keys do nothing under a modal dialog and act again once it is closed', async () => {
    const h = await startPage({ dist: probe });
    try {
      await startupDone(h);
      await h.page.evaluate(() => {
        window.__qvStores.ecgStores.idList.set(['11', '12', '13']);
        window.__qvStores.ecgStores.idDropdown.set({ value: '11', selectedIndex: 0 });
      });
      await folderBox(h, 'source').click();
      await dialog(h, 'source').waitFor();
      await h.page.keyboard.press('d');
      await h.page.getByPlaceholder('Search...').fill('d');
      await h.page.getByPlaceholder('Search...').press('d');
      assert.deepEqual(await selected(h), { value: '11', selectedIndex: 0 });
      // The backdrop does not close the folder browser.
      await h.page.mouse.click(5, 5);
      await dialog(h, 'source').waitFor();
      await h.page.getByRole('button', { name: 'Cancel' }).click();
      await dialog(h, 'source').waitFor({ state: 'detached' });

      await h.page.keyboard.press('d');
      await h.page.waitForFunction(() => {
        let v;
        window.__qvStores.ecgStores.idDropdown.subscribe((x) => (v = x))();
        return v.selectedIndex === 1;
      });
      assert.deepEqual(await selected(h), { value: '12', selectedIndex: 1 });
      // Modifiers are not looked at; Shift makes another character.
      await h.page.keyboard.press('Control+d');
      assert.deepEqual(await selected(h), { value: '13', selectedIndex: 2 });
      await h.page.keyboard.press('Shift+A');
      assert.deepEqual(await selected(h), { value: '13', selectedIndex: 2 });
      await h.page.keyboard.press('a');
      assert.deepEqual(await selected(h), { value: '12', selectedIndex: 1 });
    } finally {
      await h.close();
    }
  });

  test('tabs and record moves are refused while a request is busy', async () => {
    const h = await startPage({ dist: probe });
    try {
      await startupDone(h);
      await h.page.evaluate(() => {
        window.__qvStores.ecgStores.idList.set(['11', '12']);
        window.__qvStores.ecgStores.idDropdown.set({ value: '11', selectedIndex: 0 });
        window.__qvStores.isLoading.set(true);
      });
      await h.page.getByRole('tab', { name: 'ACT' }).click();
      await h.page.keyboard.press('d');
      assert.equal(await h.page.getByRole('region', { name: 'ECG view' }).count(), 1);
      assert.equal(await h.page.getByRole('tab', { name: 'ECG' }).getAttribute('aria-selected'), 'true');
      assert.deepEqual(await selected(h), { value: '11', selectedIndex: 0 });

      await h.page.evaluate(() => window.__qvStores.isLoading.set(false));
      await h.page.getByRole('tab', { name: 'ACT' }).click();
      await h.page.getByRole('region', { name: 'ACT view' }).waitFor();
      assert.equal(await h.page.getByRole('region', { name: 'ECG view' }).count(), 0);
    } finally {
      await h.close();
    }
  });
});
