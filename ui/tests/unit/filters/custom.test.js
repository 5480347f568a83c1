import { get } from 'svelte/store';
import { beforeEach, describe, expect, test, vi } from 'vitest';
import { fresh } from '../fresh.js';

vi.mock('../../../src/bridge.js', () => import('../fake-bridge.js'));

let fake;
let stores;
let custom;
let folders;

beforeEach(async () => {
  ({ fake, stores } = await fresh());
  custom = await import('../../../src/lib/filters/custom.js');
  folders = await import('../../../src/lib/folders/listings.js');
  fake.addFile('/f1/one.FLT', 'Title=one');
  fake.addFile('/f1/two.HRF', 'Title=two');
  fake.addFile('/f2/three.flt', 'Title=three');
});

const titles = () => get(stores.customFilters).map((f) => f.Title);

describe('refreshCustomFilters', () => {
  test('fills the list; HRF files only while shown', async () => {
    await custom.refreshCustomFilters('/f1', false);
    expect(titles()).toEqual(['one']);
    await custom.refreshCustomFilters('/f1', true);
    expect(titles()).toEqual(['one', 'two']);
  });

  test('an empty folder or one that cannot be read leaves the list as it was', async () => {
    await custom.refreshCustomFilters('/f1', false);
    await custom.refreshCustomFilters('', false);
    await custom.refreshCustomFilters('/gone', false);
    expect(titles()).toEqual(['one']);
  });

  test('the latest of two overlapping reads fills the list, whichever ends first', async () => {
    const release = fake.hold('read_dir', '/f1');
    const first = custom.refreshCustomFilters('/f1', false);
    await custom.refreshCustomFilters('/f2', false);
    release();
    await first;
    expect(titles()).toEqual(['three']);
  });

  test("the filter folder's ✕ voids a read under way", async () => {
    stores.ecgStores.filterFolder.set('/f1');
    const release = fake.hold('read_dir', '/f1');
    const reading = custom.refreshCustomFilters('/f1', false);
    folders.clearFilterFolder();
    release();
    await reading;
    expect(titles()).toEqual([]);
    expect(get(stores.ecgStores.filterFolder)).toBe('');
  });
});
