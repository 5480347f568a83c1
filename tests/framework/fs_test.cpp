// The file-system service against temporary folders: each command's answer
// and errors, and the confinement of writes and removals to the data
// directory (with "..", links out of it and look-alike names).
#include "framework/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "base/regular_file.h"
#include "tests/framework/support.h"

namespace {

namespace stdfs = std::filesystem;
using framework::fs::FsPlugin;
using services_test::Answer;
using services_test::call;
using services_test::read_file;
using services_test::TempDir;
using services_test::write_file;

// The tail of the refusals for writes and removals outside the data directory; the tests put the
// action and the path as it was asked for in front of it.
const std::string kOutside = ": the path lies outside the application data directory";

// Gives each test a data directory and a folder beside it, both under one temporary folder, and a
// plugin confined to the first that may also read the five filter extensions. Neither folder
// contains the other, so whatever lands in the outside one has left the data directory. The plugin
// is constructed before the folders exist; they are made in the constructor's body.
class FsTest : public ::testing::Test {
 protected:
  FsTest()
      : data_(temp_ / "QV-JVX-Analyzer"),
        outside_(temp_ / "outside"),
        plugin_(data_, {}, {"FLT", "flt", "jvxfreqdef", "HRF", "hrf"}) {
    stdfs::create_directories(data_);
    stdfs::create_directories(outside_);
  }

  // The page's usual form: a name relative to the data directory.
  static nlohmann::json in_data(const std::string& path, nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json args = std::move(extra);
    args["path"] = path;
    // Adds the base directory to the options that are there already, so a "recursive" flag passed
    // in through the extra arguments is kept.
    args["options"]["baseDir"] = "AppLocalData";
    return args;
  }
  // Sends the path without a base directory, so it has to be absolute: a relative one is refused
  // without a base.
  static nlohmann::json at(const stdfs::path& path, nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json args = std::move(extra);
    args["path"] = path.string();
    return args;
  }

