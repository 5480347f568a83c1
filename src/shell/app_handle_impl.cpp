// Where the shell finds the filter program and the folder it runs in.
#include "shell/app_handle_impl.h"

#include <system_error>

namespace shell {

std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

std::filesystem::path default_filter_program() {
  return executable_dir() / "qv_jvx_filters_tarn";
}

std::filesystem::path filter_folder_in(const std::filesystem::path& data_dir) {
  // The page's name for it (ui/src/lib/filters/constants.js).
  return data_dir.empty() ? std::filesystem::path() : data_dir / "filter_files";
}

}  // namespace shell
