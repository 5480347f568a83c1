// Fuzz target: the bytes as a DAT file; a successful read must print as JSON
// that a JSON reader accepts, and its rows must take the enhanced time stamp.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "exports/enhanced_dat_timestamp.h"
#include "fuzz_file.h"
#include "recorder/dat_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::write_input(data, size, "DAT");
  auto file = recorder::read_dat_file(path);
  std::remove(path.c_str());
  if (!file.ok()) {
    if (file.error().empty()) std::abort();
    return 0;
  }
  const std::string json = recorder::dat_file_to_json(*file);
  if (!nlohmann::json::accept(json)) std::abort();
  for (const auto& record : file->records) {
    auto stamp = exports::enhanced_dat_timestamp(record.timestamp, file->header);
    if (stamp.ok() && stamp->find_first_of("\t ") == std::string::npos) std::abort();
  }
  return 0;
}
