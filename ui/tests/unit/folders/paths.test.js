import { describe, expect, test } from 'vitest';
import { extensionOf, isPlainName, isRoot, pathParts, shortForm } from '../../../src/lib/folders/paths.js';

describe('pathParts', () => {
  const cases = [
    { name: 'the root alone', path: '/', parts: ['/'] },
    { name: 'root first, then each folder', path: '/home/user/data', parts: ['/', 'home', 'user', 'data'] },
    { name: 'a closing separator adds no empty part', path: '/home/user/', parts: ['/', 'home', 'user'] },
    { name: 'a name ending with ":" is a plain part', path: '/mnt/disk:', parts: ['/', 'mnt', 'disk:'] },
    { name: 'nothing', path: '', parts: [] },
  ];
  test.each(cases)('$name', ({ path, parts }) => {
    expect(pathParts(path)).toEqual(parts);
  });

  test('only "/" is the root', () => {
    expect(isRoot('/')).toBe(true);
    expect(isRoot('/home')).toBe(false);
    expect(isRoot('')).toBe(false);
  });
});

describe('shortForm of a recent folder', () => {
  const cases = [
    { name: 'the root shows as "/"', path: '/', short: '/' },
    { name: 'a short path shows whole', path: '/data', short: '/data' },
    { name: 'parts are added while the text has at most 19 characters', path: '/home/user/recordings/2024/logger-17', short: 'recordings/2024/logger-17' },
    { name: 'a last part of 20 characters stands alone', path: '/home/abcdefghijklmnopqrst', short: 'abcdefghijklmnopqrst' },
    { name: 'exactly 19 characters take one more part', path: '/home/x/abcdefghijklmnopqrs', short: 'x/abcdefghijklmnopqrs' },
    { name: 'reaching the root gives the whole path, one "/"', path: '/home/user/data', short: '/home/user/data' },
  ];
  test.each(cases)('$name', ({ path, short }) => {
    expect(shortForm(path)).toBe(short);
  });
});

describe('isPlainName for a new folder', () => {
  const cases = [
    { name: 'a plain name', text: 'session 2', ok: true },
    { name: 'a name ending with ":"', text: 'disk:', ok: true },
    { name: 'a name with a dot inside', text: 'v1.2', ok: true },
    { name: 'a hidden name', text: '.cache', ok: true },
    { name: 'empty', text: '', ok: false },
    { name: 'the folder itself', text: '.', ok: false },
    { name: 'the parent', text: '..', ok: false },
    { name: 'a sub-path', text: 'a/b', ok: false },
    { name: 'an absolute path', text: '/tmp/x', ok: false },
    { name: 'a climb out', text: '../x', ok: false },
    { name: 'a NUL that would cut the path', text: 'a\0b', ok: false },
  ];
  test.each(cases)('$name', ({ text, ok }) => {
    expect(isPlainName(text)).toBe(ok);
  });
});

describe('extensionOf', () => {
  const cases = [
    { name: 'an upper-case kind', file: 'A1.HAT', ext: 'HAT' },
    { name: 'the last dot counts', file: 'a.b.protobuf', ext: 'protobuf' },
    { name: 'no dot', file: 'README', ext: null },
    { name: 'a leading dot only', file: '.hidden', ext: null },
    { name: 'a dot at the end', file: 'name.', ext: null },
  ];
  test.each(cases)('$name', ({ file, ext }) => {
    expect(extensionOf(file)).toBe(ext);
  });
});
