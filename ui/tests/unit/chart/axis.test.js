import { describe, expect, it } from 'vitest';
import {
  SAMPLE_MODE,
  TIME_MODE,
  actChartTitle,
  chartPlaces,
  ecgChartTitle,
  markerPoints,
  median,
  medianLine,
  medianSeries,
  msToPrevPeak,
  peakFooter,
  referencePeaks,
  suggestedBound,
  typedXValues,
  xValue,
  xTicks,
  xValues,
} from '../../../src/lib/chart/axis.js';

describe('xValue', () => {
  it.each([
    { name: 'sample mode counts from 1', i: 0, mode: SAMPLE_MODE, frequency: 600, x: 1 },
    { name: 'sample mode: index 99 at x 100', i: 99, mode: SAMPLE_MODE, frequency: 600, x: 100 },
    { name: 'time mode starts at 0', i: 0, mode: TIME_MODE, frequency: 600, x: 0 },
    { name: 'time mode: index 99 at 600 Hz is 165 ms', i: 99, mode: TIME_MODE, frequency: 600, x: 165 },
    { name: 'time mode rounds to whole ms (1.667 -> 2)', i: 1, mode: TIME_MODE, frequency: 600, x: 2 },
    { name: 'time mode: index 10 at 25 Hz is 400 ms', i: 10, mode: TIME_MODE, frequency: 25, x: 400 },
    { name: 'time mode without a frequency: sample numbers', i: 10, mode: TIME_MODE, frequency: 0, x: 11 },
    { name: 'time mode with no frequency value: sample numbers', i: 10, mode: TIME_MODE, frequency: undefined, x: 11 },
  ])('$name', ({ i, mode, frequency, x }) => {
    expect(xValue(i, mode, frequency)).toBe(x);
  });

  it('gives one x per sample', () => {
    expect(xValues(4, TIME_MODE, 400)).toEqual([0, 3, 5, 8]);
  });
});

// A long record's x values: the values xValues gives, in a typed array
// that holds them exactly.
describe('typedXValues', () => {
  it.each([
    { name: 'no samples', count: 0, mode: SAMPLE_MODE, frequency: 600, kind: Int32Array },
    { name: 'sample numbers', count: 2000, mode: SAMPLE_MODE, frequency: 600, kind: Int32Array },
    { name: 'whole ms at 600 Hz', count: 2000, mode: TIME_MODE, frequency: 600, kind: Int32Array },
    { name: 'ms at a fractional rate', count: 2000, mode: TIME_MODE, frequency: 0.37, kind: Int32Array },
    { name: 'time without a usable rate: sample numbers', count: 50, mode: TIME_MODE, frequency: 0, kind: Int32Array },
    { name: 'ms past 32 bits', count: 3000, mode: TIME_MODE, frequency: 0.001, kind: Float64Array },
  ])('$name', ({ count, mode, frequency, kind }) => {
    const typed = typedXValues(count, mode, frequency);
    expect(typed).toBeInstanceOf(kind);
    expect(Array.from(typed)).toEqual(xValues(count, mode, frequency));
  });

  // The last array is given again only for the same count, mode and
  // frequency; each other call gets its own values.
  it('gives the last array again only for the same arguments', () => {
    const first = typedXValues(3000, SAMPLE_MODE, 600);
    expect(typedXValues(3000, SAMPLE_MODE, 600)).toBe(first);
    for (const [count, mode, frequency] of [
      [3001, SAMPLE_MODE, 600],
      [3000, TIME_MODE, 600],
      [3000, TIME_MODE, 500],
      [3000, TIME_MODE, NaN],
      [3000, TIME_MODE, NaN],
      [3000, SAMPLE_MODE, 600],
    ]) {
      const typed = typedXValues(count, mode, frequency);
      expect(Array.from(typed)).toEqual(xValues(count, mode, frequency));
    }
    expect(typedXValues(3000, SAMPLE_MODE, 600)).not.toBe(first);
    const again = typedXValues(3000, TIME_MODE, 250);
    expect(typedXValues(3000, TIME_MODE, 250)).toBe(again);
    expect(Array.from(again)).toEqual(xValues(3000, TIME_MODE, 250));
  });
});

