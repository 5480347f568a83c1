// Drawing a line's point circles in runs: consecutive points of one fill,
// border, border width and radius go into one path, filled and stroked
// once, instead of one path, fill and stroke per point. The runs are drawn
// in point order, so a point still covers the ones before it and is
// covered by the ones after it, as in the point-by-point drawing; only the
// anti-aliased edges where circles of one run overlap can differ. Points
// the library would not draw (skipped, radius under 0.1, outside the plot
// area by more than their size) are left out the same way, and a point of
// another shape is drawn by its own element. Active (hovered) points come
// last, on top, when the dataset draws them so.
const TAU = Math.PI * 2;

// A circle is a circle at any rotation.
const isCircle = (o) => o.pointStyle === undefined || o.pointStyle === 'circle';

function inArea(el, area, margin) {
  const m = margin || 0.5;
  return !area || (el.x > area.left - m && el.x < area.right + m && el.y > area.top - m && el.y < area.bottom + m);
}

// Draws elements [start, start + count) on ctx; answers the number of paths
// drawn (a run or a single element counts one).
export function drawPointRuns(ctx, elements, area, start, count, activeOnTop = true) {
  let run = null; // {fill, border, width, radius, points: [el]}
  let paths = 0;
  const active = [];
  const flush = () => {
    if (!run) return;
    ctx.strokeStyle = run.border;
    ctx.lineWidth = run.width;
    ctx.fillStyle = run.fill;
    ctx.beginPath();
    for (const el of run.points) {
      ctx.moveTo(el.x + run.radius, el.y);
      ctx.arc(el.x, el.y, run.radius, 0, TAU);
      ctx.closePath();
    }
    ctx.fill();
    if (run.width > 0) ctx.stroke();
    paths += 1;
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
