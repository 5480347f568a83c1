// Guards on the paths the commands receive: whether anything is at a path.
#pragma once

#include <string>

namespace commands {

// Whether anything at all is at the path: a file, a folder, even a link that
// leads nowhere. A path that cannot be looked at counts as taken, so nothing
// is created over it; so does a path holding a NUL, which the system would
// read only up to the NUL (the reader's open then refuses it).
bool path_is_taken(const std::string& path);

}  // namespace commands
