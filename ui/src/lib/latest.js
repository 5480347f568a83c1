// "Latest call wins": each call of the function that latestCall() returns
// makes every earlier, still running call void. A void call resolves to STALE
// whatever its task gave, also when the task failed, so an overtaken listing
// or read can neither show its result nor report its error.
export const STALE = Symbol('stale');

export function latestCall() {
  let newest = 0;
  // task(isCurrent) may ask isCurrent() to stop early once it is overtaken.
  return async function run(task) {
    const ticket = ++newest;
    const isCurrent = () => ticket === newest;
    let value;
    try {
      value = await task(isCurrent);
    } catch (err) {
      if (!isCurrent()) return STALE;
      throw err;
    }
    return isCurrent() ? value : STALE;
  };
}
