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
  markerStyle,
  medianSeries,
  peakFooter,
  referencePeaks,
  suggestedBound,
  xValues,
} from './axis.js';
import { ANIMATION_MS, Chart, STYLED_LINE, destroyChart, mainChartZoom, noZoom, pointsUnder, registerChart, resetZoom, setZoomRange } from './core.js';
import { TRANSPARENT, clearEcgPeaks, clickEcgPoint, ecgPointArrays, markEcgPeaks, sampleFromHits } from './points.js';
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
  // What createGraph built from.
  let arrays = null;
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

  function config(series, isMain, r, frequency) {
    const colours = get(chartColors);
    const labels = xValues(r.ecg.length, mode, frequency);
    const isEcg = series === 'ecg';
    return {
      type: 'line',
      data: {
        labels,
        datasets: [
          {
            label: isEcg ? 'ECG' : 'Bandpass',
            type: STYLED_LINE,
            data: r[series],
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
            data: medianSeries(r.ecg, medianShown),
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
        animation: { duration: ANIMATION_MS },
        scales: {
          // The x range is the data's: the zoom's full range, in either unit.
          x: { type: 'linear', bounds: 'data' },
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
          zoom: isMain ? mainChartZoom(range(labels)) : noZoom(),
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
  function place(chart, canvas, series, isMain, r, frequency) {
    if (!series) {
      destroyChart(chart);
      return null;
    }
    const next = config(series, isMain, r, frequency);
    if (!chart) {
      const made = new Chart(canvas, next);
      registerChart(isMain ? MAIN_CHART : SIDE_CHART, made);
      return made;
    }
    chart.data = next.data;
    chart.options = next.options;
    chart.update();
    return chart;
  }

  function update(chart) {
    if (chart) chart.update();
  }

  function setMarkers() {
    if (main) main.data.datasets[MARKERS].data = markers();
  }

  // A click on the main chart: the sample under the pointer is marked or
  // unmarked; a marker, or nothing, under the pointer does nothing.
  function mainClick(event, _active, chart) {
    if (!arrays) return;
    const s = sampleFromHits(pointsUnder(chart, event), MARKERS);
    if (s === null) return;
    publishUserPeaks(clickEcgPoint(arrays, record().rPoints, s, get(chartColors)));
    setMarkers();
    update(main);
    update(side);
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

  function destroy() {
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
    const places = chartPlaces(ecgIsMain, r.bandpass.length > 0);
    main = place(main, mainCanvas, places.main, true, r, frequency);
    side = place(side, sideCanvas, places.side, false, r, frequency);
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
    updateCharts();
    if (save) await save(true);
  }

  function setMode(next) {
    if (next === mode) return;
    mode = next;
    const labels = xValues(record().ecg.length, mode, metaFrequency());
    for (const chart of [main, side]) {
      if (!chart) continue;
      const old = range(chart.data.labels);
      chart.data.labels = labels;
      if (chart === main) setZoomRange(chart, old, range(labels));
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
    main.data.datasets[MEDIAN].data = medianSeries(record().ecg, shown);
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
