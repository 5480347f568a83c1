// Reactions to later changes of stores: each skips the call a store makes
// when it is subscribed to; stop() ends them all.
export function changeReactions() {
  const stops = [];
  return {
    onChange(store, react) {
      let first = true;
      stops.push(
        store.subscribe((value) => {
          if (first) first = false;
          else react(value);
        }),
      );
    },
    stop() {
      stops.splice(0).forEach((stop) => stop());
    },
  };
}
