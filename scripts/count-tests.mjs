// Adds up the tests of runner reports: Vitest's JSON report (*.json) and
// JUnit XML (*.xml, as Node's test runner writes it), and the linters'
// reports, counted by file: ESLint's JSON report (*.json, an array) and
// svelte-check's machine output (*.txt). Prints "PASSED FAILED" for all the
// files together; a file that is missing or unreadable counts as one
// failure, so a runner that wrote no report cannot pass. A test case with a
// <failure> (cancelled ones included) failed, one with <skipped> counts
// neither way; a linted file with any error or warning failed.
import { readFileSync } from 'node:fs';

function countJunit(text) {
  let passed = 0;
  let failed = 0;
  // Attribute values may hold a bare ">" (only "<", "&" and quotes are
  // escaped), so the attributes are matched as name="value" pairs.
  for (const [, body = ''] of text.matchAll(/<testcase(?:\s+[\w:.-]+="[^"]*")*\s*(?:\/>|>([\s\S]*?)<\/testcase>)/g)) {
    if (/<failure\b/.test(body)) failed++;
    else if (!/<skipped\b/.test(body)) passed++;
  }
  return [passed, failed];
}

function countJson(text) {
  const report = JSON.parse(text);
  if (Array.isArray(report)) {
    const failed = report.filter((file) => file.errorCount + file.warningCount > 0).length;
    return [report.length - failed, failed];
  }
  return [report.numPassedTests, report.numFailedTests];
}

// svelte-check's last line: "<time> COMPLETED <n> FILES <e> ERRORS <w>
// WARNINGS <p> FILES_WITH_PROBLEMS".
function countSvelteCheck(text) {
  const m = /COMPLETED (\d+) FILES \d+ ERRORS \d+ WARNINGS (\d+) FILES_WITH_PROBLEMS/.exec(text);
  if (!m) throw new Error('no summary');
  return [Number(m[1]) - Number(m[2]), Number(m[2])];
}

let passed = 0;
let failed = 0;
for (const file of process.argv.slice(2)) {
  try {
    const text = readFileSync(file, 'utf8');
    const count = file.endsWith('.json') ? countJson : file.endsWith('.txt') ? countSvelteCheck : countJunit;
    const [p, f] = count(text);
    if (!Number.isInteger(p) || !Number.isInteger(f)) throw new Error('no counts');
    passed += p;
    failed += f;
  } catch (_) {
    failed++;
  }
}
console.log(`${passed} ${failed}`);
