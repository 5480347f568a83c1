// The updater: semantic versions, the manifest, unpacking into the install
// folder, and the whole check / download / install path against an HTTPS
// server on 127.0.0.1 that the test starts, with keys and signatures made
// by Debian's minisign program.
#include "framework/updater.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "framework/minisign.h"
#include "framework/process.h"
#include "tests/framework/support.h"

namespace {

namespace stdfs = std::filesystem;
using framework::updater::UpdaterPlugin;
using services_test::Answer;
using services_test::call;
using services_test::read_file;
using services_test::run_program;
using services_test::TempDir;
using services_test::write_file;

// --- Packages --------------------------------------------------------------

struct Entry {
  // The defaults describe an executable regular file, so a row with just a name and content
  // becomes a program with mode 0755. The link target is the fifth argument, which means a link
  // row has to spell out its content, type and mode as well.
  Entry(std::string name_, std::string content_ = "", unsigned type_ = AE_IFREG, int perm_ = 0755,
        std::string link_ = "")
      : name(std::move(name_)),
        content(std::move(content_)),
        type(type_),
        perm(perm_),
        link(std::move(link_)) {}
  std::string name;
  std::string content;
  // The libarchive file type, such as AE_IFREG or AE_IFDIR. A hard link has no type of its own
  // here: it is an AE_IFREG entry whose `link` is not empty, and make_package tells it from a
  // plain file by exactly that.
  unsigned type;
  int perm;
  std::string link;  // for links: the target
};

// libarchive's write callback. `sink` is the pointer that make_package hands to
// archive_write_open, a std::string there. Returning the full size reports that the whole block
// was taken; a smaller number would count as a partial write.
la_ssize_t append_bytes(struct archive*, void* sink, const void* data, size_t size) {
  static_cast<std::string*>(sink)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

// A tar.gz with exactly these entries, names as given.
std::string make_package(const std::vector<Entry>& entries) {
  // The writer keeps the address of this string and appends to it until it is closed, so the
  // string has to outlive the writer.
  std::string out;
  struct archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  EXPECT_EQ(archive_write_open(writer, &out, nullptr, &append_bytes, nullptr), ARCHIVE_OK);
  for (const Entry& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, static_cast<mode_t>(e.perm));
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    if (!e.link.empty() && e.type == AE_IFREG) archive_entry_set_hardlink(entry, e.link.c_str());
    // The header has to announce exactly the bytes that follow it. Links, folders and other
    // special entries carry none, so their size is 0; the same condition below decides whether
    // data is written. A hard link with content would otherwise announce bytes that never come.
    archive_entry_set_size(
        entry, e.type == AE_IFREG && e.link.empty() ? static_cast<la_int64_t>(e.content.size()) : 0);
    EXPECT_EQ(archive_write_header(writer, entry), ARCHIVE_OK) << e.name;
    if (e.type == AE_IFREG && e.link.empty() && !e.content.empty())
      archive_write_data(writer, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  // Closing pushes the end of the archive and the last gzip block through append_bytes, so `out`
  // is complete only after this call. Returning it earlier would give a cut package.
  archive_write_close(writer);
  archive_write_free(writer);
  return out;
}

// A package the installer accepts: the two programs at the top level, plus a folder and a file
// that is not executable. `version` goes only into the text the analyzer script echoes, so a test
// can tell which package was unpacked. Packing "2.1.0-second" and installing it as 2.1.0 proves
// that way that the folder was replaced.
std::vector<Entry> good_entries(const std::string& version) {
  return {
      {"qv-jvx-analyzer", "#!/bin/sh\necho analyzer " + version + "\n"},
      {"qv_jvx_filters_tarn", "#!/bin/sh\necho filters\n"},
      {"share/", "", AE_IFDIR},
      {"share/readme.txt", "notes", AE_IFREG, 0644},
  };
}

// A view, not a copy: the string has to live as long as the span is used. A temporary works when
// the whole call is one expression, as in install_package(bytes_of(make_package(...)), ...),
// because it lives until that expression ends.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// An install folder as a first installation leaves it: 2.0.0 and "current".
void lay_out_installation(const stdfs::path& root) {
  for (const char* program : {"qv-jvx-analyzer", "qv_jvx_filters_tarn"}) {
    write_file(root / "2.0.0" / program, "#!/bin/sh\n");
    stdfs::permissions(root / "2.0.0" / program, stdfs::perms::owner_all);
  }
  // The target is relative and resolved from `root`, so read_symlink answers plain "2.0.0" and not
  // a full path. The tests compare the link with such bare version names.
  stdfs::create_directory_symlink("2.0.0", root / "current");
}

// Looks one level deep and includes names that start with a dot, so comparing the whole set also
// catches staging folders or temporary links left in an install folder. The set removes the
// unspecified order of directory_iterator.
std::set<std::string> names_in(const stdfs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : stdfs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// --- Versions and manifests --------------------------------------------------

TEST(UpdaterVersion, ParsesAndOrdersSemanticVersions) {
  // Each row is lower than the next.
  const char* ordered[] = {"1.9.9",      "2.0.0-alpha",  "2.0.0-alpha.1", "2.0.0-alpha.beta",
                           "2.0.0-beta", "2.0.0-beta.2", "2.0.0-beta.11", "2.0.0-rc.1",
                           "2.0.0",      "2.0.1",        "2.1.0",         "2.10.0",
                           "10.0.0"};
  // Comparing neighbours turns the 13 rows into 12 pairs. Some pairs fail if numbers are compared
  // as text: "beta.11" would come before "beta.2", and "10.0.0" before "2.10.0". The 2.0.0 row has
  // to rank above its own pre-releases.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    SCOPED_TRACE(std::string(ordered[i]) + " < " + ordered[i + 1]);
    auto a = framework::updater::parse_version(ordered[i]);
    auto b = framework::updater::parse_version(ordered[i + 1]);
    ASSERT_TRUE(a) << a.error();
    ASSERT_TRUE(b) << b.error();
    // Both directions and the equal case are checked, because a compare that answers -1 for
    // anything but "greater" would pass the first line alone.
    EXPECT_LT(framework::updater::compare(*a, *b), 0);
    EXPECT_GT(framework::updater::compare(*b, *a), 0);
    EXPECT_EQ(framework::updater::compare(*a, *a), 0);
  }
  // The build part is kept in the parsed value although compare ignores it, so two versions that
  // compare equal can still differ in text.
  auto with_build = framework::updater::parse_version("2.0.0+build.7");
  auto plain = framework::updater::parse_version("2.0.0");
  ASSERT_TRUE(with_build && plain);
  EXPECT_EQ(framework::updater::compare(*with_build, *plain), 0) << "build parts do not count";
  EXPECT_EQ(with_build->build, "build.7");

  struct Case {
    const char* text;
    const char* error;
  };
  const Case refusals[] = {
      {"2.1", "Invalid version \"2.1\": expected MAJOR.MINOR.PATCH"},
      {"2.1.0.1", "Invalid version \"2.1.0.1\": expected MAJOR.MINOR.PATCH"},
      {"v2.1.0", "Invalid version \"v2.1.0\": major is not a number"},
      {"02.1.0", "Invalid version \"02.1.0\": major has a leading zero"},
      {"2.x.0", "Invalid version \"2.x.0\": minor is not a number"},
      {"2.1.", "Invalid version \"2.1.\": patch is not a number"},
      {"2.1.0-", "Invalid version \"2.1.0-\": bad pre-release part"},
      {"2.1.0-rc..1", "Invalid version \"2.1.0-rc..1\": bad pre-release part"},
      {"2.1.0-01", "Invalid version \"2.1.0-01\": pre-release number with a leading zero"},
      {"2.1.0+", "Invalid version \"2.1.0+\": bad build part"},
      {"2.1.0-r_c", "Invalid version \"2.1.0-r_c\": bad pre-release part"},
      {"99999999999999999999.0.0", "Invalid version \"99999999999999999999.0.0\": major is too large"},
      {"", "Invalid version \"\": expected MAJOR.MINOR.PATCH"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.text);
    auto v = framework::updater::parse_version(c.text);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error(), c.error);
  }
}

// parse_manifest has three outcomes: an error, a success without an update, and a success holding
// one. In a row, `error` selects the first, and `offered` tells the other two apart. A manifest
// that is valid but not newer, or has no entry for this platform, is a success without an update
// and not an error.
TEST(UpdaterManifest, OffersOnlyANewerVersionForThisPlatform) {
  const std::string platform = framework::updater::platform_key();
  // Builds a manifest whose single platform is the one the test runs on, so a row decides just the
  // version and the entry. The entry is taken by value and moved in, which leaves `good_entry`
  // intact for the next row.
  auto manifest = [&](const std::string& version, nlohmann::json entry) {
    nlohmann::json m = {{"version", version}, {"notes", "Fixes"}, {"pub_date", "2024-05-01T10:00:00Z"}};
    m["platforms"][platform] = std::move(entry);
    return m.dump();
  };
  // The signature is expected back as it stands. Parsing asks just for a non-empty text; whether
  // it is Base64 and fits the package is found out after the download.
  const nlohmann::json good_entry = {{"url", "https://updates.example/p.tar.gz"}, {"signature", "c2ln"}};

  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> error;  // nullopt: parses
    bool offered;
  };
  const Case cases[] = {
      {"newer version", manifest("2.1.0", good_entry), std::nullopt, true},
      {"same version", manifest("2.0.0", good_entry), std::nullopt, false},
      {"older version", manifest("1.9.9", good_entry), std::nullopt, false},
      {"pre-release of the running one", manifest("2.0.0-rc.1", good_entry), std::nullopt, false},
      {"other platforms only",
       R"({"version":"2.1.0","platforms":{"windows-x86_64":{"url":"https://x/y","signature":"s"}}})",
       std::nullopt, false},
      {"not JSON", "<html>", "The update manifest is not valid JSON", false},
      {"not an object", "[1]", "The update manifest is not a JSON object", false},
      {"no version", R"({"platforms":{}})", "The update manifest has no \"version\" text", false},
      {"bad version", manifest("2.1", good_entry),
       "The update manifest's version is not valid: Invalid version \"2.1\": expected MAJOR.MINOR.PATCH",
       false},
      {"version as a number", R"({"version":2,"platforms":{}})",
       "The update manifest has no \"version\" text", false},
      {"no platforms", R"({"version":"2.1.0"})", "The update manifest has no \"platforms\" object", false},
      {"plain HTTP package",
       manifest("2.1.0", {{"url", "http://updates.example/p.tar.gz"}, {"signature", "c2ln"}}),
       "The update manifest's package address for " + platform + " is missing or not HTTPS", false},
      {"no package address", manifest("2.1.0", {{"signature", "c2ln"}}),
       "The update manifest's package address for " + platform + " is missing or not HTTPS", false},
      {"no signature", manifest("2.1.0", {{"url", "https://updates.example/p.tar.gz"}}),
       "The update manifest has no signature for " + platform, false},
      {"empty signature", manifest("2.1.0", {{"url", "https://updates.example/p.tar.gz"}, {"signature", ""}}),
       "The update manifest has no signature for " + platform, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto update = framework::updater::parse_manifest(c.text, "2.0.0", platform);
    if (c.error) {
      ASSERT_FALSE(update);
      EXPECT_EQ(update.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(update) << update.error();
    // `update` wraps an optional inside a result, so there are two questions: the ASSERT above
    // asks whether parsing succeeded, this one whether an update is in it. The double star below
    // removes both layers and is valid only when both hold.
    ASSERT_EQ(update->has_value(), c.offered);
    if (c.offered) {
      const auto& u = **update;
      EXPECT_EQ(u.version, "2.1.0");
      EXPECT_EQ(u.current_version, "2.0.0");
      EXPECT_EQ(u.notes, "Fixes");
      EXPECT_EQ(u.date, "2024-05-01T10:00:00Z");
      EXPECT_EQ(u.url, "https://updates.example/p.tar.gz");
      EXPECT_EQ(u.signature, "c2ln");
      // Both sides are parsed before comparing, so key order and spacing in the raw text do not
      // matter, only the content.
      EXPECT_EQ(nlohmann::json::parse(u.raw_json), nlohmann::json::parse(c.text));
    }
  }
}

// --- Unpacking into the install folder ------------------------------------------

TEST(UpdaterInstall, UnpacksAVersionFolderAndSwapsTheLink) {
  TempDir temp;
  const auto root = temp / "install";
  lay_out_installation(root);
  const std::string package = make_package(good_entries("2.1.0"));
  auto installed = framework::updater::install_package(bytes_of(package), "2.1.0", root);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(installed->folder, root / "2.1.0");
  EXPECT_EQ(installed->previous, stdfs::path("2.0.0"));
  EXPECT_EQ(stdfs::read_symlink(root / "current"), stdfs::path("2.1.0"));
  EXPECT_EQ(read_file(root / "current" / "qv-jvx-analyzer"), "#!/bin/sh\necho analyzer 2.1.0\n");
  EXPECT_EQ(read_file(root / "2.1.0" / "share" / "readme.txt"), "notes");
  struct stat info {};
  ASSERT_EQ(::stat((root / "2.1.0" / "qv_jvx_filters_tarn").c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also holds. 0755 is the default mode of an
  // Entry, so this shows that the mode stored in the package reaches the disk.
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((root / "2.1.0").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  // Exactly these names: whatever the installer uses while it unpacks and swaps the link must be
  // gone when it returns.
  EXPECT_EQ(names_in(root), (std::set<std::string>{"2.0.0", "2.1.0", "current"}));

  // Installing the same version again (an earlier attempt that never
  // started) replaces the folder.
  auto again = framework::updater::install_package(bytes_of(make_package(good_entries("2.1.0-second"))),
                                                   "2.1.0", root);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(read_file(root / "2.1.0" / "qv-jvx-analyzer"), "#!/bin/sh\necho analyzer 2.1.0-second\n");
  EXPECT_EQ(names_in(root), (std::set<std::string>{"2.0.0", "2.1.0", "current"}));
}

TEST(UpdaterInstall, RefusesUnsafeOrIncompletePackages) {
  struct Case {
    const char* name;
    std::string package;
    std::string error;
  };
  // Adds the bad entries after the good ones, so the package is complete apart from them and the
  // expected error can have no other cause. It also means that an installer that unpacks as it
  // reads has already written files when it meets the bad entry, which gives the "no folder stays
  // behind" check its worth.
  auto with = [](std::vector<Entry> extra) {
    auto entries = good_entries("2.1.0");
    entries.insert(entries.end(), extra.begin(), extra.end());
    return make_package(entries);
  };
  // The programs count only as executable regular files at the top of the package: one in bin/,
  // one with mode 0644 and a folder of the same name are refused. Links are refused by their kind,
  // wherever they point; the hard link in this table points at a file inside the package.
  const Case cases[] = {
      {"name leaving the folder", with({{"../escaped.txt", "x"}}),
       "Package entry ../escaped.txt leaves the package folder"},
      {"dot-dot inside a name", with({{"share/../../escaped.txt", "x"}}),
       "Package entry share/../../escaped.txt leaves the package folder"},
      {"absolute name", with({{"/tmp/qv-services-absolute.txt", "x"}}),
       "Package entry /tmp/qv-services-absolute.txt has an absolute path"},
      {"symbolic link", with({{"share/link", "", AE_IFLNK, 0777, "/etc"}}),
       "Package entry share/link is a link"},
      {"hard link", with({{"share/hard", "", AE_IFREG, 0644, "qv-jvx-analyzer"}}),
       "Package entry share/hard is a link"},
      {"device node", with({{"share/fifo", "", AE_IFIFO, 0644}}),
       "Package entry share/fifo is not a regular file or folder"},
      {"filter program missing", make_package({{"qv-jvx-analyzer", "#!/bin/sh\n"}}),
       "The package lacks the program qv_jvx_filters_tarn"},
      {"application missing", make_package({{"qv_jvx_filters_tarn", "#!/bin/sh\n"}}),
       "The package lacks the program qv-jvx-analyzer"},
      {"program in a sub-folder only",
       make_package({{"bin/qv-jvx-analyzer", "x"}, {"qv_jvx_filters_tarn", "x"}}),
       "The package lacks the program qv-jvx-analyzer"},
      {"program not executable",
       make_package({{"qv-jvx-analyzer", "x", AE_IFREG, 0644}, {"qv_jvx_filters_tarn", "x"}}),
       "The package's program qv-jvx-analyzer is not executable"},
      {"program is a folder",
       make_package({{"qv-jvx-analyzer/", "", AE_IFDIR}, {"qv_jvx_filters_tarn", "x"}}),
       "The package lacks the program qv-jvx-analyzer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh installation for each row, so files left by one refused package cannot make a later
    // row fail or pass.
    TempDir temp;
    const auto root = temp / "install";
    lay_out_installation(root);
    auto installed = framework::updater::install_package(bytes_of(c.package), "2.1.0", root);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.error);
    EXPECT_EQ(names_in(root), (std::set<std::string>{"2.0.0", "current"})) << "no folder stays behind";
    EXPECT_EQ(stdfs::read_symlink(root / "current"), stdfs::path("2.0.0"));
    // Two places are checked because the result depends on where unpacking starts. From a version
    // folder inside `root`, "../escaped.txt" would land in `root`; from `root` itself it would
    // land in `temp`.
    EXPECT_FALSE(stdfs::exists(temp / "escaped.txt"));
    EXPECT_FALSE(stdfs::exists(root / "escaped.txt"));
  }
  EXPECT_FALSE(stdfs::exists("/tmp/qv-services-absolute.txt"));

  TempDir temp;
  const auto root = temp / "install";
  lay_out_installation(root);
  auto garbage = framework::updater::install_package(bytes_of(std::string("not a package")), "2.1.0", root);
  ASSERT_FALSE(garbage);
  // rfind(text, 0) looks at position 0 alone, so this is a "starts with" test. The rest of the
  // message is left open here and printed on failure. The same idiom is used for other error texts
  // below.
  EXPECT_EQ(garbage.error().rfind("Cannot read the package: ", 0), 0u) << garbage.error();
  // The version becomes a folder name, so it has to be refused when it is no version: root /
  // "../x" would lie outside the install folder.
  auto bad_version =
      framework::updater::install_package(bytes_of(make_package(good_entries("x"))), "../x", root);
  ASSERT_FALSE(bad_version);
  EXPECT_EQ(names_in(root), (std::set<std::string>{"2.0.0", "current"}));
  auto missing =
      framework::updater::install_package(bytes_of(make_package(good_entries("x"))), "2.1.0", temp / "none");
  // install_package does not make the install folder itself. That is the job of install_root_for,
  // which has to run first for a per-user installation.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "The install folder " + (temp / "none").string() + " does not exist");
}

TEST(UpdaterInstall, StartsAProgramDetached) {
  TempDir temp;
  const auto marker = temp / "started";
  write_file(temp / "program", "#!/bin/sh\necho started > '" + marker.string() + "'\n");
  stdfs::permissions(temp / "program", stdfs::perms::owner_all);
  ASSERT_TRUE(framework::process::start_detached(temp / "program"));
  // start_detached returns without waiting for the program, so the marker is polled for up to 500
  // times 10 ms, about 5 seconds. Comparing with the whole line matters: the shell creates the
  // file before echo writes to it, so the file's existence alone would be too early.
  for (int i = 0; i < 500 && read_file(marker) != "started\n"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(read_file(marker), "started\n");
  // A program that cannot be started has to be reported by the call itself. The updater depends on
  // that to put the old version back instead of exiting.
  auto missing = framework::process::start_detached(temp / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Cannot start " + (temp / "none").string() + ": No such file or directory");
}

TEST(UpdaterInstall, DefaultRootNeedsAVersionedFolder) {
  // The test program lies in the build's bin folder, which has no "current".
  auto root = framework::updater::default_install_root();
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().rfind("The running program is not in a versioned install folder: ", 0), 0u)
      << root.error();
}

TEST(UpdaterInstall, RootIsTheVersionedFolderElseThePerUserOne) {
  // `lay_out` prepares the test folder; the program lies at `program` and the
  // per-user root is `user_root` (both inside it); the answer is the folder
  // `root` inside it, or an error starting with `error`.
  struct Case {
    const char* name;
    std::function<void(const stdfs::path& temp)> lay_out;
    std::string program;
    std::string user_root;
    std::string root;
    std::string error;
  };
  // The program's place counts as a versioned install when both signs are there: the folder's name
  // is a version, and a "current" link lies beside it. Two rows have one sign without the other
  // and fall back to the per-user root. The last two rows differ in what is in the way: a file at
  // data/versions itself is found to be no folder, a file at data stops the folder from being
  // made.
  const Case cases[] = {
      {"a versioned install", [](const stdfs::path& t) { lay_out_installation(t / "install"); },
       "install/2.0.0/qv-jvx-analyzer", "data/versions", "install", ""},
      {"a packaged program: the first per-user installation", [](const stdfs::path&) {},
       "usr/lib/qv-jvx-analyzer/qv-jvx-analyzer", "data/QV-JVX-Analyzer/versions",
       "data/QV-JVX-Analyzer/versions", ""},
      {"a per-user root made before",
       [](const stdfs::path& t) {
         // A folder that exists already and holds a file must be accepted as it is, since any
         // start after the first finds it that way.
         stdfs::create_directories(t / "data/versions");
         write_file(t / "data/versions/keep", "x");
       },
       "usr/lib/qv-jvx-analyzer/qv-jvx-analyzer", "data/versions", "data/versions", ""},
      {"a version folder without a current link",
       [](const stdfs::path& t) { write_file(t / "opt/2.0.0/qv-jvx-analyzer", "#!/bin/sh\n"); },
       "opt/2.0.0/qv-jvx-analyzer", "data/versions", "data/versions", ""},
      {"a current link beside a folder that is no version",
       [](const stdfs::path& t) {
         // The link even points at the folder the program lies in; what rules this place out is
         // that "qv-jvx-analyzer" is not a version.
         stdfs::create_directories(t / "usr/lib/qv-jvx-analyzer");
         stdfs::create_directory_symlink("qv-jvx-analyzer", t / "usr/lib/current");
       },
       "usr/lib/qv-jvx-analyzer/qv-jvx-analyzer", "data/versions", "data/versions", ""},
      {"no per-user root given", [](const stdfs::path&) {}, "usr/lib/qv-jvx-analyzer/qv-jvx-analyzer", "", "",
       "The running program is not in a versioned install folder: "},
      {"a file where the per-user root goes",
       [](const stdfs::path& t) { write_file(t / "data/versions", "x"); },
       "usr/lib/qv-jvx-analyzer/qv-jvx-analyzer", "data/versions", "", "The install folder "},
      {"a per-user root that cannot be made", [](const stdfs::path& t) { write_file(t / "data", "x"); },
       "usr/lib/qv-jvx-analyzer/qv-jvx-analyzer", "data/versions", "", "Cannot create the install folder "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    c.lay_out(temp.path());
    // An empty path has to stay empty to mean "no per-user root". Joining an empty name to a path
    // gives the path with a trailing separator, which would offer the test folder itself as the
    // root.
    const stdfs::path user_root = c.user_root.empty() ? stdfs::path() : temp / c.user_root;
    auto root = framework::updater::install_root_for(temp / c.program, user_root);
    if (c.error.empty()) {
      ASSERT_TRUE(root) << root.error();
      EXPECT_EQ(*root, temp / c.root);
      // The answer has to be usable at once, so a per-user root that did not exist is made by this
      // call.
      EXPECT_TRUE(stdfs::is_directory(*root));
      // Holds for the rows whose expected root is not the per-user one, which is the versioned
      // install: finding the root there must not create a second place to install to.
      if (c.root != c.user_root && !c.user_root.empty()) {
        EXPECT_FALSE(stdfs::exists(temp / c.user_root)) << "a versioned install makes no per-user folder";
      }
    } else {
      ASSERT_FALSE(root);
      EXPECT_EQ(root.error().rfind(c.error, 0), 0u) << root.error();
    }
  }
}

// A per-user folder the updater makes is the user's alone to write, whatever
// the umask: the launcher starts nothing from a folder others may write.
TEST(UpdaterInstall, MakesThePerUserFolderWritableByTheUserAlone) {
  TempDir temp;
  // With a umask of 0 a folder made with the default mode would come out as 0777. Under the common
  // 022 it would look like 0755 by luck, and the test would prove nothing. The umask belongs to
  // the whole process, so it is put back right after the call, before an ASSERT can leave the
  // test.
  const mode_t saved_umask = ::umask(0);
  auto root = framework::updater::install_root_for(temp / "usr/lib/qv-jvx-analyzer/qv-jvx-analyzer",
                                                   temp / "share/qv-jvx-analyzer/versions");
  ::umask(saved_umask);
  ASSERT_TRUE(root) << root.error();
  // The parent folders made on the way count too: whoever may write to one of them could rename
  // the folder below and put another in its place.
  for (const auto& folder : {temp / "share", temp / "share/qv-jvx-analyzer", *root}) {
    SCOPED_TRACE(folder.string());
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    // The mask 07777 includes the set-user, set-group and sticky bits, so none of those may be set
    // either.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
  }
}

// --- The whole path over HTTPS -------------------------------------------------------

class UpdaterHttps : public ::testing::Test {
 protected:
  // Runs once for all tests of this fixture, because making keys and starting a server for each
  // would be slow. The "ours" key is the one the settings accept, and "other" signs what must be
  // refused; "server" is the certificate the server shows, and "stranger" one that does not vouch
  // for it. The certificates and the www folder have to exist before start_server passes them on.
  static void SetUpTestSuite() {
    shared_ = new TempDir();
    const auto& dir = shared_->path();
    ASSERT_EQ(run_program({"minisign", "-v"}), 0) << "Debian's minisign program is needed (package minisign)";
    for (const char* name : {"ours", "other"}) {
      const std::string base = (dir / name).string();
      // -W makes a key without a password. With one, minisign would ask for it here and at each
      // signing, and the test would have nobody to answer.
      ASSERT_EQ(run_program({"minisign", "-G", "-W", "-p", base + ".pub", "-s", base + ".key"}), 0);
    }
    // The client connects to an IP address, so the certificate needs that address as a subject
    // alternative name; the common name alone would not match. Each certificate is self-signed,
    // which lets the same file serve as the CA file in settings().
    for (const char* name : {"server", "stranger"}) {
      const std::string base = (dir / name).string();
      ASSERT_EQ(run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                             "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                             "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", base + ".key.pem", "-out",
                             base + ".cert.pem"}),
                0)
          << "the openssl program is needed";
    }
    stdfs::create_directory(dir / "www");
    start_server();
  }

  static void TearDownTestSuite() {
    // -1 stands for "no server". The check matters because kill with a pid of -1 would signal
    // every process this user may signal, and 0 the test's own process group.
    if (server_pid_ > 0) {
      ::kill(server_pid_, SIGTERM);
      // Waiting collects the ended server, so no zombie stays, and its files are no longer in use
      // when the folder is deleted below.
      int status = 0;
      ::waitpid(server_pid_, &status, 0);
      server_pid_ = -1;
    }
    delete shared_;
    shared_ = nullptr;
  }

  // Starts the server and learns its port. No port is passed in; the server prints the one it uses
  // as the first line of its output, which arrives here through a pipe. Reading that line also
  // tells that the server is up, so no test has to retry its first request.
  static void start_server() {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const auto& dir = shared_->path();
    std::vector<std::string> argv = {"python3", std::string(QV_SERVICES_TEST_DIR) + "/https_server.py",
                                     "--root",  (dir / "www").string(),
                                     "--cert",  (dir / "server.cert.pem").string(),
                                     "--key",   (dir / "server.key.pem").string()};
    // posix_spawnp wants an array of char pointers that ends with a null pointer. The pointers
    // lead into the strings of `argv`, so that vector must not change from here until the spawn.
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // These actions run in the child in the order they were added: its standard output becomes the
    // write end of the pipe, then it closes the read end, which belongs to the test.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    ASSERT_EQ(posix_spawnp(&server_pid_, "python3", &actions, nullptr, raw.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    std::string line;
    struct pollfd wait_for {
      pipe_fds[0], POLLIN, 0
    };
    // The line may come in pieces, so they are collected until the newline. Each wait lasts at
    // most 20 seconds. The parent has closed its own write end above, so a server that dies early
    // shows up as end of file, read answers 0, and the loop ends at once instead of running into
    // the timeout.
    while (line.find('\n') == std::string::npos && ::poll(&wait_for, 1, 20000) > 0) {
      char buffer[64];
      ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    ASSERT_NE(line.find('\n'), std::string::npos) << "the HTTPS server did not start";
    // stoi reads the leading digits and stops at the newline, so the line needs no trimming.
    port_ = std::stoi(line);
  }

  // GoogleTest makes a new fixture object for each test, so temp_ and the installation in it are
  // fresh, while keys, certificates, server and the www folder are shared.
  void SetUp() override { lay_out_installation(root()); }

  static const stdfs::path& dir() { return shared_->path(); }
  stdfs::path root() const { return temp_ / "install"; }
  static std::string base_url() { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }
  // Files of this test on the server carry the test's name.
  static std::string unique(const std::string& name) {
    // The test's name is known only while a test runs, so this cannot be used from SetUpTestSuite.
    // The prefix is needed because the tests share one www folder and many use names such as
    // "latest.json".
    return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + name;
  }

  // Puts `package` on the server, signs it with `key`, and answers the
  // manifest's Base64 signature.
  static std::string publish_package(const std::string& file, const std::string& package,
                                     const std::string& key, const std::string& comment,
                                     bool legacy = false) {
    const auto path = dir() / "www" / file;
    write_file(path, package);
    const std::string sig = path.string() + ".minisig";
    // -t sets the signed comment, which the signature covers along with the file. The updater
    // reads the version from it, so it cannot be changed after signing. The file written by -x is
    // encoded whole, comment lines included, because the manifest carries the signature as one
    // Base64 text.
    std::vector<std::string> argv = {"minisign", "-S",          "-s", (dir() / (key + ".key")).string(),
                                     "-m",       path.string(), "-x", sig,
                                     "-t",       comment};
    // Position 2 is right after "minisign" and "-S", so -l lands among the options and not between
    // an option and its value.
    if (legacy) argv.insert(argv.begin() + 2, "-l");
    EXPECT_EQ(run_program(argv), 0);
    const std::string text = read_file(sig);
    return framework::minisign::encode_base64(bytes_of(text));
  }

  static std::string publish_manifest(const std::string& file, const nlohmann::json& manifest) {
    // A second call with the same name replaces the file. Tests that loop over rows rely on that,
    // and each row has to publish its manifest before its plugin runs a check.
    write_file(dir() / "www" / file, manifest.dump());
    return base_url() + file;
  }

  // The version, the package file and the signature are given separately and not compared here, so
  // a test can offer a manifest that says something else than its package.
  static nlohmann::json manifest_for(const std::string& version, const std::string& package_file,
                                     const std::string& signature) {
    nlohmann::json m = {
        {"version", version}, {"notes", "Better peaks"}, {"pub_date", "2024-05-01T10:00:00Z"}};
    m["platforms"][framework::updater::platform_key()] = {{"url", base_url() + package_file},
                                                          {"signature", signature}};
    return m;
  }

  // Settings that lead to a successful update; tests change single members afterwards to get their
  // case. The public key is the Base64 of the whole .pub file, encoded like the signature. The
  // running version is 2.0.0, matching what lay_out_installation puts on disk.
  framework::updater::Settings settings(const std::string& endpoint) const {
    framework::updater::Settings s;
    s.current_version = "2.0.0";
    s.endpoints = {endpoint};
    s.pubkey = framework::minisign::encode_base64(bytes_of(read_file(dir() / "ours.pub")));
    s.install_root = root();
    s.ca_file = (dir() / "server.cert.pem").string();
    return s;
  }

  // What the plugin did to the outside, in order. The hooks keep a reference to this record, so it
  // has to be declared before the plugin and thereby outlive it. The mutex is there because the
  // exit hook can run after the call has been answered, while the test is already reading.
  struct Record {
    std::mutex mutex;
    std::condition_variable exited;
    std::vector<std::string> hooks;
    std::vector<std::pair<std::string, nlohmann::json>> progress;
    bool start_fails = false;
  };

  // Stands in for the application: no program is started and nothing exits, each hook just notes
  // its call. Setting `start_fails` makes start_program answer an error after noting the attempt,
  // so a failed start still shows up in the list.
  framework::updater::Hooks hooks(Record& record) const {
    framework::updater::Hooks h;
    h.wait_until_idle = [&record] {
      std::lock_guard<std::mutex> lock(record.mutex);
      record.hooks.push_back("wait");
    };
    h.start_program = [&record](const stdfs::path& program) -> base::Status {
      std::lock_guard<std::mutex> lock(record.mutex);
      record.hooks.push_back("start " + program.string());
      if (record.start_fails) return base::fail("no display");
      return {};
    };
    h.exit_application = [&record] {
      std::lock_guard<std::mutex> lock(record.mutex);
      record.hooks.push_back("exit");
      record.exited.notify_all();
    };
    // `name` is the event name the page passed as onEvent. The text is parsed here, so a test
    // compares values and not formatting, and an invalid event throws at once.
    h.emit_progress = [&record](const std::string& name, std::string json) {
      std::lock_guard<std::mutex> lock(record.mutex);
      record.progress.emplace_back(name, nlohmann::json::parse(json));
    };
    return h;
  }

  // The page hears the answer just before the exit hook runs.
  static std::vector<std::string> hooks_after_exit(Record& record) {
    // The predicate looks at the list first, so an exit noted before this call is not missed.
    // After 30 seconds without one the list is returned as it is, and the caller's comparison
    // shows which step is lacking. The copy is made while the lock is held.
    std::unique_lock<std::mutex> lock(record.mutex);
    record.exited.wait_for(lock, std::chrono::seconds(30),
                           [&] { return !record.hooks.empty() && record.hooks.back() == "exit"; });
    return record.hooks;
  }

  // For refusals in the fixture's own install folder; tests that set another install_root check
  // that one themselves. The empty hook list demands more than no start and no exit: even waiting
  // for idle must not have begun, so a package that lacks a program has to be refused before the
  // application is asked to come to rest.
  void expect_untouched(const Record& record) const {
    EXPECT_EQ(names_in(root()), (std::set<std::string>{"2.0.0", "current"}));
    EXPECT_EQ(stdfs::read_symlink(root() / "current"), stdfs::path("2.0.0"));
    EXPECT_TRUE(record.hooks.empty());
  }

  static TempDir* shared_;
  static pid_t server_pid_;
  static int port_;
  TempDir temp_;
};

TempDir* UpdaterHttps::shared_ = nullptr;
pid_t UpdaterHttps::server_pid_ = -1;
int UpdaterHttps::port_ = 0;

TEST_F(UpdaterHttps, NoNewerVersionMeansNoUpdate) {
  const std::string signature =
      publish_package(unique("p.tar.gz"), make_package(good_entries("2.0.0")), "ours", "version:2.0.0");
  // "2.0.0+rebuild" belongs here because build parts do not count in a comparison: it equals the
  // running 2.0.0. The package and its signature are genuine, so nothing but the version decides.
  for (const char* version : {"2.0.0", "1.9.9", "2.0.0-rc.1", "2.0.0+rebuild"}) {
    SCOPED_TRACE(version);
    Record record;
    UpdaterPlugin plugin(settings(publish_manifest(unique("latest.json"),
                                                   manifest_for(version, unique("p.tar.gz"), signature))),
                         hooks(record));
    Answer check = call(plugin, "check", nlohmann::json::object());
    ASSERT_TRUE(check.ok) << check.payload;
    EXPECT_EQ(check.payload, "null");
    // The plugin goes by what its last check found. A page that ignores the null and asks to
    // install anyway gets an error and no download, which the empty progress list confirms.
    Answer install = call(plugin, "download_and_install", {{"onEvent", "progress"}});
    ASSERT_FALSE(install.ok);
    EXPECT_EQ(install.payload, "No update to download: the last check found none");
    expect_untouched(record);
    EXPECT_TRUE(record.progress.empty());
  }
}

TEST_F(UpdaterHttps, CheckAnswersTheNewerVersion) {
  // No package is published in this test, and this text is no signature of one. The check has to
  // succeed nevertheless, since it reads the manifest and leaves the package to the download.
  const std::string signature = "c2lnbmF0dXJl";
  const nlohmann::json manifest = manifest_for("2.1.0", unique("p.tar.gz"), signature);
  Record record;
  // An endpoint that does not answer is skipped for the next one.
  auto s = settings(publish_manifest(unique("latest.json"), manifest));
  s.endpoints.insert(s.endpoints.begin(), "https://127.0.0.1:1/latest.json");
  UpdaterPlugin plugin(s, hooks(record));
  Answer check = call(plugin, "check", nlohmann::json::object());
  ASSERT_TRUE(check.ok) << check.payload;
  const auto update = check.json();
  EXPECT_EQ(update.at("version"), "2.1.0");
  EXPECT_EQ(update.at("currentVersion"), "2.0.0");
  EXPECT_EQ(update.at("date"), "2024-05-01T10:00:00Z");
  EXPECT_EQ(update.at("body"), "Better peaks");
  EXPECT_EQ(update.at("rawJson"), manifest);
  expect_untouched(record);

  // Without notes or date those members are null.
  nlohmann::json bare = {{"version", "2.1.0"}};
  bare["platforms"] = manifest["platforms"];
  UpdaterPlugin second(settings(publish_manifest(unique("bare.json"), bare)), hooks(record));
  Answer plain = call(second, "check", nlohmann::json::object());
  ASSERT_TRUE(plain.ok) << plain.payload;
  EXPECT_TRUE(plain.json().at("date").is_null());
  EXPECT_TRUE(plain.json().at("body").is_null());
}

TEST_F(UpdaterHttps, InstallsAGoodPackage) {
  struct Case {
    const char* name;
    bool legacy;
    bool separate_steps;  // download, then install, instead of download_and_install
  };
  const Case cases[] = {
      {"hashed signature, one call", false, false},
      {"legacy signature, one call", true, false},
      {"download then install", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir local;
    const auto install_root = local / "install";
    lay_out_installation(install_root);
    const std::string package = make_package(good_entries("2.1.0"));
    // Builds a file name from the first six letters of the row's name, which keeps spaces and
    // commas out of the address: the rows give "hashed.tar.gz", "legacy-l.tar.gz" and
    // "downlo.tar.gz" behind the test's name.
    const std::string file = unique(std::string(c.name).substr(0, 6) + (c.legacy ? "-l" : "") + ".tar.gz");
    // The comment has another field before the version, so the updater has to find "version:2.1.0"
    // among others and not compare the whole text.
    const std::string signature =
        publish_package(file, package, "ours", "timestamp:1 version:2.1.0", c.legacy);
    Record record;
    auto s = settings(publish_manifest(unique("latest.json"), manifest_for("2.1.0", file, signature)));
    s.install_root = install_root;
    UpdaterPlugin plugin(s, hooks(record));
    ASSERT_TRUE(call(plugin, "check", nlohmann::json::object()).ok);
    if (c.separate_steps) {
      Answer downloaded = call(plugin, "download", {{"onEvent", "update-progress"}});
      ASSERT_TRUE(downloaded.ok) << downloaded.payload;
      EXPECT_TRUE(record.hooks.empty()) << "download alone installs nothing";
      EXPECT_EQ(stdfs::read_symlink(install_root / "current"), stdfs::path("2.0.0"));
      // Takes no arguments: the plugin has kept the package from the download before. Both ways
      // through this test have to end in the same state, which is checked once below.
      Answer installed = call(plugin, "install", nlohmann::json::object());
      ASSERT_TRUE(installed.ok) << installed.payload;
      EXPECT_EQ(installed.payload, "null");
    } else {
      Answer installed = call(plugin, "download_and_install", {{"onEvent", "update-progress"}});
      ASSERT_TRUE(installed.ok) << installed.payload;
      EXPECT_EQ(installed.payload, "null");
    }

    EXPECT_EQ(stdfs::read_symlink(install_root / "current"), stdfs::path("2.1.0"));
    EXPECT_EQ(read_file(install_root / "2.1.0" / "qv-jvx-analyzer"), "#!/bin/sh\necho analyzer 2.1.0\n");
    EXPECT_TRUE(stdfs::exists(install_root / "2.1.0" / "qv_jvx_filters_tarn"));
    EXPECT_TRUE(stdfs::exists(install_root / "2.0.0" / "qv-jvx-analyzer")) << "the old version stays";
    // The program is started through the "current" link, not through its version folder, so the
    // link has to be swapped before the start. Waiting for idle comes first and the exit last,
    // after the new program has been started.
    const std::vector<std::string> expected_hooks = {
        "wait", "start " + (install_root / "current" / "qv-jvx-analyzer").string(), "exit"};
    EXPECT_EQ(hooks_after_exit(record), expected_hooks);

    // Started with the whole length, chunks adding up to it, Finished last.
    ASSERT_GE(record.progress.size(), 3u);
    for (const auto& [name, event] : record.progress) EXPECT_EQ(name, "update-progress");
    EXPECT_EQ(record.progress.front().second,
              (nlohmann::json{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
    EXPECT_EQ(record.progress.back().second, (nlohmann::json{{"event", "Finished"}}));
    std::size_t received = 0;
    // Runs from the second event to the last but one, leaving out Started and Finished. The pieces
    // have to add up to the package exactly, so a skipped or doubled report shows.
    for (std::size_t i = 1; i + 1 < record.progress.size(); ++i) {
      EXPECT_EQ(record.progress[i].second.at("event"), "Progress");
      received += record.progress[i].second.at("data").at("chunkLength").get<std::size_t>();
    }
    EXPECT_EQ(received, package.size());
    // An install uses up the download, so a second one needs a new download first.
    Answer twice = call(plugin, "install", nlohmann::json::object());
    ASSERT_FALSE(twice.ok);
    EXPECT_EQ(twice.payload, "No downloaded update to install");
  }
}

TEST_F(UpdaterHttps, RefusesWhatItCannotTrust) {
  const std::string platform = framework::updater::platform_key();
  struct Case {
    const char* name;
    // Publishes what the row needs and answers the manifest.
    std::function<nlohmann::json(const std::string& prefix)> publish;
    bool check_fails;   // the refusal comes from check
    std::string error;  // the start of the error text
  };
  const std::string good = make_package(good_entries("2.1.0"));
  const Case cases[] = {
      {"tampered package",
       [&](const std::string& p) {
         // The order matters: the good package is signed first, then its file on the server is
         // replaced. One flipped bit in the middle keeps the length the same, so the size gives
         // nothing away and the signature has to catch it.
         auto sig = publish_package(p + ".tar.gz", good, "ours", "version:2.1.0");
         std::string tampered = good;
         tampered[tampered.size() / 2] = static_cast<char>(tampered[tampered.size() / 2] ^ 0x40);
         write_file(dir() / "www" / (p + ".tar.gz"), tampered);
         return manifest_for("2.1.0", p + ".tar.gz", sig);
       },
       false, "The update package's signature check failed: Signature does not match the data"},
      {"signed by another key",
       [&](const std::string& p) {
         return manifest_for("2.1.0", p + ".tar.gz",
                             publish_package(p + ".tar.gz", good, "other", "version:2.1.0"));
       },
       false, "The update package's signature check failed: Signature was made by another key"},
      {"missing signature",
       [&](const std::string& p) {
         // The package and its signature are fine; just the manifest's entry is taken away, so the
         // refusal comes from the check, before anything is downloaded.
         publish_package(p + ".tar.gz", good, "ours", "version:2.1.0");
         auto m = manifest_for("2.1.0", p + ".tar.gz", "");
         m["platforms"][platform].erase("signature");
         return m;
       },
       true, "The update manifest has no signature for " + platform},
      {"signature that is not Base64",
       [&](const std::string& p) {
         publish_package(p + ".tar.gz", good, "ours", "version:2.1.0");
         return manifest_for("2.1.0", p + ".tar.gz", "***");
       },
       false, "The update package's signature is not valid Base64"},
      {"an older package offered under a newer version",
       [&](const std::string& p) {
         // The signature is genuine, made with our key for this very file. What gives the package
         // away is its signed comment, which names 1.9.0 while the manifest says 2.1.0. The
         // manifest has no signature of its own, so without this comparison whoever controls it
         // could pass off an old release as new.
         auto sig =
             publish_package(p + ".tar.gz", make_package(good_entries("1.9.0")), "ours", "version:1.9.0");
         return manifest_for("2.1.0", p + ".tar.gz", sig);
       },
       false, "The update package's signed comment does not name version 2.1.0: version:1.9.0"},
      {"version not newer",
       [&](const std::string& p) {
         return manifest_for("2.0.0", p + ".tar.gz",
                             publish_package(p + ".tar.gz", good, "ours", "version:2.0.0"));
       },
       false, "No update to download: the last check found none"},
      {"manifest with a bad version",
       [&](const std::string& p) {
         return manifest_for("2.1", p + ".tar.gz",
                             publish_package(p + ".tar.gz", good, "ours", "version:2.1"));
       },
       true,
       "The update manifest's version is not valid: Invalid version \"2.1\": expected MAJOR.MINOR.PATCH"},
      {"package without the filter program",
       [&](const std::string& p) {
         // Signed correctly and for the right version, so it passes the signature checks and is
         // refused when its contents are examined.
         auto sig = publish_package(p + ".tar.gz", make_package({{"qv-jvx-analyzer", "#!/bin/sh\n"}}), "ours",
                                    "version:2.1.0");
         return manifest_for("2.1.0", p + ".tar.gz", sig);
       },
       false, "The package lacks the program qv_jvx_filters_tarn"},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own files, "row0", "row1" and so on behind the test's name. The publish
    // function runs first, as an argument, so the package is on the server before the manifest
    // that names it.
    const std::string prefix = unique("row" + std::to_string(row++));
    Record record;
    UpdaterPlugin plugin(settings(publish_manifest(prefix + ".json", c.publish(prefix))), hooks(record));
    Answer check = call(plugin, "check", nlohmann::json::object());
    if (c.check_fails) {
      ASSERT_FALSE(check.ok);
      EXPECT_EQ(check.payload.rfind(c.error, 0), 0u) << check.payload;
    } else {
      ASSERT_TRUE(check.ok) << check.payload;
      Answer install = call(plugin, "download_and_install", {{"onEvent", "p"}});
      ASSERT_FALSE(install.ok);
      EXPECT_EQ(install.payload.rfind(c.error, 0), 0u) << install.payload;
    }
    expect_untouched(record);
    EXPECT_TRUE(stdfs::exists(root() / "2.0.0" / "qv-jvx-analyzer"));
  }
}

TEST_F(UpdaterHttps, PackageMissingOnTheServerIsAnHttpError) {
  Record record;
  // The package name is one that was never published. The download fails before the signature is
  // looked at, so any text will do for it.
  UpdaterPlugin plugin(settings(publish_manifest(unique("latest.json"),
                                                 manifest_for("2.1.0", unique("absent.tar.gz"), "c2ln"))),
                       hooks(record));
  ASSERT_TRUE(call(plugin, "check", nlohmann::json::object()).ok);
  Answer install = call(plugin, "download_and_install", {{"onEvent", "p"}});
  ASSERT_FALSE(install.ok);
  EXPECT_EQ(install.payload,
            "Error fetching " + base_url() + unique("absent.tar.gz") + ": the server answered HTTP 404");
  EXPECT_TRUE(record.progress.empty()) << "an error page is no download progress";
  expect_untouched(record);
}

TEST_F(UpdaterHttps, TransportMustBeTrustedHttps) {
  const std::string manifest_url =
      publish_manifest(unique("latest.json"), manifest_for("2.1.0", "p.tar.gz", "c2ln"));
  struct Case {
    const char* name;
    std::string endpoint;
    std::string ca_file;
    std::string error_start;
    // Part of the message that is searched for anywhere, since the wording after the address is
    // not fixed here. An empty text is found in any message, so for the first row the start alone
    // decides.
    std::string error_part;
  };
  const Case cases[] = {
      {"plain HTTP endpoint", "http://127.0.0.1:" + std::to_string(port_) + "/" + unique("latest.json"),
       (dir() / "server.cert.pem").string(),
       "Error fetching http://127.0.0.1:" + std::to_string(port_) + "/" + unique("latest.json") +
           ": the address is not HTTPS",
       ""},
      {"certificate nobody trusts", manifest_url, (dir() / "stranger.cert.pem").string(),
       "Error fetching " + manifest_url + ": ", "certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record record;
    auto s = settings(c.endpoint);
    s.ca_file = c.ca_file;
    UpdaterPlugin plugin(s, hooks(record));
    Answer check = call(plugin, "check", nlohmann::json::object());
    ASSERT_FALSE(check.ok);
    EXPECT_EQ(check.payload.rfind(c.error_start, 0), 0u) << check.payload;
    EXPECT_NE(check.payload.find(c.error_part), std::string::npos) << check.payload;
  }
}

TEST_F(UpdaterHttps, ANewVersionThatCannotStartLeavesTheOldOneCurrent) {
  const std::string package = make_package(good_entries("2.1.0"));
  const std::string signature = publish_package(unique("p.tar.gz"), package, "ours", "version:2.1.0");
  Record record;
  record.start_fails = true;
  UpdaterPlugin plugin(
      settings(publish_manifest(unique("latest.json"), manifest_for("2.1.0", unique("p.tar.gz"), signature))),
      hooks(record));
  ASSERT_TRUE(call(plugin, "check", nlohmann::json::object()).ok);
  Answer install = call(plugin, "download_and_install", nlohmann::json::object());
  ASSERT_FALSE(install.ok);
  EXPECT_EQ(install.payload, "The new version is installed but cannot start: no display");
  // The start went through the "current" link, as the recorded path shows, so the link had already
  // been swapped to 2.1.0 and was set back after the failure. Without that, the next start of the
  // application would run into the version that cannot start.
  EXPECT_EQ(stdfs::read_symlink(root() / "current"), stdfs::path("2.0.0"));
  const std::vector<std::string> expected = {"wait",
                                             "start " + (root() / "current" / "qv-jvx-analyzer").string()};
  EXPECT_EQ(record.hooks, expected) << "no exit after a failed start";
  EXPECT_TRUE(record.progress.empty()) << "no onEvent, no events";
}

TEST_F(UpdaterHttps, APackagedProgramInstallsIntoThePerUserFolder) {
  // This test program lies in a build tree, not in a versioned install
  // folder: like a packaged program it installs for its user.
  const std::string package = make_package(good_entries("2.1.0"));
  const std::string signature = publish_package(unique("p.tar.gz"), package, "ours", "version:2.1.0");
  const std::string endpoint =
      publish_manifest(unique("latest.json"), manifest_for("2.1.0", unique("p.tar.gz"), signature));
  struct Case {
    const char* name;
    bool start_fails;
  };
  const Case cases[] = {{"the first installation", false}, {"a first installation that cannot start", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir local;
    const auto user_root = local / "data" / "versions";
    Record record;
    record.start_fails = c.start_fails;
    auto s = settings(endpoint);
    // An empty install_root makes the plugin look for the folder itself. It finds no versioned
    // install around the test program and goes on to user_root.
    s.install_root.clear();
    s.user_root = user_root;
    UpdaterPlugin plugin(s, hooks(record));
    ASSERT_TRUE(call(plugin, "check", nlohmann::json::object()).ok);
    Answer install = call(plugin, "download_and_install", nlohmann::json::object());
    // Checked before the two outcomes part: the unpacked folder is there even when the start
    // fails, and only the link is taken back.
    EXPECT_EQ(read_file(user_root / "2.1.0" / "qv-jvx-analyzer"), "#!/bin/sh\necho analyzer 2.1.0\n");
    const std::string start = "start " + (user_root / "current" / "qv-jvx-analyzer").string();
    if (!c.start_fails) {
      ASSERT_TRUE(install.ok) << install.payload;
      EXPECT_EQ(stdfs::read_symlink(user_root / "current"), stdfs::path("2.1.0"));
      EXPECT_EQ(hooks_after_exit(record), (std::vector<std::string>{"wait", start, "exit"}));
    } else {
      ASSERT_FALSE(install.ok);
      EXPECT_EQ(install.payload, "The new version is installed but cannot start: no display");
      // symlink_status looks at the link itself. A plain exists(path) follows it and would also
      // answer false for a link that is there but points nowhere.
      EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(user_root / "current")))
          << "with no earlier version the link goes, so the packaged program stays the one that starts";
      EXPECT_EQ(record.hooks, (std::vector<std::string>{"wait", start}));
    }
    EXPECT_EQ(stdfs::read_symlink(root() / "current"), stdfs::path("2.0.0"))
        << "other install folders untouched";
  }
}

// The packaged program started on fallback (2.0.0) beside an installed 3.0.0
// must not put an older signed package in its place.
TEST_F(UpdaterHttps, NeverInstallsOverANewerInstalledVersion) {
  struct Case {
    const char* name;
    std::string installed;        // what "current" names when the check runs
    std::string offered;          // the manifest's version
    std::string installed_later;  // "current" moved there between check and install ("" for not)
    std::string error;            // "" for an installation
  };
  const Case cases[] = {
      {"an older version than the installed one", "3.0.0", "2.5.0", "",
       "No update to download: the last check found none"},
      {"the installed version itself", "3.0.0", "3.0.0", "",
       "No update to download: the last check found none"},
      {"newer than the installed one", "2.1.0", "2.5.0", "", ""},
      {"another start installed a newer one meanwhile", "2.1.0", "2.5.0", "3.0.0",
       "The update's version 2.5.0 is not newer than the installed version 3.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir local;
    const auto install_root = local / "versions";
    lay_out_installation(install_root);
    for (const std::string& v : {c.installed, c.installed_later}) {
      if (v.empty()) continue;
      for (const char* program : {"qv-jvx-analyzer", "qv_jvx_filters_tarn"})
        write_file(install_root / v / program, "x");
    }
    // Moves "current" away from the 2.0.0 that lay_out_installation set. The settings still say
    // 2.0.0 is running, so the running and the installed version differ, and an update has to be
    // newer than both.
    ASSERT_TRUE(framework::updater::point_current_at(install_root, c.installed));
    // Pointer subtraction gives the row's index. It is needed because three rows offer 2.5.0: they
    // get "2.5.0-0", "2.5.0-2" and "2.5.0-3" and so do not overwrite each other's package.
    const std::string file = unique(c.offered + "-" + std::to_string(&c - cases) + ".tar.gz");
    const std::string signature =
        publish_package(file, make_package(good_entries(c.offered)), "ours", "version:" + c.offered);
    Record record;
    auto s = settings(publish_manifest(unique("latest.json"), manifest_for(c.offered, file, signature)));
    s.install_root = install_root;
    UpdaterPlugin plugin(s, hooks(record));
    Answer check = call(plugin, "check", nlohmann::json::object());
    ASSERT_TRUE(check.ok) << check.payload;
    if (check.payload != "null") {
      EXPECT_EQ(check.json().at("currentVersion"), "2.0.0") << "the running version, as before";
    }
    // Plays another start of the application that finishes its own update in between. The result
    // of the check is out of date by then, so the installed version has to be read again at the
    // install.
    if (!c.installed_later.empty())
      ASSERT_TRUE(framework::updater::point_current_at(install_root, c.installed_later));
    Answer install = call(plugin, "download_and_install", nlohmann::json::object());
    const std::string now_current = c.installed_later.empty() ? c.installed : c.installed_later;
    if (c.error.empty()) {
      ASSERT_TRUE(install.ok) << install.payload;
      EXPECT_EQ(stdfs::read_symlink(install_root / "current"), stdfs::path(c.offered));
    } else {
      ASSERT_FALSE(install.ok);
      EXPECT_EQ(install.payload, c.error);
      EXPECT_EQ(stdfs::read_symlink(install_root / "current"), stdfs::path(now_current));
      // A refused version must not be left unpacked. The second condition exempts the row that
      // offers 3.0.0 while 3.0.0 is installed: there the folder is part of the test's own layout.
      EXPECT_FALSE(stdfs::exists(install_root / c.offered / "qv-jvx-analyzer") && c.offered != now_current);
    }
  }
}

// A package of about 2 MB that does not compress, so that it arrives in
// many pieces.
std::string large_package() {
  // A fixed seed gives the same bytes in each run, so the package's size and the number of events
  // do not change with chance.
  std::mt19937 random(28);
  std::string filler(2 << 20, '\0');
  for (char& ch : filler) ch = static_cast<char>(random());
  auto entries = good_entries("2.1.0");
  entries.emplace_back("share/filler.bin", filler, AE_IFREG, 0644);
  return make_package(entries);
}

TEST_F(UpdaterHttps, ProgressComesAtMostOncePerPercent) {
  const std::string package = large_package();
  const std::string file = unique("big.tar.gz");
  const std::string signature = publish_package(file, package, "ours", "version:2.1.0");
  struct Case {
    const char* name;
    // Put before the file's name in the address, not in its path on disk: the package is published
    // once, and the server treats addresses under "unsized/" differently by leaving out the
    // length.
    std::string folder;  // on the server
    std::size_t limit;
    bool announced;
  };
  const Case cases[] = {
      {"the server announces the length", "", framework::updater::kPackageLimit, true},
      {"no length: percents of the limit", "unsized/", 4 << 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir local;
    lay_out_installation(local / "install");
    auto manifest = manifest_for("2.1.0", c.folder + file, signature);
    Record record;
    auto s = settings(publish_manifest(unique("latest.json"), manifest));
    s.install_root = local / "install";
    s.package_limit = c.limit;
    UpdaterPlugin plugin(s, hooks(record));
    ASSERT_TRUE(call(plugin, "check", nlohmann::json::object()).ok);
    Answer downloaded = call(plugin, "download", {{"onEvent", "p"}});
    ASSERT_TRUE(downloaded.ok) << downloaded.payload;
    ASSERT_GE(record.progress.size(), 3u);
    const nlohmann::json length = c.announced ? nlohmann::json(package.size()) : nlohmann::json(nullptr);
    EXPECT_EQ(record.progress.front().second,
              (nlohmann::json{{"event", "Started"}, {"data", {{"contentLength", length}}}}));
    EXPECT_EQ(record.progress.back().second, (nlohmann::json{{"event", "Finished"}}));
    // Leaves out Started and Finished, so only the Progress events count. At most one per percent
    // makes 100 the upper bound, however many pieces the network delivers.
    const std::size_t steps = record.progress.size() - 2;
    EXPECT_LE(steps, 100u);
    EXPECT_GT(steps, 10u) << "the page still sees the download move";
    std::size_t received = 0;
    for (std::size_t i = 1; i + 1 < record.progress.size(); ++i)
      received += record.progress[i].second.at("data").at("chunkLength").get<std::size_t>();
    EXPECT_EQ(received, package.size());
    EXPECT_EQ(names_in(local / "install"), (std::set<std::string>{"2.0.0", "current"}))
        << "the download's file has no name in the install folder";
  }
}

TEST_F(UpdaterHttps, AnAnswerLargerThanTheLimitIsRefusedBeforeItsBody) {
  struct Case {
    const char* name;
    std::string url;
    std::size_t limit;
  };
  const std::string small = unique("small.tar.gz");
  // 5000 bytes against a limit of 4096: with no length announced, the excess shows only while the
  // body arrives, so the client has to count what it receives.
  write_file(dir() / "www" / small, std::string(5000, 'x'));
  const Case cases[] = {
      // The server sends only ten bytes after its headers and closes: a
      // client that waited for the body would report a cut transfer.
      {"a terabyte announced", base_url() + "announce-huge/" + unique("p.tar.gz"),
       framework::updater::kPackageLimit},
      {"no length and more bytes than the limit", base_url() + "unsized/" + small, 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json manifest = {{"version", "2.1.0"}};
    manifest["platforms"][framework::updater::platform_key()] = {{"url", c.url}, {"signature", "c2ln"}};
    Record record;
    auto s = settings(publish_manifest(unique("latest.json"), manifest));
    s.package_limit = c.limit;
    UpdaterPlugin plugin(s, hooks(record));
    ASSERT_TRUE(call(plugin, "check", nlohmann::json::object()).ok);
    Answer install = call(plugin, "download_and_install", {{"onEvent", "p"}});
    ASSERT_FALSE(install.ok);
    EXPECT_EQ(install.payload, "Error fetching " + c.url + ": the answer is larger than " +
                                   std::to_string(c.limit) + " bytes");
    // Progress may have been reported before the limit was reached, so the list need not be empty.
    // Finished must not appear, because the page would take it for a complete download.
    for (const auto& [name, event] : record.progress) EXPECT_NE(event.at("event"), "Finished");
    expect_untouched(record);
  }
}

TEST_F(UpdaterHttps, UnknownCommandsAndArguments) {
  Record record;
  // No such manifest is published. The first three commands have to fail without asking the
  // server; the check at the end is the one that meets the 404.
  UpdaterPlugin plugin(settings(base_url() + "none.json"), hooks(record));
  Answer unknown = call(plugin, "restart", nlohmann::json::object());
  ASSERT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.payload, "Command restart not found in plugin updater");
  // No check has run, so there is nothing to download either. The answer is about the argument all
  // the same, which means arguments are examined before the plugin's state.
  Answer bad = call(plugin, "download", {{"onEvent", 5}});
  ASSERT_FALSE(bad.ok);
  EXPECT_EQ(bad.payload, "invalid args `onEvent` for command `download`: expected a string");
  Answer install = call(plugin, "install", nlohmann::json::object());
  ASSERT_FALSE(install.ok);
  EXPECT_EQ(install.payload, "No downloaded update to install");
  Answer missing = call(plugin, "check", nlohmann::json::object());
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.payload, "Error fetching " + base_url() + "none.json: the server answered HTTP 404");
}

}  // namespace
