// The long-record column plugin: a record of many samples is drawn by
// pixel columns, the samples picked again (chart/columns.js) for the x
// range and the plot's width at every update of the chart.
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
