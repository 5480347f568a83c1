// Custom filter definition files: the key=value text of one file turned into
// a filter object, and the filter folder's files read into the custom list.
// The platform calls go through the bridge unless a caller passes its own
// { fs, path } (the tests do).
import { fs as bridgeFs, path as bridgePath } from '../../bridge.js';
import { latestWins } from '../util/latest.js';

const bridge = { fs: bridgeFs, path: bridgePath };

// Extensions compared exactly; the HRF ones only while the setting is on.
const ONE_LINE_EXTENSIONS = ['FLT', 'flt', 'jvxfreqdef'];
const HRF_EXTENSIONS = ['HRF', 'hrf'];

const NUMBER_KEYS = ['Version', 'ID', 'TargetFrequency'];
const LIST_KEYS = ['Frequency', 'Delay', 'Period', 'Filters'];

// JavaScript's own conversion is the file format's number rule: white space
// around the text ignored, "" is 0, decimals with sign, fraction, exponent
// and "Infinity", and 0x / 0o / 0b integers; anything else is NaN.
const toNumber = (text) => Number(text);
const toList = (text) => text.split(',').map(toNumber);

// A filter from a file's text. oneLine: the FLT / jvxfreqdef layout, whose
// "Filters" line holds the whole block; otherwise (HRF) every list has its
// own line. Neither the range nor the count of the values is checked here.
export function parseFilterText(text, oneLine) {
  const filter = {
    Version: 0,
    ID: 0,
    TargetFrequency: 0,
    Title: '',
    Frequency: [],
    Delay: [],
    Period: [],
    Filters: [],
  };
  for (const line of text.split('\n')) {
    const parts = line.split('=');
    if (parts.length !== 2) continue;
    // Key and value are not trimmed: " ID=5" has no known key, and a value
    // keeps its trailing spaces and a CR of a CRLF file.
    const [key, value] = parts;
    if (NUMBER_KEYS.includes(key)) {
      filter[key] = toNumber(value);
    } else if (key === 'Title') {
      filter.Title = value;
    } else if (key === 'Filters' && oneLine) {
      const all = toList(value);
      filter.Frequency = all.slice(0, 2);
      filter.Delay = all.slice(2, 4);
      filter.Period = all.slice(4, 7);
      filter.Filters = all.slice(7);
    } else if (LIST_KEYS.includes(key)) {
      filter[key] = toList(value);
    }
  }
  return filter;
}

// Reads and parses one filter file.
/**
 * @param {string} filePath
 * @param {boolean} oneLine
 * @param {{ fs: { readTextFile: (path: string) => Promise<string> } }} [io]
 */
export async function parseFilterFile(filePath, oneLine, { fs } = bridge) {
  return parseFilterText(await fs.readTextFile(filePath), oneLine);
}

function acceptedExtensions(showHrf) {
  return showHrf ? [...ONE_LINE_EXTENSIONS, ...HRF_EXTENSIONS] : ONE_LINE_EXTENSIONS;
}

// The filters of a folder's files, in the folder's order. An entry without an
// extension, a folder, or a file that cannot be read is left out without a
// word; a folder that cannot be read rejects with the bridge's error text.
// The entries are looked at all at once, so a large folder costs about one
// round trip per step instead of one per file.
export async function readCustomFilters(folder, showHrf, { fs, path } = bridge) {
  const entries = await fs.readDir(folder);
  const accepted = acceptedExtensions(showHrf);
  const one = async (entry) => {
    if (entry.isDirectory) return null;
    const ext = await path.extname(entry.name);
    if (!accepted.includes(ext)) return null;
    const lower = ext.toLowerCase();
    const filePath = await path.join(folder, entry.name);
    return parseFilterFile(filePath, lower === 'flt' || lower === 'jvxfreqdef', { fs });
  };
  const results = await Promise.allSettled(entries.map(one));
  return results.flatMap((r) => (r.status === 'fulfilled' && r.value !== null ? [r.value] : []));
}

// The custom filter picker's reader: readings started close together (a new
// folder, then the HRF setting) may end in any order, and only the latest
// one counts. load(folder, showHrf) resolves to the list, or to null when a
// later load has started meanwhile; a failure of the latest load rejects.
// load.cancel() voids every read in flight (the filter folder's ✕).
export function customFilterLoader(deps = bridge) {
  const begin = latestWins();
  async function load(folder, showHrf) {
    const isLatest = begin();
    try {
      const filters = await readCustomFilters(folder, showHrf, deps);
      return isLatest() ? filters : null;
    } catch (err) {
      if (isLatest()) throw err;
      return null;
    }
  }
  load.cancel = () => {
    begin();
  };
  return load;
}
