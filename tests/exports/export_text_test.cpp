// Padded cells and the whole-file write of the text exports.
#include "exports/export_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "recorder/recorder_fixtures.h"
#include "support/file_size_limit.h"

namespace {

TEST(ExportText, PaddedCells) {
  struct Case {
    const char* name;
    std::string value;
    std::size_t width;
    std::string expected;
  };
  const Case cases[] = {
      {"short value filled", "12", 5, "12   "},
      {"exact width", "12345", 5, "12345"},
      {"longer value is not cut", "1234567", 5, "1234567"},
      {"two-byte letters count once", "\xC3\xA9t\xC3\xA9", 5, "\xC3\xA9t\xC3\xA9  "},
      {"a four-byte letter counts once", "\xF0\x9F\x98\x80", 2, "\xF0\x9F\x98\x80 "},
      {"empty value", "", 3, "   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "x";
    exports::append_padded(out, c.value, c.width);
    EXPECT_EQ(out, "x" + c.expected);
  }
  EXPECT_EQ(exports::display_width("a\xC3\xA9\xE2\x82\xAC"), 3u);
}

TEST(ExportText, WholeFileWrite) {
  fixtures::TempDir dir;
  const std::string path = dir.write("t.txt", "an older, longer content");
  ASSERT_TRUE(exports::write_whole_file(path, "new\n").ok());
  std::ifstream in(path, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  EXPECT_EQ(got.str(), "new\n");

  const std::string empty = dir.path("empty.txt");
  ASSERT_TRUE(exports::write_whole_file(empty, "").ok());
  EXPECT_TRUE(std::filesystem::exists(empty));
  EXPECT_EQ(std::filesystem::file_size(empty), 0u);

  struct Case {
    const char* name;
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"missing folder", dir.path("missing/t.txt"), "No such file or directory"},
      {"a folder in the way", dir.root().string(), "Is a directory"},
      // A device is no place for an export: refused, nothing written to it.
      {"a device in the way", "/dev/null", "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto st = exports::write_whole_file(c.path, "text");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), c.error);
  }
}

// A few buffered bytes reach the file only when it is closed: a write that
// fails then (a full disk, here a size limit) is still reported.
TEST(ExportText, AWriteFailureShowsAtClose) {
  fixtures::TempDir dir;
  const std::string path = dir.path("t.txt");
  base::Status st;
  {
    const fixtures::FileSizeLimit limit(4);
    st = exports::write_whole_file(path, "a few buffered bytes");
  }
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "File too large");
}

}  // namespace
