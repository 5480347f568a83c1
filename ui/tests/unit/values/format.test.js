// The numbers of both views' tables: two decimals, halves upwards.
import { describe, expect, it } from 'vitest';
import { round2Text } from '../../../src/lib/values/format.js';

describe('round2Text', () => {
  it.each([
    { name: 'whole number without decimals', value: 72, text: '72' },
    { name: 'trailing zero dropped', value: 45.6, text: '45.6' },
    { name: 'two decimals kept', value: 45.68, text: '45.68' },
    { name: 'third decimal rounds up', value: 110.7692, text: '110.77' },
    { name: 'half rounds upwards', value: 0.125, text: '0.13' },
    { name: 'negative half rounds upwards', value: -0.125, text: '-0.12' },
    { name: 'tiny negative prints 0, not -0', value: -0.001, text: '0' },
  ])('$name', ({ value, text }) => {
    expect(round2Text(value)).toBe(text);
  });
});
