// The line reader every recorder reader uses: line ends, raw and text lines,
// the line bound (refused at once, without reading the rest), and failures.
#include "base/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorder/recorder_fixtures.h"

namespace {

struct Read {
  std::vector<std::string> whole;  // each line with its line end
  std::string error;               // empty: read to the end
  bool too_long = false;
  std::size_t lines = 0;  // line_number() at the end
};

Read read_all(const std::string& path, bool text) {
  Read got;
  auto reader = base::LineReader::open(path);
  if (!reader) {
    got.error = "open: " + reader.error();
    return got;
  }
  base::Line line;
  while (true) {
    auto more = text ? reader->next_text(line) : reader->next(line);
    if (!more) {
      got.error = more.error();
      got.too_long = reader->too_long();
      // Reported once: the reader is done after it.
      auto again = reader->next(line);
      EXPECT_TRUE(again.ok() && !*again);
      break;
    }
    if (!*more) break;
    // The line end follows the text in place.
    EXPECT_EQ(line.whole().substr(0, line.text.size()), line.text);
    if (line.ascii) EXPECT_TRUE(base::all_ascii(line.whole()));
    got.whole.emplace_back(line.whole());
  }
  got.lines = reader->line_number();
  return got;
}

TEST(LineReader, LineEndsAndLineKinds) {
  struct Case {
    const char* name;
    std::string bytes;
    bool text;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"lf and crlf ends stay with their line", "a\nb\r\nc", false, {"a\n", "b\r\n", "c"}},
      {"a lone carriage return is no line end", "a\rb\nc\r", false, {"a\rb\n", "c\r"}},
      {"empty lines", "\n\r\n\n", false, {"\n", "\r\n", "\n"}},
      {"raw lines keep invalid UTF-8", "a\n\xFF\nb", false, {"a\n", "\xFF\n", "b"}},
      {"text lines skip invalid UTF-8", "a\n\xFF\nb", true, {"a\n", "b"}},
      {"text lines keep valid UTF-8", "\xC3\xA9\n", true, {"\xC3\xA9\n"}},
      {"NUL bytes are bytes", std::string("a\0b\n", 4), false, {std::string("a\0b\n", 4)}},
      {"empty file", "", false, {}},
  };
  fixtures::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Read got = read_all(dir.write("lines.txt", c.bytes), c.text);
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.whole, c.expected);
  }
}

// The bound holds for the line's text: its "\r\n" does not count, a line at
// the bound reads whole whichever read chunk it crosses, one byte more fails
// with the line's number, however much follows.
TEST(LineReader, LineBound) {
  const std::size_t max = base::kMaxLineBytes;
  const std::string at_bound(max, 'x');
  const std::string over(max + 1, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t lines_read;  // lines handed out before the failure, or all
    std::string error;
  };
  const std::string too_long_3 = "Line 3 is longer than " + std::to_string(max) + " bytes";
  const Case cases[] = {
      {"line at the bound with crlf", "a\n" + at_bound + "\r\nb\n", 3, ""},
      {"last line at the bound without end", "a\n" + at_bound, 2, ""},
      {"last line at the bound ending in a carriage return is over it", "a\n" + at_bound + "\r", 1,
       "Line 2 is longer than " + std::to_string(max) + " bytes"},
      {"line over the bound", "a\nb\n" + over + "\nc\n", 2, too_long_3},
      {"line over the bound without end", "a\nb\n" + over, 2, too_long_3},
      {"bytes without a line end after two lines", "a\nb\n" + std::string(3 * max, '\0'), 2, too_long_3},
      {"line over the bound started mid chunk", "a\nb\n" + std::string(max + 100, 'y') + "\n", 2, too_long_3},
  };
  fixtures::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Read got = read_all(dir.write("long.txt", c.bytes), false);
    EXPECT_EQ(got.error, c.error);
    EXPECT_EQ(got.too_long, !c.error.empty());
    EXPECT_EQ(got.whole.size(), c.lines_read);
  }
}

TEST(LineReader, OpenAndReadFailures) {
  fixtures::TempDir dir;
  EXPECT_EQ(read_all(dir.path("missing.txt"), false).error, "open: No such file or directory");
  // A folder opens and fails on its first read; that is no line over the bound.
  const Read folder = read_all(dir.root().string(), true);
  EXPECT_EQ(folder.error, "Is a directory");
  EXPECT_FALSE(folder.too_long);
}

}  // namespace
