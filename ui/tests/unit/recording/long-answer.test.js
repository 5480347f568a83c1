// The sliced parse of a long record's answer: the same value as JSON.parse
// for every text, whatever the slice size, with turns between the slices;
// a text JSON.parse refuses is refused.
import { describe, expect, it } from 'vitest';
import { longAnswerReader, parseLongAnswer } from '../../../src/lib/recording/long-answer.js';

const KEYS = ['bandpass', 'ecg'];
const numbers = (n, f) => Array.from({ length: n }, (_, i) => f(i));

// A record answer as the native side writes it (no spaces, keys sorted).
const answer = (fields) =>
  JSON.stringify({
    bandpass: numbers(40, (i) => (i % 7) - 3),
    bpm: { logger: 0, pc: 71.5, user: -1 },
    comment: '',
    ecg: numbers(40, (i) => 480 + ((i * 13) % 29)),
    id: 3,
    rPoints: { pc: [5, 17], rejects: [17], user: [] },
    ...fields,
  });

const texts = [
  { name: 'a record answer', text: answer({}) },
  { name: 'empty arrays', text: answer({ bandpass: [], ecg: [] }) },
  { name: 'one-value arrays', text: answer({ bandpass: [0], ecg: [-7] }) },
  { name: 'no band-pass key', text: JSON.stringify({ ecg: numbers(25, (i) => i * 1.5), id: 1 }) },
  { name: 'neither key', text: JSON.stringify({ id: 1, other: [1, 2, 3] }) },
  { name: 'a comment that writes the keys', text: answer({ comment: '"ecg":[1,2],{"bandpass":[9]}\\"ecg\\":[' }) },
  { name: 'spaces in the arrays', text: '{"bandpass":[ 1 , 2,3 ],"ecg":[4 ,5, 6 ],"id":2}' },
  { name: 'spaces around the keys (parsed in one piece)', text: '{ "ecg": [1, 2, 3], "bandpass" : [4] }' },
  { name: 'an array of arrays (parsed in one piece)', text: '{"ecg":[[1,2],[3]],"bandpass":[1]}' },
  { name: 'an array of texts (parsed in one piece)', text: '{"ecg":["1","2"],"bandpass":[1]}' },
  { name: 'a key written twice (the last one counts)', text: '{"ecg":[1,2],"id":1,"ecg":[3]}' },
  { name: 'the keys in a nested object only', text: '{"id":1,"inner":{"ecg":[1,2,3],"bandpass":[4]}}' },
  { name: 'the key nested before the top-level one', text: '{"inner":{"ecg":[1]},"ecg":[2,3]}' },
  { name: 'an array at the top', text: '[1,2,3]' },
  { name: 'numbers in every form', text: '{"ecg":[0,-0,1e3,-2.5E-2,123456789,true,null],"bandpass":[1]}' },
  { name: 'whole numbers with minus zero', text: '{"ecg":[-0,0,-1,10,-907],"bandpass":[-0]}' },
  { name: 'whole numbers of 15 digits and more', text: '{"ecg":[999999999999999,-999999999999999,9999999999999999,12345678901234567890],"bandpass":[1]}' },
  { name: 'a number with a fraction after whole ones', text: '{"ecg":[1,2,3,4.5,6],"bandpass":[7]}' },
  { name: 'spaces only between the brackets', text: '{"ecg":[ \n\t ],"bandpass":[\r\n1\r\n]}' },
];

// Texts JSON.parse refuses, each of them short of a whole answer or off its form.
const BROKEN = [
  '{"ecg":[01,2],"bandpass":[1]}',
  '{"ecg":[1,-],"bandpass":[1]}',
  '{"ecg":[1,+2],"bandpass":[1]}',
  '{"ecg":[,1],"bandpass":[1]}',
  '{"ecg":[1,2,],"bandpass":[1]}',
  '{"ecg":[1,,2],"bandpass":[1]}',
  '{"ecg":[1,2],"bandpass":[1]',
  '{"ecg":[1 2],"bandpass":[]}',
  '{"ecg":[1,2x],"bandpass":[]}',
  '{"ecg":[1.,2],"bandpass":[]}',
  '{"ecg":[1,2]',
  '{"ecg":[1,2',
  '{"ecg":[',
  '',
];

