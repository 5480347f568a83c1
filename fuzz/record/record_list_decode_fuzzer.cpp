// Fuzzes the ECG record-file decoder: any input either fails with a text or
// gives a list whose encoding is a fixed point of decode and encode; decoded
// as a record file is, a field at a time, it gives the same list or text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <type_traits>

#include "record/codec.h"
#include "record/memory_source.h"
#include "record/wire_stream.h"

namespace {

using testsource::MemorySource;

// NaN is never equal to itself, so lists holding one are compared by their
// bytes alone.
bool has_nan(const record::Record& r) {
  bool nan = false;
  record::visit_fields(r, [&](const record::FieldInfo&, const auto& v) {
    if constexpr (std::is_same_v<std::decay_t<decltype(v)>, float>) nan = nan || std::isnan(v);
  });
  return nan;
}

bool has_nan(const record::RecordList& l) {
  if (std::isnan(l.TimeZoneHours)) return true;
  for (const auto& r : l.Records) {
    if (has_nan(r)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto first = record::decode_record_list(input);
  // Every nested message walked field by field (0), and the file's own way.
  for (const std::uint64_t whole_nested : {std::uint64_t{0}, record::wire::kWholeNestedBytes}) {
    MemorySource source(input);
    auto streamed = record::wire::decode_source<record::RecordList>(source, whole_nested);
    if (streamed.ok() != first.ok()) std::abort();
    if (!first.ok() && streamed.error() != first.error()) std::abort();
    if (first.ok() && record::encode_record_list(*streamed) != record::encode_record_list(*first))
      std::abort();
  }
  if (!first.ok()) {
    if (first.error().empty()) std::abort();
    return 0;
  }
  const std::string bytes = record::encode_record_list(*first);
  if (record::encoded_size(*first) != bytes.size()) std::abort();
  auto second = record::decode_record_list(bytes);
  if (!second.ok()) std::abort();
  if (!has_nan(*first) && !record::equal(*first, *second)) std::abort();
  if (record::encode_record_list(*second) != bytes) std::abort();
  return 0;
}
