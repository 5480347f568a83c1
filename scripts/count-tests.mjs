// Adds up the tests of runner reports: Vitest's JSON report (*.json) and
// JUnit XML (*.xml, as Node's test runner writes it). Prints "PASSED FAILED"
// for all the files together; a file that is missing or unreadable counts
// as one failure, so a runner that wrote no report cannot pass. A test case
// with a <failure> (cancelled ones included) failed, one with <skipped>
// counts neither way.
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

function countVitest(text) {
  const report = JSON.parse(text);
  return [report.numPassedTests, report.numFailedTests];
}

let passed = 0;
let failed = 0;
for (const file of process.argv.slice(2)) {
  try {
    const text = readFileSync(file, 'utf8');
    const [p, f] = file.endsWith('.json') ? countVitest(text) : countJunit(text);
    if (!Number.isInteger(p) || !Number.isInteger(f)) throw new Error('no counts');
    passed += p;
    failed += f;
  } catch (_) {
    failed++;
  }
}
console.log(`${passed} ${failed}`);
