// The base-name check shared by the ECG and activity text exports.
#include "exports/export_names.h"

namespace exports {

base::Status check_export_file_name(std::string_view filename) {
  const auto refuse = [] { return base::fail("error in file name"); };
  if (filename.empty()) return refuse();
  if (filename.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return refuse();
  if (filename.find("..") != std::string_view::npos) return refuse();
  // "C:name" is relative to drive C's current folder, not to the working
  // folder, on the platform the application ships for.
  const unsigned char first = static_cast<unsigned char>(filename[0]);
  const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  if (filename.size() >= 2 && letter && filename[1] == ':') return refuse();
  return {};
}

}  // namespace exports
