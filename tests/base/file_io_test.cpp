// Whole-file reads.
#include "base/file_io.h"

#include <gtest/gtest.h>

#include <string>

#include "util/recorder_fixtures.h"

namespace {

TEST(RecorderText, ReadFileBytes) {
  fixtures::TempDir dir;
  const std::string bytes("a\0b\r\n\xFF", 6);
  auto got = base::read_file_bytes(dir.write("raw.bin", bytes));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, bytes);
  auto folder = base::read_file_bytes(dir.root().string());
  EXPECT_FALSE(folder.ok()) << "a folder is no file";
  auto missing = base::read_file_bytes(dir.path("nothing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
