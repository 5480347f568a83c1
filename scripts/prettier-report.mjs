// The page's formatting check, one check a file as the lint step counts
// them: every file under the folders given that Prettier formats (run in
// ui/, after ui/.prettierignore) is compared with what ui/.prettierrc makes
// of it. Writes an ESLint-shaped JSON report to REPORT (one entry a file,
// an error for a file Prettier would change or cannot read), which
// scripts/count-tests.mjs counts; names each such file on the standard
// output and exits 1 when there is one.
//   cd ui && node ../scripts/prettier-report.mjs REPORT src tests bench
// `npx prettier --write src tests bench` in ui/ formats them.
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

const [report, ...folders] = process.argv.slice(2);
if (!report || folders.length === 0) {
  console.error('usage: node prettier-report.mjs REPORT FOLDER...');
  process.exit(2);
}
// The page's own Prettier, as its package pins it.
const prettier = createRequire(path.resolve('package.json'))('prettier');

const filesUnder = (folder) =>
  readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => path.join(entry.parentPath, entry.name))
    .sort();

const results = [];
for (const file of folders.flatMap(filesUnder)) {
  const info = await prettier.getFileInfo(file, { ignorePath: '.prettierignore', resolveConfig: true });
  if (info.ignored || !info.inferredParser) continue;
  let problem = '';
  try {
    const options = await prettier.resolveConfig(file);
    if (!(await prettier.check(readFileSync(file, 'utf8'), { ...options, filepath: file }))) problem = 'not formatted (npx prettier --write formats it)';
  } catch (err) {
    problem = `cannot be formatted: ${err.message.split('\n')[0]}`;
  }
  if (problem) console.log(`${file}: ${problem}`);
  results.push({ filePath: path.resolve(file), messages: problem ? [{ message: problem, severity: 2 }] : [], errorCount: problem ? 1 : 0, warningCount: 0 });
}
writeFileSync(report, JSON.stringify(results));
const failed = results.filter((r) => r.errorCount > 0).length;
console.log(`prettier: ${results.length - failed} of ${results.length} files formatted`);
process.exit(failed > 0 ? 1 : 0);
