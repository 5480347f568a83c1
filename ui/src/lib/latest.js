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

// "Latest call wins" for listings and reads that may end out of order: each
// call takes a ticket at its start, and only the newest ticket's result may
// be applied; an older call's result is void, however late it arrives.
//
//   const begin = latestWins();
//   const isLatest = begin();
//   const list = await read();
//   if (isLatest()) show(list);
export function latestWins() {
  let newest = 0;
  return function begin() {
    const ticket = ++newest;
    return () => ticket === newest;
  };
}
