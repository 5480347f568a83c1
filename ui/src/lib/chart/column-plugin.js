// The long-record column plugin: a record of many samples is drawn by
// pixel columns, the samples picked again (chart/columns.js) for the x
// range and the plot's width at every update of the chart; and the drawing
// of such a line in strips.
import { drawnSamples } from './columns.js';

// A dataset with `columns` {xs, ys, count, marks()} draws, at every update,
// only the samples drawnSamples picks for the x range and the plot's width
// (xs and ys: the record's x and y values; marks(): the samples that keep
// their ring). It must be the chart's only dataset on the labels, which
// become the drawn samples' x values.
function plotColumns(chart) {
  const area = chart.chartArea;
  const width = area && area.right > area.left ? area.right - area.left : chart.width;
  return Math.max(1, Math.round(width || 1));
}

export function pickColumns(chart) {
  const x = chart.options.scales?.x ?? {};
  for (const dataset of chart.data.datasets) {
    const columns = dataset.columns;
    if (!columns) continue;
    const { index, rings } = drawnSamples({ ...columns, min: x.min, max: x.max, columns: plotColumns(chart), marks: columns.marks() });
    const labels = new Array(index.length);
    const data = new Array(index.length);
    for (let k = 0; k < index.length; k++) {
      labels[k] = columns.xs[index[k]];
      data[k] = columns.ys[index[k]];
    }
    chart.data.labels = labels;
    dataset.data = data;
    dataset.samples = index;
    dataset.rings = rings;
  }
}

export const columnsPlugin = {
  id: 'qvColumns',
  beforeUpdate(chart) {
    pickColumns(chart);
  },
};

// Device pixels across one strip of a long record's line.
export const LINE_STRIP = 128;

// Draws a line of pixel columns (`draw()`, the line element's own drawing,
// which keeps its path between calls) strip by strip, each strip clipped to
// whole device pixels across the canvas. Every column is a stroke up and
// down the plot, so one path of a whole plot's width holds thousands of
// edges on every pixel row, which a software canvas's rasteriser sorts row
// by row at a cost that grows faster than their number: in strips it meets
// only the edges near each strip, and the line costs a fraction. The
// strips neither overlap nor leave a gap, so no pixel is drawn twice.
export function drawInStrips(ctx, draw, width = LINE_STRIP) {
  const { width: w, height: h } = ctx.canvas;
  const transform = ctx.getTransform();
  for (let x = 0; x < w; x += width) {
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.beginPath();
    ctx.rect(x, 0, Math.min(width, w - x), h);
    ctx.clip();
    ctx.setTransform(transform);
    draw();
    ctx.restore();
  }
}
