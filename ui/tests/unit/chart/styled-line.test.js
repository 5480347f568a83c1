import { describe, expect, it } from 'vitest';
import { onWholePixels } from '../../../src/lib/chart/styled-line.js';

// The clip's edges [left, right, top, bottom] in device pixels: those the
// margins ask for, and those onWholePixels gives.
const edgesOf = (m, area, ratio) => [(area.left - m.left) * ratio, (area.right + m.right) * ratio, (area.top - m.top) * ratio, (area.bottom + m.bottom) * ratio];

describe('onWholePixels: a clip moved onto whole device pixels', () => {
  const between = { left: 62.8, right: 1118.6, top: 34.4, bottom: 515.6 };
  it.each([
    ['a plot between pixels, room above and below, a zoomed x range', { left: 0, right: 0, top: 6, bottom: 6 }, between, 1],
    ['the same on a screen of two device pixels a pixel', { left: 0, right: 0, top: 6, bottom: 6 }, between, 2],
    ['a ratio of 1.25, the first and last points overflowing', { left: 4.5, right: 4.5, top: 6, bottom: 6 }, { left: 50.3, right: 700.1, top: 20.7, bottom: 300.9 }, 1.25],
    ['a plot already on whole pixels', { left: 0, right: 0, top: 6, bottom: 6 }, { left: 60, right: 1100, top: 30, bottom: 500 }, 1],
  ])('%s: each edge on a whole pixel, out by less than one with room, in by less than one without', (_, margins, area, ratio) => {
    const asked = edgesOf(margins, area, ratio);
    const given = edgesOf(onWholePixels(margins, area, ratio), area, ratio);
    const room = [margins.left, margins.right, margins.top, margins.bottom];
    for (const [k, edge] of given.entries()) {
      expect(Math.abs(edge - Math.round(edge))).toBeLessThan(1e-6);
      // Positive: the clip grew at this edge.
      const grown = k % 2 === 0 ? asked[k] - edge : edge - asked[k];
      if (room[k] > 0) expect(grown).toBeGreaterThan(-1e-6);
      else expect(grown).toBeLessThan(1e-6);
      expect(Math.abs(grown)).toBeLessThan(1);
    }
  });
});
