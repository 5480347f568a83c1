// Fuzzes the ECG record-file decoder: any input either fails with a text or
// gives a list whose encoding is a fixed point of decode and encode.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <type_traits>

#include "record/codec.h"

namespace {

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
  auto first = record::decode_record_list(std::string_view(reinterpret_cast<const char*>(data), size));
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
