// The rule of which files the reading commands open: by the given name, by
// the name of the file that opened, and for recorder files by its first
// text; what is no regular file fails as its open fails, or is left to the
// reader's first read.
#include "recorder/file_kind.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/file_io.h"
#include "base/regular_file.h"
#include "recorder/recorder_fixtures.h"
#include "support/resolution_ways.h"

namespace {

using recorder::FileKind;

// The readers take every line from the first on that begins with "#" as
// the header, whatever stands before the first TAB, and skip a line that is
// not valid UTF-8; what begins otherwise is no recording. The look follows
// the readers' own line rules, over the whole first lines, not a few bytes.
TEST(OpenFileOfKind, ByTheTextTheReadersRead) {
  struct Case {
    const char* name;
    std::string text;
    bool of_kind;
  };
  const std::string header = "#1\tRecorder:\tX 1 2\n#2\tFrequency Hz\t600\n";
  const Case cases[] = {
      {"a logger's first line", "#1\tFile:\tMIT100.HAT\r\n", true},
      {"a tag of several digits", "#10\tSeries\t2\tQI\n", true},
      {"white space before the tag", "\xC2\xA0 #1\tA\n", true},
      {"ten digits", "#1234567890\tKey\n", true},
      {"a tool's comment before the header", "# exported by logger tool v2\n" + header, true},
      {"a first tag holding a space", "#1 File:\tR0101.HAT\n", true},
      {"a bare tag", "#\tFile:\tR0101.HAT\n", true},
      {"a script's first line", "#!/bin/sh\n", true},
      {"a tag alone", "#1", true},
      {"a blank line before the tag", "\n#1\tRecorder:\tX\n", true},
      {"a byte-order mark of UTF-16 first", "\xFF\xFE\n" + header, true},
      {"a Latin-1 first line", "caf\xE9 export\n" + header, true},
      {"a lone continuation byte first", "\x80\n" + header, true},
      {"an overlong NUL first", "\xC0\x80\n" + header, true},
      {"4 KiB of blanks and tabs before the tag", std::string(4096, ' ') + "\t\t" + header, true},
      {"20 KiB of blanks before the tag", std::string(20 << 10, ' ') + header, true},
      {"blank lines past the first read before the tag", std::string(20 << 10, '\n') + header, true},
      {"white space alone", " \t\r\n\n", true},
      {"empty", "", true},
      {"a key file", "-----BEGIN OPENSSH PRIVATE KEY-----\n", false},
      {"an account list", "root:x:0:0:root:/root:/bin/bash\n", false},
      {"a setting before the comments", "retries=3\n# the user's settings\n#1\tA\tB\n", false},
      {"an environment block", std::string("PATH=/bin\0HOME=/root\0", 21), false},
      {"a data line first", "5\t17.03.23 10:15:22.123\t512\n", false},
      {"a byte-order mark before the tag", "\xEF\xBB\xBF#1\tA\n", false},
      {"zeros", std::string(64, '\0'), false},
      {"a line that is not UTF-8, then a key", "\xFF\xFE\n-----BEGIN OPENSSH PRIVATE KEY-----\n", false},
      {"a key after blank lines past the first read", std::string(20 << 10, '\n') + "ssh-rsa AAAA\n", false},
  };
  fixtures::TempDir dir;
  for (const FileKind kind : {FileKind::kHat, FileKind::kDat, FileKind::kAct}) {
    const std::string name = kind == FileKind::kHat ? "R.HAT" : kind == FileKind::kDat ? "R.DAT" : "R.ACT";
    for (const auto& c : cases) {
      SCOPED_TRACE(name + ": " + c.name);
      const std::string path = dir.write(name, c.text);
      auto opened = recorder::open_file_of_kind(path, kind);
      ASSERT_EQ(opened.ok(), c.of_kind) << (opened.ok() ? "" : opened.error());
      if (!c.of_kind) {
        EXPECT_TRUE(opened.error().ends_with(": it does not begin with a recorder header")) << opened.error();
        continue;
      }
      // The reader gets the file from its first byte.
      EXPECT_EQ(::lseek(opened->get(), 0, SEEK_CUR), 0);
      auto bytes = base::read_fd_bytes(opened->get(), c.text.size() + 1);
      ASSERT_TRUE(bytes.ok());
      EXPECT_EQ(*bytes, c.text);
    }
  }
}

TEST(OpenFileOfKind, ByNameByRealNameAndByFirstLine) {
  fixtures::TempDir dir;
  const std::string header = "#1\tRecorder:\tX 1 2\n#2\tFrequency Hz\t600\n5\ta\t1\n";
  const std::string key = "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n";
  std::filesystem::create_directories(dir.root() / "store");
  const std::string real = dir.write("store/R0101.HAT", header);
  const std::string secret = dir.write("store/id_rsa", key);
  std::filesystem::create_symlink(real, dir.path("alias.HAT"));
  std::filesystem::create_symlink(secret, dir.path("x.HAT"));
  std::filesystem::create_symlink(real, dir.path("alias.txt"));
  std::filesystem::create_symlink(dir.path("alias.HAT"), dir.path("chain.HAT"));
  dir.write("lower.hat", header);
  dir.write("key.HAT", key);
  dir.write("empty.HAT", "");
  dir.write("R.DAT", "#1\tRecorder:\tX\n#8\tSeries\t0\tTemp(C)\n");
  dir.write("R.ACT", "#1\tRecorder:\tA\n");
  dir.write("comment.HAT", "# exported by logger tool v2\n" + header);
  dir.write("spaced.DAT", "#1 File:\tR0101.DAT\n#1\tRecorder:\tX\n");
  dir.write("bare.ACT", "#\tFile:\tREC01.ACT\n#1\tRecorder:\tA\n");
  dir.write("settings.ACT", "retries=3\n#1\tRecorder:\tA\n");
  dir.write("R.protobuf", key);  // a record file is not looked into
  dir.write(".HAT", header);
  dir.write("R.HAT.bak", header);
  ASSERT_EQ(::mkfifo(dir.path("pipe.txt").c_str(), 0600), 0);
  std::filesystem::create_symlink(secret, dir.path("x.protobuf"));

  const std::string by_name = "not a HAT file: its name does not end in .HAT";
  const std::string by_target = "not a HAT file: it leads to a file whose name does not end in .HAT";
  const std::string by_content = "not a HAT file: it does not begin with a recorder header";
  struct Case {
    const char* name;
    std::string path;
    FileKind kind;
    std::string error;  // empty: of the kind (or left to the reader)
  };
  const Case cases[] = {
      {"a recording", real, FileKind::kHat, ""},
      {"a link between recordings", dir.path("alias.HAT"), FileKind::kHat, ""},
      {"a chain of links to a recording", dir.path("chain.HAT"), FileKind::kHat, ""},
      {"an extension in lower case", dir.path("lower.hat"), FileKind::kHat, ""},
      {"an empty file holds nothing to answer", dir.path("empty.HAT"), FileKind::kHat, ""},
      {"a DAT file", dir.path("R.DAT"), FileKind::kDat, ""},
      {"an ACT file", dir.path("R.ACT"), FileKind::kAct, ""},
      {"a record file by its name", dir.path("R.protobuf"), FileKind::kRecord, ""},
      {"a comment before the header", dir.path("comment.HAT"), FileKind::kHat, ""},
      {"a first tag holding a space", dir.path("spaced.DAT"), FileKind::kDat, ""},
      {"a bare tag first", dir.path("bare.ACT"), FileKind::kAct, ""},
      {"a setting before the header", dir.path("settings.ACT"), FileKind::kAct,
       "not an ACT file: it does not begin with a recorder header"},
      {"missing: as the open fails", dir.path("gone.txt"), FileKind::kHat, "No such file or directory"},
      {"a folder: the reader's first read says so", dir.root().string(), FileKind::kHat, ""},
      {"a FIFO: as the open fails", dir.path("pipe.txt"), FileKind::kHat, std::string(base::kNotRegularFile)},
      {"a key file", secret, FileKind::kHat, by_name},
      {"a link named like a recording to a key file", dir.path("x.HAT"), FileKind::kHat, by_target},
      {"a link of another name to a recording", dir.path("alias.txt"), FileKind::kHat, by_name},
      {"a key file named like a recording", dir.path("key.HAT"), FileKind::kHat, by_content},
      {"a name that is only the extension", dir.path(".HAT"), FileKind::kHat, by_name},
      {"the extension not at the end", dir.path("R.HAT.bak"), FileKind::kHat, by_name},
      {"a HAT file is no DAT file", real, FileKind::kDat, "not a DAT file: its name does not end in .DAT"},
      {"a HAT file is no ACT file", real, FileKind::kAct, "not an ACT file: its name does not end in .ACT"},
      {"a HAT file is no record file", real, FileKind::kRecord,
       "not a record file: its name does not end in .protobuf"},
      {"a link named like a record file to a key file", dir.path("x.protobuf"), FileKind::kRecord,
       "not a record file: it leads to a file whose name does not end in .protobuf"},
      {"the environment", "/proc/self/environ", FileKind::kAct,
       "not an ACT file: its name does not end in .ACT"},
      {"a recording's path with a NUL and more after it", real + std::string("\0/x.HAT", 7), FileKind::kHat,
       std::string(base::kNulInPath)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const base::OpenedFile opened = recorder::open_file_of_kind(c.path, c.kind);
    if (c.error.empty()) {
      EXPECT_TRUE(opened.ok()) << opened.error();
    } else {
      ASSERT_FALSE(opened.ok());
      EXPECT_EQ(opened.error(), c.error);
    }
  }
}

// Ways the C library's realpath cannot resolve while the kernel opens the
// file: the look is at the file that opened, so a key at the end of such a
// way is refused as at the end of a plain link, and a recording still reads.
TEST(OpenFileOfKind, LooksAtTheFileThatOpenedWhereRealpathCannotResolve) {
  fixtures::TempDir dir;
  const std::string header = "#1\tRecorder:\tX 1 2\n#2\tFrequency Hz\t600\n5\ta\t1\n";
  const std::string key = "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n";
  std::filesystem::create_directories(dir.root() / "home/.ssh");
  std::filesystem::create_directories(dir.root() / "store");
  dir.write("home/.ssh/id_rsa", key);
  dir.write("store/R0101.HAT", header);
  const fixtures::ResolutionWays ways(dir.root());
  const std::string by_target = "not a HAT file: it leads to a file whose name does not end in .HAT";

  struct Case {
    const char* name;
    std::string path;
    std::string error;  // empty: of the kind
  };
  const Case cases[] = {
      {"a way past PATH_MAX to a key", ways.beyond_path_max("R.HAT", "home/.ssh/id_rsa").string(), by_target},
      {"a way past PATH_MAX to a recording", ways.beyond_path_max("far.HAT", "store/R0101.HAT").string(), ""},
      {"39 links to a key", ways.chain("c.HAT", "home/.ssh/id_rsa").string(), by_target},
      {"39 links to a recording", ways.chain("r.HAT", "store/R0101.HAT").string(), ""},
      {"the process's own folder link to a key", "/proc/self/root" + (dir.root() / "R.HAT").string(),
       by_target},
      {"a descriptor's link to a key", "", by_target},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.path;
    base::FileDescriptor held;
    if (path.empty()) {
      // /proc/self/fd/N of a key opened under a recording's name.
      held = base::FileDescriptor(::open(dir.path("home/.ssh/id_rsa").c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_GE(held.get(), 0);
      const std::string alias = dir.path("fd.HAT");
      std::filesystem::create_symlink("/proc/self/fd/" + std::to_string(held.get()), alias);
      path = alias;
    }
    const base::OpenedFile opened = recorder::open_file_of_kind(path, FileKind::kHat);
    if (c.error.empty()) {
      EXPECT_TRUE(opened.ok()) << opened.error();
    } else {
      ASSERT_FALSE(opened.ok());
      EXPECT_EQ(opened.error(), c.error);
    }
  }
}

// A working folder below a folder the user may not search: a relative path
// opens there while realpath fails on the way down from "/". Looked at as
// another user in a child process.
TEST(OpenFileOfKind, LooksAtTheFileThatOpenedBelowAFolderThatCannotBeSearched) {
  fixtures::TempDir dir;
  std::filesystem::permissions(dir.root(),
                               std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                   std::filesystem::perms::others_exec);
  std::filesystem::create_directories(dir.root() / "locked/work");
  std::filesystem::create_directories(dir.root() / "store");
  const std::string key = dir.write("store/id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
  dir.write("locked/work/R0101.HAT", "#1\tRecorder:\tX 1 2\n");
  std::filesystem::create_symlink(key, dir.root() / "locked/work/x.HAT");
  const std::string answers =
      fixtures::ResolutionWays::as_user_in(dir.root() / "locked/work", dir.root() / "locked", [] {
        std::error_code ec;
        (void)std::filesystem::canonical("x.HAT", ec);
        std::string out = ec ? "unresolved;" : "resolved;";
        for (const char* name : {"x.HAT", "R0101.HAT"}) {
          const base::OpenedFile opened = recorder::open_file_of_kind(name, FileKind::kHat);
          out += opened.ok() ? std::string("ok;") : opened.error() + ";";
        }
        return out;
      });
  EXPECT_EQ(answers, "unresolved;not a HAT file: it leads to a file whose name does not end in .HAT;ok;");
}

}  // namespace
