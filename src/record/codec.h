// Binary encoding, decoding, copy, equality and field reflection of the ECG
// record-file messages Record and RecordList (schema record.proto).
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "record/byte_source.h"
#include "record/field_table.h"
#include "record/record.h"

namespace record {

// Encodes the list: a size pass that stores every message's cached_size,
// then the writing pass. The result has exactly encoded_size(list) bytes.
std::string encode_record_list(RecordList& list);
std::size_t encoded_size(RecordList& list);
base::Result<RecordList> decode_record_list(std::string_view bytes);
// The same list, texts and failures from bytes read as the decoder goes: a
// damaged input fails after the bytes up to its first bad one. A failed read
// fails with the source's text (source.failed() then tells).
base::Result<RecordList> decode_record_list(ByteSource& source);
// Fails, with the decoder's text, when the list holds a field that decoding
// would refuse for its size: what is written must read again.
base::Status check_bounds(const RecordList& list);

std::string encode_record(Record& r);
std::size_t encoded_size(Record& r);
base::Result<Record> decode_record(std::string_view bytes);

bool equal(const Record& a, const Record& b);
bool equal(const RecordList& a, const RecordList& b);

// Descriptor facts, in declaration order.
std::span<const FieldInfo> record_descriptor();
std::span<const FieldInfo> record_list_descriptor();

// Calls v(const FieldInfo&, const T& value) for every field in declaration
// order, T being std::int32_t, float, std::string, std::vector<std::int32_t>
// or (RecordList only) std::vector<Record>.
template <class V>
void visit_fields(const Record& r, V&& v);
template <class V>
void visit_fields(const RecordList& list, V&& v);

namespace wire {

#define QV_FIELD(name, number, json) S::make(#name, number, json, &Record::name)
template <>
struct Table<Record> {
  using Nested = NoNested;
  using S = Slot<Record>;
  // ID is declared first although its number is 11; the writer follows this
  // order, so it is also the order on the wire.
  static constexpr std::array fields{
      QV_FIELD(ID, 11, "ID"),
      QV_FIELD(Timestamp, 1, "Timestamp"),
      QV_FIELD(Temperature, 2, "Temperature"),
      QV_FIELD(BPM_logger, 3, "BPMLogger"),
      QV_FIELD(QI_logger, 4, "QILogger"),
      QV_FIELD(ECG, 5, "ECG"),
      QV_FIELD(ECG_len, 6, "ECGLen"),
      QV_FIELD(BPM_pc, 7, "BPMPc"),
      QV_FIELD(QI_pc, 8, "QIPc"),
      QV_FIELD(HRV_SDNN_pc, 9, "HRVSDNNPc"),
      QV_FIELD(HRV_RMSSD_pc, 10, "HRVRMSSDPc"),
      QV_FIELD(BPM_human, 12, "BPMHuman"),
      QV_FIELD(QI_human, 13, "QIHuman"),
      QV_FIELD(HRV_SDNN_human, 14, "HRVSDNNHuman"),
      QV_FIELD(HRV_RMSSD_human, 15, "HRVRMSSDHuman"),
      QV_FIELD(R_locations_human, 16, "RLocationsHuman"),
      QV_FIELD(R_locations_pc, 17, "RLocationsPc"),
      QV_FIELD(Lowpass, 18, "Lowpass"),
      QV_FIELD(Highpass, 19, "Highpass"),
      QV_FIELD(Derivative, 20, "Derivative"),
      QV_FIELD(Average, 21, "Average"),
      QV_FIELD(Square, 22, "Square"),
      QV_FIELD(HLT, 23, "HLT"),
      QV_FIELD(LLT, 24, "LLT"),
      QV_FIELD(Q_locations, 25, "QLocations"),
      QV_FIELD(R_locations, 26, "RLocations"),
      QV_FIELD(S_locations, 27, "SLocations"),
      QV_FIELD(R_locations_pc_rejects, 28, "RLocationsPcRejects"),
      QV_FIELD(Filter_path, 29, "FilterPath"),
      QV_FIELD(Filter_ID, 30, "FilterID"),
      QV_FIELD(Filter_period, 31, "FilterPeriod"),
      QV_FIELD(Comment, 32, "Comment"),
  };
};
#undef QV_FIELD

#define QV_FIELD(name, number, json) S::make(#name, number, json, &RecordList::name)
template <>
struct Table<RecordList> {
  using Nested = Record;
  using S = Slot<RecordList, Record>;
  static constexpr std::array fields{
      QV_FIELD(Logger, 1, "Logger"),
      QV_FIELD(Logger_ID, 2, "LoggerID"),
      QV_FIELD(Sequence_ID, 3, "SequenceID"),
      QV_FIELD(Fs, 4, "Fs"),
      S::make("Records", 5, "Records", &RecordList::Records, ".record.Record", kMaxRecords),
      QV_FIELD(UserAnnotated, 6, "UserAnnotated"),
      QV_FIELD(PcAnnotated, 7, "PcAnnotated"),
      QV_FIELD(Recorder, 8, "Recorder"),
      QV_FIELD(TimeZoneLabel, 9, "TimeZoneLabel"),
      QV_FIELD(TimeZoneHours, 10, "TimeZoneHours"),
  };
};
#undef QV_FIELD

}  // namespace wire

template <class V>
void visit_fields(const Record& r, V&& v) {
  wire::visit(r, v);
}

template <class V>
void visit_fields(const RecordList& list, V&& v) {
  wire::visit(list, v);
}

}  // namespace record
