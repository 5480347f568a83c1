// The record-file guard: two spellings of one record file match, any other
// file does not, and nothing matches while no recording is loaded.
#include "record_file/record_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "recorder/recorder_fixtures.h"

namespace {

namespace fs = std::filesystem;

// Every spelling is reduced to one absolute, folded path before it is compared, and these tests
// pin that reduction together with the two calls built on it. The first test runs a table through
// same_record_file and check_record_file, which must agree on each row. The second checks the
// normalised text itself. The relative spellings depend on the process-wide current folder, so the
// first test switches it before the table runs and restores it at the end.
TEST(RecordFileGuard, MatchesOnlyTheSameFile) {
  fixtures::TempDir dir;
  const fs::path root = dir.root();
  fs::create_directories(root / "work" / "sub");
  fs::create_symlink(root / "work", root / "link");
  const std::string loaded = (root / "work" / "R0101.protobuf").string();
  dir.write("work/R0101.protobuf", "");

  // The current folder is the temporary root, for the relative spellings.
  const fs::path before = fs::current_path();
  fs::current_path(root);

  struct Case {
    const char* name;
    std::string loaded;
    std::string path;
    bool same;
  };
  // The last row needs the explicit length 2: built from a plain literal, the suffix would end at
  // its NUL, be empty, and leave a path equal to the loaded one.
  const Case cases[] = {
      {"same text", loaded, loaded, true},
      {"dot segment", loaded, (root / "work" / "." / "R0101.protobuf").string(), true},
      {"dot-dot segment", loaded, (root / "work" / "sub" / ".." / "R0101.protobuf").string(), true},
      {"doubled separator", loaded, root.string() + "/work//R0101.protobuf", true},
      {"through a linked folder", loaded, (root / "link" / "R0101.protobuf").string(), true},
      {"relative to the current folder", loaded, "work/R0101.protobuf", true},
      {"remembered relative, asked absolute", "work/R0101.protobuf", loaded, true},
      {"file not yet there, same spelling", (root / "work" / "new.protobuf").string(),
       (root / "work" / "sub" / ".." / "new.protobuf").string(), true},
      {"another recording", loaded, (root / "work" / "R0202.protobuf").string(), false},
      {"same name in another folder", loaded, (root / "work" / "sub" / "R0101.protobuf").string(), false},
      {"case differs", loaded, (root / "work" / "r0101.protobuf").string(), false},
      {"nothing loaded", "", loaded, false},
      {"empty path", loaded, "", false},
      {"NUL after the loaded path", loaded, loaded + std::string("\0x", 2), false},
  };
  // The checks are EXPECT, not ASSERT, so a failing row still lets the loop reach the line that
  // restores the current folder.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(record_file::same_record_file(c.loaded, c.path), c.same);
    const auto status = record_file::check_record_file(c.loaded, c.path);
    EXPECT_EQ(status.ok(), c.same);
    if (!c.same) {
      EXPECT_EQ(status.error(), "Record file does not match the loaded recording: " + c.path);
    }
  }
  fs::current_path(before);
}

TEST(RecordFileGuard, NormalisedFormIsAbsoluteAndFolded) {
  fixtures::TempDir dir;
  // The temporary root may itself be reached through a link; resolving it first keeps the expected
  // text comparable with a normalised path.
  const fs::path root = fs::canonical(dir.root());
  // Neither "a" nor "b" is created here, so "a/.." has to fold without the folders being there.
  const std::string messy = (root / "a" / ".." / "b" / "." / "R.protobuf").string();
  EXPECT_EQ(record_file::normalized_record_path(messy), (root / "b" / "R.protobuf").string());
  EXPECT_TRUE(fs::path(record_file::normalized_record_path("R.protobuf")).is_absolute());
  EXPECT_EQ(record_file::normalized_record_path(""), "");
  EXPECT_EQ(record_file::normalized_record_path(std::string("a\0b", 3)), "");
}

}  // namespace
