// The rule of which files the reading commands open: by the given name, by
// the name of the file a link leads to, and for recorder files by the first
// line; what is no regular file is left to the readers.
#include "recorder/file_kind.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "base/regular_file.h"
#include "recorder/recorder_fixtures.h"

namespace {

using recorder::FileKind;

// Every header run the readers take begins with "#", whatever stands before
// the first TAB: a comment, a tag holding a space, a bare "#", a script's
// first line all open one. What begins otherwise is no recording.
TEST(StartsWithHeaderLine, AnyLineThatBeginsWithAHash) {
  struct Case {
    const char* name;
    std::string text;
    bool expected;
  };
  const Case cases[] = {
      {"a logger's first line", "#1\tFile:\tMIT100.HAT\r\n", true},
      {"a tag of several digits", "#10\tSeries\t2\tQI\n", true},
      {"white space before the tag", "\xC2\xA0 #1\tA\n", true},
      {"nine digits", "#123456789\tKey\n", true},
      {"ten digits", "#1234567890\tKey\n", true},
      {"a tool's comment before the header", "# exported by logger tool v2\n#1\tFile:\tR0101.HAT\n", true},
      {"a first tag holding a space", "#1 File:\tR0101.HAT\n", true},
      {"a bare tag", "#\tFile:\tR0101.HAT\n", true},
      {"a script's first line", "#!/bin/sh\n", true},
      {"a tag alone", "#1", true},
      {"a blank line before the tag", "\n#1\tRecorder:\tX\n", true},
      {"a key file", "-----BEGIN OPENSSH PRIVATE KEY-----\n", false},
      {"an account list", "root:x:0:0:root:/root:/bin/bash\n", false},
      {"a setting before the comments", "retries=3\n# the user's settings\n#1\tA\tB\n", false},
      {"an environment block", std::string("PATH=/bin\0HOME=/root\0", 21), false},
      {"a data line first", "5\t17.03.23 10:15:22.123\t512\n", false},
      {"a byte-order mark before the tag", "\xEF\xBB\xBF#1\tA\n", false},
      {"zeros", std::string(64, '\0'), false},
      {"white space alone", " \t\r\n\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recorder::starts_with_header_line(c.text), c.expected);
  }
}

TEST(CheckFileKind, ByNameByRealNameAndByFirstLine) {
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
      {"missing: the reader says so", dir.path("gone.txt"), FileKind::kHat, ""},
      {"a folder: the reader says so", dir.root().string(), FileKind::kHat, ""},
      {"a FIFO: the reader says so", dir.path("pipe.txt"), FileKind::kHat, ""},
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
    const base::Status status = recorder::check_file_kind(c.path, c.kind);
    if (c.error.empty()) {
      EXPECT_TRUE(status.ok()) << status.error();
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error(), c.error);
    }
  }
}

}  // namespace
