// The built-in application context: the configuration as the program sees
// it, the embedded page (every file decodes, the script hash, the document
// fallback), the window icon, and the readers of versions and configuration.
#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "framework/context.h"

namespace framework {
namespace {

// The context is built at the first call and then shared by the tests of this process, so the
// references and asset pointers they take from it stay valid until the program ends.
const ApplicationContext& context() {
  static const ApplicationContext c = build_application_context();
  return c;
}

TEST(BuiltInContext, HoldsTheConfiguration) {
  const Config& c = context().config;
  EXPECT_EQ(c.product_name, "QV-JVX-Analyzer");
  EXPECT_EQ(c.identifier, "QV-JVX-Analyzer");
  EXPECT_EQ(c.version, "2.0.0");
  EXPECT_EQ(context().package.name, "QV-JVX-Analyzer");
  // The configuration holds the version as text, the package holds it parsed; both must be raised
  // together with these numbers.
  EXPECT_EQ(context().package.version.major, 2u);
  EXPECT_EQ(context().package.version.minor, 0u);
  EXPECT_EQ(context().package.version.patch, 0u);

  // A fatal check, because the lines after it index element 0.
  ASSERT_EQ(c.windows.size(), 1u);
  EXPECT_EQ(c.windows[0].label, "main");
  EXPECT_EQ(c.windows[0].url, "index.html");
  EXPECT_EQ(c.windows[0].title, "Marvek JVX Analyzer");
  EXPECT_EQ(c.windows[0].width, 1920.0);
  EXPECT_EQ(c.windows[0].height, 1080.0);

  EXPECT_EQ(c.bundle.icon, "icons/jvx-analyzer.ico");
  EXPECT_EQ(c.bundle.external_programs, std::vector<std::string>{"./backend/qv_jvx_filters_tarn"});

  ASSERT_EQ(c.updater.endpoints.size(), 1u);
  // The manifest is fetched over HTTPS only, with certificate checks.
  EXPECT_TRUE(c.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(c.updater.endpoints[0].ends_with("/updates/JVX-Analyzer/latest.json"));
  EXPECT_FALSE(c.updater.dangerous_insecure_transport_protocol);
  EXPECT_EQ(c.updater.pubkey.size(), 152u);
  gsize key_size = 0;
  // GLib returns a buffer of its own with the length in key_size. It is copied with that length,
  // not up to a NUL, and then freed with g_free.
  guchar* key = g_base64_decode(c.updater.pubkey.c_str(), &key_size);
  std::string key_file(reinterpret_cast<char*>(key), key_size);
  g_free(key);
  EXPECT_TRUE(key_file.starts_with("untrusted comment: ")) << key_file;
  // Two line ends: the comment line and the line after it are both closed, and nothing further
  // follows as a line of its own.
  EXPECT_EQ(std::count(key_file.begin(), key_file.end(), '\n'), 2);
}

// The page reads its filter definition kinds outside the data directory and
// opens the user manuals of this version, the ECG view's and the ACT
// view's, and nothing else; the native side learns both from here, not from
// the page.
TEST(BuiltInContext, ScopesThePagesReadsAndOpens) {
  const framework::Scopes scopes = framework::merged_scopes(context().config.capabilities);
  EXPECT_EQ(scopes.read_text_file_extensions,
            (std::vector<std::string>{"FLT", "flt", "jvxfreqdef", "HRF", "hrf"}));
  // The expected addresses are put together from the configured version, so raising the version
  // without the addresses in the scope fails here.
  const std::string manual =
      "https://www.marvek.example/media/1/jvx-analyzer-" + context().config.version + "-user-manual-";
  EXPECT_EQ(scopes.open_addresses, (std::vector<std::string>{manual + "ecg.pdf", manual + "act.pdf"}));
}

TEST(BuiltInContext, ItsPolicyAllowsScriptsFromOurSchemeOnly) {
  const std::string& csp = context().config.content_security_policy;
  // Cuts one directive out of the policy, from its name up to the next ";" or the end of the text.
  // The space after the name keeps "script-src" from matching a longer name such as
  // "script-src-elem". A directive that is absent gives an empty string, which fails the
  // comparisons below.
  auto directive = [&](const std::string& name) {
    auto at = csp.find(name + " ");
    if (at == std::string::npos) return std::string();
    auto end = csp.find(';', at);
    return csp.substr(at, end == std::string::npos ? std::string::npos : end - at);
  };
  // Compared for equality, so one more source in the directive, such as 'unsafe-inline', fails the
  // test.
  EXPECT_EQ(directive("script-src"), "script-src 'self'");
  EXPECT_EQ(directive("object-src"), "object-src 'none'");
  EXPECT_EQ(directive("default-src"), "default-src 'self'");
}

TEST(BuiltInContext, EmbedsThePageBuild) {
  const AssetTable assets = context().assets;
  ASSERT_FALSE(assets.empty());
  for (std::size_t i = 0; i < assets.size(); ++i) {
    SCOPED_TRACE(std::string(assets[i].path));
    EXPECT_TRUE(assets[i].path.starts_with("/"));
    if (i > 0) {
      // Strictly rising paths: the table is sorted and holds no path twice.
      EXPECT_LT(assets[i - 1].path, assets[i].path);
    }
    auto decoded = decode_asset(assets[i]);
    ASSERT_TRUE(decoded) << decoded.error();
    // The size stored beside the packed data has to match what decoding really gives.
    EXPECT_EQ(decoded->size(), assets[i].decoded_size);
  }
  const Asset* document = find_asset(assets, "/index.html");
  ASSERT_NE(document, nullptr);
  auto html = decode_asset(*document);
  ASSERT_TRUE(html);
  EXPECT_NE(html->find("<div id=\"app\"></div>"), std::string::npos);
  EXPECT_EQ(media_type(document->path, *html), "text/html");
  // The root, and a script the build did not produce, both give the document.
  EXPECT_EQ(lookup_asset(assets, "/"), document);
  // The lookups are compared by pointer: the answer must be the very table entry that find_asset
  // gave for "/index.html", not just equal content.
  EXPECT_EQ(lookup_asset(assets, "/assets/index-94Wuny8e.js"), document);
}

// The hashes are worked out again from the decoded scripts and compared as a list, so their order
// must follow the order of the asset table as well.
TEST(BuiltInContext, CarriesTheHashOfEveryScript) {
  std::vector<std::string> expected;
  for (const Asset& a : context().assets) {
    if (!a.path.ends_with(".js")) continue;
    auto script = decode_asset(a);
    ASSERT_TRUE(script);
    // GLib gives the SHA-256 as 64 hex digits, but a policy source takes base64 of the 32 raw
    // bytes. So each pair of digits is turned back into one byte first, for example "a3" into 163.
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256,
                                             reinterpret_cast<const guchar*>(script->data()), script->size());
    guchar digest[32];
    for (int i = 0; i < 32; ++i)
      digest[i] = static_cast<guchar>(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    g_free(hex);
    gchar* b64 = g_base64_encode(digest, sizeof digest);
    expected.push_back("'sha256-" + std::string(b64) + "'");
    g_free(b64);
  }
  // Without a single script both lists could be empty and the comparison below would pass while
  // checking nothing.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(context().script_hashes, expected);
}

TEST(BuiltInContext, DrawsTheBadgeAsTheWindowIcon) {
  const Icon& icon = context().default_icon;
  ASSERT_EQ(icon.width, 256u);
  ASSERT_EQ(icon.height, 256u);
  // 256 x 256 pixels of four bytes each make 262144.
  ASSERT_EQ(icon.rgba.size(), 262144u);
  // Pixels lie row by row with four bytes each: (128, 10) starts at (10 * 256 + 128) * 4 = 10752.
  // The bytes are widened to int so that a failure prints numbers and not characters.
  auto pixel = [&](int x, int y) {
    const std::uint8_t* p = icon.rgba.data() + (y * 256 + x) * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  // Only the alpha value counts here. The point (20, 20) is about 153 pixels from the centre at
  // (128, 128), so it is outside a circle of radius 128 although it is well inside the square.
  for (auto [x, y] : {std::pair{0, 0}, {255, 0}, {0, 255}, {255, 255}, {20, 20}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    EXPECT_EQ(pixel(x, y)[3], 0) << "corners outside the circle are transparent";
  }
  EXPECT_EQ(pixel(128, 10), (std::vector<int>{145, 187, 202, 255})) << "the ring";
  EXPECT_EQ(pixel(10, 128), (std::vector<int>{145, 187, 202, 255})) << "the ring";
  EXPECT_EQ(pixel(128, 30), (std::vector<int>{255, 255, 255, 255})) << "the disc";
  // The heart's outline crosses the vertical centre line at its bottom tip.
  EXPECT_EQ(pixel(128, 172), (std::vector<int>{145, 187, 202, 255})) << "the heart";
}

// Reads the icon from the source tree and checks the ICO header by hand. A file that can't be
// opened gives an empty string and stops at the size check, before any byte is indexed.
TEST(ProgramIcon, IsOne256PixelPngEntry) {
  std::ifstream in(QV_SOURCE_DIR "/icons/jvx-analyzer.ico", std::ios::binary);
  std::string ico((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The 6-byte file header and one 16-byte directory entry make 22 bytes; the PNG signature takes
  // 8 more.
  ASSERT_GT(ico.size(), 22u + 8u);
  // ICO numbers are little-endian: the bytes 0x16 0x00 read as 22. The casts to unsigned char keep
  // a byte above 0x7F from turning negative before the shift.
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned char>(ico[at]) | static_cast<unsigned char>(ico[at + 1]) << 8;
  };
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
  };
  EXPECT_EQ(u16(0), 0u);  // reserved
  EXPECT_EQ(u16(2), 1u);  // an icon
  EXPECT_EQ(u16(4), 1u);  // one image
  // Width and height have one byte each in the entry, which can't hold 256; the format writes 0
  // for it.
  EXPECT_EQ(ico[6], 0);   // width 256
  EXPECT_EQ(ico[7], 0);   // height 256
  // Bits per pixel: 32, colour with alpha.
  EXPECT_EQ(u16(12), 32u);
  // With one image, its size is all that follows the 22 bytes of header, and its offset is 22.
  EXPECT_EQ(u32(14), ico.size() - 22);
  EXPECT_EQ(u32(18), 22u);
  EXPECT_EQ(ico.substr(22, 8), "\x89PNG\r\n\x1a\n");
}

// In "1.2.3-rc.1+b5" the text between "-" and "+" is the pre-release and the text after "+" the
// build. Too few or too many numbers, a leading zero, a letter and an empty pre-release after "-"
// are refused.
TEST(SemVer, ParsesAndRefuses) {
  struct Case {
    const char* text;
    bool ok;
    std::uint64_t major, minor, patch;
    std::string pre, build;
  };
  const Case cases[] = {
      {"2.0.0", true, 2, 0, 0, "", ""},
      {"10.20.30", true, 10, 20, 30, "", ""},
      {"1.2.3-rc.1+b5", true, 1, 2, 3, "rc.1", "b5"},
      {"1.2", false, 0, 0, 0, "", ""},
      {"1.2.3.4", false, 0, 0, 0, "", ""},
      {"01.2.3", false, 0, 0, 0, "", ""},
      {"1.x.3", false, 0, 0, 0, "", ""},
      {"1.2.3-", false, 0, 0, 0, "", ""},
      {"", false, 0, 0, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse_semver(c.text);
    ASSERT_EQ(v.ok(), c.ok);
    // A refused text has no fields to look at, so the zeros in those rows are never compared.
    if (!v) continue;
    EXPECT_EQ(v->major, c.major);
    EXPECT_EQ(v->minor, c.minor);
    EXPECT_EQ(v->patch, c.patch);
    EXPECT_EQ(v->pre_release, c.pre);
    EXPECT_EQ(v->build, c.build);
  }
}

// A small configuration that parse_config accepts. It leaves out the insecure-transport flag and
// the scopes, so both are optional. The tests below break one thing in it at a time, and their
// expected messages depend on its values, such as the label "main".
nlohmann::json minimal_config() {
  return nlohmann::json::parse(R"({
    "productName": "P", "version": "1.0.0", "identifier": "P",
    "page": {"dist": "ui/dist"},
    "windows": [{"label": "main", "url": "index.html", "title": "T", "width": 800, "height": 600}],
    "bundle": {"icon": "i.ico", "externalPrograms": []},
    "plugins": {"updater": {"endpoints": [], "pubkey": ""}},
    "permissions": [{"windows": ["main"], "localOnly": true, "grants": {"app": ["version"]}}]
  })");
}

TEST(ConfigReader, NamesWhatIsWrong) {
  // The unedited configuration must pass first; otherwise a row below could fail for a reason
  // other than its edit.
  ASSERT_TRUE(parse_config(minimal_config()));
  struct Case {
    const char* name;
    std::function<void(nlohmann::json&)> edit;
    std::string error;
  };
  const Case cases[] = {
      {"no product name", [](auto& j) { j.erase("productName"); }, "\"productName\" must be a string"},
      {"version not text", [](auto& j) { j["version"] = 2; }, "\"version\" must be a string"},
      {"no page", [](auto& j) { j.erase("page"); }, "\"page\" must be an object"},
      {"window without title", [](auto& j) { j["windows"][0].erase("title"); }, "\"title\" must be a string"},
      {"window of no size", [](auto& j) { j["windows"][0]["width"] = 0; },
       "window \"main\": the size must be positive"},
      {"two windows of one label", [](auto& j) { j["windows"].push_back(j["windows"][0]); },
       "two windows labelled \"main\""},
      {"updater without key", [](auto& j) { j["plugins"]["updater"].erase("pubkey"); },
       "\"pubkey\" must be a string"},
      {"insecure flag not boolean",
       [](auto& j) { j["plugins"]["updater"]["dangerousInsecureTransportProtocol"] = 1; },
       "\"dangerousInsecureTransportProtocol\" must be true or false"},
      {"grant that is not a list", [](auto& j) { j["permissions"][0]["grants"]["fs"] = "exists"; },
       "grants of \"fs\" must be a list of strings"},
      {"no local flag", [](auto& j) { j["permissions"][0].erase("localOnly"); },
       "\"localOnly\" must be true or false"},
      {"scopes not an object", [](auto& j) { j["permissions"][0]["scopes"] = 1; },
       "\"scopes\" must be an object"},
      {"a scope of no known kind", [](auto& j) { j["permissions"][0]["scopes"]["readAnything"] = {"*"}; },
       "unknown scope \"readAnything\""},
      {"extensions not texts", [](auto& j) { j["permissions"][0]["scopes"]["readTextFileExtensions"] = {1}; },
       "\"readTextFileExtensions\" must be a list of strings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row, so that edits don't add up.
    auto j = minimal_config();
    c.edit(j);
    auto config = parse_config(j);
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error(), "Invalid configuration: " + c.error);
  }
}

TEST(ContextAssembly, FailsOnAVersionOrWindowPatternThatDoesNotParse) {
  // Returns the edited configuration as text, since make_context takes the JSON unparsed. The
  // argument of "edit" is generic, so each lambda can change the document in place.
  auto with = [](auto edit) {
    auto j = minimal_config();
    edit(j);
    return j.dump();
  };
  // The version is a string, as the configuration reader asks, but has only two numbers; the error
  // comes from parsing it as a version.
  const std::string bad_version = with([](auto& j) { j["version"] = "2.0"; });
  const std::string bad_pattern = with([](auto& j) { j["permissions"][0]["windows"][0] = ""; });
  const std::string good = with([](auto&) {});
  auto v = make_context({bad_version, {}, {}, {}});
  ASSERT_FALSE(v);
  // Only the start is compared; what follows the quoted version is left open.
  EXPECT_TRUE(v.error().starts_with("Invalid configuration: invalid version \"2.0\"")) << v.error();
  auto p = make_context({bad_pattern, {}, {}, {}});
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "Invalid permissions: empty window pattern");
  auto ok = make_context({good, {}, {}, {}});
  ASSERT_TRUE(ok) << ok.error();
  // The grant {"app": ["version"]} for the window "main" becomes the command name
  // "plugin:app|version"; the last argument says that the page is local, which this permission
  // demands.
  EXPECT_TRUE(ok->permissions.check("plugin:app|version", "main", true));
}

}  // namespace
}  // namespace framework
