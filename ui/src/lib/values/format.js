// How the page prints the numbers of its tables: two decimals, rounded as
// both views' tables round them. Pure, at the bottom of the page: the
// values and the stores build on it.

// Two decimals, halves upwards; a value that is not finite stays as it is.
export const round2 = (value) => Math.round(value * 100) / 100;

// Two decimals, halves upwards, printed without trailing zeros (72, 45.6).
export function round2Text(value) {
  const rounded = round2(value);
  return String(rounded === 0 ? 0 : rounded); // no "-0"
}
