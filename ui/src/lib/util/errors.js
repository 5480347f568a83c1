// The text of a failure as the page shows it: the native side rejects with
// its error text, a page step may throw an Error.
export function errorText(err) {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

// Runs on with a step whose failure the page has no place to show (a
// button's action, a view's set-up): the failure goes to the console.
// Answers the step's promise with the failure taken (a plain value passes).
export function logged(step) {
  return Promise.resolve(step).catch((err) => console.error(err));
}

// A save refused because another program saved into the record file since
// the view read it (record-file rules R2 and R5 in src/record_file/record_file.h):
// the view must read the recording again before any save can go through.
const RECORD_FILE_CHANGED = 'Record file changed on disk since it was loaded: ';
export const recordFileChanged = (text) => String(text).startsWith(RECORD_FILE_CHANGED);
