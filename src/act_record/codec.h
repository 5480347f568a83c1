// Binary encoding, decoding, copy and equality of the activity record-file
// messages ActSample, ActRecord and ActRecordList (schema act_record.proto).
// They share the generic codec of the ECG record messages and its error texts.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "act_record/act_record.h"
#include "base/result.h"
#include "record/byte_source.h"
#include "record/field_table.h"

namespace act_record {

using record::FieldInfo;
using record::FieldType;

// Size pass (storing every message's cached_size), then the writing pass.
std::string encode_act_record_list(ActRecordList& list);
std::size_t encoded_size(ActRecordList& list);
base::Result<ActRecordList> decode_act_record_list(std::string_view bytes);
// The same from bytes read as the decoder goes (record/codec.h).
base::Result<ActRecordList> decode_act_record_list(record::ByteSource& source);
// As record::check_bounds.
base::Status check_bounds(const ActRecordList& list);

std::string encode_act_record(ActRecord& r);
std::size_t encoded_size(ActRecord& r);
base::Result<ActRecord> decode_act_record(std::string_view bytes);

std::string encode_act_sample(ActSample& s);
base::Result<ActSample> decode_act_sample(std::string_view bytes);

bool equal(const ActSample& a, const ActSample& b);
bool equal(const ActRecord& a, const ActRecord& b);
bool equal(const ActRecordList& a, const ActRecordList& b);

// Descriptor facts in declaration order (the writing order).
std::span<const FieldInfo> act_sample_descriptor();
std::span<const FieldInfo> act_record_descriptor();
std::span<const FieldInfo> act_record_list_descriptor();

}  // namespace act_record

namespace record::wire {

#define QV_FIELD(name, number, json) S::make(#name, number, json, &act_record::ActSample::name)
template <>
struct Table<act_record::ActSample> {
  using Nested = NoNested;
  using S = Slot<act_record::ActSample>;
  static constexpr std::array fields{
      QV_FIELD(Timestamp, 1, "Timestamp"),
      QV_FIELD(X, 2, "X"),
      QV_FIELD(Y, 3, "Y"),
      QV_FIELD(Z, 4, "Z"),
  };
};
#undef QV_FIELD

#define QV_FIELD(name, number, json) S::make(#name, number, json, &act_record::ActRecord::name)
template <>
struct Table<act_record::ActRecord> {
  using Nested = act_record::ActSample;
  using S = Slot<act_record::ActRecord, act_record::ActSample>;
  // Declaration order is not number order: the floats 9 to 12 come before
  // the peak lists 7 and 8.
  static constexpr std::array fields{
      QV_FIELD(ID, 1, "ID"),
      QV_FIELD(Timestamp, 2, "Timestamp"),
      S::make("Measurements", 3, "Measurements", &act_record::ActRecord::Measurements,
              ".act_record.ActSample"),
      QV_FIELD(Frequency, 6, "Frequency"),
      QV_FIELD(BPM_user, 9, "BPMUser"),
      QV_FIELD(BPM_pc, 10, "BPMPc"),
      QV_FIELD(Hz_user, 11, "HzUser"),
      QV_FIELD(Hz_pc, 12, "HzPc"),
      QV_FIELD(Peaks_user, 7, "PeaksUser"),
      QV_FIELD(Peaks_pc, 8, "PeaksPc"),
      QV_FIELD(Lowpass, 14, "Lowpass"),
      QV_FIELD(Highpass, 15, "Highpass"),
      QV_FIELD(Derivative, 16, "Derivative"),
      QV_FIELD(Average, 17, "Average"),
      QV_FIELD(Square, 18, "Square"),
      QV_FIELD(HLT, 19, "HLT"),
      QV_FIELD(LLT, 20, "LLT"),
      QV_FIELD(Peaks_pc_rejects, 21, "PeaksPcRejects"),
      QV_FIELD(Filter_path, 22, "FilterPath"),
      QV_FIELD(Filter_ID, 23, "FilterID"),
      QV_FIELD(Filter_period, 24, "FilterPeriod"),
      QV_FIELD(Comment, 25, "Comment"),
      QV_FIELD(Variance, 26, "Variance"),
      QV_FIELD(ACT, 27, "ACT"),
  };
};
#undef QV_FIELD

#define QV_FIELD(name, number, json) S::make(#name, number, json, &act_record::ActRecordList::name)
template <>
struct Table<act_record::ActRecordList> {
  using Nested = act_record::ActRecord;
  using S = Slot<act_record::ActRecordList, act_record::ActRecord>;
  static constexpr std::array fields{
      QV_FIELD(Logger, 1, "Logger"),
      S::make("Records", 5, "Records", &act_record::ActRecordList::Records, ".act_record.ActRecord",
              kMaxRecords),
      QV_FIELD(UserAnnotated, 6, "UserAnnotated"),
      QV_FIELD(PcAnnotated, 7, "PcAnnotated"),
      QV_FIELD(TimeZoneLabel, 9, "TimeZoneLabel"),
      QV_FIELD(TimeZoneHours, 10, "TimeZoneHours"),
  };
};
#undef QV_FIELD

}  // namespace record::wire