  // Members are initialised in the order of their declaration: the two paths are built from the
  // temporary folder and the plugin from the data path, so this order must stay. The temporary
  // folder is also destroyed last.
  TempDir temp_;
  stdfs::path data_;
  stdfs::path outside_;
  FsPlugin plugin_;
};

TEST_F(FsTest, Exists) {
  write_file(data_ / "settings.json", "{}");
  stdfs::create_directory(data_ / "filter_files");
  // The link itself is there but its target isn't. Exists follows links and answers false, whereas
  // lstat describes a link itself.
  stdfs::create_symlink(data_ / "missing", data_ / "dangling");
  struct Case {
    const char* name;
    nlohmann::json args;
    bool expected;
  };
  const Case cases[] = {
      {"file relative to the data directory", in_data("settings.json"), true},
      {"folder", in_data("filter_files"), true},
      {"missing", in_data("recentFolders.json"), false},
      {"missing folder on the way", in_data("nope/recentFolders.json"), false},
      {"below a file", in_data("settings.json/x"), false},
      {"dangling link", in_data("dangling"), false},
      {"absolute path anywhere", at(outside_), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = call(plugin_, "exists", c.args);
    // Missing entries, a missing parent and a path that goes on below a file are all successful
    // answers of false, not errors.
    ASSERT_TRUE(answer.ok) << answer.payload;
    EXPECT_EQ(answer.json(), c.expected);
  }
}

TEST_F(FsTest, MkdirMakesOneLevelAnywhere) {
  Answer made = call(plugin_, "mkdir", in_data("filter_files"));
  ASSERT_TRUE(made.ok) << made.payload;
  // A command without a result answers with the JSON text "null".
  EXPECT_EQ(made.payload, "null");
  EXPECT_TRUE(stdfs::is_directory(data_ / "filter_files"));

  // The page makes the "edf" folder in the user's working folder.
  Answer outside = call(plugin_, "mkdir", at(outside_ / "edf"));
  ASSERT_TRUE(outside.ok) << outside.payload;
  EXPECT_TRUE(stdfs::is_directory(outside_ / "edf"));

  struct Case {
    const char* name;
    stdfs::path path;
    std::string cause;
  };
  const Case refusals[] = {
      {"exists already", data_ / "filter_files", "File exists"},
      {"parent missing (not recursive)", outside_ / "a" / "b", "No such file or directory"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    Answer answer = call(plugin_, "mkdir", at(c.path));
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, "Failed to create directory " + c.path.string() + ": " + c.cause);
  }
  // The refusal must not leave the missing parent behind as a half-made path.
  EXPECT_FALSE(stdfs::exists(outside_ / "a"));
}

// A new folder in a hidden place of the home folder is refused however the
// path reaches it (a shell may source every file of "~/.bashrc.d", a desktop
// start every entry of "~/.config/autostart"), and so is one in a folder of
// programs named with a trailing "/" or a "." part; the data folder's own
// folders, the home's ordinary folders and folders elsewhere are made.
TEST_F(FsTest, MkdirKeepsOutOfTheHomesHiddenPlacesAndProgramFolders) {
  // A home folder made up inside the temporary one, so the rules for hidden places are tried
  // without touching the real home.
  const stdfs::path home = temp_ / "home";
  // The data folder lies below ".local", which is a hidden place itself. It is passed to
  // set_home_folders as an exception, and the rows for "filter_files" and "edf" show that folders
  // in it can still be made.
  const stdfs::path data = home / ".local" / "share" / "QV-JVX-Analyzer";
  const stdfs::path versions = home / ".local" / "share" / "qv-jvx-analyzer" / "versions";
  stdfs::create_directories(data);
  stdfs::create_directories(home / ".config");
  stdfs::create_directories(home / ".ssh");
  stdfs::create_directories(home / "Documents");
  // Two links from outside the home: one to the home, one to its ".config". A check of the path's
  // text alone would see neither the home nor a hidden name in "config-link/autostart".
  stdfs::create_directory_symlink(home, outside_ / "home-link");
  stdfs::create_directory_symlink(home / ".config", outside_ / "config-link");
  FsPlugin plugin(data, {versions});
  // This setting belongs to the base layer and not to the plugin object, so it outlives this
  // test's plugin; the end of the test sets it back to empty for the tests that follow.
  base::set_home_folders(home, {data});
  const std::string kHidden = ": " + std::string(base::kHiddenInHome);
  const std::string kPrograms = ": " + std::string(base::kProgramFolder);
  struct Case {
    const char* name;
    // Held as text, so that the trailing "/", "//" and "/." reach the command as written.
    std::string path;
    std::string cause;  // empty: made
    stdfs::path made;   // the folder that is or is not there after
  };
  // The versions folder lies below ".local" too, so both rules apply to it; the expected text
  // shows that the one about programs is reported. The last row makes a name with a leading dot
  // outside the home, where the hidden rule doesn't apply.
  const Case cases[] = {
      {"a folder the shell sources whole", (home / ".bashrc.d").string(), kHidden, home / ".bashrc.d"},
      {"the same with a trailing /", (home / ".bashrc.d").string() + "/", kHidden, home / ".bashrc.d"},
      {"an autostart folder", (home / ".config" / "autostart").string(), kHidden,
       home / ".config" / "autostart"},
      {"in a key folder", (home / ".ssh" / "keys").string(), kHidden, home / ".ssh" / "keys"},
      {"through a link to the home", (outside_ / "home-link" / ".bashrc.d").string(), kHidden,
       home / ".bashrc.d"},
      {"through a link to a hidden folder", (outside_ / "config-link" / "autostart").string(), kHidden,
       home / ".config" / "autostart"},
      {"by .. steps", (home / "Documents" / ".." / ".bashrc.d").string(), kHidden, home / ".bashrc.d"},
      {"the versions folder with a trailing /", versions.string() + "/", kPrograms, versions},
      {"the versions folder with two", versions.string() + "//", kPrograms, versions},
      {"the versions folder as its own . part", versions.string() + "/.", kPrograms, versions},
      {"the data folder's filter folder", (data / "filter_files").string(), "", data / "filter_files"},
      {"a folder of the data folder with a trailing /", (data / "edf").string() + "/", "", data / "edf"},
      {"an ordinary folder of the home", (home / "Documents" / "edf").string(), "",
       home / "Documents" / "edf"},
      {"a folder in the home itself", (home / "recordings").string(), "", home / "recordings"},
      {"through a link to the home, an ordinary name", (outside_ / "home-link" / "work").string(), "",
       home / "work"},
      {"a hidden folder outside the home", (outside_ / ".recordings").string(), "", outside_ / ".recordings"},
  };
  // Only the parent of the versions folder is made. If the folder itself existed, mkdir could fail
  // with "File exists" and the check afterwards that nothing was created would fail too.
  stdfs::create_directories(versions.parent_path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = call(plugin, "mkdir", at(c.path));
    if (c.cause.empty()) {
      ASSERT_TRUE(answer.ok) << answer.payload;
      EXPECT_TRUE(stdfs::is_directory(c.made));
    } else {
      ASSERT_FALSE(answer.ok);
      // The message repeats the path as it was sent, trailing "/" and ".." included, while the
      // folder looked for on disk is the place that path leads to.
      EXPECT_EQ(answer.payload, "Failed to create directory " + c.path + c.cause);
      EXPECT_FALSE(stdfs::exists(c.made));
    }
  }
  base::set_home_folders({}, {});
}

// Only names the page can open again are listed: files and folders, links
// to them included, with UTF-8 names.
TEST_F(FsTest, ReadDirListsNamesAndKinds) {
  const auto folder = outside_ / "recordings";
  write_file(folder / "A1.HAT", "h");
  write_file(folder / "A1.DAT", "d");
  stdfs::create_directory(folder / "sub");
  write_file(folder / ".hidden", "");
  write_file(folder / "\xC3\xA9t\xC3\xA9.HAT", "UTF-8 name");
  // A link to a folder and a link to a file: both are listed with the kind of their target and the
  // link flag set as well.
  stdfs::create_directory_symlink(folder / "sub", folder / "link-to-sub");
  stdfs::create_symlink(folder / "A1.HAT", folder / "link-to-A1.HAT");
  // Left out: a link that leads nowhere, two links that lead to each other,
  // a FIFO and a name that is not UTF-8 (Latin-1 "ä"), each with the
  // extension a picker looks for.
  stdfs::create_symlink(folder / "gone", folder / "dangling.HAT");
  stdfs::create_symlink(folder / "loop-b.HAT", folder / "loop-a.HAT");
  stdfs::create_symlink(folder / "loop-a.HAT", folder / "loop-b.HAT");
  // A FIFO is neither a file nor a folder, so it has no kind the page could use.
  ASSERT_EQ(::mkfifo((folder / "pipe.HAT").c_str(), 0600), 0);
  write_file(folder / "\xE4rger.HAT", "Latin-1 name");

  Answer answer = call(plugin_, "read_dir", at(folder));
  ASSERT_TRUE(answer.ok) << answer.payload;
  auto entries = answer.json();
  ASSERT_TRUE(entries.is_array());
  // Each entry as name, folder, file, link, so that the whole listing is compared at once and an
  // entry too many fails as well as one missing.
  std::vector<std::tuple<std::string, bool, bool, bool>> got;
  for (const auto& e : entries)
    got.emplace_back(e.at("name"), e.at("isDirectory"), e.at("isFile"), e.at("isSymlink"));
  // A directory is read in no fixed order, so the entries are sorted by the bytes of their names:
  // "." comes before the capitals, these before the small letters, and the name starting with 0xC3
  // is last.
  std::sort(got.begin(), got.end());
  const std::vector<std::tuple<std::string, bool, bool, bool>> expected = {
      {".hidden", false, true, false},
      {"A1.DAT", false, true, false},
      {"A1.HAT", false, true, false},
      {"link-to-A1.HAT", false, true, true},
      {"link-to-sub", true, false, true},
      {"sub", true, false, false},
      {"\xC3\xA9t\xC3\xA9.HAT", false, true, false},
  };
  EXPECT_EQ(got, expected);

  Answer missing = call(plugin_, "read_dir", at(folder / "nope"));
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.payload,
            "Failed to read directory " + (folder / "nope").string() + ": No such file or directory");
  Answer file = call(plugin_, "read_dir", at(folder / "A1.HAT"));
  ASSERT_FALSE(file.ok);
  EXPECT_EQ(file.payload, "Failed to read directory " + (folder / "A1.HAT").string() + ": Not a directory");
}

TEST_F(FsTest, LstatGivesTheEntryItselfWithItsTime) {
  const auto file = outside_ / "A1.HAT";
  write_file(file, "12345");
  // 2024-03-05 09:07:00.250 UTC
  const struct timespec times[2] = {{1709629620, 250000000}, {1709629620, 250000000}};
  // Sets access and modification time to a known value with a fraction: 1709629620 s and 250000000
  // ns must come back as 1709629620250 milliseconds. A service that dropped the fraction would
  // answer with 000 at the end.
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  stdfs::create_symlink(file, outside_ / "link");

  Answer answer = call(plugin_, "lstat", at(file));
  ASSERT_TRUE(answer.ok) << answer.payload;
  auto info = answer.json();
  EXPECT_EQ(info.at("isFile"), true);
  EXPECT_EQ(info.at("isDirectory"), false);
  EXPECT_EQ(info.at("isSymlink"), false);
  EXPECT_EQ(info.at("size"), 5);
  EXPECT_EQ(info.at("mtime"), 1709629620250);
  EXPECT_EQ(info.at("atime"), 1709629620250);
  // The mode is the complete st_mode with the bits for the file type, not just the permissions.
  EXPECT_TRUE(S_ISREG(info.at("mode").get<int>()));

  Answer link = call(plugin_, "lstat", at(outside_ / "link"));
  ASSERT_TRUE(link.ok) << link.payload;
  // Unlike read_dir, lstat doesn't look through the link: the file flag is false although the
  // target is a regular file.
  EXPECT_EQ(link.json().at("isSymlink"), true);
  EXPECT_EQ(link.json().at("isFile"), false);
  // The size of a symbolic link is the length of the path stored in it, not the 5 bytes of the
  // file it leads to.
  EXPECT_EQ(link.json().at("size"), static_cast<std::int64_t>(file.string().size()));

  Answer folder = call(plugin_, "lstat", at(outside_));
  ASSERT_TRUE(folder.ok) << folder.payload;
  EXPECT_EQ(folder.json().at("isDirectory"), true);

  Answer missing = call(plugin_, "lstat", at(outside_ / "nope"));
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.payload,
            "Failed to get metadata of " + (outside_ / "nope").string() + ": No such file or directory");
}

