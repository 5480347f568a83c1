import { afterEach, describe, expect, test } from 'vitest';
import { POINTER_FOCUS, trackFocusSource } from '../../../src/lib/shell/focus-ring.js';

// The root's pointer-focus mark after a sequence of inputs, and how often
// the mark was written: a write of the root's attributes, even of the
// value it has, has the engine match the page's styles again.
describe('trackFocusSource', () => {
  let stop = () => {};
  afterEach(() => {
    stop();
    delete document.documentElement.dataset[POINTER_FOCUS];
  });

  const press = () => document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
  const key = (k) => () => document.body.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
  const cases = [
    { name: 'no input', inputs: [], marked: false, writes: 0 },
    { name: 'one press', inputs: [press], marked: true, writes: 1 },
    { name: 'presses in a row write the mark once', inputs: [press, press, press], marked: true, writes: 1 },
    { name: 'Tab takes the mark away', inputs: [press, key('Tab')], marked: false, writes: 2 },
    { name: 'a press after Tab marks again', inputs: [press, press, key('Tab'), press, press], marked: true, writes: 3 },
    { name: 'another key leaves the mark', inputs: [press, key('a'), press], marked: true, writes: 1 },
    { name: 'Tab without a mark writes nothing', inputs: [key('Tab')], marked: false, writes: 0 },
  ];
  test.each(cases)('$name', ({ inputs, marked, writes }) => {
    stop = trackFocusSource(document);
    const observer = new MutationObserver(() => {});
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-pointer-focus'] });
    for (const input of inputs) input();
    const records = observer.takeRecords();
    observer.disconnect();
    expect(POINTER_FOCUS in document.documentElement.dataset).toBe(marked);
    expect(records.length).toBe(writes);
  });
});
