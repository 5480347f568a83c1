// The activity record codec on exact bytes: writing order and forms, reading
// of single and packed values, unknown fields, failures and deep copies.
#include "act_record/codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "record/hex.h"

namespace {

using act_record::ActRecord;
using act_record::ActRecordList;
using act_record::ActSample;
using testhex::hex;
using testhex::to_hex;

// In the hex notation FF*9 stands for nine FF bytes. Both sides of the comparison go through
// to_hex, so spacing in the expected text doesn't matter.
TEST(ActRecordEncode, ExactBytes) {
  struct Case {
    const char* name;
    std::function<void(ActRecordList&)> set;
    std::string expected;
  };
  // A key is the field number times 8 plus the wire type, so 2A is field 5 with a length: one
  // entry of Records. A negative int32 is extended to 64 bits and fills ten bytes, which with its
  // key gives the length 0B. Defaults are skipped by comparing with zero: negative zero equals
  // zero and is lost, whereas NaN doesn't and is written.
  const Case cases[] = {
      {"default list writes nothing", [](ActRecordList&) {}, ""},
      {"only record with ID 5", [](ActRecordList& l) { l.Records.emplace_back().ID = 5; }, "2A 02 08 05"},
      {"ID -1 takes ten bytes", [](ActRecordList& l) { l.Records.emplace_back().ID = -1; },
       "2A 0B 08 FF*9 01"},
      {"negative zero BPM_user not written",
       [](ActRecordList& l) { l.Records.emplace_back().BPM_user = -0.0f; }, "2A 00"},
      {"NaN BPM_user written",
       [](ActRecordList& l) { l.Records.emplace_back().BPM_user = std::numeric_limits<float>::quiet_NaN(); },
       "2A 05 4D 00 00 C0 7F"},
      {"Peaks_user packed",
       [](ActRecordList& l) {
         // 300 is 2 * 128 + 44, so it is stored as AC 02, low seven bits first. Together with the
         // 3 that makes a payload of three bytes.
         l.Records.emplace_back().Peaks_user = {3, 300};
       },
       "2A 05 3A 03 03 AC 02"},
      {"Frequency, BPM_user, then Peaks_user",
       [](ActRecordList& l) {
         // The fields are set in reverse to show that assignment order has no effect. The output
         // isn't sorted by number either: BPM_user, field 9, comes before Peaks_user, field 7, and
         // sorting the writer would change the bytes.
         auto& r = l.Records.emplace_back();
         r.Peaks_user = {1};
         r.BPM_user = 1.0f;
         r.Frequency = 25;
       },
       "2A 0A 30 19 4D 00 00 80 3F 3A 01 01"},
      {"Derivative has a two-byte key", [](ActRecordList& l) { l.Records.emplace_back().Derivative = {1}; },
       "2A 04 82 01 01 01"},
      {"samples inside a record, default sample as 1A 00",
       [](ActRecordList& l) {
         // The first sample stays at its defaults and must still be written as an empty entry,
         // otherwise the second would move to its place on reading.
         auto& r = l.Records.emplace_back();
         r.Measurements.resize(2);
         r.Measurements[1].Timestamp = "t";
         r.Measurements[1].X = 1;
         r.Measurements[1].Y = -1;
         r.Measurements[1].Z = 2;
       },
       "2A 16 1A 00 1A 12 0A 01 74 10 01 18 FF*9 01 20 02"},
      {"list fields in declaration order",
       [](ActRecordList& l) {
         l.TimeZoneHours = 2.0f;
         l.TimeZoneLabel = "z";
         l.PcAnnotated = 1;
         l.UserAnnotated = 2;
         l.Logger = "L";
       },
       "0A 01 4C 30 02 38 01 4A 01 7A 55 00 00 00 40"},
      {"last fields of a record",
       [](ActRecordList& l) {
         // Field numbers from 16 on need two key bytes: ACT is 27 * 8 = 216, stored as D8 01.
         auto& r = l.Records.emplace_back();
         r.ACT = 3;
         r.Variance = 1.0f;
         r.Comment = "c";
         r.Filter_period = 1.0f;
         r.Filter_ID = 4;
         r.Filter_path = "p";
       },
       "2A 1A B2 01 01 70 B8 01 04 C5 01 00 00 80 3F CA 01 01 63 D5 01 00 00 80 3F D8 01 03"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActRecordList l;
    c.set(l);
    const std::string bytes = act_record::encode_act_record_list(l);
    EXPECT_EQ(to_hex(bytes), to_hex(hex(c.expected)));
    // Encoding leaves the computed size in the list. A nested message needs its length in front of
    // its contents, so a wrong size would spoil the output and not just this field.
    EXPECT_EQ(l.cached_size, bytes.size());
    EXPECT_EQ(act_record::encoded_size(l), bytes.size());
  }
}

TEST(ActRecordDecode, Rules) {
  // The input and the bytes written back are kept apart, because decoding accepts forms that the
  // encoder doesn't produce.
  struct Case {
    const char* name;
    std::string input;
    std::function<void(ActRecord&)> expected;
    std::string reencoded;
  };
  // A repeated number may come as single values, packed, or both, and the values are joined in
  // order of arrival; a plain field keeps the last one. Unknown fields are kept as raw bytes and
  // written after the known ones, so field 13 moves behind ACT. A group is the exception: 6B to 6C
  // is skipped with its contents, and only the 08 01 after it sets the ID.
  const Case cases[] = {
      {"single values read as a list and written packed", hex("38 03 38 AC 02"),
       [](ActRecord& r) {
         r.Peaks_user = {3, 300};
       },
       hex("3A 03 03 AC 02")},
      {"packed and single mixed", hex("42 01 01 40 02 42 01 03"),
       [](ActRecord& r) {
         r.Peaks_pc = {1, 2, 3};
       },
       hex("42 03 01 02 03")},
      {"two-byte single-value key", hex("A8 01 05"), [](ActRecord& r) { r.Peaks_pc_rejects = {5}; },
       hex("AA 01 01 05")},
      {"unknown field 13 kept after ACT", hex("68 07 D8 01 03"),
       [](ActRecord& r) {
         r.ACT = 3;
         r.unknown_fields = hex("68 07");
       },
       hex("D8 01 03 68 07")},
      {"numbers 4 and 5 have no field", hex("20 01 2D 00 00 80 3F"),
       [](ActRecord& r) { r.unknown_fields = hex("20 01 2D 00 00 80 3F"); }, hex("20 01 2D 00 00 80 3F")},
      {"last value wins", hex("30 01 30 02"), [](ActRecord& r) { r.Frequency = 2; }, hex("30 02")},
      {"sample decoded from its own bytes", hex("1A 02 10 01 1A 00 08 02"),
       [](ActRecord& r) {
         // The second sample has length 0, so the 08 02 after it belongs to the record and sets
         // the ID, not a field of the sample.
         r.ID = 2;
         r.Measurements.resize(2);
         r.Measurements[0].X = 1;
       },
       hex("08 02 1A 02 10 01 1A 00")},
      {"unknown field inside a sample stays with it", hex("1A 02 28 01"),
       [](ActRecord& r) { r.Measurements.emplace_back().unknown_fields = hex("28 01"); }, hex("1A 02 28 01")},
      {"group dropped", hex("6B 08 01 6C 08 01"), [](ActRecord& r) { r.ID = 1; }, hex("08 01")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = act_record::decode_act_record(c.input);
    ASSERT_TRUE(got.ok()) << got.error();
    ActRecord expected;
    c.expected(expected);
    EXPECT_TRUE(act_record::equal(*got, expected));
    EXPECT_EQ(to_hex(act_record::encode_act_record(*got)), to_hex(c.reencoded));
  }

  // No bytes at all is valid input and means a list of defaults, the counterpart of the default
  // list that encodes to nothing.
  const auto empty = act_record::decode_act_record_list("");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(act_record::equal(*empty, ActRecordList{}));
}

TEST(ActRecordDecode, Failures) {
  struct Case {
    const char* name;
    std::string input;
    std::string error;
  };
  // Errors inside a record or sample come out with the same text as those at the top level. A
  // length is checked against the enclosing message: the sample claims five bytes where its record
  // has one left. Range errors name the value read: 80 80 80 80 08 is 8 * 2^28 = 2147483648, one
  // more than an int32 holds. C3 opens a two-byte UTF-8 character that never ends.
  const Case cases[] = {
      {"input ends inside a field", hex("2A 01 08"), "Unexpected EOF"},
      {"malformed varint", hex("08 FF*10 01"), "Incorrect varint"},
      {"length past the end", hex("0A 09 4C"), "Length-delimited field runs past the end of the input"},
      {"record length past the end", hex("2A 09 08 01"),
       "Length-delimited field runs past the end of the input"},
      {"sample length past its record", hex("2A 03 1A 05 10"),
       "Length-delimited field runs past the end of the input"},
      {"invalid UTF-8 in a sample", hex("2A 05 1A 03 0A 01 C3"), "Invalid UTF-8 sequence"},
      {"field number 0", hex("00"), "Incorrect tag"},
      {"wire type 6", hex("0E"), "Incorrect tag"},
      {"wire type 7 in a record", hex("2A 01 0F"), "Incorrect tag"},
      {"value out of int32 range", hex("2A 07 08 80 80 80 80 80 01"), "Value too large for i32: 34359738368"},
      {"sample value out of range", hex("2A 08 1A 06 10 80 80 80 80 08"),
       "Value too large for i32: 2147483648"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = act_record::decode_act_record_list(c.input);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(ActRecordCopy, SharesNothing) {
  ActRecordList source;
  // Fills strings, number lists, nested samples and unknown bytes, so that sharing at any of these
  // levels would show below.
  source.Logger = "L";
  auto& r = source.Records.emplace_back();
  r.ID = 1;
  r.Comment = "c";
  r.Peaks_user = {1, 2};
  r.Measurements.emplace_back().Timestamp = "t";
  r.unknown_fields = hex("68 07");

  ActRecordList copy = act_record::ActRecordList(source);
  EXPECT_TRUE(act_record::equal(copy, source));

  // The edits go to the source and the checks to the copy. A field added to the record with
  // storage of its own needs a line in both halves.
  source.Records[0].Comment = "edited";
  source.Records[0].Peaks_user.push_back(3);
  source.Records[0].Measurements[0].X = 9;
  source.Records[0].unknown_fields.clear();
  EXPECT_EQ(copy.Records[0].Comment, "c");
  EXPECT_EQ(copy.Records[0].Peaks_user, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(copy.Records[0].Measurements[0].X, 0);
  EXPECT_EQ(copy.Records[0].unknown_fields, hex("68 07"));
  EXPECT_FALSE(act_record::equal(copy, source));
}

TEST(ActRecordEquality, Rules) {
  struct Case {
    const char* name;
    std::function<void(ActRecord&)> a;
    std::function<void(ActRecord&)> b;
    bool equal;
  };
  // Floats are compared by value and not by bits, so the two zeros are equal and a record holding
  // NaN isn't even equal to its own copy. The cached size is left out, as encoding changes it
  // without changing the data. Samples are compared in full, including their unknown bytes.
  const Case cases[] = {
      {"defaults", [](ActRecord&) {}, [](ActRecord&) {}, true},
      {"stored size ignored", [](ActRecord& r) { r.cached_size = 5; }, [](ActRecord&) {}, true},
      {"zero and negative zero", [](ActRecord& r) { r.Hz_user = 0.0f; },
       [](ActRecord& r) { r.Hz_user = -0.0f; }, true},
      {"NaN", [](ActRecord& r) { r.Variance = std::nanf(""); },
       [](ActRecord& r) { r.Variance = std::nanf(""); }, false},
      {"sample differs", [](ActRecord& r) { r.Measurements.emplace_back().Z = 1; },
       [](ActRecord& r) { r.Measurements.emplace_back(); }, false},
      {"sample unknown fields differ",
       [](ActRecord& r) { r.Measurements.emplace_back().unknown_fields = "\x28\x01"; },
       [](ActRecord& r) { r.Measurements.emplace_back(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActRecord a;
    ActRecord b;
    c.a(a);
    c.b(b);
    EXPECT_EQ(act_record::equal(a, b), c.equal);
  }
}

TEST(ActSampleCodec, RoundTrip) {
  // The values cover a negative number in its ten-byte form, one that needs two bytes, and a zero
  // that isn't written and must come back as the default.
  ActSample s;
  s.Timestamp = "01.02.2023 10:00:00.040";
  s.X = -5;
  s.Y = 512;
  s.Z = 0;
  const std::string bytes = act_record::encode_act_sample(s);
  // 0A is the key of field 1 and 17 is hexadecimal for the 23 characters of the time stamp.
  EXPECT_EQ(to_hex(bytes).substr(0, 5), "0A 17");
  const auto back = act_record::decode_act_sample(bytes);
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(act_record::equal(*back, s));
}

}  // namespace
