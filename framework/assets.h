// The page's files as the program carries them: a read-only table, fixed at
// build time, from a path ("/index.html") to the file's Brotli-compressed
// bytes, and the lookup that answers every request of the web view from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace framework {

struct Asset {
  std::string_view path;  // begins with "/"
  const std::uint8_t* data;
  std::size_t size;          // stored (compressed) bytes
  std::size_t decoded_size;  // bytes after decoding, recorded by the build step
};

// Entries sorted by path, byte order, no path twice.
using AssetTable = std::span<const Asset>;

// The entry stored under exactly `key`, or null.
const Asset* find_asset(AssetTable table, std::string_view key);

// Resolves a requested path (as the web view gives it, without query) to the
// entry that answers it: a trailing "/" removed, percent-decoded, an empty
// path read as "index.html", then the path itself, the path with ".html",
// the path with "/index.html" and finally "index.html". Null only when the
// table has no "/index.html" either.
const Asset* lookup_asset(AssetTable table, std::string_view request_path);

// %XX sequences decoded; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// Decodes the stored bytes; no decoded copy is kept anywhere. Fails when the
// bytes are not a complete Brotli stream of exactly decoded_size bytes.
base::Result<std::string> decode_asset(const Asset& asset);

// The media type sent for an entry: from the extension of its path, and for
// an unknown extension from the first bytes of its content.
std::string media_type(std::string_view path, std::string_view content);

}  // namespace framework
