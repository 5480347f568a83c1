// The activity record-file messages bound to the generic codec of
// record/wire_codec.h.
#include "act_record/codec.h"

#include "record/wire_codec.h"
#include "record/wire_stream.h"

namespace act_record {

// Binds the three activity messages to the generic wire codec, each function choosing the template
// for its message type. The Table specializations in the header describe the fields, so a change
// to the format belongs there.
std::string encode_act_record_list(ActRecordList& list) {
  return record::wire::encode(list);
}
// Stores cached_size as it measures, which is why the list is not const and must not be shared
// with another thread during the call.
std::size_t encoded_size(ActRecordList& list) {
  return record::wire::size_and_store(list);
}
base::Result<ActRecordList> decode_act_record_list(std::string_view bytes) {
  return record::wire::decode_bytes<ActRecordList>(bytes);
}
base::Result<ActRecordList> decode_act_record_list(record::ByteSource& source) {
  return record::wire::decode_source<ActRecordList>(source);
}

// Takes the list as const, unlike the sizing and encoding calls.
base::Status check_bounds(const ActRecordList& list) {
  return record::wire::check_bounds(list);
}

std::string encode_act_record(ActRecord& r) {
  return record::wire::encode(r);
}
std::size_t encoded_size(ActRecord& r) {
  return record::wire::size_and_store(r);
}
base::Result<ActRecord> decode_act_record(std::string_view bytes) {
  return record::wire::decode_bytes<ActRecord>(bytes);
}

std::string encode_act_sample(ActSample& s) {
  return record::wire::encode(s);
}
base::Result<ActSample> decode_act_sample(std::string_view bytes) {
  return record::wire::decode_bytes<ActSample>(bytes);
}

bool equal(const ActSample& a, const ActSample& b) {
  return record::wire::equal(a, b);
}
bool equal(const ActRecord& a, const ActRecord& b) {
  return record::wire::equal(a, b);
}
bool equal(const ActRecordList& a, const ActRecordList& b) {
  return record::wire::equal(a, b);
}

std::span<const FieldInfo> act_sample_descriptor() {
  return record::wire::kInfos<ActSample>;
}
// Entries follow declaration order, so don't index by field number: Frequency has number 6 but
// stands at index 3.
std::span<const FieldInfo> act_record_descriptor() {
  return record::wire::kInfos<ActRecord>;
}
std::span<const FieldInfo> act_record_list_descriptor() {
  return record::wire::kInfos<ActRecordList>;
}

}  // namespace act_record
