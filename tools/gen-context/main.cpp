// Build step: turns the configuration file and the built page into the
// generated source of build_application_context(): the configuration (checked
// here, embedded as JSON), every file of the page build Brotli-compressed
// into the asset table, the hash of each script, and the window icon.
// Usage: qv-gen-context <config.json> <icon.rgba> <icon-size> <out.cpp> <out.d>
#include <brotli/encode.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "framework/context.h"

namespace fs = std::filesystem;

namespace {

// Returns 1, the exit status of a failed run, so that main can print the reason and stop in one
// statement.
int fail(const std::string& text) {
  std::fprintf(stderr, "qv-gen-context: %s\n", text.c_str());
  return 1;
}

// Reads in binary mode, so the bytes that are hashed, compressed and compared are the ones on
// disk. False also covers a file that does not exist, which main relies on when it looks for an
// earlier output.
bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// A C++ string literal; octal escapes have a fixed width of three, so the
// next character can never be read as part of one.
std::string literal(std::string_view text) {
  std::string out = "\"";
  // The loop variable must be unsigned: a byte such as 0xc3 would otherwise be negative where char
  // is signed and would not print as the three digits \303.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7f && c != '?') {  // '?' would start a trigraph in older modes
      out.push_back(static_cast<char>(c));
    } else {
      // Holds the backslash, three octal digits and the closing NUL; a newline becomes \012.
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  out.push_back('"');
  return out;
}

// Every byte is followed by a comma, the last one too, so the caller may add another element or
// close the array directly. The byte 0x0a is written as "0x0a,", with a line break after each 24.
void append_bytes(std::string& out, std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto b = static_cast<unsigned char>(bytes[i]);
    out += "0x";
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
    out.push_back(',');
    if (i % 24 == 23) out.push_back('\n');
  }
}

// Returns an empty string on failure. A Brotli stream has at least one byte even for empty input,
// so an empty result is never a valid one.
std::string compress(const std::string& data, bool text) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  // Goes in as the room in the buffer and comes back as the number of bytes written, to which the
  // buffer is then cut.
  std::size_t size = out.size();
  bool ok = BrotliEncoderCompress(
      BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, data.size(),
      reinterpret_cast<const std::uint8_t*>(data.data()), &size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (!ok) return {};
  out.resize(size);
  return out;
}