// Reading always gives valid UTF-8: the three bytes of a byte-order mark at the start are dropped,
// and the lone 0xE4 becomes U+FFFD, which is EF BF BD in UTF-8. Line ends are passed on as they
// are, "\r\n" included.
TEST_F(FsTest, ReadTextFile) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"plain", "{\"shortcuts\":{}}", "{\"shortcuts\":{}}"},
      {"line ends kept", "a\r\nb\n", "a\r\nb\n"},
      {"byte-order mark dropped", "\xEF\xBB\xBF{}", "{}"},
      {"bytes that are not UTF-8 replaced", "C:\\\xE4rger\n", "C:\\\xEF\xBF\xBDrger\n"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(data_ / "f.txt", c.bytes);
    Answer answer = call(plugin_, "read_text_file", at(data_ / "f.txt"));
    ASSERT_TRUE(answer.ok) << answer.payload;
    EXPECT_EQ(answer.json(), c.text);
  }
  // This test never creates settings.json, so the message carries the full path that the relative
  // name was resolved to.
  Answer missing = call(plugin_, "read_text_file", in_data("settings.json"));
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.payload,
            "Failed to read file " + (data_ / "settings.json").string() + ": No such file or directory");
  stdfs::create_directories(data_ / "filter_files");
  Answer folder = call(plugin_, "read_text_file", at(data_ / "filter_files"));
  ASSERT_FALSE(folder.ok);
  EXPECT_EQ(folder.payload, "Failed to read file " + (data_ / "filter_files").string() + ": Is a directory");
  // A FIFO would block the read until someone writes into it.
  const stdfs::path fifo = data_ / "pipe.json";
  // The FIFO lies in the data directory, where the page may read, so it is refused for its kind
  // and not for its place.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Answer pipe = call(plugin_, "read_text_file", at(fifo));
  ASSERT_FALSE(pipe.ok);
  EXPECT_EQ(pipe.payload, "Failed to read file " + fifo.string() + ": not a regular file");
}

// A text beyond 64 MiB is refused before a byte of it is read (a sparse
// file: no disk is spent on it).
TEST_F(FsTest, ReadTextFileRefusesFilesOverTheLimit) {
  // 64 * 1048576 = 67108864 bytes; the files below are made exactly one byte longer.
  constexpr std::uintmax_t kLimit = std::uintmax_t{64} << 20;
  const stdfs::path big = data_ / "store" / "recentFolders.json";
  write_file(big, "[]");
  // Growing the file keeps the "[]" at its start and fills the rest with zeros that take no disk
  // space. Cutting it back to 2 bytes at the end of the test therefore gives the old text again.
  stdfs::resize_file(big, kLimit + 1);
  Answer answer = call(plugin_, "read_text_file", at(big));
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.payload, "File too large: " + big.string());

  const stdfs::path link = data_ / "recentFolders.json";
  // The size that counts is the target's; the link's own size, the length of a path, is far below
  // the limit. The message still names the link, the path the page asked for.
  stdfs::create_symlink(big, link);
  Answer linked = call(plugin_, "read_text_file", in_data("recentFolders.json"));
  ASSERT_FALSE(linked.ok);
  EXPECT_EQ(linked.payload, "File too large: " + link.string());

  // A filter definition file outside the data directory is held to the
  // same limit.
  const stdfs::path filter = outside_ / "big.FLT";
  write_file(filter, "ID=1\n");
  stdfs::resize_file(filter, kLimit + 1);
  Answer big_filter = call(plugin_, "read_text_file", at(filter));
  ASSERT_FALSE(big_filter.ok);
  EXPECT_EQ(big_filter.payload, "File too large: " + filter.string());

  // Back under the limit it reads again.
  stdfs::resize_file(big, 2);
  // The earlier refusals must not stick: the same path is judged anew by its present size.
  Answer small = call(plugin_, "read_text_file", at(big));
  ASSERT_TRUE(small.ok) << small.payload;
  EXPECT_EQ(small.json(), "[]");
}