const same = (got, want) => got.length === want.length && want.every((v, i) => Object.is(got[i], v));
const I16 = Int16Array;
const I32 = Int32Array;
const F64 = Float64Array;
const cases = [
  { name: 'a record answer', text: answer({}), kinds: { bandpass: I16, ecg: I16 } },
  { name: 'empty arrays', text: answer({ bandpass: [], ecg: [] }), kinds: { bandpass: I16, ecg: I16 } },
  { name: 'the 16-bit ends, and one past them', text: '{"ecg":[32767,-32768,0],"bandpass":[1,32768,-32769]}', kinds: { bandpass: I32, ecg: I16 } },
  { name: 'the 32-bit ends', text: '{"ecg":[2147483647,-2147483648,0],"bandpass":[1]}', kinds: { bandpass: I16, ecg: I32 } },
  { name: 'one past them, late in the array', text: `{"ecg":[${numbers(100, (i) => i).join(',')},2147483648],"bandpass":[-2147483649]}`, kinds: { bandpass: F64, ecg: F64 } },
  { name: 'widened twice', text: `{"ecg":[${numbers(50, (i) => -i).join(',')},40000,${numbers(50, (i) => i).join(',')},3000000000,7],"bandpass":[5]}`, kinds: { bandpass: I16, ecg: F64 } },
  { name: 'minus zero', text: '{"ecg":[1,-0,2],"bandpass":[0]}', kinds: { bandpass: I16, ecg: F64 } },
  { name: '15 digits and more', text: '{"ecg":[999999999999999,-999999999999999,9999999999999999,12345678901234567890],"bandpass":[1]}', kinds: { bandpass: I16, ecg: F64 } },
  { name: 'fractions and exponents (parsed in one piece)', text: '{"ecg":[1,2.5,-3e-2,4E3],"bandpass":[7]}', kinds: { bandpass: I16, ecg: F64 } },
  { name: 'other values stay a plain array', text: '{"ecg":[0,true,null],"bandpass":[1]}', kinds: { bandpass: I16, ecg: Array } },
  { name: 'spaces around the keys (parsed in one piece)', text: '{ "ecg": [1, 2, 3], "bandpass" : [4] }', kinds: { bandpass: I16, ecg: I16 } },
  { name: 'no band-pass key', text: JSON.stringify({ ecg: numbers(25, (i) => i * 1.5), id: 1 }), kinds: { ecg: F64 } },
  { name: 'the keys in a nested object stay plain', text: '{"id":1,"inner":{"ecg":[1,2,3],"bandpass":[4]}}', kinds: {} },
  { name: 'many samples', text: answer({ ecg: numbers(5000, (i) => ((i * 7919) % 4001) - 2000), bandpass: numbers(3000, (i) => -i * 11) }), kinds: { bandpass: I32, ecg: I16 } },
];

describe('parseLongAnswer', () => {
  for (const size of [1, 2, 3, 7, 1000]) {
    it(`gives what JSON.parse gives, ${size}-character slices`, async () => {
      for (const { name, text } of texts) {
        expect(await parseLongAnswer(text, KEYS, async () => {}, size), name).toEqual(JSON.parse(text));
      }
    });
  }

  it('turns between the slices, after the first turn', async () => {
    const text = answer({ ecg: numbers(1000, (i) => i), bandpass: numbers(1000, (i) => -i) });
    let turns = 0;
    const value = await parseLongAnswer(text, KEYS, async () => (turns += 1), 500);
    expect(value).toEqual(JSON.parse(text));
    // One before the rest, then one between slices of about 500
    // characters (about 4 a sample), the slices running across both arrays.
    expect(turns).toBeGreaterThan(10);
  });

  it('refuses the texts JSON.parse refuses', async () => {
    for (const text of BROKEN) {
      for (const size of [1, 2, 1000]) {
        expect(() => JSON.parse(text), text).toThrow(SyntaxError);
        await expect(
          parseLongAnswer(text, KEYS, async () => {}, size),
          `${text} by ${size}`,
        ).rejects.toThrow(SyntaxError);
      }
    }
  });
});