// Gives the hash in the form a Content-Security-Policy lists it, single quotes included: 'sha256-'
// followed by the Base64 of the 32-byte digest.
std::string script_hash(const std::string& data) {
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(sum, reinterpret_cast<const guchar*>(data.data()), static_cast<gssize>(data.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(sum, digest, &length);
  g_checksum_free(sum);
  gchar* b64 = g_base64_encode(digest, length);
  std::string out = "'sha256-" + std::string(b64) + "'";
  g_free(b64);
  return out;
}

struct File {
  std::string key;  // "/" + path relative to the page build
  fs::path path;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) return fail("usage: qv-gen-context <config.json> <icon.rgba> <icon-size> <out.cpp> <out.d>");
  const fs::path config_path = fs::absolute(argv[1]);
  const fs::path icon_path = fs::absolute(argv[2]);
  // Text that is not a number gives 0, which the check of the icon's size turns away below.
  const int icon_size = std::atoi(argv[3]);
  const fs::path out_path = argv[4];
  const fs::path dep_path = argv[5];

  std::string config_text;
  if (!read_file(config_path, config_text)) return fail("cannot read " + config_path.string());
  // With exceptions switched off, bad input comes back as a discarded value, which the next line
  // tests.
  auto json = nlohmann::json::parse(config_text, nullptr, false);
  if (json.is_discarded()) return fail(config_path.string() + " is not JSON");
  auto config = framework::parse_config(json);
  if (!config) return fail(config_path.string() + ": " + config.error());
  // The version and the permissions are worked out only to stop the build on an error; the results
  // are dropped, and the program gets the JSON.
  if (auto v = framework::parse_semver(config->version); !v)
    return fail(config_path.string() + ": " + v.error());
  if (auto p = framework::Permissions::compile(config->capabilities); !p) {
    return fail(config_path.string() + ": " + p.error());
  }

  // A relative page folder is taken from the configuration file's folder, not from the working
  // directory: /a/conf/app.json with "../ui/dist" gives /a/ui/dist.
  const fs::path dist = (config_path.parent_path() / config->dist).lexically_normal();
  // Tested before the walk, since the directory iterator throws when the folder does not exist.
  if (!fs::is_regular_file(dist / "index.html")) {
    return fail("the page is not built: " + (dist / "index.html").string() +
                " is missing (run `npm ci && npm run build` in ui/)");
  }
  std::vector<File> files;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    // The key has forward slashes and a leading one: assets/app.js below the page folder becomes
    // "/assets/app.js".
    files.push_back({"/" + fs::relative(entry.path(), dist).generic_string(), entry.path()});
  }
  // The order of a directory walk is unspecified. Sorting fixes the array numbers and the order of
  // the table, so the same input gives the same text and the comparison before writing can work.
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });

  std::string icon;
  if (!read_file(icon_path, icon)) return fail("cannot read " + icon_path.string());
  // The sign is tested first, because a negative size would turn into a huge unsigned number. The
  // cast makes the product a size_t; a size of 64 needs 64 * 64 * 4 = 16384 bytes.
  if (icon_size <= 0 || icon.size() != static_cast<std::size_t>(icon_size) * icon_size * 4) {
    return fail(icon_path.string() + " does not hold " + std::to_string(icon_size) + " x " +
                std::to_string(icon_size) + " RGBA pixels");
  }

  std::string out;
  out += "// Generated by qv-gen-context from the configuration file and the page build.\n";
  out +=
      "#include <cstdint>\n#include <stdexcept>\n#include <string_view>\n\n#include "
      "\"framework/context.h\"\n\n";
  out += "namespace framework {\nnamespace {\n\n";
  std::vector<std::string> hashes;
  // Collected apart from the output, because the table names the arrays and must follow all of
  // them.
  std::string table = "const Asset kAssets[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string data;
    if (!read_file(files[i].path, data)) return fail("cannot read " + files[i].path.string());
    std::string ext = files[i].path.extension().string();
    // Chooses only the encoder's mode; files of other kinds are compressed as well.
    bool text =
        ext == ".html" || ext == ".js" || ext == ".mjs" || ext == ".css" || ext == ".svg" || ext == ".json";
    std::string packed = compress(data, text);
    if (packed.empty() && !data.empty()) return fail("cannot compress " + files[i].path.string());
    // Taken from the uncompressed bytes, as a browser hashes the script's own text.
    if (ext == ".js" || ext == ".mjs") hashes.push_back(script_hash(data));
    std::string name = "kAsset" + std::to_string(i);
    out += "const std::uint8_t " + name + "[] = {\n";
    append_bytes(out, packed);
    out += "0};\n\n";  // a trailing zero keeps an empty file's array legal; size excludes it
    table += "    {" + literal(files[i].key) + ", " + name + ", " + std::to_string(packed.size()) + ", " +
             std::to_string(data.size()) + "},\n";
  }
  table += "};\n\n";
  out += table;

  out += "const std::string_view kScriptHashes[] = {\n";
  for (const auto& h : hashes) out += "    " + literal(h) + ",\n";
  // The extra last entry keeps the array legal when there are no scripts. The span built below
  // leaves it out: two scripts give three entries and a span of length 2.
  out += "    \"\"};\n\n";

  out += "const std::uint8_t kIcon[] = {\n";
  append_bytes(out, icon);
  out += "};\n\n";

  // Written from the parsed value, so a change of spacing alone in the configuration file leaves
  // the generated text as it was.
  out += "const std::string_view kConfigJson = " + literal(json.dump()) + ";\n\n";
  out += "}  // namespace\n\n";
  out += "ApplicationContext build_application_context() {\n";
  out += "  GeneratedContext generated{kConfigJson, AssetTable(kAssets),\n";
  out += "                             std::span<const std::string_view>(kScriptHashes, " +
         std::to_string(hashes.size()) + "),\n";
  out += "                             Icon{" + std::to_string(icon_size) + ", " + std::to_string(icon_size) +
         ", std::span<const std::uint8_t>(kIcon)}};\n";
  out += "  auto context = make_context(generated);\n";
  out += "  if (!context) throw std::runtime_error(context.error());\n";
  out += "  return std::move(*context);\n}\n\n}  // namespace framework\n";

  // Only a changed text is written, so an unchanged page does not rebuild
  // the program.
  std::string previous;
  if (!read_file(out_path, previous) || previous != out) {
    std::ofstream o(out_path, std::ios::binary | std::ios::trunc);
    o << out;
    if (!o) return fail("cannot write " + out_path.string());
  }

  // A rule in make's syntax, with the generated source as target and the configuration, the icon
  // and each page file as prerequisites. It is written on every successful run, even when the
  // source was left alone.
  std::ostringstream dep;
  auto escape = [](const fs::path& p) {
    std::string s;
    for (char c : p.string()) {
      if (c == ' ') s += '\\';
      s += c;
    }
    return s;
  };
  dep << escape(out_path) << ":";
  dep << " \\\n  " << escape(config_path) << " \\\n  " << escape(icon_path);
  for (const auto& f : files) dep << " \\\n  " << escape(f.path);
  dep << "\n";
  std::ofstream d(dep_path, std::ios::binary | std::ios::trunc);
  d << dep.str();
  if (!d) return fail("cannot write " + dep_path.string());
  return 0;
}
