// The page's charts by name: a chart takes part in the page's hooks (and in
// the frame counts the benchmarks read) by being registered under a name of
// its own, from its first drawn frame on.
const charts = new Map(); // name -> chart
const names = new WeakMap(); // chart -> name
const frameWaiters = new Map(); // name -> [resolve]
const frameCounts = new Map(); // name -> frames drawn by charts of that name
const drawCounts = new WeakMap(); // chart -> frames drawn
// The name of the chart being made on a canvas: a chart without animation
// draws its first frame before its constructor returns.
const canvasNames = new WeakMap(); // canvas -> name

// Puts `chart` under `name`, replacing whatever chart had it.
export function registerChart(name, chart) {
  charts.set(name, chart);
  names.set(chart, name);
}

// Takes the name back, unless another chart has taken it meanwhile.
export function unregisterChart(name, chart) {
  if (charts.get(name) === chart) charts.delete(name);
}

export const chartNamed = (name) => charts.get(name) ?? null;
export const nameOf = (chart) => names.get(chart);

// Runs `make()`, which builds a chart on `canvas`, with the frames drawn
// meanwhile counted under `name`.
export function namingCanvas(canvas, name, make) {
  canvasNames.set(canvas, name);
  try {
    return make();
  } finally {
    canvasNames.delete(canvas);
  }
}

// Frames a chart has drawn, and the frames drawn under a name.
export const drawCount = (chart) => drawCounts.get(chart) ?? 0;
export const frameCount = (name) => frameCounts.get(name) ?? 0;

// Resolves with performance.now() when a chart of this name next draws a
// frame: the first one of an animation, not its end.
export function nextDrawnFrame(name) {
  return new Promise((resolve) => {
    if (!frameWaiters.has(name)) frameWaiters.set(name, []);
    frameWaiters.get(name).push(resolve);
  });
}

// The library's after-render notice comes only once an animation is over;
// afterDraw comes with every drawn frame, the first one included.
export const framePlugin = {
  id: 'qvFrames',
  afterDraw(chart) {
    drawCounts.set(chart, drawCount(chart) + 1);
    const name = names.get(chart) ?? canvasNames.get(chart.canvas);
    if (name === undefined) return;
    frameCounts.set(name, frameCount(name) + 1);
    const waiting = frameWaiters.get(name);
    if (!waiting || waiting.length === 0) return;
    frameWaiters.delete(name);
    const at = performance.now();
    for (const resolve of waiting) resolve(at);
  },
};
