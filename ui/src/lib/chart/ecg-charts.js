// The two charts of the ECG chart area: the main chart (marking by click,
// zoom, y-axis title, peak markers) and the side chart (a click swaps the
// two), each showing the ECG or the band-pass series by the arrangement.
// The point styles, x values, markers and the rest come from the pure
// modules; this one builds the charts from them and changes them in place.
import { get } from 'svelte/store';
import {
  BANDPASS_TITLE,
  MEDIAN_COLOUR,
  SAMPLE_MODE,
  chartPlaces,
  ecgChartTitle,
  markerPoints,
  MARKER_ROOM,
  PC_POINT_OFFSET,
  markerStyle,
  medianLine,
  medianSeries,
  peakFooter,
  referencePeaks,
  suggestedBound,
  xTicks,
  xValues,
} from './axis.js';
import { LONG_RECORD } from './columns.js';
import {
  ANIMATION_MS,
  STYLED_LINE,
  afterNextFrame,
  createChart,
  destroyChart,
  mainChartZoom,
  noZoom,
  pointsUnder,
  refreshTooltip,
  resetZoom,
  sampleOfPoint,
  setZoomRange,
} from './core.js';
import { MARKED_ROOM, TRANSPARENT, clearEcgPeaks, clickEcgPoint, ecgPointArrays, markEcgPeaks, sampleFromHits } from './points.js';
import { chartMessage } from '../ecg/actions.js';
import { chartColors, ecgMetaData, ecgRecord, isLoading } from '../stores.js';

export const MAIN_CHART = 'ecg-main';
export const SIDE_CHART = 'ecg-side';

// Dataset order in every chart (record, markers, median line); they are
// drawn in that order from the bottom up.
const MARKERS = 1;
const MEDIAN = 2;
export const MARKERS_LABEL = 'Peaks';
export const MEDIAN_LABEL = 'Median';
const Y_TITLE = 'Amplitude (a.u.)';
// The markers sit on an axis of their own, 0 at the bottom and 1 at the top
// of the plot area, so they stand at the y axis's top however it changes and
// take no part in the amplitude range.
const MARKER_AXIS = 'markerY';

const range = (labels) => ({ min: labels[0], max: labels[labels.length - 1] });

// Every sample a peak list names (user, computer, rejected on its sample):
// the samples that keep their ring when a long record is drawn by columns.
function peakSamples(rPoints, offset = PC_POINT_OFFSET) {
  return [...rPoints.user, ...rPoints.pc.map((p) => p + offset), ...rPoints.rejects.map((p) => p + offset)];
}

// The record with a new list of user peaks, published (which recomputes the
// user's values and sorts the list).
function publishUserPeaks(user) {
  ecgRecord.update((r) => ({ ...r, rPoints: { ...r.rPoints, user } }));
}

