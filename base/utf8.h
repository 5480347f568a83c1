// UTF-8 on bytes: validity, lossy decoding and Unicode white space.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The code point whose UTF-8 sequence starts at `pos`, and that sequence's
// length in bytes: 0 where no valid sequence starts there (a stray
// continuation byte, an overlong form, a surrogate, a value beyond U+10FFFF,
// a sequence cut short). The one decoder of every reader of UTF-8 text.
struct CodePointAt {
  char32_t value = 0;
  std::size_t length = 0;
};
CodePointAt decode_utf8_at(std::string_view bytes, std::size_t pos);

// Unicode White_Space, on code points.
bool is_white_space(char32_t c);
// The text without Unicode white space at either end. Bytes that do not
// decode as UTF-8 are not white space.
std::string_view trim_white_space(std::string_view text);

bool is_valid_utf8(std::string_view bytes);
// Each maximal invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace base
