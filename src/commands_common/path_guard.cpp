// Path guards of the commands: what is at a path.
#include "commands_common/path_guard.h"

#include <filesystem>
#include <system_error>

#include "base/regular_file.h"

namespace commands {

bool path_is_taken(const std::string& path) {
  if (base::has_nul(path)) return true;
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec) return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
  return status.type() != std::filesystem::file_type::not_found;
}

}  // namespace commands
