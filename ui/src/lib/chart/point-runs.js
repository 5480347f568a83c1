// Drawing a line's point circles in runs: consecutive points of one fill,
// border, border width and radius are drawn alike, each circle as its own
// path in point order, as the library draws a point: its fill, then its
// border. The border is drawn as the band a stroke of the circle covers
// (the circles of radius plus and minus half the border width, filled):
// the window's software canvas fills that band in about half the time it
// takes to stroke the circle, to the same pixels, and it strokes a few
// thousand small paths faster than one path of them all. Points the
// library would not draw (skipped, radius under 0.1, outside the plot area
// by more than their size) are left out the same way, and a point of
// another shape is drawn by its own element. Active (hovered) points come
// last, on top, when the dataset draws them so.
const TAU = Math.PI * 2;

// A fill that paints nothing: filling with it leaves every pixel as it was,
// so such rings get their border alone (the software canvas would still
// walk the whole path to fill it).
const CLEAR = /^(?:transparent|rgba\(\s*\d+\s*,\s*\d+\s*,\s*\d+\s*,\s*0(?:\.0*)?\s*\))$/;
export const paintsNothing = (fill) => typeof fill === 'string' && CLEAR.test(fill.trim());

// A circle is a circle at any rotation.
const isCircle = (o) => o.pointStyle === undefined || o.pointStyle === 'circle';

function inArea(el, area, margin) {
  const m = margin || 0.5;
  return !area || (el.x > area.left - m && el.x < area.right + m && el.y > area.top - m && el.y < area.bottom + m);
}

// Draws elements [start, start + count) on ctx; answers the number of paths
// drawn (one a circle or element).
export function drawPointRuns(ctx, elements, area, start, count, activeOnTop = true) {
  let run = null; // {fill, border, width, radius, points: [el]}
  let paths = 0;
  const active = [];
  const flush = () => {
    if (!run) return;
    const fills = !paintsNothing(run.fill);
    const outer = run.radius + run.width / 2;
    const inner = run.radius - run.width / 2;
    for (const el of run.points) {
      if (fills) {
        ctx.fillStyle = run.fill;
        ctx.beginPath();
        ctx.arc(el.x, el.y, run.radius, 0, TAU);
        ctx.fill();
      }
      if (run.width > 0) {
        // The ring a stroke of the circle covers, as a filled band.
        ctx.fillStyle = run.border;
        ctx.beginPath();
        ctx.arc(el.x, el.y, outer, 0, TAU);
        if (inner > 0) {
          ctx.moveTo(el.x + inner, el.y);
          ctx.arc(el.x, el.y, inner, 0, TAU, true);
        }
        ctx.fill();
      }
    }
    paths += run.points.length;
    run = null;
  };
  const end = Math.min(elements.length, start + count);
  for (let i = start; i < end; i++) {
    const el = elements[i];
    if (!el || el.hidden) continue;
    if (el.active && activeOnTop) {
      active.push(el);
      continue;
    }
    const o = el.options;
    if (!o || !isCircle(o) || Number.isNaN(o.radius)) {
      flush();
      el.draw(ctx, area);
      paths += 1;
      continue;
    }
    if (el.skip || !(o.radius >= 0.1) || !inArea(el, area, el.size(o) / 2)) continue;
    if (run && run.fill === o.backgroundColor && run.border === o.borderColor && run.width === o.borderWidth && run.radius === o.radius) {
      run.points.push(el);
      continue;
    }
    flush();
    run = { fill: o.backgroundColor, border: o.borderColor, width: o.borderWidth, radius: o.radius, points: [el] };
  }
  flush();
  for (const el of active) {
    el.draw(ctx, area);
    paths += 1;
  }
  return paths;
}
