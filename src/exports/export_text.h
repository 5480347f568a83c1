// What the text exports share: table cells padded to a width in characters,
// and a table written whole into its file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace exports {

// Characters of UTF-8 text (continuation bytes not counted), so a time stamp
// or comment with letters beyond ASCII takes one place per letter.
std::size_t display_width(std::string_view text);

// The value, left-aligned and filled with spaces to `width` characters; a
// longer value is written whole, never cut.
void append_padded(std::string& out, std::string_view value, std::size_t width);

// Creates or truncates the file and writes the whole text. The error is the
// system's description alone, or "not a regular file" when something other
// than a regular file is at the path (nothing is written then); a full disk
// may only show when the file is closed.
base::Status write_whole_file(const std::string& path, std::string_view text);

}  // namespace exports
