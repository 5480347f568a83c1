// The ECG record codec on exact bytes: writing order and forms, the decoder's
// rules and failure texts, unknown fields and groups, copy, equality, and
// field reflection.
#include "record/codec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <type_traits>

#include "record/hex.h"

namespace {

using record::Record;
using record::RecordList;
using testhex::hex;
using testhex::to_hex;

// Holds the codec to bytes written out by hand, so that encoder and decoder are not merely checked
// against each other. Most tests are tables: an encode case edits an empty Record or RecordList
// and names the bytes it must give, a decode case names the bytes and the record or error text
// expected, and decoded records are encoded once more. In the hex texts "FF*9" stands for nine FF
// bytes, and a tag is the field number times 8 plus the wire type. Later tests cover long inputs,
// copying, equality and the descriptors that reflection reads. NaN needs separate treatment
// throughout, as it never equals itself.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each case runs on a fresh record, and the encoder is checked for its bytes and for the two sizes
// it reports. Fields at their default value are left out, so an expected text holds only what the
// case sets.
TEST(RecordEncode, ExactBytes) {
  struct Case {
    const char* name;
    std::function<void(Record&)> set;
    std::string expected;
  };
  // A negative int32 is widened to 64 bits before it is written, hence ten bytes, while the
  // maximum needs 31 bits and fits in five. Field numbers from 16 up need a two-byte tag: Comment
  // is field 32, 32 * 8 + 2 = 258, whose low seven bits with the continuation bit give 82,
  // followed by 258 >> 7 = 02.
  const Case cases[] = {
      {"all-default record writes nothing", [](Record&) {}, ""},
      {"ID before Timestamp although 11 > 1",
       [](Record& r) {
         // ID is field 11 as a varint, 11 * 8 = 88, or 58 in hex; Timestamp is field 1 with a
         // length, or 0A. The declaration order decides, not the number.
         r.ID = 5;
         r.Timestamp = "abc";
       },
       "58 05 0A 03 61 62 63"},
      {"negative int32 is a ten-byte varint", [](Record& r) { r.QI_pc = -1; }, "40 FF*9 01"},
      {"int32 minimum", [](Record& r) { r.ID = std::numeric_limits<std::int32_t>::min(); },
       "58 80 80 80 80 F8 FF FF FF FF 01"},
      {"int32 maximum", [](Record& r) { r.ID = std::numeric_limits<std::int32_t>::max(); },
       "58 FF FF FF FF 07"},
      {"packed ECG with a negative value",
       [](Record& r) {
         // The run is 13 bytes long, hence 0D: one for 1, two for 300 and ten for -1. 300 is 2 *
         // 128 + 44, which gives AC (44 with the continuation bit) and then 02.
         r.ECG = {1, 300, -1};
       },
       "2A 0D 01 AC 02 FF*9 01"},
      {"negative zero float not written", [](Record& r) { r.Temperature = -0.0f; }, ""},
      {"NaN float written", [](Record& r) { r.Temperature = kNaN; }, "15 00 00 C0 7F"},
      {"float little-endian", [](Record& r) { r.Temperature = 1.0f; }, "15 00 00 80 3F"},
      {"two-byte tag of a packed list", [](Record& r) { r.R_locations_human = {1}; }, "82 01 01 01"},
      {"two-byte tag of the last string", [](Record& r) { r.Comment = "x"; }, "82 02 01 78"},
      {"two-byte tag of a float", [](Record& r) { r.Filter_period = 1.0f; }, "FD 01 00 00 80 3F"},
      {"empty list and empty text not written",
       [](Record& r) {
         r.ECG = {};
         r.Comment = "";
       },
       ""},
      {"unknown fields follow Comment",
       [](Record& r) {
         r.Comment = "x";
         r.ID = 1;
         // These bytes are copied out as they stand after the last known field: C0 02 is the tag
         // of field 40 as a varint (320 = 2 * 128 + 64), and 07 is its value.
         r.unknown_fields = testhex::hex("C0 02 07");
       },
       "58 01 82 02 01 78 C0 02 07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record r;
    c.set(r);
    const std::string bytes = record::encode_record(r);
    // Turning the expected text into bytes and back puts both sides in the same notation, as
    // "FF*9" would not match otherwise.
    EXPECT_EQ(to_hex(bytes), to_hex(hex(c.expected)));
    // Encoding stores the size in the record, so this has to come after encode_record.
    EXPECT_EQ(r.cached_size, bytes.size());
    EXPECT_EQ(record::encoded_size(r), bytes.size());
  }
}

// With every field set, the tags come in declaration order: 11, 1..10, 12..32.
TEST(RecordEncode, EveryFieldInDeclarationOrder) {
  // Every field needs a value other than its default, or it would not be written and the walk
  // would find fewer numbers than the descriptor lists. A field added to Record therefore needs a
  // line here too. Values stay below 128 so that each varint and each length is a single byte.
  Record r;
  r.ID = 1;
  r.Timestamp = "t";
  r.Temperature = 1.5f;
  r.BPM_logger = 2;
  r.QI_logger = 3;
  r.ECG = {4};
  r.ECG_len = 5;
  r.BPM_pc = 6;
  r.QI_pc = 7;
  r.HRV_SDNN_pc = 8;
  r.HRV_RMSSD_pc = 9;
  r.BPM_human = 10;
  r.QI_human = 11;
  r.HRV_SDNN_human = 12;
  r.HRV_RMSSD_human = 13;
  r.R_locations_human = {14};
  r.R_locations_pc = {15};
  r.Lowpass = {16};
  r.Highpass = {17};
  r.Derivative = {18};
  r.Average = {19};
  r.Square = {20};
  r.HLT = 21;
  r.LLT = 22;
  r.Q_locations = {23};
  r.R_locations = {24};
  r.S_locations = {25};
  r.R_locations_pc_rejects = {26};
  r.Filter_path = "p";
  r.Filter_ID = 27;
  r.Filter_period = 28;
  r.Comment = "c";
  const std::string bytes = record::encode_record(r);

  // Walk the output: every field here has a small value, so each field is a
  // tag, then one value byte (varint), four (float) or a length byte and
  // its payload.
  std::vector<std::uint32_t> numbers;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::uint32_t tag = static_cast<unsigned char>(bytes[i++]);
    // Two bytes are enough for a tag here: the largest is 32 * 8 + 2 = 258. The second byte
    // carries the bits from the seventh up.
    if (tag & 0x80) tag = (tag & 0x7F) | (static_cast<unsigned char>(bytes[i++]) << 7);
    numbers.push_back(tag >> 3);
    // The low three bits of a tag are the wire type and the rest is the field number.
    switch (tag & 7) {
      case 0:
        i += 1;
        break;
      case 5:
        i += 4;
        break;
      case 2:
        // The length byte is read before i moves; the 1 steps over that byte itself. For 2A 01 04,
        // i stands on 01 after the tag and advances by 2.
        i += 1 + static_cast<unsigned char>(bytes[i]);
        break;
      default:
        FAIL() << "unexpected wire type";
    }
  }
  std::vector<std::uint32_t> expected;
  // The descriptor lists fields in declaration order, so this compares the order as well as the
  // set of numbers.
  for (const auto& f : record::record_descriptor()) expected.push_back(f.number);
  EXPECT_EQ(numbers, expected);
  // A fixed number, so that a descriptor and an encoder both changed to ascending order would
  // still fail.
  ASSERT_EQ(expected.front(), 11u);
}

// The list follows the same rules as a record, with one exception: an item of Records is written
// even when it is empty, since its presence is information.
TEST(RecordListEncode, ExactBytes) {
  struct Case {
    const char* name;
    std::function<void(RecordList&)> set;
    std::string expected;
  };
  const Case cases[] = {
      {"all-default list writes nothing", [](RecordList&) {}, ""},
      {"an all-default record is still written", [](RecordList& l) { l.Records.resize(1); }, "2A 00"},
      {"list fields around the records",
       [](RecordList& l) {
         // Fs is 500 = 3 * 128 + 116, written as F4 03. The first record is two bytes (58 01) and
         // the second four (82 02 01 63), which gives the lengths 02 and 04. PcAnnotated and
         // TimeZoneHours are declared after Records and so follow them.
         l.Logger = "L";
         l.Fs = 500;
         l.Records.resize(2);
         l.Records[0].ID = 1;
         l.Records[1].Comment = "c";
         l.PcAnnotated = 1;
         l.TimeZoneHours = 1.0f;
       },
       "0A 01 4C 20 F4 03 2A 02 58 01 2A 04 82 02 01 63 38 01 55 00 00 80 3F"},
      {"record unknown fields inside the record, list ones at the end",
       [](RecordList& l) {
         l.Records.resize(1);
         l.Records[0].unknown_fields = testhex::hex("C0 02 07");
         // 58 01 would be ID = 1 inside a record, but the list has no field 11, so here it is
         // unknown and goes to the very end, after Recorder. The record's own unknown bytes count
         // towards its length of 3.
         l.unknown_fields = testhex::hex("58 01");
         l.Recorder = "r";
       },
       "2A 03 C0 02 07 42 01 72 58 01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordList l;
    c.set(l);
    const std::string bytes = record::encode_record_list(l);
    EXPECT_EQ(to_hex(bytes), to_hex(hex(c.expected)));
    EXPECT_EQ(l.cached_size, bytes.size());
    for (auto& r : l.Records) {
      // Taken before the next line encodes the record again, which would overwrite the size stored
      // by the list's encoding.
      const std::uint32_t stored = r.cached_size;
      EXPECT_EQ(stored, record::encode_record(r).size());
    }
  }
}

// A long list's records are written in parts, each at its place: the bytes
// must be those of the records written one after another. Lengths vary
// (empty records, negative values, long and short arrays, unknown fields) so
// that every part starts at an offset no equal split would give, with list
// fields on both sides of the records and list unknown fields at the end.
TEST(RecordListEncode, ALongListIsTheRecordsOneAfterAnother) {
  for (const std::size_t count : {255u, 256u, 1000u, 4099u}) {
    SCOPED_TRACE(count);
    RecordList l;
    l.Logger = "L";
    l.Fs = 150;
    l.PcAnnotated = 3;
    l.TimeZoneLabel = "UTC";
    l.unknown_fields = hex("58 01");
    for (std::size_t i = 0; i < count; ++i) {
      Record& r = l.Records.emplace_back();
      // Left at its defaults, such a record takes just the two bytes 2A 00.
      if (i % 7 == 3) continue;  // an all-default record
      // Negative for the first hundred records, so those IDs take ten bytes; at i = 100 the ID is
      // 0 and is not written at all.
      r.ID = static_cast<std::int32_t>(i) - 100;
      // Gives 0 to 299 values. The largest product stays far inside the range of int32.
      for (std::size_t k = 0; k < i % 300; ++k) r.ECG.push_back(static_cast<std::int32_t>(k * i) - 5000);
      if (i % 3 == 0) r.Highpass.assign(i % 17, -1);
      if (i % 5 == 0) r.Comment = std::string(i % 200, 'c');
      if (i % 11 == 0) r.unknown_fields = hex("C0 02 07");
      r.Temperature = i % 2 ? 36.5f : 0.0f;
    }
    // Defaults are not written, so a list holding only the fields declared before Records encodes
    // to exactly the bytes in front of the records, and one holding only the later fields to those
    // behind them.
    RecordList head, tail;
    head.Logger = l.Logger;
    head.Fs = l.Fs;
    tail.PcAnnotated = l.PcAnnotated;
    tail.TimeZoneLabel = l.TimeZoneLabel;
    std::string expected = record::encode_record_list(head);
    for (auto& r : l.Records) {
      const std::string bytes = record::encode_record(r);
      expected += '\x2A';
      // A length written as a varint by hand, independent of the encoder: seven bits at a time,
      // lowest first, with the high bit set while more follow. 300 gives AC 02. The test sits
      // inside the loop so that a length of 0 still gives one byte.
      for (std::uint64_t v = bytes.size();; v >>= 7) {
        if (v < 0x80) {
          expected += static_cast<char>(v);
          break;
        }
        expected += static_cast<char>((v & 0x7F) | 0x80);
      }
      expected += bytes;
    }
    // Unknown fields are added apart, because they end the list whichever fields come before them.
    expected += record::encode_record_list(tail) + l.unknown_fields;

    const std::string bytes = record::encode_record_list(l);
    ASSERT_EQ(bytes.size(), expected.size());
    // Compared as a plain condition, so a failure does not print the whole of two long byte
    // strings.
    EXPECT_TRUE(bytes == expected);
    EXPECT_EQ(l.cached_size, bytes.size());
    auto back = record::decode_record_list(bytes);
    ASSERT_TRUE(back.ok()) << back.error();
    // Equality is usable here because the only temperatures are 36.5 and 0; a NaN would make it
    // fail.
    EXPECT_TRUE(record::equal(*back, l));
  }
}

// Record with its unknown fields as expected after decoding.
struct DecodeCase {
  const char* name;
  std::string input;
  // Applied to a fresh record, so whatever a case does not set must come out at its default.
  std::function<void(Record&)> expected;
  std::string reencoded;  // encoding of the decoded record
};

// The decoder accepts more forms than the encoder writes, so `input` and `reencoded` may differ.
// The overlong tag D8 00 is 88 + 0 * 128, the same as 58, and is written back as 58. A known
// number with a wire type its field cannot have is not an error: its bytes are kept as an unknown
// field. Groups are the exception, read past and not kept.
TEST(RecordDecode, Rules) {
  const DecodeCase cases[] = {
      {"empty input is an all-default record", "", [](Record&) {}, ""},
      {"single values then a packed run are appended in order", hex("28 01 28 02 2A 02 03 04"),
       [](Record& r) {
         // ECG is field 5: tag 28 carries one value and 2A a packed run. Both forms are accepted
         // in any mixture and append to the same list, which is written back as one run.
         r.ECG = {1, 2, 3, 4};
       },
       hex("2A 04 01 02 03 04")},
      {"packed run, single value, packed run", hex("2A 01 01 28 02 2A 02 03 04"),
       [](Record& r) {
         r.ECG = {1, 2, 3, 4};
       },
       hex("2A 04 01 02 03 04")},
      {"a later singular value wins", hex("58 01 58 07"), [](Record& r) { r.ID = 7; }, hex("58 07")},
      {"a later string replaces", hex("0A 02 61 61 0A 01 62"), [](Record& r) { r.Timestamp = "b"; },
       hex("0A 01 62")},
      {"field number order is read as well", hex("0A 01 74 58 05"),
       [](Record& r) {
         // Written back with ID first, whatever order the input had.
         r.ID = 5;
         r.Timestamp = "t";
       },
       hex("58 05 0A 01 74")},
      {"ten-byte negative", hex("40 FF*9 01"), [](Record& r) { r.QI_pc = -1; }, hex("40 FF*9 01")},
      {"negative zero reads as zero and is not written again", hex("15 00 00 00 80"),
       [](Record& r) { r.Temperature = -0.0f; }, ""},
      {"NaN reads back", hex("15 00 00 C0 7F"), [](Record& r) { r.Temperature = kNaN; },
       hex("15 00 00 C0 7F")},
      {"empty packed run adds nothing", hex("2A 00"), [](Record&) {}, ""},
      {"field 11 as length-delimited is unknown", hex("5A 01 00"),
       [](Record& r) { r.unknown_fields = hex("5A 01 00"); }, hex("5A 01 00")},
      {"a float with wire type 0 is unknown", hex("10 01"),
       [](Record& r) { r.unknown_fields = hex("10 01"); }, hex("10 01")},
      {"a string with wire type 5 is unknown", hex("0D 01 02 03 04"),
       [](Record& r) { r.unknown_fields = hex("0D 01 02 03 04"); }, hex("0D 01 02 03 04")},
      {"a packed list with wire type 1 is unknown", hex("29 01 02 03 04 05 06 07 08"),
       [](Record& r) { r.unknown_fields = hex("29 01 02 03 04 05 06 07 08"); },
       hex("29 01 02 03 04 05 06 07 08")},
      {"field 40 varint kept and written after Comment", hex("C0 02 07 82 02 01 78"),
       [](Record& r) {
         r.Comment = "x";
         // The unknown field came before Comment in the input but is written after it, since its
         // place among the known fields is not kept.
         r.unknown_fields = hex("C0 02 07");
       },
       hex("82 02 01 78 C0 02 07")},
      {"unknown fixed64, fixed32 and bytes kept in input order",
       hex("C9 02 01 02 03 04 05 06 07 08 CD 02 0A 0B 0C 0D CA 02 02 FF FE"),
       [](Record& r) {
         // All three belong to field 40, as a fixed64 (C9), a fixed32 (CD) and a length-delimited
         // value (CA). They are kept whole, tags included, and in the order read.
         r.unknown_fields = hex("C9 02 01 02 03 04 05 06 07 08 CD 02 0A 0B 0C 0D CA 02 02 FF FE");
       },
       hex("C9 02 01 02 03 04 05 06 07 08 CD 02 0A 0B 0C 0D CA 02 02 FF FE")},
      {"a group is skipped and dropped", hex("C3 02 08 01 C4 02 58 01"), [](Record& r) { r.ID = 1; },
       hex("58 01")},
      {"nested groups with every wire type inside",
       hex("C3 02 08 01 0B 11 01 02 03 04 05 06 07 08 0C 1A 01 00 25 01 02 03 04 C4 02 58 02"),
       [](Record& r) { r.ID = 2; }, hex("58 02")},
      {"a group with a known number is dropped too", hex("5B 08 01 5C"), [](Record&) {}, ""},
      {"multi-byte UTF-8 text", hex("0A 04 F0 9F 92 93"), [](Record& r) { r.Timestamp = "\xF0\x9F\x92\x93"; },
       hex("0A 04 F0 9F 92 93")},
      {"overlong tag varint is read", hex("D8 00 05"), [](Record& r) { r.ID = 5; }, hex("58 05")},
      {"int32 minimum as ten bytes", hex("58 80 80 80 80 F8 FF FF FF FF 01"),
       [](Record& r) { r.ID = std::numeric_limits<std::int32_t>::min(); },
       hex("58 80 80 80 80 F8 FF FF FF FF 01")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = record::decode_record(c.input);
    ASSERT_TRUE(got.ok()) << got.error();
    Record expected;
    c.expected(expected);
    // A separate copy, because encoding stores a size in it and the NaN step below alters it.
    Record decoded = *got;
    EXPECT_EQ(to_hex(record::encode_record(decoded)), to_hex(c.reencoded));
    // equal() takes 0 and -0 as the same and the encoder writes neither, so only this line sees
    // whether the sign was read.
    EXPECT_EQ(std::signbit(decoded.Temperature), std::signbit(expected.Temperature));
    // NaN is never equal to itself; check it apart, then compare the rest.
    if (std::isnan(expected.Temperature)) {
      EXPECT_TRUE(std::isnan(decoded.Temperature));
      // Sets both to the same ordinary value, so that the comparison below covers the remaining
      // fields.
      expected.Temperature = decoded.Temperature = 0.0f;
    }
    EXPECT_TRUE(record::equal(decoded, expected));
  }
}

// A varint has at most ten bytes, and as nine of them carry 63 bits, the tenth may only add one
// more: FF*9 01 is -1, while FF*9 02 is too wide. Ten bytes that all ask for another are wrong at
// once, even at the end of the input, which is why that case is not reported as an early end.
TEST(RecordDecode, Failures) {
  struct Case {
    const char* name;
    std::string input;
    // Compared whole, so changing the wording of a decoder error means changing it here too.
    std::string error;
  };
  // Values are read as 64 bits and then checked against int32: 80 80 80 80 08 is 8 << 28 =
  // 2147483648, one past the maximum. FF FF FF FF 0F is 4294967295 and is refused, not wrapped to
  // -1. A packed run ends at its own length: in 2A 02 01 80 58 01 the 80 asks for another byte,
  // and the 58 behind the run must not serve as one. Text must be strict UTF-8, so overlong forms,
  // surrogates and code points above U+10FFFF fail.
  const Case cases[] = {
      {"tag without its value", hex("58"), "Unexpected EOF"},
      {"input ends inside a varint", hex("58 80"), "Unexpected EOF"},
      {"input ends inside a tag", hex("82"), "Unexpected EOF"},
      {"varint longer than ten bytes", hex("58 FF*10 01"), "Incorrect varint"},
      {"ten continuation bytes at the end", hex("58 FF*10"), "Incorrect varint"},
      {"varint wider than 64 bits", hex("58 FF*9 02"), "Incorrect varint"},
      {"tag wider than 32 bits", hex("80 80 80 80 10 01"), "Incorrect varint"},
      {"field number 0", hex("00 01"), "Incorrect tag"},
      {"field number 0 length-delimited", hex("02 00"), "Incorrect tag"},
      {"wire type 6", hex("0E 01"), "Incorrect tag"},
      {"wire type 7", hex("5F 01"), "Incorrect tag"},
      {"ID 2147483648", hex("58 80 80 80 80 08"), "Value too large for i32: 2147483648"},
      {"a 32-bit unsigned form of -1", hex("58 FF FF FF FF 0F"), "Value too large for i32: 4294967295"},
      {"below the int32 minimum", hex("58 FF FF FF FF F7 FF FF FF FF 01"),
       "Value too large for i32: -2147483649"},
      {"too large inside a packed run", hex("2A 06 01 80 80 80 80 08"),
       "Value too large for i32: 2147483648"},
      {"too large as a single repeated value", hex("28 80 80 80 80 08"),
       "Value too large for i32: 2147483648"},
      {"packed run ends inside a varint", hex("2A 02 01 80 58 01"), "Unexpected EOF"},
      {"varint longer than ten bytes inside a long packed run", hex("2A 0C 05 FF*10 01"), "Incorrect varint"},
      {"too large early in a long packed run", hex("2A 0F 05 80 80 80 80 08 01*9"),
       "Value too large for i32: 2147483648"},
      {"invalid UTF-8 byte", hex("0A 01 FF"), "Invalid UTF-8 sequence"},
      {"truncated UTF-8 sequence", hex("0A 02 E2 82"), "Invalid UTF-8 sequence"},
      {"overlong UTF-8 form", hex("0A 02 C0 80"), "Invalid UTF-8 sequence"},
      {"UTF-8 surrogate", hex("82 02 03 ED A0 80"), "Invalid UTF-8 sequence"},
      {"above U+10FFFF", hex("0A 04 F4 90 80 80"), "Invalid UTF-8 sequence"},
      {"float cut short", hex("15 00 00"), "Unexpected EOF"},
      {"string longer than the input", hex("0A 05 61"),
       "Length-delimited field runs past the end of the input"},
      {"huge length", hex("0A FF FF FF FF FF FF FF FF 7F"),
       "Length-delimited field runs past the end of the input"},
      {"packed run longer than the input", hex("2A 03 01"),
       "Length-delimited field runs past the end of the input"},
      {"unknown bytes longer than the input", hex("CA 02 05 00"),
       "Length-delimited field runs past the end of the input"},
      {"unknown fixed64 cut short", hex("C9 02 00 00"), "Unexpected EOF"},
      {"unknown fixed32 cut short", hex("CD 02 00"), "Unexpected EOF"},
      {"unknown varint cut short", hex("C0 02 80"), "Unexpected EOF"},
      {"group without its end", hex("C3 02 08 01"), "Unexpected EOF"},
      {"group ended by another number", hex("C3 02 CC 02"), "End-group tag does not match its group"},
      {"end-group tag on its own", hex("C4 02"), "End-group tag without a group"},
      {"bad tag inside a group", hex("C3 02 00"), "Incorrect tag"},
      {"first fault wins: bad value before a truncation", hex("58 80 80 80 80 08 0A 05"),
       "Value too large for i32: 2147483648"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = record::decode_record(c.input);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
  }
}

// Skipping a group means following the groups inside it, so the depth has a limit: 64 levels pass
// and the 65th fails. The case with 100000 levels shows that such input gives an error and does
// not exhaust the stack.
TEST(RecordDecode, GroupNestingIsBounded) {
  struct Case {
    const char* name;
    int depth;
    bool ok;
  };
  const Case cases[] = {{"64 levels", 64, true}, {"65 levels", 65, false}, {"100000 levels", 100000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string input;
    // C3 02 opens group 40 (40 * 8 + 3 = 323) and C4 02 closes it. All are opened before the first
    // is closed, so the number of start tags is the depth.
    for (int i = 0; i < c.depth; ++i) input += hex("C3 02");
    for (int i = 0; i < c.depth; ++i) input += hex("C4 02");
    const auto got = record::decode_record(input);
    EXPECT_EQ(got.ok(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(got.error(), "Groups nested too deeply");
    }
  }
}

TEST(RecordListDecode, Rules) {
  // An all-default record inside a list round trips as 2A 00.
  auto one = record::decode_record_list(hex("2A 00"));
  ASSERT_TRUE(one.ok()) << one.error();
  ASSERT_EQ(one->Records.size(), 1u);
  // An empty record is a real item, equal to a default one, and the count above shows that it is
  // not dropped.
  EXPECT_TRUE(record::equal(one->Records[0], Record{}));
  EXPECT_EQ(to_hex(record::encode_record_list(*one)), "2A 00");

  // A record is decoded from exactly its delimited bytes: 58 01 belongs to
  // the record, the following 10 01 to the list (Logger_ID).
  auto two = record::decode_record_list(hex("2A 02 58 01 10 01 2A 03 C0 02 07"));
  ASSERT_TRUE(two.ok()) << two.error();
  ASSERT_EQ(two->Records.size(), 2u);
  EXPECT_EQ(two->Records[0].ID, 1);
  EXPECT_EQ(two->Logger_ID, 1);
  EXPECT_EQ(two->Records[1].unknown_fields, hex("C0 02 07"));
  EXPECT_TRUE(two->unknown_fields.empty());
  // Logger_ID is declared before Records, so its 10 01 moves to the front although it was read
  // between the two records.
  EXPECT_EQ(to_hex(record::encode_record_list(*two)), "10 01 2A 02 58 01 2A 03 C0 02 07");

  // Records with wire type 0 is an unknown field of the list.
  auto odd = record::decode_record_list(hex("28 01"));
  ASSERT_TRUE(odd.ok());
  EXPECT_TRUE(odd->Records.empty());
  // In a Record the same two bytes would be a single ECG value, as field 5 there is a list of
  // integers. A list of messages has no such single form, so the bytes are only kept.
  EXPECT_EQ(odd->unknown_fields, hex("28 01"));
}

TEST(RecordListDecode, Failures) {
  struct Case {
    const char* name;
    std::string input;
    std::string error;
  };
  // A record's length is a hard limit for what is inside it. In 2A 02 0A 05 61... the record is
  // just 0A 05; the five bytes that its text claims are in the input, but outside the record, so
  // reading them is an error. In the first case Logger was read without trouble, yet the caller
  // gets the error and no partial list.
  const Case cases[] = {
      {"a fault inside a record fails the whole list", hex("0A 01 4C 2A 02 58 80"), "Unexpected EOF"},
      {"a record's value range", hex("2A 06 58 80 80 80 80 08"), "Value too large for i32: 2147483648"},
      {"the last record's length promises more than remains", hex("2A 05 58 01"),
       "Length-delimited field runs past the end of the input"},
      {"a record field cannot reach past its record", hex("2A 02 0A 05 61 61 61 61 61"),
       "Length-delimited field runs past the end of the input"},
      {"invalid UTF-8 in the list", hex("42 01 80"), "Invalid UTF-8 sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = record::decode_record_list(c.input);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.error);
  }
}

// Many one-value packed runs of one field must grow the list linearly, and
// a million empty records decode without trouble.
TEST(RecordDecode, ManySmallPiecesStayLinear) {
  std::string input;
  // Each run adds a single value. Growing the list to exactly the needed size at each run would
  // copy it again and again, 200000 times over. No time is measured, so such a change would show
  // only as a slow test.
  for (int i = 0; i < 200000; ++i) input += hex("2A 01 05");
  const auto got = record::decode_record(input);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->ECG.size(), 200000u);

  std::string list;
  // Two bytes per record, the smallest an item can be, so the number of items is large compared
  // with the input.
  for (int i = 0; i < 100000; ++i) list += hex("2A 00");
  const auto records = record::decode_record_list(list);
  ASSERT_TRUE(records.ok());
  EXPECT_EQ(records->Records.size(), 100000u);
}

TEST(RecordCopy, SharesNothing) {
  RecordList source;
  source.Logger = "logger";
  source.Records.resize(2);
  source.Records[0].Comment = "first";
  source.Records[0].ECG = {1, 2, 3};
  source.Records[1].unknown_fields = hex("C0 02 07");
  source.unknown_fields = hex("58 01");
  // 99 and 42 are not the true sizes of these messages, so finding them in the copy shows that the
  // value was copied and not worked out anew.
  source.cached_size = 99;
  source.Records[0].cached_size = 42;

  RecordList copy = record::RecordList(source);
  EXPECT_TRUE(record::equal(copy, source));
  // Checked on its own because equal() does not look at stored sizes.
  EXPECT_EQ(copy.cached_size, 99u);
  EXPECT_EQ(copy.Records[0].cached_size, 42u);

  // Changes a text, a list and the unknown bytes, the members that own memory; had the copy shared
  // any of it, the source would change too.
  copy.Records[0].Comment = "changed";
  copy.Records[0].ECG.push_back(4);
  copy.Records[1].unknown_fields.clear();
  EXPECT_EQ(source.Records[0].Comment, "first");
  EXPECT_EQ(source.Records[0].ECG, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(source.Records[1].unknown_fields, hex("C0 02 07"));
  EXPECT_FALSE(record::equal(copy, source));

  // A single record is copied apart from its list, and writing to the copy's samples must leave
  // the list's record alone.
  Record r = record::Record(source.Records[0]);
  r.ECG[0] = 9;
  EXPECT_EQ(source.Records[0].ECG[0], 1);
}

// The stored size is left out of the comparison, so encoding a message does not make it unequal to
// its copy. Floats compare as numbers: 0 equals -0, and a record holding NaN is unequal even to an
// identical one.
TEST(RecordEquality, Rules) {
  struct Case {
    const char* name;
    std::function<void(Record&)> a;
    std::function<void(Record&)> b;
    bool equal;
  };
  const Case cases[] = {
      {"defaults", [](Record&) {}, [](Record&) {}, true},
      {"stored size is not compared", [](Record& r) { r.cached_size = 3; }, [](Record&) {}, true},
      {"zero equals negative zero", [](Record& r) { r.Temperature = 0.0f; },
       [](Record& r) { r.Temperature = -0.0f; }, true},
      {"NaN never equal", [](Record& r) { r.Temperature = kNaN; }, [](Record& r) { r.Temperature = kNaN; },
       false},
      {"an int differs", [](Record& r) { r.ID = 1; }, [](Record&) {}, false},
      {"text differs", [](Record& r) { r.Comment = "a"; }, [](Record& r) { r.Comment = "b"; }, false},
      {"list length differs", [](Record& r) { r.ECG = {1}; },
       [](Record& r) {
         r.ECG = {1, 1};
       },
       false},
      {"list element differs",
       [](Record& r) {
         r.Square = {1, 2};
       },
       [](Record& r) {
         r.Square = {1, 3};
       },
       false},
      {"unknown fields differ", [](Record& r) { r.unknown_fields = "\x08\x01"; }, [](Record&) {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record a;
    Record b;
    c.a(a);
    c.b(b);
    EXPECT_EQ(record::equal(a, b), c.equal);
    // Asked both ways round, since the answer must not depend on which record comes first.
    EXPECT_EQ(record::equal(b, a), c.equal);
  }

  RecordList x;
  RecordList y;
  x.Records.resize(1);
  y.Records.resize(1);
  EXPECT_TRUE(record::equal(x, y));
  // One differing field inside a record must make the lists unequal; the next step makes the
  // number of records differ as well.
  y.Records[0].HLT = 1;
  EXPECT_FALSE(record::equal(x, y));
  y.Records.resize(2);
  EXPECT_FALSE(record::equal(x, y));
}

// The visitor sees every field once, in declaration order, with the value
// type that the descriptor promises.
TEST(RecordReflection, VisitFieldsFollowsTheDescriptor) {
  // Only some fields are set, and the visitor must still report all of them: unlike the encoder,
  // it does not skip defaults.
  RecordList list;
  list.Logger = "L";
  list.TimeZoneHours = 2.5f;
  list.Records.resize(3);
  list.Records[1].ID = 7;
  list.Records[1].ECG = {1, 2};
  list.Records[1].Comment = "c";
  list.Records[1].Filter_period = 0.5f;

  struct Seen {
    std::string name;
    record::FieldType type;
    bool repeated;
  };
  // Returns a visitor that is compiled once for each value type it meets. It holds `out` by
  // reference, so the vector must outlive the visit.
  auto collect = [](std::vector<Seen>& out) {
    return [&out](const record::FieldInfo& info, const auto& value) {
      using T = std::decay_t<decltype(value)>;
      // The starting values describe a list of messages, the one type that no condition below
      // matches. A single value sets its type and clears `repeated`; the comma keeps both
      // assignments under the same condition. A list of integers changes the type alone.
      record::FieldType type = record::FieldType::Message;
      bool repeated = true;
      if constexpr (std::is_same_v<T, std::int32_t>) type = record::FieldType::Int32, repeated = false;
      if constexpr (std::is_same_v<T, float>) type = record::FieldType::Float, repeated = false;
      if constexpr (std::is_same_v<T, std::string>) type = record::FieldType::String, repeated = false;
      if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) type = record::FieldType::Int32;
      out.push_back({std::string(info.name), type, repeated});
    };
  };
  std::vector<Seen> seen_list;
  record::visit_fields(list, collect(seen_list));
  std::vector<Seen> seen_record;
  record::visit_fields(list.Records[1], collect(seen_record));

  // An ASSERT inside a lambda leaves only the lambda, so the second call still runs if the first
  // one fails.
  auto check = [](const std::vector<Seen>& seen, std::span<const record::FieldInfo> fields) {
    // The loop indexes both sequences, so their lengths must agree before it starts.
    ASSERT_EQ(seen.size(), fields.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      SCOPED_TRACE(seen[i].name);
      EXPECT_EQ(seen[i].name, fields[i].name);
      EXPECT_EQ(seen[i].type, fields[i].type);
      EXPECT_EQ(seen[i].repeated, fields[i].repeated);
    }
  };
  check(seen_list, record::record_list_descriptor());
  check(seen_record, record::record_descriptor());

  // The values handed out are the members themselves.
  std::int32_t id = 0;
  std::size_t records = 0;
  std::vector<std::int32_t> ecg;
  float period = 0;
  record::visit_fields(list.Records[1], [&](const record::FieldInfo& info, const auto& value) {
    using T = std::decay_t<decltype(value)>;
    if constexpr (std::is_same_v<T, std::int32_t>) {
      // Many fields of a record are int32, so the name has to pick out the right one; the type
      // only selects the branch that can be compiled.
      if (info.name == "ID") id = value;
    } else if constexpr (std::is_same_v<T, float>) {
      if (info.name == "Filter_period") period = value;
    } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
      if (info.name == "ECG") ecg = value;
    }
  });
  record::visit_fields(list, [&](const record::FieldInfo&, const auto& value) {
    // A list has a single member of this type, so no check of the name is needed.
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::vector<Record>>) {
      records = value.size();
    }
  });
  EXPECT_EQ(id, 7);
  EXPECT_EQ(period, 0.5f);
  EXPECT_EQ(ecg, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(records, 3u);
}

// Literal facts, not derived from the code under test. Elsewhere the descriptor serves as the
// expected value, so a mistake in it would otherwise go along with the same mistake in the
// encoder.
TEST(RecordReflection, DescriptorFacts) {
  const auto fields = record::record_descriptor();
  ASSERT_EQ(fields.size(), 32u);
  EXPECT_EQ(fields[0].name, "ID");
  EXPECT_EQ(fields[0].number, 11u);
  EXPECT_EQ(fields[1].name, "Timestamp");
  // Index 27 is field 28: ID stands first, fields 1 to 10 take the indexes 1 to 10, and from 12 on
  // the number is the index plus one.
  EXPECT_EQ(fields[27].name, "R_locations_pc_rejects");
  // In the JSON name the underscores are gone, the letter after each is a capital, and the first
  // letter stays as it was.
  EXPECT_EQ(fields[27].json_name, "RLocationsPcRejects");
  const auto list = record::record_list_descriptor();
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list[4].name, "Records");
  EXPECT_EQ(list[4].type, record::FieldType::Message);
  EXPECT_TRUE(list[4].repeated);
  EXPECT_EQ(list[4].message_type, ".record.Record");
  std::set<std::uint32_t> numbers;
  for (const auto& f : fields) numbers.insert(f.number);
  // 32 different numbers with 1 as the smallest and 32 as the largest leave no gap, so each number
  // in that range is used exactly once.
  EXPECT_EQ(numbers.size(), 32u);
  EXPECT_EQ(*numbers.begin(), 1u);
  EXPECT_EQ(*numbers.rbegin(), 32u);
}

}  // namespace
