// The record-file messages bound to the generic codec of wire_codec.h.
#include "record/codec.h"

#include "base/parts.h"
#include "record/wire_codec.h"
#include "record/wire_stream.h"

namespace record {

// A long recording's records are written on threads of their own, each a
// share of them: the file of an hour-long recording is written while its
// user waits for the answer.
constexpr std::size_t kRecordsPerPart = 128;
constexpr std::size_t kMaxParts = 4;

std::string encode_record_list(RecordList& list) {
  const std::size_t parts = base::parts_for(list.Records.size(), kRecordsPerPart, kMaxParts);
  if (parts <= 1) return wire::encode(list);
  return wire::encode_in_parts(list, parts);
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
