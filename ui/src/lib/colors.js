// Colour texts of the settings dialog. The picker reports its colour when it
// mounts and whenever the colour it is given changes, not only when the user
// picks one; only a report that differs from the colour it was given is a
// pick. A pick is kept as lower-case hex, "#rrggbb", or "#rrggbbaa" when its
// transparency is below full; the colour names the defaults use stay names.
const HEX = /^#?([0-9a-f]{6})([0-9a-f]{2})?$/i;

// The hex form of `text`, or null for anything else (a colour name).
export function hexColor(text) {
  const match = typeof text === 'string' ? HEX.exec(text.trim()) : null;
  if (!match) return null;
  const [, rgb, alpha] = match;
  const a = alpha ? alpha.toLowerCase() : '';
  return `#${rgb.toLowerCase()}${a === 'ff' ? '' : a}`;
}

// The colour to store after the picker given `given` reported `reported`,
// or null when nothing changes.
export function pickedColor(given, reported) {
  const picked = hexColor(reported);
  if (picked === null) return null;
  return picked === hexColor(given) ? null : picked;
}
