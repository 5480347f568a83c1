// The streamed decode of record files (a field at a time, as a file is read)
// against the decode of the whole input: the same list or the same text for
// every input, with nested messages held whole or walked field by field, and
// a damaged input failing after the bytes up to its first bad one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "act_record/codec.h"
#include "record/codec.h"
#include "record/hex.h"
#include "record/memory_source.h"
#include "record/wire_stream.h"

namespace {

using testhex::hex;
using testsource::MemorySource;

std::string valid_list() {
  record::RecordList list;
  list.Logger = "JVX";
  list.Fs = 600;
  list.TimeZoneLabel = "UTC";
  for (int i = 1; i <= 3; ++i) {
    auto& r = list.Records.emplace_back();
    r.ID = i;
    r.Timestamp = "17.03.23 10:00:0" + std::to_string(i);
    r.ECG = {1, 2, 3, 500 + i};
    r.Comment = "c";
  }
  return record::encode_record_list(list);
}

TEST(StreamDecode, AgreesWithTheWholeDecode) {
  const std::string good = valid_list();
  struct Case {
    const char* name;
    std::string input;
  };
  const Case cases[] = {
      {"empty input", ""},
      {"a valid list", good},
      {"a valid list with an unknown field and a group", good + hex("C0 02 07 1B 08 01 1C")},
      {"first byte no tag", std::string(64, '\0')},
      {"zeros after a valid list", good + std::string(64, '\0')},
      {"a fault inside a record", hex("0A 01 4C 2A 02 58 80")},
      {"a record's value range", hex("2A 06 58 80 80 80 80 08")},
      {"a length past the end", hex("2A 05 58 01")},
      {"a record field past its record", hex("2A 02 0A 05 61 61 61 61 61")},
      {"invalid UTF-8", hex("42 01 80")},
      {"a varint of eleven bytes", hex("20 FF FF FF FF FF FF FF FF FF FF 01")},
      {"a fixed field cut short", hex("55 00 00")},
      {"a stray end of group", hex("0C")},
      {"a group never closed", hex("0B 08 01")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto whole = record::decode_record_list(c.input);
    for (const std::uint64_t whole_nested : {std::uint64_t{0}, record::wire::kWholeNestedBytes}) {
      SCOPED_TRACE(whole_nested);
      MemorySource source(c.input);
      const auto streamed = record::wire::decode_source<record::RecordList>(source, whole_nested);
      ASSERT_EQ(streamed.ok(), whole.ok()) << (whole.ok() ? streamed.error() : whole.error());
      if (whole.ok()) {
        auto a = *streamed;
        auto b = *whole;
        EXPECT_EQ(record::encode_record_list(a), record::encode_record_list(b));
      } else {
        EXPECT_EQ(streamed.error(), whole.error());
      }
    }
  }
  // The activity lists take the same walk.
  const std::string act_bad = hex("12 00 00");
  MemorySource source(act_bad);
  const auto streamed = record::wire::decode_source<act_record::ActRecordList>(source, 0);
  const auto whole = act_record::decode_act_record_list(act_bad);
  ASSERT_FALSE(whole.ok());
  ASSERT_FALSE(streamed.ok());
  EXPECT_EQ(streamed.error(), whole.error());
}

// A damaged input is read only up to its first bad byte and one field head:
// not the megabytes after it, nor the length a record claims.
TEST(StreamDecode, StopsAtTheFirstBadByte) {
  const std::string good = valid_list();
  struct Case {
    const char* name;
    std::string input;
    std::size_t read_at_most;
  };
  const Case cases[] = {
      {"zero-filled", std::string(4 << 20, '\0'), record::wire::kFieldHeadBytes},
      {"zeros after a valid list", good + std::string(4 << 20, '\0'),
       good.size() + record::wire::kFieldHeadBytes},
      // A record claiming three megabytes, whose content is zeros.
      {"a long record of zeros", hex("2A 80 80 C0 01") + std::string(3 << 20, '\0'),
       5 + record::wire::kFieldHeadBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.input);
    const auto streamed = record::wire::decode_source<record::RecordList>(source);
    ASSERT_FALSE(streamed.ok());
    EXPECT_EQ(streamed.error(), record::decode_record_list(c.input).error());
    EXPECT_LE(source.furthest(), c.read_at_most);
  }
}

}  // namespace
