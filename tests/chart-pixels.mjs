// A chart's canvas drawn once with its circles in runs and once by the
// chart library's own point drawing, compared in the page (the page flows
// and the window tests pass it to their browser as it is): the largest
// difference of a channel of any pixel, how many pixels differ by more than
// `over` in a channel, how many the library's drawing inks, and how many
// pixels there are. Colours are compared as they cover the page (each
// weighted by its pixel's alpha): the canvas hands out an almost
// transparent pixel's colour divided by that alpha, so one step of alpha
// there moves it by dozens.
export function runsAgainstLibraryInPage({ name, label, over }) {
  const canvas = document.querySelector(`canvas[aria-label="${label}"]`);
  const ctx = canvas.getContext('2d');
  const grab = () => ctx.getImageData(0, 0, canvas.width, canvas.height).data;
  window.qvDrawChartNow(name, true);
  const runs = grab();
  window.qvDrawChartNow(name, false);
  const library = grab();
  let largest = 0;
  let differing = 0;
  let inked = 0;
  for (let i = 0; i < runs.length; i += 4) {
    const a = runs[i + 3];
    const b = library[i + 3];
    let d = Math.abs(a - b);
    for (let k = 0; k < 3; k++) d = Math.max(d, Math.abs(runs[i + k] * a - library[i + k] * b) / 255);
    largest = Math.max(largest, d);
    if (d > over) differing += 1;
    if (b > 0) inked += 1;
  }
  return { largest, differing, inked, pixels: runs.length / 4 };
}
