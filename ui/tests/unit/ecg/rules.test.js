import { describe, expect, it } from 'vitest';
import { filterFrequency, frequencyWarning } from '../../../src/lib/ecg/rules.js';

describe('frequencyWarning', () => {
  it.each([
    { name: 'no custom filter', filter: null, frequency: 600, text: '' },
    { name: 'frequencies agree (88, 2 = 600)', filter: { Frequency: [88, 2] }, frequency: 600, text: '' },
    {
      name: 'frequencies differ',
      filter: { Frequency: [244, 1] },
      frequency: 600,
      text: 'Sampling frequency of filter (500 Hz) does not match frequency of record (600 Hz)',
    },
    {
      name: 'the second byte is the high one',
      filter: { Frequency: [1, 244] },
      frequency: 600,
      text: 'Sampling frequency of filter (62465 Hz) does not match frequency of record (600 Hz)',
    },
    {
      name: 'a filter without frequency bytes reads 0',
      filter: { Frequency: [] },
      frequency: 600,
      text: 'Sampling frequency of filter (0 Hz) does not match frequency of record (600 Hz)',
    },
  ])('$name', ({ filter, frequency, text }) => {
    expect(frequencyWarning(filter, frequency)).toBe(text);
  });

  it('reads one byte as the low byte', () => {
    expect(filterFrequency({ Frequency: [200] })).toBe(200);
  });
});
