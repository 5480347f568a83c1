// The page's layers, checked against every import under ui/src: each
// folder (or file of its own) stands in one layer of the table below; no
// two folders import each other, also not through others; and the bottom
// (the bridge, the pure values and formats, the stores, the utilities)
// imports nothing above itself, so it can be read and tested alone; nor does
// the chart layer, which the views hand their stores and operations, so it
// knows no view.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, test } from 'vitest';

const SRC = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../src');

// Lowest first. `bottom`: may import only from its own layer or below;
// `sealed` the same, for a layer above the bottom.
const LAYERS = [
  { name: 'bridge and pure values', bottom: true, units: ['bridge.js', 'app.css', 'assets', 'lib/values', 'lib/dates.js', 'lib/timezones.js', 'lib/colors.js'] },
  { name: 'stores', bottom: true, units: ['lib/stores.js'] },
  { name: 'utilities', bottom: true, units: ['lib/util'] },
  { name: 'charts', sealed: true, units: ['lib/chart'] },
  { name: "the views' parts", units: ['lib/folders', 'lib/filters', 'lib/recording'] },
  { name: 'the two views', units: ['lib/ecg', 'lib/act'] },
  { name: 'composition', units: ['lib/shell'] },
  { name: 'the page', units: ['components', 'views', 'App.svelte', 'main.js'] },
];

const layerOf = new Map(LAYERS.flatMap((layer, level) => layer.units.map((unit) => [unit, { ...layer, level }])));

// The folder a file belongs to: lib/<folder>, components, views; a file
// directly in src/ or src/lib/ is a unit of its own.
function unitOf(rel) {
  const parts = rel.split('/');
  if (parts[0] === 'lib') return parts.length > 2 ? `lib/${parts[1]}` : rel;
  return parts.length > 1 ? parts[0] : rel;
}

function sourceFiles(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(full);
    return /\.(js|svelte)$/.test(entry.name) ? [full] : [];
  });
}

// The relative specifiers a file imports: static imports and re-exports,
// side-effect imports and dynamic import() calls.
const SPECIFIERS = [/\bfrom\s+['"](\.{1,2}\/[^'"]+)['"]/g, /\bimport\s+['"](\.{1,2}\/[^'"]+)['"]/g, /\bimport\(\s*['"](\.{1,2}\/[^'"]+)['"]\s*\)/g];

function importsOf(file) {
  const text = readFileSync(file, 'utf8');
  return SPECIFIERS.flatMap((pattern) => [...text.matchAll(pattern)].map((m) => m[1]));
}

// Every import between two files of ui/src, as units.
const edges = sourceFiles(SRC).flatMap((file) => {
  const from = path.relative(SRC, file);
  return importsOf(file).map((specifier) => {
    const target = path.resolve(path.dirname(file), specifier);
    return { file: from, specifier, exists: existsSync(target), from: unitOf(from), to: unitOf(path.relative(SRC, target)) };
  });
});

// The imports of a bottom (or, with `rule` 'sealed', a sealed) layer's
// units into a higher layer.
function upwardImports(all, rule = 'bottom') {
  return all.filter((e) => layerOf.get(e.from)?.[rule] && layerOf.get(e.to)?.level > layerOf.get(e.from).level).map((e) => `${e.file} imports ${e.specifier}`);
}

// The cycles between units, each as "a -> b -> a". Depth-first: a unit met
// again while still on the path closes a cycle.
function cyclesOf(all) {
  const next = new Map();
  for (const e of all) {
    if (e.from === e.to) continue;
    if (!next.has(e.from)) next.set(e.from, new Set());
    next.get(e.from).add(e.to);
  }
  const cycles = [];
  const done = new Set();
  const onPath = [];
  const visit = (unit) => {
    const at = onPath.indexOf(unit);
    if (at >= 0) {
      cycles.push([...onPath.slice(at), unit].join(' -> '));
      return;
    }
    if (done.has(unit)) return;
    onPath.push(unit);
    for (const to of next.get(unit) ?? []) visit(to);
    onPath.pop();
    done.add(unit);
  };
  for (const unit of next.keys()) visit(unit);
  return cycles;
}

