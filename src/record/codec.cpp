// The record-file messages bound to the generic codec of wire_codec.h.
#include "record/codec.h"

#include "record/wire_codec.h"
#include "record/wire_stream.h"

namespace record {

std::string encode_record_list(RecordList& list) {
  return wire::encode(list);
}

std::size_t encoded_size(RecordList& list) {
  return wire::size_and_store(list);
}

base::Result<RecordList> decode_record_list(std::string_view bytes) {
  return wire::decode_bytes<RecordList>(bytes);
}

base::Result<RecordList> decode_record_list(ByteSource& source) {
  return wire::decode_source<RecordList>(source);
}

base::Status check_bounds(const RecordList& list) {
  return wire::check_bounds(list);
}

std::string encode_record(Record& r) {
  return wire::encode(r);
}

std::size_t encoded_size(Record& r) {
  return wire::size_and_store(r);
}

base::Result<Record> decode_record(std::string_view bytes) {
  return wire::decode_bytes<Record>(bytes);
}

bool equal(const Record& a, const Record& b) {
  return wire::equal(a, b);
}
bool equal(const RecordList& a, const RecordList& b) {
  return wire::equal(a, b);
}

std::span<const FieldInfo> record_descriptor() {
  return wire::kInfos<Record>;
}
std::span<const FieldInfo> record_list_descriptor() {
  return wire::kInfos<RecordList>;
}

}  // namespace record
