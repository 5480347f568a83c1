// Lexical rules on the page's paths. "/" is the separator and the root is
// the first path part; joining parts is the path service's job (bridge
// path.join), which these helpers never do by hand.
export const SEPARATOR = '/';

// The parts of a path as the browser shows them: "/" first for an absolute
// path, then every non-empty part between separators.
export function pathParts(path) {
  if (!path) return [];
  const parts = path.split(SEPARATOR).filter((part) => part !== '');
  return path.startsWith(SEPARATOR) ? [SEPARATOR, ...parts] : parts;
}

export const isRoot = (path) => path === SEPARATOR;

// The extension as the path service takes it: the text after the last dot
// of the name, or null when the name has none (no dot, a leading dot only,
// or a dot at the end).
export function extensionOf(name) {
  const dot = name.lastIndexOf('.');
  if (dot <= 0 || dot === name.length - 1) return null;
  return name.slice(dot + 1);
}

// The short form of a recent folder: the last parts, joined with "/", taken
// from the end while the text so far is at most 19 characters long (so it
// may end longer). "/" stays "/"; reaching the root gives the whole path.
export function shortForm(path) {
  const parts = pathParts(path);
  if (parts.length === 0) return '';
  let i = parts.length - 1;
  let text = parts[i];
  while (text.length <= 19 && i > 0) {
    i -= 1;
    text = parts[i] === SEPARATOR ? SEPARATOR + text : `${parts[i]}/${text}`;
  }
  return text;
}

// A new folder's name must name an entry of the shown folder itself: "."
// and ".." would be folded away by the join, a "/" (or a leading "/")
// would reach another folder, and a NUL would cut the path short.
export function isPlainName(name) {
  return name !== '' && name !== '.' && name !== '..' && !name.includes(SEPARATOR) && !name.includes('\0');
}