describe('page layers', () => {
  test('the walk finds the imports it checks', () => {
    // A walk that found nothing would pass every rule below.
    expect(edges.length).toBeGreaterThan(100);
    expect(edges.filter((e) => !e.exists).map((e) => `${e.file}: ${e.specifier}`)).toEqual([]);
  });

  test('every folder and file of its own stands in a layer', () => {
    const units = new Set(edges.flatMap((e) => [e.from, e.to]));
    expect([...units].filter((unit) => !layerOf.has(unit))).toEqual([]);
  });

  test('the bottom (bridge, values, stores, utilities) imports nothing above itself', () => {
    expect(upwardImports(edges)).toEqual([]);
  });

  test('the chart layer imports nothing above itself: no view, no part of one', () => {
    expect(upwardImports(edges, 'sealed')).toEqual([]);
  });

  test('no two folders import each other, directly or through others', () => {
    expect(cyclesOf(edges)).toEqual([]);
  });

  // The same checks on made-up imports: each row is one they must find
  // (`through`: two units a cycle must then pass).
  const edge = (file, specifier) => ({ file, specifier, from: unitOf(file), to: unitOf(path.normalize(path.join(path.dirname(file), specifier))) });
  test.each([
    { name: 'the stores import a view', add: [edge('lib/stores.js', './ecg/stats.js')], upward: ['lib/stores.js imports ./ecg/stats.js'], through: ['lib/stores.js', 'lib/ecg'] },
    {
      name: 'a utility imports the composition',
      add: [edge('lib/util/busy.js', '../shell/hotkeys.js')],
      upward: ['lib/util/busy.js imports ../shell/hotkeys.js'],
      through: ['lib/util', 'lib/shell'],
    },
    { name: 'a value imports the stores', add: [edge('lib/values/act.js', '../stores.js')], upward: ['lib/values/act.js imports ../stores.js'], through: ['lib/values', 'lib/stores.js'] },
    {
      name: 'two folders import each other',
      add: [edge('lib/folders/listings.js', '../chart/axis.js'), edge('lib/chart/axis.js', '../folders/paths.js')],
      upward: [],
      through: ['lib/folders', 'lib/chart'],
    },
    { name: 'a folder imports the view above it', add: [edge('lib/recording/view.js', '../ecg/actions.js')], upward: [], through: ['lib/recording', 'lib/ecg'] },
  ])('made up, found: $name', ({ add, upward, through }) => {
    expect(upwardImports([...edges, ...add])).toEqual(upward);
    const cycles = cyclesOf([...edges, ...add]).map((c) => c.split(' -> '));
    expect(cycles.some((units) => through.every((unit) => units.includes(unit)))).toBe(true);
  });

  // The chart layer's own rule on made-up imports: each row's findings.
  test.each([
    { name: 'a chart imports a view', add: [edge('lib/chart/area.js', '../ecg/actions.js')], found: ['lib/chart/area.js imports ../ecg/actions.js'] },
    { name: "a chart imports a view's part", add: [edge('lib/chart/core.js', '../recording/view.js')], found: ['lib/chart/core.js imports ../recording/view.js'] },
    {
      name: 'a chart imports a component',
      add: [edge('lib/chart/act-controller.js', '../../components/ActTable.svelte')],
      found: ['lib/chart/act-controller.js imports ../../components/ActTable.svelte'],
    },
    { name: 'a chart uses a utility and the stores', add: [edge('lib/chart/area.js', '../util/busy.js'), edge('lib/chart/hooks.js', '../stores.js')], found: [] },
  ])('made up, chart layer: $name', ({ add, found }) => {
    expect(upwardImports([...edges, ...add], 'sealed')).toEqual(found);
  });
});
