// UTF-8 on bytes: validity, lossy decoding and Unicode white space.
#pragma once

#include <string>
#include <string_view>

namespace base {

// Unicode White_Space, on code points.
bool is_white_space(char32_t c);
// The text without Unicode white space at either end. Bytes that do not
// decode as UTF-8 are not white space.
std::string_view trim_white_space(std::string_view text);

bool is_valid_utf8(std::string_view bytes);
// Each maximal invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace base
