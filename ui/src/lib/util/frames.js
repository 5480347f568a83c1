// Waiting for the page's next drawn frame, so that long work split across
// tasks lets the page draw and answer the user in between.

// Resolves in a task after the next drawn frame: a task queued right away
// can run before the frame, which then waits for both. A page that draws
// no frames (hidden) goes on after FRAME_WAIT_MS.
export const FRAME_WAIT_MS = 100;
export const afterNextFrame = () =>
  new Promise((resolve) => {
    const timer = setTimeout(resolve, FRAME_WAIT_MS);
    if (typeof requestAnimationFrame !== 'function') return;
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(timer);
        resolve();
      }, 0),
    );
  });