// A filter definition file is text of the size a hand writes: at most
// 64 KiB, and no NUL. Other control characters are text (a DOS end-of-file
// mark after the last line, a form feed, an escape): the page skips a line
// without "=", so such a file still gives its filter. The page's own files
// keep the wider limit.
TEST_F(FsTest, ReadTextFileHoldsFilterDefinitionsToHandWrittenText) {
  // 64 * 1024 = 65536 bytes, for files read by their filter extension outside the data directory.
  constexpr std::size_t kDefinitionLimit = std::size_t{64} << 10;
  const std::string filters =
      "Version=1\r\nID=88\r\nTitle=600 Hz \xE2\x80\x93 Ratte\t(\xC3\xA4)\r\n"
      "Filters=78,2,15,0,39,222,58,32,3,24,0,1,255,253,1,10,14,30,76,57,192,242,50,64,139,102,"
      "191,1,3,0,0\r\n";
  // Spaces fill the text up to exactly 65536 bytes, the largest size accepted. One more space
  // makes 65537 and is refused; dropping the first byte and adding 0x1A keeps it at 65536.
  const std::string padded = filters + std::string(kDefinitionLimit - filters.size(), ' ');
  std::string controls;
  // Collects the characters 1 to 31, then DEL is added. NUL is left out because it has its own
  // rows, with another outcome.
  for (char c = 1; c < 0x20; ++c) controls.push_back(c);
  controls.push_back('\x7F');
  struct Case {
    const char* name;
    stdfs::path path;
    std::string bytes;
    // Three outcomes share this field: empty means the text comes back, "too large" is a mark that
    // selects the message for size, which is worded differently, and anything else is the cause
    // expected after the path.
    std::string error;  // the cause after the path; empty: read as written
  };
  const std::string not_text = ": " + std::string(framework::fs::kNotText);
  // The NUL rows build their bytes with a count, as a string made from a plain literal would end
  // at the first NUL. One NUL is enough for a refusal wherever it stands. The last row puts a
  // control character into a file of the data directory, which comes back unchanged.
  const Case cases[] = {
      {"a filter file with line ends, a TAB and UTF-8", outside_ / "TZB.FLT", filters, ""},
      {"a frequency definition at the limit", outside_ / "rat.jvxfreqdef", padded, ""},
      {"one byte past the limit", outside_ / "big.HRF", padded + " ", "too large"},
      {"a DOS end-of-file byte after the last line", outside_ / "dos.FLT", filters + "\x1A", ""},
      {"the end-of-file byte at the limit", outside_ / "dos.flt", padded.substr(1) + "\x1A", ""},
      {"a form feed between the lines", outside_ / "paged.HRF", "Version=1\n\f\nID=88\n\x0C", ""},
      {"an escape character", outside_ / "esc.hrf", "Title=\x1b[31mred\n", ""},
      {"every control character but NUL", outside_ / "controls.jvxfreqdef", "Title=" + controls + "\n", ""},
      {"control bytes alone", outside_ / "ones.FLT", std::string(4096, '\x01'), ""},
      {"a NUL among the text", outside_ / "nul.flt", "ID=1\n" + std::string(1, '\0') + "Title=x\n", not_text},
      {"a NUL after the last line", outside_ / "nul-end.FLT", filters + std::string(1, '\0'), not_text},
      {"a zero-filled file", outside_ / "zeros.HRF", std::string(512, '\0'), not_text},
      {"the page's own file keeps its bytes", data_ / "settings.json", std::string("{\"a\":\"\x01\"}"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(c.path, c.bytes);
    Answer answer = call(plugin_, "read_text_file", at(c.path));
    if (c.error.empty()) {
      ASSERT_TRUE(answer.ok) << answer.payload;
      // A file that is accepted comes back with every byte, control characters included; nothing
      // is trimmed or replaced.
      EXPECT_EQ(answer.json(), c.bytes);
    } else if (c.error == "too large") {
      ASSERT_FALSE(answer.ok);
      EXPECT_EQ(answer.payload, "File too large: " + c.path.string());
    } else {
      ASSERT_FALSE(answer.ok);
      EXPECT_EQ(answer.payload, "Failed to read file " + c.path.string() + c.error);
    }
  }
}

TEST_F(FsTest, WritesReplaceTheWholeFile) {
  Answer first =
      call(plugin_, "write_text_file", in_data("settings.json", {{"data", "{\"a\":\"long text\"}"}}));
  ASSERT_TRUE(first.ok) << first.payload;
  EXPECT_EQ(first.payload, "null");
  EXPECT_EQ(read_file(data_ / "settings.json"), "{\"a\":\"long text\"}");
  ::chmod((data_ / "settings.json").c_str(), 0640);

  // The second text is shorter than the first, so writing over the old bytes without cutting the
  // file would leave the old tail behind "{}".
  Answer shorter = call(plugin_, "write_text_file", in_data("settings.json", {{"data", "{}"}}));
  ASSERT_TRUE(shorter.ok) << shorter.payload;
  EXPECT_EQ(read_file(data_ / "settings.json"), "{}");
  struct stat info {};
  ASSERT_EQ(::stat((data_ / "settings.json").c_str(), &info), 0);
  // The mask drops the bits for the file type. 0640 is not what a new file gets (0644), so it can
  // only have been taken over from the replaced file.
  EXPECT_EQ(info.st_mode & 07777, 0640u) << "a replaced file keeps its mode";

  // The filter constants file: raw bytes, a shorter second filter leaves no tail.
  stdfs::create_directory(data_ / "filter_files");
  const auto constants = data_ / "filter_files" / "filter.jvx.filters.v1";
  // Holds both ends of the byte range: 0, which would end a C string, and 255, which doesn't fit a
  // signed char. The path is absolute this time, but it still lies inside the data directory.
  std::vector<int> bytes(31, 7);
  bytes[0] = 0;
  bytes[1] = 255;
  Answer written = call(plugin_, "write_file", at(constants, {{"data", bytes}}));
  ASSERT_TRUE(written.ok) << written.payload;
  std::string expected(31, '\x07');
  expected[0] = '\0';
  expected[1] = '\xff';
  EXPECT_EQ(read_file(constants), expected);
  // Three bytes over thirty-one; 78, 2 and 15 are 4e, 02 and 0f in hex, and nothing of the sevens
  // may remain.
  Answer again = call(plugin_, "write_file", at(constants, {{"data", {78, 2, 15}}}));
  ASSERT_TRUE(again.ok) << again.payload;
  EXPECT_EQ(read_file(constants), std::string("\x4e\x02\x0f"));

  // No temporary files stay behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : stdfs::directory_iterator(data_ / "filter_files")) ++entries;
  // Only the constants file itself may be in the folder after two writes.
  EXPECT_EQ(entries, 1u);
}

// Errors in the arguments name the argument and the command, and each is found before the disk is
// touched. 256, -1 and 1.5 are numbers that aren't bytes; they are refused and not cut to fit. The
// row for read_file has correct arguments, but the plugin has no such command.
TEST_F(FsTest, WriteArgumentsAreChecked) {
  struct Case {
    const char* name;
    const char* command;
    nlohmann::json args;
    std::string error;
  };
  const Case cases[] = {
      {"byte above 255", "write_file", in_data("f", {{"data", {1, 256}}}),
       "invalid args `data` for command `write_file`: expected a list of bytes"},
      {"negative byte", "write_file", in_data("f", {{"data", {-1}}}),
       "invalid args `data` for command `write_file`: expected a list of bytes"},
      {"fraction", "write_file", in_data("f", {{"data", {1.5}}}),
       "invalid args `data` for command `write_file`: expected a list of bytes"},
      {"text instead of bytes", "write_file", in_data("f", {{"data", "abc"}}),
       "invalid args `data` for command `write_file`: expected a list of bytes"},
      {"missing data", "write_text_file", in_data("f"),
       "invalid args `data` for command `write_text_file`: missing field `data`"},
      {"bytes instead of text", "write_text_file", in_data("f", {{"data", {1, 2}}}),
       "invalid args `data` for command `write_text_file`: expected a string"},
      {"relative path without a base",
       "exists",
       {{"path", "settings.json"}},
       "invalid args `path` for command `exists`: a relative path needs a base directory: settings.json"},
      {"unknown base directory",
       "exists",
       {{"path", "x"}, {"options", {{"baseDir", "Home"}}}},
       "invalid args `options` for command `exists`: unknown base directory `Home`"},
      {"options not an object",
       "exists",
       {{"path", "/x"}, {"options", 3}},
       "invalid args `options` for command `exists`: expected an object"},
      {"empty path", "exists", {{"path", ""}}, "invalid args `path` for command `exists`: the path is empty"},
      {"missing path", "lstat", nlohmann::json::object(),
       "invalid args `path` for command `lstat`: missing field `path`"},
      {"recursive not a flag", "remove",
       in_data("f", {{"options", {{"baseDir", "AppLocalData"}, {"recursive", "yes"}}}}),
       "invalid args `recursive` for command `remove`: expected a boolean"},
      {"command not granted here", "read_file", in_data("f"), "Command read_file not found in plugin fs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = call(plugin_, c.command, c.args);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, c.error);
  }
  // Most rows aim at this name, so its absence shows that no file was created before the arguments
  // were checked.
  EXPECT_FALSE(stdfs::exists(data_ / "f"));
}

// Only the services the plugin names run: any other name, one of theirs
// with another case or a prefix included, is refused and leaves the file as
// it was, however near it is to "remove".
TEST_F(FsTest, ANameThatIsNoServiceTouchesNothing) {
  write_file(data_ / "keep", "mine");
  // Near misses of "remove", with a capital, a letter less and a letter more, besides names a file
  // system service might be expected to have.
  for (const char* command :
       {"rename", "remove_all", "Remove", "remov", "removes", "copy_file", "truncate"}) {
    SCOPED_TRACE(command);
    // With these arguments a real "remove" would succeed, so a name matched too loosely would show
    // as a lost file and not just as another message.
    Answer answer = call(plugin_, command,
                         in_data("keep", {{"options", {{"baseDir", "AppLocalData"}, {"recursive", true}}}}));
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, "Command " + std::string(command) + " not found in plugin fs");
    EXPECT_EQ(read_file(data_ / "keep"), "mine");
  }
}

// A path holding a NUL is refused by every command before anything is
// looked at: the checks read the whole text while the system calls stop at
// the NUL, so ".bash_profile" NUL "/.." would pass as the home folder and
// make ".bash_profile" a folder, "secret.txt" NUL ".FLT" would be read as
// a filter file, and "keep" NUL "x" would remove "keep".
TEST_F(FsTest, EveryCommandRefusesAPathHoldingANul) {
  const stdfs::path home = temp_ / "home";
  stdfs::create_directories(home / "Documents" / "proj");
  write_file(outside_ / "secret.txt", "password=hunter2\n");
  write_file(data_ / "settings.json", "{}");
  write_file(data_ / "keep", "mine");
  stdfs::create_directory(data_ / "filter_files");
  base::set_home_folders(home, {data_});
  // Joins the path, one NUL and the rest as a std::string, which keeps the NUL. For "keep" and "x"
  // a system call would see only "keep", a check of the text "keep", NUL and "x".
  const auto nul = [](const stdfs::path& before, std::string_view after) {
    std::string path = before.string();
    path.push_back('\0');
    return path.append(after);
  };
  struct Case {
    const char* command;
    std::string path;
    nlohmann::json extra;
  };
  const nlohmann::json none = nlohmann::json::object();
  // The rows are built so that the text as a whole looks acceptable or harmless while the part
  // before the NUL names something else: a hidden folder by a text that ends in "/..", a private
  // file by one that ends in ".FLT". Rows with nothing after the NUL show that the character
  // itself is enough for a refusal.
  const Case cases[] = {
      {"mkdir", nul(home / ".bash_profile", "/.."), none},
      {"mkdir", nul(home / ".bashrc.d", "/.."), none},
      {"mkdir", nul(home / ".gnupg", "/.."), none},
      {"mkdir", nul(home / "Documents" / "proj" / ".git", "/.."), none},
      {"mkdir", nul(data_ / "edf", ""), none},
      {"read_text_file", nul(outside_ / "secret.txt", ".FLT"), none},
      {"read_text_file", nul(data_ / "settings.json", ""), none},
      {"write_text_file", nul(data_ / "settings.json", "/../new.json"), {{"data", "{}"}}},
      {"write_text_file", nul(data_ / "keep", ".json"), {{"data", "{}"}}},
      {"write_file", nul(data_ / "keep", ".bin"), {{"data", {1, 2, 3}}}},
      {"create", nul(data_ / "keep", ".json"), none},
      {"create", nul(data_ / "new.json", ""), none},
      {"remove", nul(data_ / "keep", "x"), none},
      {"remove", nul(data_ / "filter_files", "/../keep"), {{"options", {{"recursive", true}}}}},
      {"exists", nul(data_ / "settings.json", ".missing"), none},
      {"read_dir", nul(data_ / "filter_files", "/x"), none},
      {"lstat", nul(data_ / "keep", ".missing"), none},
  };
  for (const auto& c : cases) {
    // Labels the row with the last name before the NUL and what follows it: the inner find gives
    // the place of the NUL, and rfind goes back from there to the nearest "/".
    SCOPED_TRACE(std::string(c.command) + " " + c.path.substr(c.path.rfind('/', c.path.find('\0'))));
    nlohmann::json args = c.extra;
    args["path"] = c.path;
    Answer answer = call(plugin_, c.command, args);
    ASSERT_FALSE(answer.ok) << answer.payload;
    // Every command gives the same error about its argument, so the refusal comes before any rule
    // on places, extensions or existence could answer.
    EXPECT_EQ(answer.payload, "invalid args `path` for command `" + std::string(c.command) +
                                  "`: " + std::string(base::kNulInPath));
  }
  base::set_home_folders({}, {});
  for (const char* name : {".bash_profile", ".bashrc.d", ".gnupg", "Documents/proj/.git"})
    EXPECT_FALSE(stdfs::exists(home / name)) << name;
  EXPECT_EQ(read_file(data_ / "keep"), "mine");
  EXPECT_EQ(read_file(data_ / "settings.json"), "{}");
  // The complete listing is compared, so the folder "edf" and the file "new.json" from the rows
  // above would show up here, as would the loss of "filter_files".
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(data_))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"filter_files", "keep", "settings.json"}));
}

