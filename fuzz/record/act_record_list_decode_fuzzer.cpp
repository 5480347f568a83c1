// Fuzzes the activity record-file decoder: any input either fails with a
// text or gives a list whose encoding is a fixed point of decode and encode;
// decoded as a record file is, a field at a time, it gives the same list or
// text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "act_record/codec.h"
#include "record/memory_source.h"
#include "record/wire_stream.h"

namespace {

using testsource::MemorySource;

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
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto first = act_record::decode_act_record_list(input);
  // Every nested message walked field by field (0), and the file's own way.
  for (const std::uint64_t whole_nested : {std::uint64_t{0}, record::wire::kWholeNestedBytes}) {
    MemorySource source(input);
    auto streamed = record::wire::decode_source<act_record::ActRecordList>(source, whole_nested);
    if (streamed.ok() != first.ok()) std::abort();
    if (!first.ok() && streamed.error() != first.error()) std::abort();
    if (first.ok() &&
        act_record::encode_act_record_list(*streamed) != act_record::encode_act_record_list(*first)) {
      std::abort();
    }
  }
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
