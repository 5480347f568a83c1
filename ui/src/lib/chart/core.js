// The chart library as the page uses it: the parts it draws with and the
// page's own plugins registered once, and a chart's life: made under a name
// (chart/registry.js), given a new record's configuration in place, and
// destroyed with its listeners and its name.
import { Chart, LinearScale, LineController, LineElement, PointElement, Title, Tooltip } from 'chart.js';
import zoomPlugin from 'chartjs-plugin-zoom';
import { columnsPlugin } from './column-plugin.js';
import { detachClicks, tooltipPlugin } from './pointer.js';
import { framePlugin, nameOf, namingCanvas, registerChart, unregisterChart } from './registry.js';
import { StyledLineController } from './styled-line.js';

export { Chart };

export const ANIMATION_MS = 200;

// The plugins' hooks run in this order.
Chart.register(LineController, StyledLineController, LineElement, PointElement, LinearScale, Title, Tooltip, zoomPlugin, framePlugin, columnsPlugin, tooltipPlugin);

// A new chart under `name`. The name is known from the first drawn frame
// on, which a chart without animation draws before its constructor returns.
export function createChart(name, canvas, config) {
  return namingCanvas(canvas, name, () => {
    const chart = new Chart(canvas, config);
    registerChart(name, chart);
    return chart;
  });
}

// The chart in a place after a build from `config`: the chart already there
// takes the new data and settings whole (which also ends its zoom) rather
// than being destroyed and made again, which would reset the canvas and
// cost its first frame more than the rest of the build; without one, a new
// chart under `name`, given to `created` (its clicks, for one).
export function reuseOrCreate(chart, name, canvas, config, created) {
  if (chart) {
    chart.data = config.data;
    chart.options = config.options;
    chart.update();
    return chart;
  }
  const made = createChart(name, canvas, config);
  if (created) created(made);
  return made;
}

// Destroys a chart (null is fine) and gives its name up.
export function destroyChart(chart) {
  if (!chart) return;
  detachClicks(chart);
  const name = nameOf(chart);
  if (name !== undefined) unregisterChart(name, chart);
  chart.destroy();
}
