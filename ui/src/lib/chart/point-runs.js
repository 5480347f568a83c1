// Drawing a line's point circles in runs: consecutive points of one fill,
// border, border width and radius are drawn alike, each circle as its own
// path in point order, as the library draws a point: its fill, then its
// border. The border is drawn as the band a stroke of the circle covers
// (the circles of radius plus and minus half the border width, filled):
// the window's software canvas fills that band in about half the time it
// takes to stroke the circle, to the same pixels, and it strokes a few
// thousand small paths faster than one path of them all. A run's disc and
// band are made once, as paths about the origin, and each circle fills
// them moved to its point: the same pixels as a path built at the point,
// in about four fifths of the time. Points the library would not draw
// (skipped, radius under 0.1, outside the plot area by more than their
// size) are left out the same way, and a point of another shape is drawn
// by its own element. Active (hovered) points come last, on top, when the
// dataset draws them so.
const TAU = Math.PI * 2;

// The disc and the band of a circle of `radius` with a border of `width`,
// about the origin: {disc, band}; band is null without a border.
function circleShapes(radius, width) {
  const disc = new Path2D();
  disc.arc(0, 0, radius, 0, TAU);
  if (!(width > 0)) return { disc, band: null };
  // The ring a stroke of the circle covers, as a filled band.
  const inner = radius - width / 2;
  const band = new Path2D();
  band.arc(0, 0, radius + width / 2, 0, TAU);
  if (inner > 0) {
    band.moveTo(inner, 0);
    band.arc(0, 0, inner, 0, TAU, true);
  }
  return { disc, band };
}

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
    const { disc, band } = circleShapes(run.radius, run.width);
    // Each circle's shapes moved to its point by the transform in force.
    const m = ctx.getTransform();
    // Without a fill the border's colour stays set for the whole run.
    if (!fills) ctx.fillStyle = run.border;
    for (const el of run.points) {
      ctx.setTransform(m.a, m.b, m.c, m.d, m.e + m.a * el.x + m.c * el.y, m.f + m.b * el.x + m.d * el.y);
      if (fills) {
        ctx.fillStyle = run.fill;
        ctx.fill(disc);
        ctx.fillStyle = run.border;
      }
      if (band) ctx.fill(band);
    }
    ctx.setTransform(m);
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
