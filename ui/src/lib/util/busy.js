// The page's one guard between loads, saves and processing runs: the busy
// flag isLoading, held for a request's whole run and cleared however it ends.
import { get } from 'svelte/store';
import { isLoading } from '../stores.js';

export const BUSY = Symbol('busy');

// Runs task under the busy flag, or answers BUSY without running it when
// another request holds the flag.
export async function whenIdle(task) {
  if (get(isLoading)) return BUSY;
  isLoading.set(true);
  try {
    return await task();
  } finally {
    isLoading.set(false);
  }
}