TEST_F(FsTest, CreateMakesAnEmptyFile) {
  Answer made = call(plugin_, "create", in_data("settings.json"));
  ASSERT_TRUE(made.ok) << made.payload;
  EXPECT_TRUE(stdfs::is_regular_file(data_ / "settings.json"));
  EXPECT_EQ(stdfs::file_size(data_ / "settings.json"), 0u);
  // Create on a file that exists empties it and reports success; it is no "only if new" operation.
  write_file(data_ / "settings.json", "old");
  ASSERT_TRUE(call(plugin_, "create", in_data("settings.json")).ok);
  EXPECT_EQ(read_file(data_ / "settings.json"), "");
  // A missing parent folder is not made on the way; the system's cause is passed on.
  Answer no_folder = call(plugin_, "create", in_data("nope/settings.json"));
  ASSERT_FALSE(no_folder.ok);
  EXPECT_EQ(no_folder.payload, "Failed to create file " + (data_ / "nope/settings.json").string() +
                                   ": No such file or directory");
}

TEST_F(FsTest, RemoveFilesAndFolders) {
  // The legacy recent-folder lists go with their folder.
  write_file(data_ / "recentFolders" / "recentSourceFolders.txt", "/a\n");
  write_file(data_ / "recentFolders" / "deeper" / "x.txt", "x");
  write_file(data_ / "lone.txt", "x");
  stdfs::create_directory(data_ / "empty");

  // Without the recursive flag a folder that isn't empty stays complete; the check of the list
  // file shows that nothing was removed before the refusal.
  Answer not_empty = call(plugin_, "remove", in_data("recentFolders"));
  ASSERT_FALSE(not_empty.ok);
  EXPECT_EQ(not_empty.payload,
            "Failed to remove " + (data_ / "recentFolders").string() + ": Directory not empty");
  EXPECT_TRUE(stdfs::exists(data_ / "recentFolders" / "recentSourceFolders.txt"));

  nlohmann::json recursive = in_data("recentFolders");
  recursive["options"]["recursive"] = true;
  Answer removed = call(plugin_, "remove", recursive);
  ASSERT_TRUE(removed.ok) << removed.payload;
  EXPECT_FALSE(stdfs::exists(data_ / "recentFolders"));

  EXPECT_TRUE(call(plugin_, "remove", in_data("lone.txt")).ok);
  EXPECT_FALSE(stdfs::exists(data_ / "lone.txt"));
  // An empty folder goes without the recursive flag.
  EXPECT_TRUE(call(plugin_, "remove", in_data("empty")).ok);
  EXPECT_FALSE(stdfs::exists(data_ / "empty"));

  // Removing what is already gone is an error and not a silent success.
  Answer missing = call(plugin_, "remove", in_data("lone.txt"));
  ASSERT_FALSE(missing.ok);
  EXPECT_EQ(missing.payload,
            "Failed to remove " + (data_ / "lone.txt").string() + ": No such file or directory");
}

