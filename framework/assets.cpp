// Lookup, decoding and media types of the embedded page files.
#include "framework/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace framework {

// Answers a request path with an embedded file and turns that file into bytes and a media type.
// lookup_asset cleans the path, builds up to four candidate keys and tries each through
// find_asset, a binary search that works only while the table stays sorted by path in byte order.
// The entry it returns points into the table, so it lives as long as the table's storage.
// decode_asset unpacks an entry afresh on each call, and media_type takes a path and content,
// reading the content only when the extension settles nothing.
const Asset* find_asset(AssetTable table, std::string_view key) {
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const Asset& a, std::string_view k) { return a.path < k; });
  if (it == table.end() || it->path != key) return nullptr;
  return &*it;
}

namespace {

// Returns 0 to 15 for a hex digit of either case; -1 lies outside that range, so the caller can
// tell a bad digit from the digit 0.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so "%4" at the end is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For "%41" hi is 4 and lo is 1, giving 65, the letter A. Output is not decoded again:
        // "%2541" becomes "%41".
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

const Asset* lookup_asset(AssetTable table, std::string_view request_path) {
  // Only one slash goes, and before decoding, so an encoded "%2F" at the end is not taken for it.
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  // The order is the priority: "/docs/" tries "/docs", "/docs.html", "/docs/index.html" and last
  // "/index.html", so an unknown path gets the start page.
  const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html", "index.html"};
  for (const auto& candidate : candidates) {
    if (const Asset* hit = find_asset(table, "/" + candidate)) return hit;
  }
  return nullptr;
}

base::Result<std::string> decode_asset(const Asset& asset) {
  std::string out(asset.decoded_size, '\0');
  // One spare byte: a stream longer than recorded must not fit, or a table
  // that lies about its sizes would be served cut short without notice.
  out.push_back('\0');
  // Goes in as the buffer's capacity and comes back as the bytes produced. With decoded_size 100
  // the buffer holds 101.
  std::size_t written = out.size();
  auto rc =
      BrotliDecoderDecompress(asset.size, asset.data, &written, reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS) {
    return base::fail("Error decoding asset " + std::string(asset.path) +
                      ": not a complete Brotli stream of " + std::to_string(asset.decoded_size) + " bytes");
  }
  // Catches a stream that ended early or filled the spare byte; a still longer one already failed
  // above.
  if (written != asset.decoded_size) {
    return base::fail("Error decoding asset " + std::string(asset.path) + ": " + std::to_string(written) +
                      " bytes instead of " + std::to_string(asset.decoded_size));
  }
  out.resize(written);
  return out;
}

namespace {

struct Extension {
  std::string_view ext;
  std::string_view type;
};

// The files a page build produces, and the few a page may link besides.
constexpr Extension kExtensions[] = {
    {"css", "text/css"},
    {"gif", "image/gif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"mjs", "text/javascript"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ttf", "font/ttf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
};

// substr stops at the end of short content, which then simply compares unequal.
bool starts_with_bytes(std::string_view content, std::string_view magic) {
  return content.substr(0, magic.size()) == magic;
}

std::string sniff(std::string_view content) {
  if (starts_with_bytes(content, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with_bytes(content, "\xff\xd8\xff")) return "image/jpeg";
  if (starts_with_bytes(content, "GIF87a") || starts_with_bytes(content, "GIF89a")) return "image/gif";
  if (starts_with_bytes(content, "%PDF-")) return "application/pdf";
  // The length is given because a view made from the bare literal would end at its leading zero
  // byte, be empty and match any content.
  if (starts_with_bytes(content, std::string_view("\0asm", 4))) return "application/wasm";
  std::size_t i = 0;
  while (i < content.size() && std::isspace(static_cast<unsigned char>(content[i]))) ++i;
  std::string head;
  // Fifteen characters are enough for the longest prefix tested below, "<!doctype html" with 14.
  for (std::size_t j = i; j < content.size() && head.size() < 15; ++j) {
    head.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(content[j]))));
  }
  if (head.starts_with("<!doctype html") || head.starts_with("<html")) return "text/html";
  if (head.starts_with("<svg") || head.starts_with("<?xml")) return "image/svg+xml";
  return "application/octet-stream";
}

}  // namespace

std::string media_type(std::string_view path, std::string_view content) {
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // Searched in the last path segment only, so the dot in "/v1.2/readme" is not read as an
  // extension.
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext;
    for (char c : name.substr(dot + 1))
      ext.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    for (const auto& e : kExtensions) {
      if (e.ext == ext) return std::string(e.type);
    }
  }
  return sniff(content);
}

}  // namespace framework
