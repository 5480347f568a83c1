// The custom filter list of the filter folder: read again whenever the
// folder or the HRF setting changes, the latest read filling the list; the
// filter folder's ✕ voids a read still under way.
import { customFilterLoader } from './filter-file.js';
import { customFilters } from '../stores.js';

const load = customFilterLoader();

// Reads `folder`'s filters into customFilters. An empty folder touches
// nothing; a folder that cannot be read leaves the list as it was; a read
// overtaken by a later one (or voided) changes nothing.
export async function refreshCustomFilters(folder, showHrf) {
  if (!folder) return;
  let list;
  try {
    list = await load(folder, showHrf);
  } catch {
    return;
  }
  if (list !== null) customFilters.set(list);
}

export function voidCustomFilterReads() {
  load.cancel();
}
