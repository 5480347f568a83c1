// The page's asset table: the lookup with its fallbacks, percent-decoding,
// Brotli decoding and media types.
#include <gtest/gtest.h>

#include <string>

#include "asset_table_fixture.h"
#include "framework/assets.h"

namespace framework {
namespace {

using testing::AssetTableFixture;

// Drives the asset functions through lists of named cases, most of them against one shared table.
// This function builds that table on first use and keeps it in a static local, so the compressed
// bytes its assets point to stay alive for the whole run. The lookup and decoding tests read it,
// while a test that needs a table without /index.html, or false sizes, builds a fixture of its
// own. Percent-decoding and media types work on plain strings and need no table.
const AssetTableFixture& site() {
  static const AssetTableFixture fixture({
      {"/index.html", "<!doctype html><title>home</title>"},
      {"/about.html", "<p>about</p>"},
      {"/docs/index.html", "<p>docs</p>"},
      {"/assets/app-1a2b.js", "console.log(1);"},
      {"/assets/my file.css", "body{}"},
      {"/assets/logo.png", "\x89PNG\r\n\x1a\nrest"},
      {"/empty.txt", ""},
  });
  return fixture;
}

TEST(AssetLookup, AnswersEveryPathFromTheTable) {
  struct Case {
    const char* name;
    std::string request;
    std::string expected;
  };
  // As /index.html is in the table, a path that matches nothing else still gets that asset, so no
  // request here may give null. /docs shows a nearer fallback: the table has no /docs and no
  // /docs.html, but it has /docs/index.html.
  const Case cases[] = {
      {"empty path is the document", "", "/index.html"},
      {"root is the document", "/", "/index.html"},
      {"the document by name", "/index.html", "/index.html"},
      {"the document without its extension", "/index", "/index.html"},
      {"a script", "/assets/app-1a2b.js", "/assets/app-1a2b.js"},
      {"a trailing slash is dropped", "/assets/app-1a2b.js/", "/assets/app-1a2b.js"},
      {"percent-decoded before the search", "/assets/my%20file.css", "/assets/my file.css"},
      {"an encoded slash decodes too", "/assets%2Fapp-1a2b.js", "/assets/app-1a2b.js"},
      {"the .html form", "/about", "/about.html"},
      {"the folder's index.html", "/docs", "/docs/index.html"},
      {"the folder's index.html with a slash", "/docs/", "/docs/index.html"},
      {"a script the build did not produce", "/assets/index-94Wuny8e.js", "/index.html"},
      {"a folder without an index", "/assets", "/index.html"},
      {"a path without a leading slash", "about", "/about.html"},
      {"a broken escape stays as it is and falls back", "/assets/%zz.js", "/index.html"},
      {"case matters", "/ABOUT", "/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Asset* hit = lookup_asset(site().table(), c.request);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->path, c.expected);
  }
}

// With no /index.html to fall back to, a miss is null, even for the root. The last check shows
// that the table itself can be searched.
TEST(AssetLookup, WithoutADocumentAMissingPathFindsNothing) {
  AssetTableFixture fixture(std::vector<std::pair<std::string, std::string>>{{"/app.js", "1"}});
  EXPECT_EQ(lookup_asset(fixture.table(), "/missing"), nullptr);
  EXPECT_EQ(lookup_asset(fixture.table(), "/"), nullptr);
  ASSERT_NE(lookup_asset(fixture.table(), "/app.js"), nullptr);
}

TEST(PercentDecode, DecodesOnlyWholeEscapes) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // In %2541 the escape %25 gives a percent sign and the 41 after it is copied, which leaves %41;
  // decoding again would make it A. The NUL case passes its length, since a plain literal would
  // end at the NUL.
  const Case cases[] = {
      {"plain", "/a/b.js", "/a/b.js"},
      {"a blank", "a%20b", "a b"},
      {"lower-case hex", "%c3%a9", "\xc3\xa9"},
      {"upper-case hex", "%C3%A9", "\xc3\xa9"},
      {"a lone percent", "100%", "100%"},
      {"one digit at the end", "a%2", "a%2"},
      {"not hex", "%g1x", "%g1x"},
      {"an escaped percent is not decoded twice", "%2541", "%41"},
      {"a NUL byte", "a%00b", std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(percent_decode(c.in), c.out);
  }
}

TEST(AssetDecode, GivesBackEveryFileExactly) {
  const std::pair<const char*, std::string> files[] = {
      {"/index.html", "<!doctype html><title>home</title>"},
      {"/assets/logo.png", "\x89PNG\r\n\x1a\nrest"},
      {"/empty.txt", ""},
  };
  for (const auto& [path, content] : files) {
    SCOPED_TRACE(path);
    // find_asset rather than lookup_asset, whose fallback to /index.html would hide a missing path
    // behind another file's content.
    const Asset* a = find_asset(site().table(), path);
    ASSERT_NE(a, nullptr);
    auto decoded = decode_asset(*a);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(*decoded, content);
  }
}

TEST(AssetDecode, RefusesATableThatLies) {
  const std::string content(5000, 'x');
  AssetTableFixture fixture(std::vector<std::pair<std::string, std::string>>{{"/a.txt", content}});
  const Asset real = fixture.table()[0];
  struct Case {
    const char* name;
    Asset asset;
  };
  const std::uint8_t garbage[] = {0xff, 0x00, 0x13, 0x37, 0x42};
  // Each case changes one thing about the real asset: a recorded size of 4999 or 5001 for 5000
  // bytes, half of the stream, or other bytes altogether. The path stays, because the error text
  // has to name it.
  const Case cases[] = {
      {"recorded size too small", {real.path, real.data, real.size, content.size() - 1}},
      {"recorded size too large", {real.path, real.data, real.size, content.size() + 1}},
      {"stream cut short", {real.path, real.data, real.size / 2, content.size()}},
      {"not Brotli", {real.path, garbage, sizeof garbage, content.size()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_asset(c.asset);
    ASSERT_FALSE(decoded);
    EXPECT_TRUE(decoded.error().starts_with("Error decoding asset /a.txt: ")) << decoded.error();
  }
}

TEST(MediaType, FromTheExtensionThenTheContent) {
  struct Case {
    const char* name;
    std::string path;
    std::string content;
    std::string type;
  };
  // Most cases with a known extension have no content, so the type must come from the path. In
  // /v1.2/readme the last dot stands before the last slash and starts no extension; the words
  // match no known content either, which leaves application/octet-stream.
  const Case cases[] = {
      {"document", "/index.html", "<!doctype html>", "text/html"},
      {"module script", "/assets/index-94Wuny8e.js", "", "text/javascript"},
      {"style sheet", "/assets/index-Kvpk_ZM7.css", "", "text/css"},
      {"logo", "/assets/qv-logo-CyDCmwqG.png", "", "image/png"},
      {"upper-case extension", "/LOGO.PNG", "", "image/png"},
      {"svg", "/a.svg", "", "image/svg+xml"},
      {"font", "/f.woff2", "", "font/woff2"},
      {"unknown extension, PNG bytes", "/blob.bin", "\x89PNG\r\n\x1a\n....", "image/png"},
      {"no extension, HTML text", "/page", "  <!DOCTYPE HTML><html>", "text/html"},
      {"dot in a folder name only", "/v1.2/readme", "plain words", "application/octet-stream"},
      {"no extension, unknown bytes", "/data", std::string("\x01\x02\x03", 3), "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(media_type(c.path, c.content), c.type);
  }
}

}  // namespace
}  // namespace framework
