import { afterEach, describe, expect, it } from 'vitest';
import { onQiKeydown, qiColor, qiFromKey, statisticsRows, stepQi } from '../../../src/lib/ecg/stats.js';

describe('qiColor', () => {
  it.each([
    { name: '0 sky blue', qi: 0, color: 'oklch(0.746 0.16 232.661)' },
    { name: '1 green', qi: 1, color: 'oklch(0.792 0.209 151.711)' },
    { name: '2 yellow', qi: 2, color: 'oklch(0.852 0.199 91.936)' },
    { name: '3 red', qi: 3, color: 'oklch(0.704 0.191 22.216)' },
    { name: 'no value (-1): none', qi: -1, color: '' },
    { name: 'above the range: none', qi: 4, color: '' },
    { name: 'a fraction: none', qi: 1.5, color: '' },
    { name: 'a digit as text: none', qi: '2', color: '' },
  ])('$name', ({ qi, color }) => {
    expect(qiColor(qi)).toBe(color);
  });
});

const record = (over = {}) => ({
  bpm: { logger: 0, pc: 0, user: -1, ...over.bpm },
  qi: { logger: -1, pc: -1, user: 0, ...over.qi },
  hrv: { sdnn: { user: -1, pc: -1, ...over.sdnn }, rmssd: { user: -1, pc: -1, ...over.rmssd } },
  filterId: over.filterId ?? 0,
});

describe('statisticsRows', () => {
  it.each([
    {
      name: 'never processed, no user peaks, no DAT row: every cell empty, badges uncolored',
      record: record(),
      rows: {
        user: { bpm: '', sdnn: '', rmssd: '' },
        computer: { bpm: '', sdnn: '', rmssd: '', qi: { text: '', color: '' } },
        logger: { bpm: '', sdnn: '', rmssd: '', qi: { text: '', color: '' } },
      },
    },
    {
      name: 'user values rounded with " ms"; logger BPM as stored',
      record: record({ bpm: { user: 111, logger: 72.345 }, sdnn: { user: 58.9256 }, rmssd: { user: 83.3333 }, qi: { logger: 2 } }),
      rows: {
        user: { bpm: '111', sdnn: '58.93 ms', rmssd: '83.33 ms' },
        computer: { bpm: '', sdnn: '', rmssd: '', qi: { text: '', color: '' } },
        logger: { bpm: '72.345', sdnn: '', rmssd: '', qi: { text: '2', color: 'oklch(0.852 0.199 91.936)' } },
      },
    },
    {
      name: 'processed: computer values shown, a -1 HRV stays empty',
      record: record({ filterId: 48, bpm: { pc: 118.456 }, sdnn: { pc: 12.3 }, rmssd: { pc: -1 }, qi: { pc: 1 } }),
      rows: {
        user: { bpm: '', sdnn: '', rmssd: '' },
        computer: { bpm: '118.46', sdnn: '12.3 ms', rmssd: '', qi: { text: '1', color: 'oklch(0.792 0.209 151.711)' } },
        logger: { bpm: '', sdnn: '', rmssd: '', qi: { text: '', color: '' } },
      },
    },
    {
      name: 'processed with BPM 0 and QI 0: both shown',
      record: record({ filterId: 5, qi: { pc: 0 } }),
      rows: {
        user: { bpm: '', sdnn: '', rmssd: '' },
        computer: { bpm: '0', sdnn: '', rmssd: '', qi: { text: '0', color: 'oklch(0.746 0.16 232.661)' } },
        logger: { bpm: '', sdnn: '', rmssd: '', qi: { text: '', color: '' } },
      },
    },
  ])('$name', ({ record: r, rows }) => {
    expect(statisticsRows(r)).toEqual(rows);
  });
});

describe('qiFromKey', () => {
  it.each([
    { name: '0 sets 0', key: '0', qi: 0 },
    { name: '3 sets 3', key: '3', qi: 3 },
    { name: '4 is out of range', key: '4', qi: null },
    { name: '5 is out of range', key: '5', qi: null },
    { name: 'a letter', key: 's', qi: null },
    { name: 'a named key', key: 'Backspace', qi: null },
    { name: 'two characters', key: '12', qi: null },
    { name: 'no key value', key: undefined, qi: null },
  ])('$name', ({ key, qi }) => {
    expect(qiFromKey(key)).toBe(qi);
  });
});

// The field blocks typing but lets the key travel on, so the window's hot
// keys (the app root listens on window) still act while it has the focus.
describe('onQiKeydown', () => {
  let cleanup = () => {};
  afterEach(() => cleanup());

  it.each([
    { name: 'a QI digit sets the QI', key: '2', set: [2] },
    { name: 'another digit sets nothing', key: '7', set: [] },
    { name: 'the save hot key sets nothing', key: 's', set: [] },
    { name: 'Ctrl+1 sets 1 (modifiers not examined)', key: '1', ctrlKey: true, set: [1] },
  ])('$name; the key is blocked and reaches the window', ({ key, ctrlKey = false, set }) => {
    const field = document.createElement('input');
    document.body.append(field);
    const seen = [];
    const setQi = [];
    const onWindow = (e) => seen.push({ key: e.key, blocked: e.defaultPrevented });
    field.addEventListener('keydown', (e) => onQiKeydown(e, (qi) => setQi.push(qi)));
    window.addEventListener('keydown', onWindow);
    cleanup = () => {
      window.removeEventListener('keydown', onWindow);
      field.remove();
    };
    field.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey, bubbles: true, cancelable: true }));
    expect(setQi).toEqual(set);
    expect(seen).toEqual([{ key, blocked: true }]);
  });

  it.each([
    { name: 'Tab', shiftKey: false },
    { name: 'Shift+Tab', shiftKey: true },
  ])('$name moves the focus on: not blocked, sets nothing', ({ shiftKey }) => {
    const setQi = [];
    const event = new KeyboardEvent('keydown', { key: 'Tab', shiftKey, cancelable: true });
    onQiKeydown(event, (qi) => setQi.push(qi));
    expect({ blocked: event.defaultPrevented, set: setQi }).toEqual({ blocked: false, set: [] });
  });
});

describe('stepQi', () => {
  it.each([
    { name: 'minus lowers', qi: 2, delta: -1, result: 1 },
    { name: 'minus at 0 stays', qi: 0, delta: -1, result: 0 },
    { name: 'plus raises', qi: 1, delta: 1, result: 2 },
    { name: 'plus at 3 stays', qi: 3, delta: 1, result: 3 },
    { name: 'a stored value above the range comes back into it', qi: 7, delta: -1, result: 3 },
    { name: 'a stored -1 comes back into it', qi: -1, delta: -1, result: 0 },
  ])('$name', ({ qi, delta, result }) => {
    expect(stepQi(qi, delta)).toBe(result);
  });
});