TEST_F(FsTest, RecursiveRemoveDoesNotFollowLinksOut) {
  write_file(outside_ / "keep" / "precious.txt", "mine");
  write_file(data_ / "tree" / "a.txt", "a");
  // The folder to be removed contains a link to a folder outside. The recursive removal must
  // delete the link as an entry and not walk through it to precious.txt.
  stdfs::create_directory_symlink(outside_ / "keep", data_ / "tree" / "link");
  nlohmann::json args = in_data("tree");
  args["options"]["recursive"] = true;
  Answer removed = call(plugin_, "remove", args);
  ASSERT_TRUE(removed.ok) << removed.payload;
  // Looks at the entry without following links, so a link left in its place would count as still
  // there.
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(data_ / "tree")));
  EXPECT_EQ(read_file(outside_ / "keep" / "precious.txt"), "mine");
}

// Sets up several ways out of the data directory and tries each with every command that writes.
// What counts is the place a path leads to after ".." and links, so the names inside the directory
// are refused as firmly as the absolute ones.
TEST_F(FsTest, WritesAndRemovalsStayInTheDataDirectory) {
  write_file(outside_ / "precious.txt", "mine");
  stdfs::create_directory_symlink(outside_, data_ / "link-out");
  stdfs::create_symlink(outside_ / "precious.txt", data_ / "file-link-out");
  // Nothing exists at the target yet, so a check that only resolves existing files would find
  // nothing to object to, and the write would create the file outside.
  stdfs::create_symlink(outside_ / "not-yet.txt", data_ / "dangling-out");
  // The target is relative and counts from the data directory. Resolving one step gives a name
  // inside it; only the second step leads out.
  stdfs::create_symlink("dangling-out", data_ / "chain-out");
  // A sibling whose path starts with the same characters as the data directory. Comparing the
  // paths as plain text would take it for a part of it; they have to be compared name by name.
  stdfs::create_directories(temp_ / "QV-JVX-Analyzer-other");
  stdfs::create_directory(data_ / "sub");

  struct Case {
    const char* name;
    nlohmann::json args;
    // Messages show the path joined but not resolved: "../outside/precious.txt" appears behind the
    // data directory with its "..".
    stdfs::path shown;  // the path the error names
  };
  const Case cases[] = {
      {"absolute path outside", at(outside_ / "precious.txt"), outside_ / "precious.txt"},
      {"dot-dot out of the base", in_data("../outside/precious.txt"), data_ / "../outside/precious.txt"},
      {"dot-dot after a sub-folder", in_data("sub/../../outside/precious.txt"),
       data_ / "sub/../../outside/precious.txt"},
      {"through a linked folder", in_data("link-out/precious.txt"), data_ / "link-out/precious.txt"},
      {"through a link to a file outside", in_data("file-link-out"), data_ / "file-link-out"},
      {"a dangling link pointing out", in_data("dangling-out"), data_ / "dangling-out"},
      {"a link to a dangling link pointing out", in_data("chain-out"), data_ / "chain-out"},
      {"a folder whose name only starts like the data directory",
       at(temp_ / "QV-JVX-Analyzer-other" / "x.txt"), temp_ / "QV-JVX-Analyzer-other" / "x.txt"},
      {"the data directory itself", at(data_), data_},
  };
  struct Command {
    const char* name;
    const char* what;
    nlohmann::json extra;
  };
  const Command commands[] = {
      {"write_text_file", "write file", {{"data", "overwritten"}}},
      {"write_file", "write file", {{"data", {65, 66}}}},
      {"create", "create file", nlohmann::json::object()},
  };
  for (const auto& c : cases) {
    for (const auto& command : commands) {
      SCOPED_TRACE(std::string(c.name) + " / " + command.name);
      nlohmann::json args = c.args;
      // Adds "data" beside the path and the options; update replaces only whole top-level keys, so
      // the base directory stays in place.
      args.update(command.extra);
      Answer answer = call(plugin_, command.name, args);
      ASSERT_FALSE(answer.ok);
      EXPECT_EQ(answer.payload, std::string("Failed to ") + command.what + " " + c.shown.string() + kOutside);
    }
  }
  EXPECT_EQ(read_file(outside_ / "precious.txt"), "mine");
  // The target of the dangling link must not have come into being, which a look at the message
  // alone wouldn't prove.
  EXPECT_FALSE(stdfs::exists(outside_ / "not-yet.txt"));
  EXPECT_FALSE(stdfs::exists(temp_ / "QV-JVX-Analyzer-other" / "x.txt"));

  // Removal has a shorter list, since a link as the last name is treated differently: the link is
  // the thing removed, so "file-link-out" is allowed below.
  const Case removals[] = {
      {"absolute path outside", at(outside_ / "precious.txt"), outside_ / "precious.txt"},
      {"dot-dot out of the base", in_data("../outside"), data_ / "../outside"},
      {"through a linked folder", in_data("link-out/precious.txt"), data_ / "link-out/precious.txt"},
      {"the data directory itself", at(data_), data_},
      {"the data directory by a trailing dot", in_data("sub/.."), data_ / "sub/.."},
  };
  for (const auto& c : removals) {
    SCOPED_TRACE(std::string("remove: ") + c.name);
    nlohmann::json args = c.args;
    // Set for every row, so that a path let through by mistake would really delete something and
    // fail the checks below.
    args["options"]["recursive"] = true;
    Answer answer = call(plugin_, "remove", args);
    ASSERT_FALSE(answer.ok);
    // "sub/.." leads to the data directory but ends in "..", which is a step and not the name of
    // an entry that could be removed from its folder; this is refused with a cause of its own.
    const std::string cause = std::string(c.name) == "the data directory by a trailing dot"
                                  ? ": the path does not name an entry"
                                  : kOutside;
    EXPECT_EQ(answer.payload, "Failed to remove " + c.shown.string() + cause);
  }
  EXPECT_EQ(read_file(outside_ / "precious.txt"), "mine");
  // The rows for the data directory itself were recursive; this folder shows that its contents are
  // still there.
  EXPECT_TRUE(stdfs::is_directory(data_ / "sub"));

  // Removing a link inside removes the link, never what it points to.
  Answer unlinked = call(plugin_, "remove", in_data("file-link-out"));
  // The same name was refused for writing, because a write would change the target outside; a
  // removal touches only the entry inside.
  ASSERT_TRUE(unlinked.ok) << unlinked.payload;
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(data_ / "file-link-out")));
  EXPECT_EQ(read_file(outside_ / "precious.txt"), "mine");
}

