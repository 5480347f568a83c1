// The one rule for the base names of text exports: a name that the page sends
// becomes part of a file name in the working folder and must never lead out
// of it.
#pragma once

#include <string_view>

#include "base/result.h"

namespace exports {

// Fails with "error in file name" for a name that is empty, absolute (a
// leading separator, or a drive prefix such as "C:" that the desktop platform
// resolves outside the folder), contains a path separator ("/" or "\\"),
// contains "..", or contains a NUL byte (which would end the name early at
// the system call). Every other name stays inside the folder it is joined to.
base::Status check_export_file_name(std::string_view filename);

}  // namespace exports
