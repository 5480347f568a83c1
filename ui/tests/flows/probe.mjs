// Builds the probe page (probe/index.html: the page plus window.__qvStores
// and window.__qvViews) into a temporary folder laid out as ui/dist is;
// answers that folder.
import { mkdtempSync, renameSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export async function buildProbe() {
  const outDir = mkdtempSync(path.join(os.tmpdir(), 'qv-flow-probe-'));
  await build({
    configFile: path.join(ui, 'vite.config.js'),
    root: ui,
    logLevel: 'error',
    build: { outDir, emptyOutDir: true, rollupOptions: { input: path.join(ui, 'tests/flows/probe/index.html') } },
  });
  renameSync(path.join(outDir, 'tests/flows/probe/index.html'), path.join(outDir, 'index.html'));
  rmSync(path.join(outDir, 'tests'), { recursive: true, force: true });
  return outDir;
}
