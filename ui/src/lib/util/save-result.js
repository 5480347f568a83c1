// What a view's save answers, for every caller alike: "saved" when every
// write succeeded, "skipped" when nothing was done (no record loaded, or
// another request busy), "failed" when any write failed, also a record write
// whose export then failed. A failed save has put its message in the view's
// message line; callers move on only after "saved" or "skipped", so no load
// clears it.
import { BUSY, whenIdle } from './busy.js';
import { errorText } from './errors.js';

export const SAVED = 'saved';
export const SKIPPED = 'skipped';
export const FAILED = 'failed';

// body() runs under the busy flag and answers SAVED, or FAILED after it has
// shown why; if it throws, report(text) shows the failure instead.
export async function runSave({ loaded, body, report }) {
  if (!loaded) return SKIPPED;
  const outcome = await whenIdle(async () => {
    try {
      return (await body()) === SAVED ? SAVED : FAILED;
    } catch (err) {
      report(errorText(err));
      return FAILED;
    }
  });
  return outcome === BUSY ? SKIPPED : outcome;
}
