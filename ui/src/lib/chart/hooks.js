// The page's read-only hooks on its charts, by name (chart/registry.js):
// the pixel of a sample, a short summary, a dataset's data, the next drawn
// frame, a drawing now; the page flows, the window's tests and the
// benchmarks read them. Put on the page only in a WebDriver session
// (shell/automation.js).
import { animator } from 'chart.js';
import { toFont } from 'chart.js/helpers';
import { chartNamed, frameCount, nextDrawnFrame } from './registry.js';
import { drawNow, pointOfSample } from './styled-line.js';

function scaleRange(scale) {
  return scale ? { min: scale.min, max: scale.max } : null;
}

// Where point `index` of dataset `datasetIndex` of the chart called `name`
// stands in the page (client pixels, where the animation will end), whether
// it lies inside the plot area, and its style at rest; null without one.
export function chartPixel(name, index, datasetIndex = 0) {
  const chart = chartNamed(name);
  if (!chart) return null;
  const meta = chart.getDatasetMeta(datasetIndex);
  const element = meta?.data?.[pointOfSample(chart, datasetIndex, index)];
  if (!element) return null;
  const { x, y } = element.getProps(['x', 'y'], true);
  if (!Number.isFinite(x) || !Number.isFinite(y)) return null;
  const box = chart.canvas.getBoundingClientRect();
  const area = chart.chartArea;
  // The style the chart resolves for the point at rest: not the element's
  // own options, which hold hover colours and animated (normalised) values.
  const o = meta.controller.getStyle(pointOfSample(chart, datasetIndex, index), false);
  return {
    x: box.left + x,
    y: box.top + y,
    inArea: x >= area.left && x <= area.right && y >= area.top && y <= area.bottom,
    style: { fill: o.backgroundColor, border: o.borderColor, radius: o.radius },
  };
}

// A summary of the chart called `name`: its scales' ranges, plot area in
// client pixels, titles, x values and datasets; null without one.
export function chartInfo(name) {
  const chart = chartNamed(name);
  if (!chart) return null;
  const box = chart.canvas.getBoundingClientRect();
  const a = chart.chartArea;
  const y = chart.options.scales?.y ?? {};
  return {
    x: scaleRange(chart.scales.x),
    y: scaleRange(chart.scales.y),
    area: { left: box.left + a.left, right: box.left + a.right, top: box.top + a.top, bottom: box.top + a.bottom },
    title: chart.options.plugins?.title?.text ?? '',
    yTitle: y.title?.display ? y.title.text : '',
    suggested: { min: y.suggestedMin ?? null, max: y.suggestedMax ?? null },
    labels: chart.data.labels?.length ?? 0,
    firstLabel: chart.data.labels?.[0] ?? null,
    lastLabel: chart.data.labels?.at(-1) ?? null,
    datasets: chart.data.datasets.map((d) => ({ label: d.label, length: d.data.length })),
    // The footer lines of the tooltip shown now and the colours of its
    // boxes; none while it is hidden.
    tooltipFooter: chart.tooltip && chart.tooltip.opacity > 0 ? [...(chart.tooltip.footer ?? [])] : [],
    tooltipColors: chart.tooltip && chart.tooltip.opacity > 0 ? chart.tooltip.labelColors.map((c) => ({ fill: c.backgroundColor, border: c.borderColor })) : [],
    // The x axis's labels as drawn: text, centre and width in client pixels.
    xTicks: xTickBoxes(chart, box.left),
    xLabelRotation: chart.scales.x?.labelRotation ?? 0,
    // Points drawn by the record's dataset (fewer than samples for a long
    // record drawn by pixel columns).
    drawnPoints: chart.getDatasetMeta(0)?.data?.length ?? 0,
    frames: frameCount(name),
    // Hit tests use the points' drawn places, which move while this holds;
    // a chart made but not drawn yet (a long record's first chart) has its
    // first frame still to come.
    animating: animator.running(chart) || frameCount(name) === 0,
  };
}

function xTickBoxes(chart, left) {
  const scale = chart.scales.x;
  if (!scale) return [];
  const ctx = chart.ctx;
  ctx.save();
  ctx.font = toFont(scale.options.ticks.font).string;
  const boxes = scale.ticks.map((t, i) => {
    const label = Array.isArray(t.label) ? t.label.join(' ') : String(t.label ?? '');
    return { label, value: t.value, x: left + scale.getPixelForTick(i), width: ctx.measureText(label).width };
  });
  ctx.restore();
  return boxes;
}

// Draws the chart called `name` once now, its circles in runs (`batched`)
// or by the library's own drawing, for a comparison of the two drawings'
// pixels; the next frames draw in runs again. False without a chart.
export function drawChartNow(name, batched) {
  const chart = chartNamed(name);
  if (!chart) return false;
  drawNow(chart, batched);
  return true;
}

// Updates the chart called `name` whole, without animation, as every
// change but a click does: for a comparison of its pixels with what a
// click drew. False without a chart.
export function updateChartNow(name) {
  const chart = chartNamed(name);
  if (!chart) return false;
  chart.update('none');
  return true;
}

// A checksum of the pixels the chart called `name` shows now (their count
// and an Adler-32 of them), for comparing two drawings of it: of the whole
// canvas, or of the box {x, y, width, height} in canvas pixels. Null
// without a chart.
export function chartPixelSum(name, box = null) {
  const canvas = chartNamed(name)?.canvas;
  if (!canvas) return null;
  const { x, y, width, height } = box ?? { x: 0, y: 0, width: canvas.width, height: canvas.height };
  const d = canvas.getContext('2d').getImageData(x, y, width, height).data;
  let a = 1;
  let b = 0;
  for (let k = 0; k < d.length; k++) {
    a = (a + d[k]) % 65521;
    b = (b + a) % 65521;
  }
  return `${d.length}:${a}:${b}`;
}

// Data of one dataset of the chart called `name` (a copy), by its label.
export function chartData(name, label) {
  const chart = chartNamed(name);
  const dataset = chart?.data.datasets.find((d) => d.label === label);
  return dataset ? structuredClone(dataset.data) : null;
}

// Puts the hooks on `target` (the page's window).
export function installChartHooks(target) {
  target.qvChartPixel = chartPixel;
  target.qvChartInfo = chartInfo;
  target.qvChartData = chartData;
  target.qvNextChartFrame = nextDrawnFrame;
  target.qvDrawChartNow = drawChartNow;
  target.qvUpdateChartNow = updateChartNow;
  target.qvChartPixelSum = chartPixelSum;
}
