// Guards on the paths the commands receive: whether anything is at a path,
// and a loaded recording is written back only to its own record file
// (record-file rule R1, record_file/record_file.h). A path holding a NUL character
// is refused with base::nul_refusal (base/regular_file.h).
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace commands {

// Whether anything at all is at the path: a file, a folder, even a link that
// leads nowhere. A path that cannot be looked at counts as taken, so nothing
// is created over it. The caller has refused a NUL already.
bool path_is_taken(const std::string& path);

// The form in which a record file's path is remembered and compared: made
// absolute against the current folder, symbolic links resolved as far as the
// path exists, "." and ".." folded. Two spellings of one file give the same
// text. Empty for an empty path or one holding a NUL.
std::string normalized_record_path(std::string_view path);

// Whether `path` names the record file that a list was read from or created
// at; `loaded` is that remembered path (normalised or not). An empty `loaded`
// (nothing loaded) matches no path.
bool same_record_file(std::string_view loaded, std::string_view path);

// R1: succeeds when same_record_file(loaded, path); otherwise fails with
// "Record file does not match the loaded recording: " + path.
base::Status check_record_file(std::string_view loaded, std::string_view path);

}  // namespace commands
