// A store that is drawn at most once per frame: a burst of values between two
// frames (progress events come far faster than the screen refreshes) sets the
// store once, to the latest, on the next animation frame; `set` takes effect
// at once and drops the value still waiting, so an end that clears the store
// is never undone by an older value landing after it.
import { writable } from 'svelte/store';

const animationFrames = {
  request: (callback) => requestAnimationFrame(callback),
  cancel: (handle) => cancelAnimationFrame(handle),
};

export function perFrame(initial, frames = animationFrames) {
  const store = writable(initial);
  let waiting = null; // { value } while a frame is asked for
  let handle = null;
  const flush = () => {
    const { value } = waiting;
    waiting = null;
    handle = null;
    store.set(value);
  };
  const drop = () => {
    if (handle !== null) frames.cancel(handle);
    waiting = null;
    handle = null;
  };
  return {
    subscribe: store.subscribe,
    // On the next frame, unless a later `latest` or a `set` comes first.
    latest(value) {
      if (waiting) {
        waiting.value = value;
        return;
      }
      waiting = { value };
      handle = frames.request(flush);
    },
    set(value) {
      drop();
      store.set(value);
    },
  };
}
