// The base-name rule of the text exports: which names may be joined to the
// working folder.
#include "exports/export_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A refused name is empty, holds a slash of either kind, two dots in a row or a NUL, or starts
// with a letter and a colon. The reason is not told apart: every case expects the same error text.
TEST(ExportNames, RefusesNamesThatLeaveTheFolder) {
  struct Case {
    const char* name;
    std::string filename;
  };
  // The explicit length 5 in the last case keeps the NUL and the "x" after it. Without it the
  // string would end at "R01", which is a plain name.
  const Case cases[] = {
      {"empty", ""},
      {"absolute path", "/tmp/R0101"},
      {"forward slash inside", "sub/R0101"},
      {"backslash inside", "sub\\R0101"},
      {"trailing separator", "R0101/"},
      {"parent folder", ".."},
      {"parent folder then name", "../R0101"},
      {"two dots inside a name", "R01..01"},
      {"drive-qualified", "C:R0101"},
      {"drive-qualified absolute", "c:\\R0101"},
      {"embedded NUL", std::string("R01\0x", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto st = exports::check_export_file_name(c.filename);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "error in file name");
  }
}

TEST(ExportNames, AcceptsPlainBaseNames) {
  struct Case {
    const char* name;
    std::string filename;
  };
  // These sit just beside the refused names: one dot instead of two, a drive letter without its
  // colon, and "12:30", whose colon follows a digit.
  const Case cases[] = {
      {"recorder name", "R0101"},
      {"one dot", "rec.01"},
      {"leading dot", ".hidden"},
      {"single dot", "."},
      {"spaces and dashes", "rec 01 - night"},
      {"UTF-8 letters", "M\xc3\xbcller"},
      {"colon not after a leading letter", "12:30"},
      {"single letter", "C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto st = exports::check_export_file_name(c.filename);
    EXPECT_TRUE(st.ok()) << st.error();
  }
}

}  // namespace