// With `typed`, the keys' arrays of numbers come as typed arrays of the
// very same values, of the narrowest kind that holds them all: whole
// numbers of 16 bits in an Int16Array, of 32 bits in an Int32Array, any
// other number list (minus zero, fractions, larger numbers) in a
// Float64Array; an array holding anything else stays as JSON.parse gives it.
describe('parseLongAnswer into typed arrays', () => {
  for (const size of [1, 7, 1000]) {
    it(`holds the values JSON.parse gives, ${size}-character slices`, async () => {
      for (const { name, text, kinds } of cases) {
        const want = JSON.parse(text);
        const got = await parseLongAnswer(text, KEYS, async () => {}, size, { typed: true });
        const plain = { ...got };
        for (const key of KEYS) {
          if (!(key in want)) continue;
          expect(got[key], `${name}: ${key}`).toBeInstanceOf(kinds[key]);
          expect(same(got[key], want[key]), `${name}: ${key} values`).toBe(true);
          plain[key] = want[key];
        }
        expect(plain, name).toEqual(want);
      }
    });
  }

  it('refuses the texts JSON.parse refuses', async () => {
    for (const text of ['{"ecg":[01,2],"bandpass":[1]}', '{"ecg":[1,2,],"bandpass":[1]}', '{"ecg":[1,2]', '']) {
      await expect(
        parseLongAnswer(text, KEYS, async () => {}, 2, { typed: true }),
        text,
      ).rejects.toThrow(SyntaxError);
    }
  });
});

// The reader of an answer as it arrives: the same value as the parse of the
// whole text, however the text is cut into pieces (a cut may fall inside a
// key, a number or a string), and a text JSON.parse refuses is refused.
describe('longAnswerReader', () => {
  const read = async (text, size, options) => {
    const reader = longAnswerReader(KEYS, options);
    for (let at = 0; at < text.length; at += size) reader.write(text.slice(at, at + size));
    return reader.end();
  };
  const SIZES = [1, 2, 3, 7, 1000];

  it.each(SIZES)('gives what JSON.parse gives, pieces of %i characters', async (size) => {
    for (const { name, text } of texts) expect(await read(text, size), name).toEqual(JSON.parse(text));
  });

  it.each(SIZES)('gives the typed arrays of the sliced parse, pieces of %i characters', async (size) => {
    for (const { name, text, kinds } of cases) {
      const want = await parseLongAnswer(text, KEYS, async () => {}, 1000, { typed: true });
      const got = await read(text, size, { typed: true });
      const plain = { ...got };
      for (const key of KEYS) {
        if (!(key in want)) continue;
        expect(got[key], `${name}: ${key}`).toBeInstanceOf(kinds[key]);
        expect(same(got[key], Array.from(want[key])), `${name}: ${key} values`).toBe(true);
        plain[key] = want[key];
      }
      expect(plain, name).toEqual(want);
    }
  });

  // Columns are read in chunks of 65,536 values: the kind is the widest
  // chunk's, whichever chunk it is, and no value is lost at a chunk's end.
  it.each([
    ['one chunk exactly', numbers(65536, (i) => (i % 300) - 150), Int16Array],
    ['one value past a chunk', numbers(65537, (i) => i % 1000), Int16Array],
    ['a wide value in the last chunk', [...numbers(140000, (i) => i % 1000), 40000], Int32Array],
    ['a wide value in the first chunk', [3000000000, ...numbers(140000, (i) => (i % 1000) - 500)], Float64Array],
  ])('reads a long column: %s', async (_, values, kind) => {
    const text = answer({ ecg: values });
    const got = await read(text, 4093, { typed: true });
    expect(got.ecg).toBeInstanceOf(kind);
    expect(same(got.ecg, values)).toBe(true);
  });

  it('answers only after its turn', async () => {
    let release;
    const reader = longAnswerReader(KEYS, { typed: true, between: () => new Promise((resolve) => (release = resolve)) });
    reader.write(answer({}));
    let value = null;
    const done = reader.end().then((v) => (value = v));
    await Promise.resolve();
    expect(value).toBe(null);
    release();
    await done;
    expect(value.id).toBe(3);
  });

  it.each(BROKEN)('refuses %j, as JSON.parse does', async (text) => {
    expect(() => JSON.parse(text)).toThrow(SyntaxError);
    for (const size of [1, 2, 1000]) {
      for (const typed of [false, true]) await expect(read(text, size, { typed }), `by ${size}`).rejects.toThrow(SyntaxError);
    }
  });
});