describe('xTicks', () => {
  it.each([
    { name: "sample numbers: whole labels, no labels of their own at a zoomed range's ends", mode: SAMPLE_MODE, frequency: 150, ticks: { precision: 0, includeBounds: false } },
    { name: "time in ms: the library's ticks", mode: TIME_MODE, frequency: 150, ticks: {} },
    { name: 'time without a frequency shows sample numbers: whole labels', mode: TIME_MODE, frequency: 0, ticks: { precision: 0, includeBounds: false } },
  ])('$name', ({ mode, frequency, ticks }) => {
    expect(xTicks(mode, frequency)).toEqual(ticks);
  });
});

describe('msToPrevPeak and the footer', () => {
  it.each([
    { name: 'x = 0', x: 0, mode: TIME_MODE, frequency: 600, peaks: [10], n: 0, footer: '' },
    { name: 'no earlier peak', x: 50, mode: SAMPLE_MODE, frequency: 600, peaks: [100, 200], n: 0, footer: '' },
    { name: 'no peaks at all', x: 50, mode: SAMPLE_MODE, frequency: 600, peaks: [], n: 0, footer: '' },
    { name: 'sample mode: nearest earlier peak', x: 161, mode: SAMPLE_MODE, frequency: 600, peaks: [40, 100, 300], n: 100, footer: 'ms to prev peak: 100' },
    { name: 'sample mode: on a peak, the interval to the one before', x: 301, mode: SAMPLE_MODE, frequency: 600, peaks: [100, 300], n: 333, footer: 'ms to prev peak: 333' },
    { name: 'sample mode: halves round upwards (2.5 ms)', x: 3, mode: SAMPLE_MODE, frequency: 400, peaks: [1], n: 3, footer: 'ms to prev peak: 3' },
    { name: 'time mode: distance from the peak time', x: 500, mode: TIME_MODE, frequency: 600, peaks: [60, 120], n: 300, footer: 'ms to prev peak: 300' },
    { name: 'time mode: halves round upwards (2.5 ms)', x: 5, mode: TIME_MODE, frequency: 400, peaks: [1], n: 3, footer: 'ms to prev peak: 3' },
    { name: 'time mode: a peak rounded up to x counts as earlier than itself', x: 2, mode: TIME_MODE, frequency: 600, peaks: [0, 1], n: 0, footer: '' },
    { name: 'time mode: a peak exactly at x does not count', x: 2, mode: TIME_MODE, frequency: 500, peaks: [0, 1], n: 2, footer: 'ms to prev peak: 2' },
    { name: 'time mode: a peak rounded down to x does not count', x: 3, mode: TIME_MODE, frequency: 600, peaks: [0, 2], n: 3, footer: 'ms to prev peak: 3' },
    { name: 'no frequency: no distance instead of Infinity', x: 50, mode: SAMPLE_MODE, frequency: 0, peaks: [10], n: 0, footer: '' },
  ])('$name', ({ x, mode, frequency, peaks, n, footer }) => {
    expect(msToPrevPeak(x, mode, frequency, peaks)).toBe(n);
    expect(peakFooter(x, mode, frequency, peaks)).toBe(footer);
  });

  it('answers an empty footer when the peaks cannot be read', () => {
    expect(peakFooter(10, SAMPLE_MODE, 600, null)).toBe('');
  });
});

describe('referencePeaks (markers and tooltip)', () => {
  it.each([
    { name: 'the user peaks when there are some', user: [100, 400], pc: [214], count: 1000, peaks: [100, 400] },
    { name: 'else the computer peaks, 14 samples earlier', user: [], pc: [114, 414], count: 1000, peaks: [100, 400] },
    { name: 'computer peaks off the record are left out', user: [], pc: [10, 114, 1020], count: 1000, peaks: [100] },
    { name: 'negative user peaks of an older file are left out', user: [-4, 100], pc: [214], count: 1000, peaks: [100] },
    { name: 'neither: none', user: [], pc: [], count: 1000, peaks: [] },
  ])('$name', ({ user, pc, count, peaks }) => {
    expect(referencePeaks(user, pc, count)).toEqual(peaks);
  });
});

