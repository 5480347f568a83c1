import { describe, expect, it } from 'vitest';
import { drawPointRuns } from '../../../src/lib/chart/point-runs.js';

// A context that writes down what is drawn: one entry per fill or stroke
// with the style in force and the circles of the path.
function recorder() {
  const drawn = [];
  let path = [];
  const ctx = {
    strokeStyle: '',
    fillStyle: '',
    lineWidth: 1,
    beginPath: () => (path = []),
    moveTo: () => {},
    arc: (x, y, r) => path.push([x, y, r]),
    closePath: () => {},
    fill() {
      drawn.push({ op: 'fill', style: this.fillStyle, circles: [...path] });
    },
    stroke() {
      drawn.push({ op: 'stroke', style: this.strokeStyle, width: this.lineWidth, circles: [...path] });
    },
  };
  return { ctx, drawn };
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
  it('consecutive points of one style share a path; a differently styled point splits the run and keeps its place', () => {
    const { ctx, drawn } = recorder();
    const els = [point(1, T, 'blue'), point(2, T, 'blue'), point(3, 'red', 'black', 5), point(4, T, 'blue'), point(5, T, 'blue')];
    const paths = drawPointRuns(ctx, els, area, 0, els.length);
    expect(paths).toBe(3);
    expect(drawn.filter((d) => d.op === 'stroke').map((d) => [d.style, d.circles.map((c) => c[0])])).toEqual([
      ['blue', [1, 2]],
      ['black', [3]],
      ['blue', [4, 5]],
    ]);
    expect(drawn.filter((d) => d.op === 'fill').map((d) => d.style)).toEqual([T, 'red', T]);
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
    expect(drawn.filter((d) => d.op === 'stroke').flatMap((d) => d.circles.map((c) => c[0]))).toEqual([1, 6]);
  });

  it('an active point is drawn last, on top; another shape by its own element', () => {
    const { ctx, drawn } = recorder();
    const els = [point(1, T, 'blue'), point(2, 'red', 'red', 5, { active: true }), point(3, T, 'green', 3, { options: { pointStyle: 'crossRot' } }), point(4, T, 'blue')];
    drawPointRuns(ctx, els, area, 0, els.length, true);
    expect(drawn.filter((d) => d.op === 'stroke').map((d) => [d.style, d.circles.map((c) => c[0])])).toEqual([
      ['blue', [1]],
      ['green', [3]],
      ['blue', [4]],
      ['red', [2]],
    ]);
  });
});
