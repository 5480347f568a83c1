// Every place a test or a benchmark starts the program gives it the loopback
// update endpoint (tests/loopback-updates.mjs): the sources under the tests'
// and the benchmarks' folders that start it (a spawn of the program, a
// WebKitWebDriver session, a posix_spawn) put the endpoint into its
// environment, the native tests get it from CTest, the native benchmarks
// from their build, and the sealed run from its helper, all the same
// address. The command driver jvx-invoke, which other tests start, runs no
// update check. The flows harness and the window harness are checked by
// what the started program does (ui/tests/flows/harness.test.mjs,
// tests/e2e/network.test.mjs); this finds a new place that starts the
// program and forgets the endpoint.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { loopbackUpdateEndpoint } from '../loopback-updates.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const read = (file) => readFileSync(path.join(root, file), 'utf8');

function* sources(dir) {
  for (const entry of readdirSync(path.join(root, dir), { withFileTypes: true })) {
    const file = path.join(dir, entry.name);
    if (entry.isDirectory()) {
      if (entry.name !== 'node_modules' && file !== path.join('tests', 'data')) yield* sources(file);
    } else if (/\.(mjs|js|cpp|h)$/.test(entry.name)) {
      yield file;
    }
  }
}

// What starts the program, and what gives it the endpoint, by language.
const startsTheProgram = {
  js: [/\bspawn\(\s*(?:appPath|app|kind\.app|defaultApp\(\))\s*,/, /webkitgtk:browserOptions/],
  cpp: [/\bposix_spawn\(/],
};
const givesTheEndpoint = {
  js: /\.\.\.loopbackUpdates\b/,
  cpp: /"QV_UPDATER_ENDPOINT=" QV_TEST_UPDATER_ENDPOINT/,
};

// Sources the search finds that start another program, which checks for no
// updates.
const others = {
  'tests/scripts/loopback-updates.test.mjs': 'none: this test names the patterns',
};

// The places known to start it: the search must keep finding them.
const known = [
  'ui/tests/flows/harness.mjs',
  'tests/e2e/window.mjs',
  'tests/e2e/single-instance.test.mjs',
  'ui/bench/window.mjs',
  'bench/window/package_startup.mjs',
  'bench/window/startup_bench.cpp',
  'bench/window/headless_program.h',
];

describe('the loopback update endpoint', () => {
  test('is given by every place under the tests and the benchmarks that starts the program', () => {
    const starting = [];
    const forgetting = [];
    for (const dir of ['tests', 'bench', 'ui/tests', 'ui/bench']) {
      for (const file of sources(dir)) {
        const language = /\.(cpp|h)$/.test(file) ? 'cpp' : 'js';
        const text = read(file);
        if (file in others || !startsTheProgram[language].some((pattern) => pattern.test(text))) continue;
        // The native tests are started by CTest, which gives them the endpoint.
        if (language === 'cpp' && file.startsWith(`tests${path.sep}`)) continue;
        starting.push(file);
        if (!givesTheEndpoint[language].test(text)) forgetting.push(file);
      }
    }
    assert.deepEqual(known.filter((file) => !starting.includes(file)), [], 'known places that the search no longer finds');
    assert.deepEqual(forgetting, [], 'places that start the program without the loopback endpoint');
  });

  test('is the same address for the native tests, the benchmarks and the sealed run', () => {
    const cmake = read('CMakeLists.txt').match(/set\(QV_TEST_UPDATER_ENDPOINT "([^"]*)"\)/);
    assert.equal(cmake?.[1], loopbackUpdateEndpoint, 'CMakeLists.txt');
    assert.match(read('tests/CMakeLists.txt'), /gtest_discover_tests\([^)]*ENVIRONMENT "QV_UPDATER_ENDPOINT=\$\{QV_TEST_UPDATER_ENDPOINT\}"/);
    assert.match(read('bench/CMakeLists.txt'), /QV_TEST_UPDATER_ENDPOINT="\$\{QV_TEST_UPDATER_ENDPOINT\}"/);
    const helper = read('scripts/sealed-run.sh').match(/^qv_loopback_update_endpoint="([^"]*)"$/m);
    assert.equal(helper?.[1], loopbackUpdateEndpoint, 'scripts/sealed-run.sh');
  });
});
