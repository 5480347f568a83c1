// Where the shell finds the filter program.
#include "lib/app_handle_impl.h"

#include <system_error>

namespace lib {

std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

std::filesystem::path default_filter_program() { return executable_dir() / "qv_jvx_filters_tarn"; }

}  // namespace lib
