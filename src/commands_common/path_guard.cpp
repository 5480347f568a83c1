// Path guards of the commands: what is at a path and the record-file match.
#include "commands_common/path_guard.h"

#include <filesystem>
#include <system_error>

#include "base/regular_file.h"

namespace commands {

bool path_is_taken(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec) return ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
  return status.type() != std::filesystem::file_type::not_found;
}

std::string normalized_record_path(std::string_view path) {
  if (path.empty() || base::has_nul(path)) return {};
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(path), ec);
  if (ec) absolute = fs::path(path);
  // weakly_canonical resolves links in the part that exists, so a working
  // folder reached through a link and the same folder by its own name agree.
  fs::path canonical = fs::weakly_canonical(absolute, ec);
  if (ec) canonical = absolute;
  return canonical.lexically_normal().string();
}

bool same_record_file(std::string_view loaded, std::string_view path) {
  const std::string a = normalized_record_path(loaded);
  const std::string b = normalized_record_path(path);
  return !a.empty() && a == b;
}

base::Status check_record_file(std::string_view loaded, std::string_view path) {
  if (same_record_file(loaded, path)) return {};
  return base::fail("Record file does not match the loaded recording: " + std::string(path));
}

}  // namespace commands
