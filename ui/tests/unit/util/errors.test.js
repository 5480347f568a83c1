import { describe, expect, test } from 'vitest';
import { errorText, recordFileChanged } from '../../../src/lib/util/errors.js';

describe('errorText', () => {
  test.each([
    { name: 'the native side rejects with its text: shown as it is', err: 'Could not locate record', text: 'Could not locate record' },
    { name: 'an empty text stays empty', err: '', text: '' },
    { name: 'an Error of a page step: its message, without "Error: "', err: new Error('Unexpected token g in JSON'), text: 'Unexpected token g in JSON' },
    { name: 'a subclass of Error: its message', err: new TypeError('x is not a function'), text: 'x is not a function' },
    { name: 'anything else: as text', err: 42, text: '42' },
    { name: 'undefined: as text, never a throw', err: undefined, text: 'undefined' },
  ])('$name', ({ err, text }) => {
    expect(errorText(err)).toBe(text);
  });
});

describe('recordFileChanged', () => {
  const PREFIX = 'Record file changed on disk since it was loaded: ';
  test.each([
    { name: 'the native refusal with its path', text: `${PREFIX}/w1/A.protobuf`, changed: true },
    { name: 'a path with spaces and a colon', text: `${PREFIX}/home/u/my work: 2024/A.protobuf`, changed: true },
    { name: 'the words without the path', text: PREFIX, changed: true },
    { name: "the save's message around it (not a command answer)", text: `Saving failed: ${PREFIX}/w1/A.protobuf`, changed: false },
    { name: 'another failure', text: 'Error writing data to protobuf file: No space left on device', changed: false },
    { name: 'other case', text: `record file changed on disk since it was loaded: /w1/A.protobuf`, changed: false },
    { name: 'without the colon', text: 'Record file changed on disk since it was loaded /w1/A.protobuf', changed: false },
    { name: 'an empty text', text: '', changed: false },
  ])('$name', ({ text, changed }) => {
    expect(recordFileChanged(text)).toBe(changed);
  });
});
