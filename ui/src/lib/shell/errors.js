// The text of a failure as the page shows it: the native side rejects with
// its error text, a page step may throw an Error.
export function errorText(err) {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return String(err);
}
