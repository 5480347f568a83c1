// Fuzz target: the bytes as a HAT file, read by the header reader and the
// whole-file reader; the header and its failure text must agree between them
// and every record must hold at least one sample under a distinct id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "exports/peak_amplitude.h"
#include "fuzz_file.h"
#include "recorder/hat_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the extension, which decides where the combined
  // flag comes from.
  const char* extension = size > 0 && (data[0] & 1) ? "hat" : "HAT";
  const std::string path = fuzz::write_input(data, size, extension);
  auto header = recorder::read_hat_header(path);
  auto file = recorder::read_hat_file(path);
  // The whole-file reader takes the header on its way through the file: it
  // fails exactly when the header reader fails, with that text, or on its
  // data lines after a header that reads.
  if (!header.ok()) {
    if (file.ok() || file.error() != "Failed to read HAT file header: " + header.error()) std::abort();
  } else if (!file.ok() && file.error().starts_with("Failed to read HAT file header: ")) {
    std::abort();
  }
  if (header.ok()) {
    const std::string json = recorder::hat_header_to_json(*header);
    if (json.empty() || json.front() != '{' || json.back() != '}') std::abort();
  }
  if (file.ok()) {
    if (!(file->header == *header)) std::abort();
    std::set<std::int32_t> ids;
    for (const auto& r : file->records) {
      if (r.samples.empty() || !ids.insert(r.id).second) std::abort();
    }
    if (file->records.size() >= 2) {
      for (const bool computer : {false, true}) {
        const auto stats = exports::peak_amplitude_stats(file->records[1].samples, computer,
                                                         file->records[0].samples, file->records[0].id);
        if (stats.min > stats.mean || stats.mean > stats.max) std::abort();
      }
    }
  }
  std::remove(path.c_str());
  return 0;
}