// The folders that hold programs are refused to every command that changes
// something, however the path reaches them. Here the versions folder lies
// in the data directory (as a link or a file system that ignores case would
// make it), so only the folder refusal stands between the page and it.
TEST_F(FsTest, FoldersOfProgramsAreRefused) {
  const stdfs::path versions = data_ / "versions";
  // A program in the versions folder; its unchanged text at the end shows that none of the
  // commands reached it.
  write_file(versions / "2.0.0" / "qv_jvx_filters_tarn", "#!/bin/sh\necho filter\n");
  stdfs::permissions(versions / "2.0.0" / "qv_jvx_filters_tarn", stdfs::perms::owner_all);
  stdfs::create_directory_symlink(versions / "2.0.0", data_ / "innocent");
  // The target doesn't exist, so writing through this harmless name would create a new program in
  // the versions folder.
  stdfs::create_symlink(versions / "2.0.0" / "qv-jvx-analyzer", data_ / "plain-name.json");
  // A second way to the data directory. With it the plugin can be told of the versions folder by
  // another path than the one the commands use.
  stdfs::create_directory_symlink(data_, temp_ / "alias");
  stdfs::create_directory(data_ / "sub");
  struct Setup {
    const char* name;
    std::vector<stdfs::path> folders;
  };
  // In the second setup the refused folder is given as "alias/versions" while the commands go
  // through the data directory. The texts differ, so both sides have to be resolved before they
  // are compared.
  const Setup setups[] = {
      {"the folder by its own path", {versions}},
      {"the folder named through a link", {temp_ / "alias" / "versions"}},
  };
  const std::string kRefused = ": the path lies in a folder of installed programs";
  struct Case {
    const char* name;
    const char* command;
    nlohmann::json args;
    std::string error;  // the start of the error text
  };
  const Case cases[] = {
      {"a program in it", "write_file", in_data("versions/2.0.0/qv_jvx_filters_tarn", {{"data", {35, 33}}}),
       "Failed to write file " + (versions / "2.0.0/qv_jvx_filters_tarn").string() + kRefused},
      {"a new program in it", "write_text_file", in_data("versions/2.0.0/qv-jvx-analyzer", {{"data", "x"}}),
       "Failed to write file " + (versions / "2.0.0/qv-jvx-analyzer").string() + kRefused},
      {"through a linked folder", "write_text_file", in_data("innocent/qv_jvx_filters_tarn", {{"data", "x"}}),
       "Failed to write file " + (data_ / "innocent/qv_jvx_filters_tarn").string() + kRefused},
      {"through a link to a file in it", "write_text_file", in_data("plain-name.json", {{"data", "x"}}),
       "Failed to write file " + (data_ / "plain-name.json").string() + kRefused},
      {"through dot-dot", "create", in_data("sub/../versions/2.0.0/qv-jvx-analyzer"),
       "Failed to create file " + (data_ / "sub/../versions/2.0.0/qv-jvx-analyzer").string() + kRefused},
      {"a new version folder", "mkdir", in_data("versions/3.0.0"),
       "Failed to create directory " + (versions / "3.0.0").string() + kRefused},
      {"the folder itself", "remove",
       in_data("versions", {{"options", {{"baseDir", "AppLocalData"}, {"recursive", true}}}}),
       "Failed to remove " + versions.string() + kRefused},
      {"a version in it", "remove", in_data("innocent/qv_jvx_filters_tarn"),
       "Failed to remove " + (data_ / "innocent/qv_jvx_filters_tarn").string() + kRefused},
  };
  for (const auto& setup : setups) {
    // The same files serve both setups; this works because every case is refused and changes
    // nothing.
    FsPlugin plugin(data_, setup.folders);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(setup.name) + " / " + c.name);
      Answer answer = call(plugin, c.command, c.args);
      ASSERT_FALSE(answer.ok);
      EXPECT_EQ(answer.payload, c.error);
    }
    // Beside the folder everything works as before.
    ASSERT_TRUE(call(plugin, "write_text_file", in_data("settings.json", {{"data", "{}"}})).ok);
    ASSERT_TRUE(call(plugin, "mkdir", in_data("filter_files")).ok);
    // Makes room for the second round, where mkdir would otherwise fail because the folder exists.
    stdfs::remove(data_ / "filter_files");
  }
  // After both rounds the old program is unchanged, and neither the new program nor the new
  // version folder exists.
  EXPECT_EQ(read_file(versions / "2.0.0" / "qv_jvx_filters_tarn"), "#!/bin/sh\necho filter\n");
  EXPECT_FALSE(stdfs::exists(versions / "2.0.0" / "qv-jvx-analyzer"));
  EXPECT_FALSE(stdfs::exists(versions / "3.0.0"));
}

// A file the page writes is data: it never carries an execute bit, also
// where it replaces a program.
TEST_F(FsTest, WrittenFilesNeverRun) {
  struct Case {
    const char* name;
    std::optional<stdfs::perms> before;  // nothing: a new file
    unsigned expected;
  };
  const Case cases[] = {
      {"a new file", std::nullopt, 0644},
      {"over a program",
       stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec |
           stdfs::perms::others_read | stdfs::perms::others_exec,
       0644},
      {"over the user's own program", stdfs::perms::owner_all, 0600},
  };
  for (const auto& c : cases) {
    for (const char* command : {"write_text_file", "write_file", "create"}) {
      SCOPED_TRACE(std::string(c.name) + " / " + command);
      const stdfs::path file = data_ / "filter_files" / "script";
      // Each command starts from the state of its row; otherwise the file of the round before
      // would give its mode to the "new file" row.
      stdfs::remove(file);
      if (c.before) {
        write_file(file, "#!/bin/sh\n");
        stdfs::permissions(file, *c.before);
      }
      nlohmann::json args = in_data("filter_files/script");
      // The two writing commands take different kinds of data, a text and a list of bytes; create
      // takes none, so it gets no "data" at all.
      if (std::string(command) == "write_text_file") args["data"] = "#!/bin/sh\nid\n";
      if (std::string(command) == "write_file") args["data"] = {35, 33};
      // In the rows for a new file nothing has made the folder yet, and the commands don't create
      // missing parents.
      stdfs::create_directories(file.parent_path());
      Answer answer = call(plugin_, command, args);
      ASSERT_TRUE(answer.ok) << answer.payload;
      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, c.expected);
    }
  }
}

