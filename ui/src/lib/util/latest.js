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