describe('markerPoints', () => {
  it.each([
    { name: 'sample mode, at the axis top', peaks: [99], mode: SAMPLE_MODE, frequency: 600, top: 812, points: [{ x: 100, y: 812 }] },
    {
      name: 'time mode at 600 Hz',
      peaks: [99, 600],
      mode: TIME_MODE,
      frequency: 600,
      top: 700,
      points: [
        { x: 165, y: 700 },
        { x: 1000, y: 700 },
      ],
    },
    { name: 'no peaks, no markers', peaks: [], mode: SAMPLE_MODE, frequency: 600, top: 700, points: [] },
  ])('$name', ({ peaks, mode, frequency, top, points }) => {
    expect(markerPoints(peaks, mode, frequency, top)).toEqual(points);
  });
});

describe('median', () => {
  it.each([
    { name: 'odd count: the middle value', values: [9, 1, 5], m: 5 },
    { name: 'even count: mean of the middle two', values: [8, 1, 4, 2], m: 3 },
    { name: 'numbers, not texts, are compared', values: [100, 20, 3], m: 20 },
    { name: 'one sample', values: [7], m: 7 },
    { name: 'no samples: no median', values: [], m: null },
  ])('$name', ({ values, m }) => {
    const before = [...values];
    expect(median(values)).toBe(m);
    expect(values).toEqual(before);
  });

  it.each([
    { name: 'shown: one value per sample', values: [1, 3, 2], shown: true, series: [2, 2, 2] },
    { name: 'not shown: empty', values: [1, 3, 2], shown: false, series: [] },
    { name: 'no samples: no line', values: [], shown: true, series: [] },
  ])('medianSeries: $name', ({ values, shown, series }) => {
    expect(medianSeries(values, shown)).toEqual(series);
  });

  it.each([
    {
      name: 'shown: from the first to the last x',
      shown: true,
      xs: [0, 2, 3],
      line: [
        { x: 0, y: 2 },
        { x: 3, y: 2 },
      ],
    },
    { name: 'not shown: none', shown: false, xs: [0, 2, 3], line: [] },
  ])('medianLine (a record drawn by columns): $name', ({ shown, xs, line }) => {
    expect(medianLine([1, 3, 2], shown, xs)).toEqual(line);
  });
});

describe('chart titles', () => {
  it.each([
    { name: 'ECG chart', title: ecgChartTitle(42, 600, '14.03.23 10:15:00'), text: 'Record #: 42    -    ECG Sampling Frequency:  600 Hz    -    14.03.23 10:15:00' },
    { name: 'ACT chart', title: actChartTitle(7, 25, '01.02.24 08:00:00'), text: 'Record #: 7    -    Sampling Frequency:  25 Hz    -    01.02.24 08:00:00' },
  ])('$name', ({ title, text }) => {
    expect(title).toBe(text);
  });
});

describe('suggestedBound', () => {
  it.each([
    { name: 'empty field: none', text: '', bound: undefined },
    { name: 'zero: none', text: '0', bound: undefined },
    { name: 'number field value 0: none', text: 0, bound: undefined },
    { name: 'a number', text: '850', bound: 850 },
    { name: 'a negative number', text: '-20.5', bound: -20.5 },
    { name: 'not a number: none', text: 'abc', bound: undefined },
  ])('$name', ({ text, bound }) => {
    expect(suggestedBound(text)).toBe(bound);
  });
});

describe('chartPlaces', () => {
  it.each([
    { name: 'ECG main with band-pass', ecgIsMain: true, hasBandpass: true, places: { main: 'ecg', side: 'bandpass' } },
    { name: 'ECG main, never processed: side empty', ecgIsMain: true, hasBandpass: false, places: { main: 'ecg', side: null } },
    { name: 'swapped with band-pass', ecgIsMain: false, hasBandpass: true, places: { main: 'bandpass', side: 'ecg' } },
    { name: 'swapped, never processed: main empty', ecgIsMain: false, hasBandpass: false, places: { main: null, side: 'ecg' } },
  ])('$name', ({ ecgIsMain, hasBandpass, places }) => {
    expect(chartPlaces(ecgIsMain, hasBandpass)).toEqual(places);
  });
});