// Links are not refused as such, only when they lead out. Here a linked folder, a linked file and
// a dangling link all end inside the data directory, and each write arrives at the real place.
TEST_F(FsTest, LinksThatStayInsideMayBeWrittenThrough) {
  stdfs::create_directory(data_ / "real");
  stdfs::create_directory_symlink(data_ / "real", data_ / "alias");
  write_file(data_ / "real" / "target.json", "old");
  stdfs::create_symlink(data_ / "real" / "target.json", data_ / "file-alias");

  ASSERT_TRUE(call(plugin_, "write_text_file", in_data("alias/new.json", {{"data", "new"}})).ok);
  EXPECT_EQ(read_file(data_ / "real" / "new.json"), "new");
  ASSERT_TRUE(call(plugin_, "write_text_file", in_data("file-alias", {{"data", "through"}})).ok);
  EXPECT_EQ(read_file(data_ / "real" / "target.json"), "through");
  // Putting a new file in place of the given name would replace the link and leave the target old;
  // the link's target has to be found first and written there.
  EXPECT_TRUE(stdfs::is_symlink(data_ / "file-alias")) << "the link stays a link";

  // A dangling link to a place inside: the write creates its target.
  stdfs::create_symlink("real/later.json", data_ / "later-alias");
  // The relative target "real/later.json" counts from the folder that holds the link, so the new
  // file appears in "real" and the link no longer dangles.
  ASSERT_TRUE(call(plugin_, "write_text_file", in_data("later-alias", {{"data", "made"}})).ok);
  EXPECT_EQ(read_file(data_ / "real" / "later.json"), "made");
  EXPECT_TRUE(stdfs::is_symlink(data_ / "later-alias"));
}

// Listings, metadata and exists reach everywhere (the folder browser needs
// them); read_text_file reads the page's own files and filter definition
// files, and no other file of the user's, under any name or link.
TEST_F(FsTest, ReadsReachOnlyTheDataDirectoryAndFilterFiles) {
  write_file(outside_ / "rec" / "A1.HAT", "hat");
  // Stands for a private file that must not be readable by its own name or through the two links
  // made to it below.
  write_file(outside_ / ".ssh" / "id_rsa", "PRIVATE KEY");
  write_file(data_ / "settings.json", "{}");
  write_file(data_ / "filter_files" / "filter.jvx.filters.v1", "block");
  for (const char* name : {"TZK.FLT", "tzk.flt", "rat.jvxfreqdef", "old.HRF", "old.hrf", "other.Flt"})
    write_file(outside_ / "filters" / name, "ID=12\n");
  // The link's name has an accepted extension but its target has none. The read is refused, so the
  // name the page gives is not enough: what the link leads to must qualify too.
  stdfs::create_symlink(outside_ / ".ssh" / "id_rsa", outside_ / "filters" / "key.FLT");
  // The other way round: the link lies in the data directory, but its target lies outside and is
  // no filter file.
  stdfs::create_symlink(outside_ / ".ssh" / "id_rsa", data_ / "key-link.json");
  // Both the link and its target are filter files, so this one may be read although the spelling
  // of the extensions differs.
  stdfs::create_symlink(outside_ / "filters" / "TZK.FLT", outside_ / "filters" / "alias.flt");
  const std::string refused = ": " + std::string(framework::fs::kNotReadable);

  struct Case {
    const char* name;
    nlohmann::json args;
    std::string shown;  // the path the messages name
    std::string error;  // empty: read
  };
  // Extensions are compared exactly: "FLT" and "flt" are both listed, "Flt" is not. A missing file
  // with another extension gets the same refusal as one that exists, so the answer doesn't tell
  // whether it is there; for a missing filter file, which might be read, the real cause is given.
  const Case cases[] = {
      {"settings in the data directory", in_data("settings.json"), "", ""},
      {"the filter constants file", at(data_ / "filter_files" / "filter.jvx.filters.v1"), "", ""},
      {"one-line filter file", at(outside_ / "filters" / "TZK.FLT"), "", ""},
      {"one-line filter file, lower case", at(outside_ / "filters" / "tzk.flt"), "", ""},
      {"frequency definition file", at(outside_ / "filters" / "rat.jvxfreqdef"), "", ""},
      {"HRF filter file", at(outside_ / "filters" / "old.HRF"), "", ""},
      {"hrf filter file", at(outside_ / "filters" / "old.hrf"), "", ""},
      {"link between filter files", at(outside_ / "filters" / "alias.flt"), "", ""},
      {"a private key", at(outside_ / ".ssh" / "id_rsa"), (outside_ / ".ssh" / "id_rsa").string(), refused},
      {"a recording", at(outside_ / "rec" / "A1.HAT"), (outside_ / "rec" / "A1.HAT").string(), refused},
      {"an extension in another letter case", at(outside_ / "filters" / "other.Flt"),
       (outside_ / "filters" / "other.Flt").string(), refused},
      {"a link named like a filter file", at(outside_ / "filters" / "key.FLT"),
       (outside_ / "filters" / "key.FLT").string(), refused},
      {"a link out of the data directory", in_data("key-link.json"), (data_ / "key-link.json").string(),
       refused},
      {"out of the data directory by ..", in_data("../outside/rec/A1.HAT"),
       (data_ / "../outside/rec/A1.HAT").string(), refused},
      {"a missing file outside says only no", at(outside_ / "nothing.txt"),
       (outside_ / "nothing.txt").string(), refused},
      {"a missing filter file", at(outside_ / "filters" / "none.FLT"),
       (outside_ / "filters" / "none.FLT").string(), ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = call(plugin_, "read_text_file", c.args);
    if (c.error.empty()) {
      EXPECT_TRUE(answer.ok) << answer.payload;
    } else {
      ASSERT_FALSE(answer.ok);
      // The path shown is the one asked for. For a refused link the message therefore names the
      // link and doesn't give away where it leads.
      EXPECT_EQ(answer.payload, "Failed to read file " + c.shown + c.error);
      EXPECT_EQ(answer.payload.find("PRIVATE KEY"), std::string::npos);
    }
  }
  // The folder of the private file can be listed and the file's existence asked for; only reading
  // its text is confined.
  EXPECT_TRUE(call(plugin_, "read_dir", at(outside_ / "rec")).ok);
  EXPECT_TRUE(call(plugin_, "read_dir", at(outside_ / ".ssh")).ok);
  EXPECT_TRUE(call(plugin_, "lstat", at(outside_ / "rec" / "A1.HAT")).ok);
  EXPECT_EQ(call(plugin_, "exists", at(outside_ / ".ssh" / "id_rsa")).payload, "true");
}

}  // namespace
