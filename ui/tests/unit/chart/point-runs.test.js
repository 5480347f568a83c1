import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { drawPointRuns, paintsNothing } from '../../../src/lib/chart/point-runs.js';

// A path that writes down its circles, as [x, y, r] about its own origin.
class RecordedPath {
  circles = [];
  arc(x, y, r) {
    this.circles.push([x, y, r]);
  }
  moveTo() {}
}
beforeAll(() => vi.stubGlobal('Path2D', RecordedPath));
afterAll(() => vi.unstubAllGlobals());

// A context that writes down what is drawn: one entry per fill or stroke
// with the style in force and the circles of the path, placed by the
// transform in force (a uniform scale and a move).
function recorder() {
  const drawn = [];
  let path = [];
  let m = { a: 1, b: 0, c: 0, d: 1, e: 0, f: 0 };
  const place = ([x, y, r]) => [m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f, m.a * r];
  const ctx = {
    strokeStyle: '',
    fillStyle: '',
    lineWidth: 1,
    beginPath: () => (path = []),
    moveTo: () => {},
    arc: (x, y, r) => path.push([x, y, r]),
    closePath: () => {},
    getTransform: () => ({ ...m }),
    setTransform(a, b, c, d, e, f) {
      m = typeof a === 'object' ? { ...a } : { a, b, c, d, e, f };
    },
    fill(shape) {
      drawn.push({ op: 'fill', style: this.fillStyle, circles: (shape ? shape.circles : path).map(place) });
    },
    stroke() {
      drawn.push({ op: 'stroke', style: this.strokeStyle, width: this.lineWidth, circles: path.map(place) });
    },
  };
  return { ctx, drawn, transform: () => m };
}

const area = { left: 0, right: 100, top: 0, bottom: 100 };
const point = (x, fill, border, radius = 3, { options, ...extra } = {}) => ({
  x,
  y: 50,
  options: { backgroundColor: fill, borderColor: border, borderWidth: 1, radius, pointStyle: 'circle', ...options },
  size(o) {
    return (o.radius + o.borderWidth) * 2;
  },
  draw(ctx) {
    ctx.fillStyle = this.options.backgroundColor;
    ctx.strokeStyle = this.options.borderColor;
    ctx.beginPath();
    ctx.arc(this.x, this.y, this.options.radius);
    ctx.fill();
    ctx.stroke();
  },
  ...extra,
});
const T = 'rgba(0, 0, 0, 0)';

describe('drawPointRuns', () => {
  it('draws every circle as its own path in point order: its fill unless that paints nothing, then its border as the band a stroke covers', () => {
    const { ctx, drawn } = recorder();
    const els = [point(1, T, 'blue'), point(2, T, 'blue'), point(3, 'red', 'black', 5), point(4, T, 'blue'), point(5, 'transparent', 'blue', 0.5)];
    const paths = drawPointRuns(ctx, els, area, 0, els.length);
    expect(paths).toBe(5);
    expect(drawn.filter((d) => d.op === 'stroke')).toEqual([]);
    // Border width 1: the band between radius - 0.5 and radius + 0.5; a
    // circle thinner than its border is a disc of radius + 0.5.
    expect(drawn.map((d) => [d.style, d.circles])).toEqual([
      [
        'blue',
        [
          [1, 50, 3.5],
          [1, 50, 2.5],
        ],
      ],
      [
        'blue',
        [
          [2, 50, 3.5],
          [2, 50, 2.5],
        ],
      ],
      ['red', [[3, 50, 5]]],
      [
        'black',
        [
          [3, 50, 5.5],
          [3, 50, 4.5],
        ],
      ],
      [
        'blue',
        [
          [4, 50, 3.5],
          [4, 50, 2.5],
        ],
      ],
      ['blue', [[5, 50, 1]]],
    ]);
  });

  it('moves each circle to its point by the transform in force, and leaves that transform as it was', () => {
    const { ctx, drawn, transform } = recorder();
    ctx.setTransform(2, 0, 0, 2, 10, 0);
    drawPointRuns(ctx, [point(1, T, 'blue'), point(4, 'red', 'black', 5)], area, 0, 2);
    expect(drawn.map((d) => d.circles)).toEqual([
      [
        [12, 100, 7],
        [12, 100, 5],
      ],
      [[18, 100, 10]],
      [
        [18, 100, 11],
        [18, 100, 9],
      ],
    ]);
    expect(transform()).toEqual({ a: 2, b: 0, c: 0, d: 2, e: 10, f: 0 });
  });

  it.each([
    ['rgba(0, 0, 0, 0)', true],
    ['rgba(255,255,255,0.0)', true],
    ['transparent', true],
    ['rgba(0, 0, 0, 0.5)', false],
    ['rgba(0, 0, 0, 0.05)', false],
    ['#00000000', false],
    ['red', false],
    [null, false],
  ])('paintsNothing(%s) is %s', (fill, clear) => {
    expect(paintsNothing(fill)).toBe(clear);
  });

  it('leaves out what the library would not draw: skipped, tiny, hidden, outside the area; draws only [start, start + count)', () => {
    const { ctx, drawn } = recorder();
    const els = [
      point(1, T, 'blue'),
      point(2, T, 'blue', 3, { skip: true }),
      point(3, T, 'blue', 0),
      point(4, T, 'blue', 3, { hidden: true }),
      point(500, T, 'blue'),
      point(6, T, 'blue'),
      point(7, T, 'blue'),
    ];
    drawPointRuns(ctx, els, area, 0, 6);
    expect(drawn.map((d) => d.circles[0][0])).toEqual([1, 6]);
  });

  it('an active point is drawn last, on top; another shape by its own element', () => {
    const { ctx, drawn } = recorder();
    const els = [point(1, T, 'blue'), point(2, 'red', 'red', 5, { active: true }), point(3, T, 'green', 3, { options: { pointStyle: 'crossRot' } }), point(4, T, 'blue')];
    drawPointRuns(ctx, els, area, 0, els.length, true);
    expect(drawn.map((d) => [d.op, d.style, d.circles[0][0]])).toEqual([
      ['fill', 'blue', 1],
      ['fill', T, 3],
      ['stroke', 'green', 3],
      ['fill', 'blue', 4],
      ['fill', 'red', 2],
      ['stroke', 'red', 2],
    ]);
  });
});
