// UTF-8 validity, lossy decoding and Unicode white space.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RecorderText, TrimWhiteSpace) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Trimming goes by whole code points: in the case ending in 0x80 and a space, the space goes,
  // but the lone 0x80 is no character and stays, although the same byte also ends the encodings of
  // U+1680 and U+3000.
  const Case cases[] = {
      {"ascii white space", " \t\r\n\v\fx y\t ", "x y"},
      {"no-break space and ideographic space", "\xC2\xA0x\xE3\x80\x80", "x"},
      {"next line U+0085", "\xC2\x85x\xC2\x85", "x"},
      {"line and paragraph separators", "\xE2\x80\xA8x\xE2\x80\xA9", "x"},
      {"narrow no-break and math space", "\xE2\x80\xAFx\xE2\x81\x9F", "x"},
      {"ogham space mark", "\xE1\x9A\x80x", "x"},
      {"zero width space is not white space", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},
      {"byte order mark is not white space", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"only white space", " \xC2\xA0 ", ""},
      {"a lone continuation byte stops trimming", "x\x80 ", "x\x80"},
      {"a bare lead byte stops trimming", " \xC2", "\xC2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base::trim_white_space(c.text), c.expected);
  }
}

TEST(RecorderText, Utf8) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
    std::string lossy;
  };
  const std::string r = "\xEF\xBF\xBD";
  // One replacement stands for each longest run of bytes that could still begin a valid sequence.
  // E2 82 before "x" is such a run and gives one. A0 may not follow ED, so ED A0 80 gives three,
  // and 90 is above the 8F allowed after F4, so F4 90 80 80 gives four.
  const Case cases[] = {
      {"ascii", "abc", true, "abc"},
      {"two three four byte forms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true,
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"latin-1 byte", "caf\xE9", false, "caf" + r},
      {"overlong form", "\xC0\xAF", false, r + r},
      {"surrogate", "\xED\xA0\x80", false, r + r + r},
      {"truncated sequence is one replacement", "\xE2\x82x", false, r + "x"},
      {"above the last code point", "\xF4\x90\x80\x80", false, r + r + r + r},
      {"lone continuation", "\x80", false, r},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base::is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(base::decode_utf8_lossy(c.bytes), c.lossy);
  }
}

}  // namespace
