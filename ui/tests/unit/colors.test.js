import { describe, expect, test } from 'vitest';
import { hexColor, pickedColor } from '../../src/lib/colors.js';

describe('colour texts from the picker', () => {
  // given: the colour the picker was handed; reported: what it said back.
  const cases = [
    { name: 'a name reported back at mount stays', given: 'black', reported: 'black', stored: null },
    { name: 'the same hex reported back at mount stays', given: '#4287f5', reported: '#4287f5', stored: null },
    { name: 'an upper-case hex in the file is not rewritten at mount', given: '#4287F5', reported: '#4287F5', stored: null },
    { name: 'a full-opacity 9-digit hex the picker shortens is not rewritten', given: '#4287f5ff', reported: '#4287f5', stored: null },
    { name: 'a pick with full opacity is seven characters', given: '#4287f5', reported: '#1a2b3c', stored: '#1a2b3c' },
    { name: 'a pick below full opacity is nine characters', given: '#4287f5', reported: '#1a2b3c80', stored: '#1a2b3c80' },
    { name: 'typed upper case is stored lower case', given: 'orange', reported: '#ABCDEF', stored: '#abcdef' },
    { name: 'typed without "#" gets it', given: 'orange', reported: 'abcdef', stored: '#abcdef' },
    { name: 'a typed full-opacity alpha is dropped', given: 'orange', reported: '#ABCDEFFF', stored: '#abcdef' },
    { name: 'picking pure black for "black" writes hex', given: 'black', reported: '#000000', stored: '#000000' },
    { name: 'a report that is no hex changes nothing', given: '#4287f5', reported: 'rgb(1,2,3)', stored: null },
    { name: 'a missing report changes nothing', given: '#4287f5', reported: null, stored: null },
  ];
  test.each(cases)('$name', ({ given, reported, stored }) => {
    expect(pickedColor(given, reported)).toBe(stored);
  });

  test('hexColor leaves names and bad hex alone', () => {
    expect(hexColor('orange')).toBeNull();
    expect(hexColor('#12345')).toBeNull();
    expect(hexColor('#1234567')).toBeNull();
    expect(hexColor('#12345g')).toBeNull();
  });
});
