// Fuzzes the activity record-file decoder: any input either fails with a
// text or gives a list whose encoding is a fixed point of decode and encode.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "act_record/codec.h"

namespace {

// NaN is never equal to itself, so lists holding one are compared by their
// bytes alone.
bool has_nan(const act_record::ActRecordList& l) {
  if (std::isnan(l.TimeZoneHours)) return true;
  for (const auto& r : l.Records) {
    for (const float f : {r.BPM_user, r.BPM_pc, r.Hz_user, r.Hz_pc, r.Filter_period, r.Variance}) {
      if (std::isnan(f)) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto first =
      act_record::decode_act_record_list(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!first.ok()) {
    if (first.error().empty()) std::abort();
    return 0;
  }
  const std::string bytes = act_record::encode_act_record_list(*first);
  if (act_record::encoded_size(*first) != bytes.size()) std::abort();
  auto second = act_record::decode_act_record_list(bytes);
  if (!second.ok()) std::abort();
  if (!has_nan(*first) && !act_record::equal(*first, *second)) std::abort();
  if (act_record::encode_act_record_list(*second) != bytes) std::abort();
  return 0;
}
