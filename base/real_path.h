// Where a file really is, as the kernel reached it. A path through links can
// resolve to a text longer than PATH_MAX (links into long folder names, then
// ".." back out) that the C library's realpath cannot build while open()
// still follows it; a check that asked realpath would then not know where
// the file is. These ask the kernel about what it opened instead, and fail
// when even that cannot be told, so no check passes a file it did not see.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace base {

// The absolute real path of the file or folder open at `fd` (every link and
// ".." resolved by the kernel). Fails with the system's description when it
// cannot be told (a real path longer than the kernel reports, or no /proc;
// then `path`, the name it was opened by, is resolved and must lead to the
// same file). A file removed since it was opened has the name it had.
Result<std::string> real_path_of_open_file(int fd, const std::string& path);

// The real location of `path`, which need not exist: the longest part of it
// that exists resolved as above, the rest appended lexically; absolute, no
// trailing "/". Fails when the existing part cannot be resolved (a loop of
// links, a name too long, a folder on the way that cannot be searched), so
// that a write guard never weighs a guessed location.
Result<std::filesystem::path> real_location_of(const std::filesystem::path& path);

}  // namespace base
