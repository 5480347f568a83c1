// The filter-constants file the page writes before every processing command:
// "filter.jvx.filters.v1" in "filter_files" of the data directory, holding a
// filter's Frequency, Delay, Period and Filters bytes in a row, no header.
// The filter program reads exactly the first 31 bytes of it.
import { fs as bridgeFs, path as bridgePath } from '../../bridge.js';

const bridge = { fs: bridgeFs, path: bridgePath };

export const FILTER_FOLDER_NAME = 'filter_files';
export const FILTER_CONSTANTS_FILE_NAME = 'filter.jvx.filters.v1';

// The byte a list value is written as: its integer part (cut toward zero)
// modulo 256, so 300 -> 44 and -1 -> 255; NaN and the infinities -> 0.
export function toByte(value) {
  const n = Math.trunc(Number(value));
  if (!Number.isFinite(n)) return 0;
  return ((n % 256) + 256) % 256;
}

// The constants block: the four lists one after the other.
export function filterConstantsBytes(filter) {
  const values = [...filter.Frequency, ...filter.Delay, ...filter.Period, ...filter.Filters];
  return Uint8Array.from(values, toByte);
}

// Why a filter's lists cannot make a constants block, or null when they can.
// Each list sits at a fixed offset, so Frequency, Delay and Period must hold
// exactly 2, 2 and 3 values, and Filters at least the 24 that complete the
// 31 bytes: a short list would shift every later constant, and a short file
// fails every record. A longer Filters list is fine; only its first 24 count.
export function filterConstantsRefusal(filter) {
  const sized = (list, n) => Array.isArray(list) && list.length === n;
  const ok = sized(filter.Frequency, 2) && sized(filter.Delay, 2) && sized(filter.Period, 3) && Array.isArray(filter.Filters) && filter.Filters.length >= 24;
  return ok ? null : `Invalid filter constants: ${filter.Title}`;
}

// The filter folder and the constants file's path, asked of the native side
// once for each bridge: the data directory stays where it is while the
// program runs, and every processing command writes the file first, each
// path call a round trip before the command can start. A resolution that
// failed is asked again the next time.
const resolvedPaths = new WeakMap();
function constantsPaths(path) {
  let paths = resolvedPaths.get(path);
  if (!paths) {
    paths = (async () => {
      const folder = await path.join(await path.appLocalDataDir(), FILTER_FOLDER_NAME);
      return { folder, file: await path.join(folder, FILTER_CONSTANTS_FILE_NAME) };
    })();
    resolvedPaths.set(path, paths);
    paths.catch(() => {
      if (resolvedPaths.get(path) === paths) resolvedPaths.delete(path);
    });
  }
  return paths;
}

// Writes the filter's constants file, making "filter_files" first when it is
// missing (not its parents: the data directory exists), and resolves to that
// folder, the filterDir of the processing command. The file is replaced as a
// whole. Rejects with an error text as the bridge does; a filter whose lists
// cannot make a block is refused before any call.
export async function writeFilterConstantsFile(filter, { fs, path } = bridge) {
  const refusal = filterConstantsRefusal(filter);
  if (refusal !== null) throw refusal;
  const { folder, file } = await constantsPaths(path);
  if (!(await fs.exists(folder))) await fs.mkdir(folder);
  await fs.writeFile(file, filterConstantsBytes(filter));
  return folder;
}
