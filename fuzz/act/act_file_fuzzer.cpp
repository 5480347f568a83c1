// Fuzz target: the bytes as an ACT file, read by the header reader, the
// whole-file reader and the id lister. The whole-file read may fail only
// where the header reads or in its data lines; every record it gives holds
// at least one measurement under a distinct id, with the time stamp of its
// first one. Listing the ids fails only for a file that is no ACT file by
// its first bytes (fuzz inputs are far below the header and id bounds).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unordered_set>

#include "act_fuzz_input.h"
#include "recorder/act_file.h"
#include "recorder/file_kind.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::write_act_input(data, size);
  auto header = recorder::read_act_header(path);
  auto file = recorder::read_act_file(path);
  if (file.ok()) {
    if (!header.ok() || !(file->header == *header)) std::abort();
    std::unordered_set<std::int32_t> ids;
    for (const auto& r : file->records) {
      if (r.measurements.empty() || !ids.insert(r.id).second) std::abort();
      if (r.timestamp != r.measurements.front().timestamp) std::abort();
    }
  } else if (!header.ok() && file.error() != "Failed to read ACT file: " + header.error()) {
    std::abort();
  }
  // The file exists and is readable: listing its ids fails only where the
  // file is of another kind, with that refusal.
  const auto kind = recorder::open_file_of_kind(path, recorder::FileKind::kAct);
  auto ids = recorder::get_ids_from_act(path);
  if (ids.ok() != kind.ok()) std::abort();
  if (!kind.ok() && ids.error() != "Failed to open file: " + kind.error()) std::abort();
  std::remove(path.c_str());
  return 0;
}