export function createEcgCharts({ mainCanvas, sideCanvas }) {
  // The area's state, as long as the area lives.
  let ecgIsMain = true;
  let mode = SAMPLE_MODE;
  let bounds = { min: undefined, max: undefined };
  let medianShown = false;
  // What createGraph built from: the point styles and the x values.
  let arrays = null;
  let xs = [];
  let long = false;
  let main = null;
  let side = null;

  const metaFrequency = () => get(ecgMetaData).frequency;
  const record = () => get(ecgRecord);

  function markers() {
    const r = record();
    return markerPoints(referencePeaks(r.rPoints.user, r.rPoints.pc, r.ecg.length), mode, metaFrequency(), 1);
  }

  function footer(items) {
    try {
      const item = items[0];
      if (!item) return '';
      const r = record();
      return peakFooter(item.parsed.x, mode, metaFrequency(), referencePeaks(r.rPoints.user, r.rPoints.pc, r.ecg.length));
    } catch {
      return '';
    }
  }

  // The record's dataset's data: every sample, or for a long record the
  // column plugin's pick of them (chart/core.js), made at each update.
  function recordData(series, r) {
    if (!long) return { labels: xs, data: r[series], columns: undefined };
    const ys = r[series];
    return { labels: [], data: [], columns: { xs, ys, count: Math.min(xs.length, ys.length), marks: () => peakSamples(record().rPoints) } };
  }

  const medianData = (r) => (long ? medianLine(r.ecg, medianShown, xs) : medianSeries(r.ecg, medianShown));

  function config(series, isMain, r, frequency) {
    const colours = get(chartColors);
    const isEcg = series === 'ecg';
    const shown = recordData(series, r);
    return {
      type: 'line',
      data: {
        labels: shown.labels,
        datasets: [
          {
            label: isEcg ? 'ECG' : 'Bandpass',
            type: STYLED_LINE,
            data: shown.data,
            columns: shown.columns,
            order: 2,
            borderColor: colours[series],
            backgroundColor: colours[series],
            borderWidth: 1.5,
            // The shared arrays, read as they are at each redraw.
            pointStyles: {
              fill: arrays.R_pointColors,
              border: isEcg ? arrays.R_pointBorders_ecg : arrays.R_pointBorders_bandpass,
              radius: arrays.R_pointRadii,
            },
          },
          {
            label: MARKERS_LABEL,
            data: isMain ? markers() : [],
            order: 1,
            yAxisID: MARKER_AXIS,
            clip: false,
            ...markerStyle(colours),
          },
          {
            label: MEDIAN_LABEL,
            // Holds the room beside the plot for the chart's largest point
            // (a marker on the main chart), so marks never move the plot.
            type: STYLED_LINE,
            room: isMain ? MARKER_ROOM : MARKED_ROOM,
            data: medianData(r),
            order: 0,
            borderColor: MEDIAN_COLOUR,
            backgroundColor: MEDIAN_COLOUR,
            borderWidth: 1.5,
            pointBackgroundColor: TRANSPARENT,
            pointBorderColor: TRANSPARENT,
            pointHoverBackgroundColor: TRANSPARENT,
            pointHoverBorderColor: TRANSPARENT,
          },
        ],
      },
      options: {
        responsive: true,
        maintainAspectRatio: false,
        // A long record's drawn points change with every zoom step: moved
        // into place they would sweep across the chart.
        animation: long ? false : { duration: ANIMATION_MS },
        scales: {
          // The x range is the data's: the zoom's full range, in either unit.
          x: { type: 'linear', bounds: 'data', ticks: xTicks(mode, frequency) },
          y: {
            type: 'linear',
            title: isMain ? { display: true, text: Y_TITLE, font: { size: 14, weight: 'bold' } } : { display: false },
            suggestedMin: bounds.min,
            suggestedMax: bounds.max,
          },
          [MARKER_AXIS]: { type: 'linear', axis: 'y', display: false, min: 0, max: 1 },
        },
        plugins: {
          legend: { display: false },
          title: { display: true, text: isEcg ? ecgChartTitle(r.id, metaFrequency(), r.timestamp) : BANDPASS_TITLE },
          tooltip: {
            callbacks: {
              footer,
              // A marker's height means nothing; it names its x.
              label: (item) => (item.datasetIndex === MARKERS ? `${MARKERS_LABEL}: ${item.parsed.x}` : undefined),
            },
          },
          zoom: isMain ? mainChartZoom(range(xs)) : noZoom(),
        },
        onClick: isMain ? mainClick : sideClick,
      },
    };
  }

  // The chart of one place built for `series`, or none for an empty place.
  // A chart already in the place takes the new data and settings (which
  // also ends its zoom) rather than being destroyed and made again: that
  // would reset the canvas twice and cost the first frame more than the
  // rest of the build.
  //
  // A chart that shows the same series in the same place, with the same
  // kind of drawing, keeps its settings: it takes the new record's data,
  // title and zoom range only, and its zoom ends.
  const built = new WeakMap(); // chart -> {series, long}
  function place(chart, canvas, series, isMain, r, frequency) {
    if (!series) {
      destroyChart(chart);
      return null;
    }
    const same = chart && built.get(chart)?.series === series && built.get(chart)?.long === long;
    if (same) {
      renew(chart, series, isMain, r);
      chart.update();
      return chart;
    }
    const next = config(series, isMain, r, frequency);
    if (!chart) {
      chart = createChart(isMain ? MAIN_CHART : SIDE_CHART, canvas, next);
    } else {
      chart.data = next.data;
      chart.options = next.options;
      chart.update();
    }
    built.set(chart, { series, long });
    return chart;
  }

  // The new record in a chart built for the same series and place.
  function renew(chart, series, isMain, r) {
    const shown = recordData(series, r);
    const [line, peaks, medianSet] = chart.data.datasets;
    const colours = get(chartColors);
    chart.data.labels = shown.labels;
    line.borderColor = colours[series];
    line.backgroundColor = colours[series];
    Object.assign(peaks, markerStyle(colours));
    line.data = shown.data;
    line.columns = shown.columns;
    line.pointStyles.fill = arrays.R_pointColors;
    line.pointStyles.border = series === 'ecg' ? arrays.R_pointBorders_ecg : arrays.R_pointBorders_bandpass;
    line.pointStyles.radius = arrays.R_pointRadii;
    peaks.data = isMain ? markers() : [];
    medianSet.data = medianData(r);
    const { options } = chart;
    if (series === 'ecg') options.plugins.title.text = ecgChartTitle(r.id, metaFrequency(), r.timestamp);
    delete options.scales.x.min;
    delete options.scales.x.max;
    if (isMain) options.plugins.zoom.limits.x = range(xs);
  }

  function update(chart) {
    if (chart) chart.update();
  }

  function setMarkers() {
    if (main) main.data.datasets[MARKERS].data = markers();
  }

  // A click on the main chart: the sample under the pointer is marked or
  // unmarked; a marker, or nothing, under the pointer does nothing.
  // The main chart is drawn at once; the side chart after that frame.
  function mainClick(event, _active, chart) {
    if (!arrays) return;
    const hit = sampleFromHits(pointsUnder(chart, event), MARKERS);
    if (hit === null) return;
    const s = sampleOfPoint(chart, 0, hit);
    publishUserPeaks(clickEcgPoint(arrays, record().rPoints, s, get(chartColors)));
    setMarkers();
    refreshTooltip(main);
    update(main);
    const shown = side;
    afterNextFrame(() => {
      if (side === shown) update(side);
    });
  }

  // A click in the side chart's plot area swaps the two charts. The charts
  // are rebuilt once the library is through with the click: it still draws
  // the clicked chart after its handler returns.
  function sideClick(event, _active, chart) {
    const a = chart.chartArea;
    if (event.x < a.left || event.x > a.right || event.y < a.top || event.y > a.bottom) return;
    queueMicrotask(() => {
      if (side !== chart) return; // rebuilt or gone meanwhile
      ecgIsMain = !ecgIsMain;
      createGraph(record(), metaFrequency());
    });
  }

  // A long record's side chart is built in the task after its main chart,
  // so the page answers the user in between; a later build or the charts'
  // end voids a build still to come.
  let sideBuild = 0;

  function destroy() {
    sideBuild += 1;
    destroyChart(main);
    destroyChart(side);
    main = null;
    side = null;
  }

  // Builds both charts anew from the record: every point styled from its
  // peak lists, the main and side chart by the arrangement, the markers.
  function createGraph(r, frequency) {
    if (!r || r.id === 0) return;
    chartMessage.update((m) => ({ ...m, text: '' }));
    arrays = ecgPointArrays(r, get(chartColors));
    xs = xValues(r.ecg.length, mode, frequency);
    long = r.ecg.length > LONG_RECORD;
    const places = chartPlaces(ecgIsMain, r.bandpass.length > 0);
    main = place(main, mainCanvas, places.main, true, r, frequency);
    const build = ++sideBuild;
    const placeSide = () => {
      if (build === sideBuild) side = place(side, sideCanvas, places.side, false, r, frequency);
    };
    if (long) setTimeout(placeSide, 0);
    else placeSide();
  }

  // Applies the record's peak lists to the styles (after the user's list was
  // replaced by the computer's peaks), without drawing.
  function addMarkedPointsToGraph() {
    if (arrays) markEcgPeaks(arrays, record().rPoints, get(chartColors));
  }

  function updateCharts() {
    update(main);
    update(side);
  }

  // "Clear Points" and the clear key: every user peak goes, the markers show
  // the computer's peaks, and the record is saved without adopting them.
  // Dropped while a request runs: its save would be dropped too, and the
  // peaks would be gone from the page but not from the record file.
  async function clearPoints(save) {
    if (get(isLoading)) return;
    const r = record();
    if (r.id === 0 || !arrays) return;
    publishUserPeaks(clearEcgPeaks(arrays, r.rPoints, get(chartColors)));
    setMarkers();
    refreshTooltip(main);
    updateCharts();
    if (save) await save(true);
  }

  function setMode(next) {
    if (next === mode) return;
    mode = next;
    const old = range(xs);
    xs = xValues(record().ecg.length, mode, metaFrequency());
    for (const chart of [main, side]) {
      if (!chart) continue;
      const line = chart.data.datasets[0];
      if (line.columns) line.columns.xs = xs;
      else chart.data.labels = xs;
      chart.options.scales.x.ticks = xTicks(mode, metaFrequency());
      if (long) chart.data.datasets[MEDIAN].data = medianData(record());
      if (chart === main) setZoomRange(chart, old, range(xs));
    }
    setMarkers();
    updateCharts();
  }

  function setBounds(minText, maxText) {
    bounds = { min: suggestedBound(minText), max: suggestedBound(maxText) };
    if (!main) return;
    main.options.scales.y.suggestedMin = bounds.min;
    main.options.scales.y.suggestedMax = bounds.max;
    main.update();
  }

  function setMedian(shown) {
    medianShown = shown;
    if (!main) return;
    main.data.datasets[MEDIAN].data = medianData(record());
    main.update();
  }

  return {
    createGraph,
    addMarkedPointsToGraph,
    updateCharts,
    clearPoints,
    setMode,
    setBounds,
    setMedian,
    resetZoom: () => resetZoom(main),
    destroy: () => {
      destroy();
      arrays = null;
    },
    get ecgIsMain() {
      return ecgIsMain;
    },
  };
}
