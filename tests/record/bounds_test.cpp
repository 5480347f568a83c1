// Crafted inputs against both record-file decoders (the whole input and the
// streamed one), for the ECG and the activity lists: lengths past the input
// or past the bounds of what a logger writes, groups and unknown fields of
// every wire type; each input gives the same list or the same text whichever
// decoder reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "act_record/codec.h"
#include "record/codec.h"
#include "record/hex.h"
#include "record/memory_source.h"
#include "record/wire_bytes.h"
#include "record/wire_stream.h"

// A list of values and of items with small bounds, so that the count rules
// are seen on a few bytes: 4 values a field, 3 items.
namespace bounded {
struct Item {
  std::vector<std::int32_t> Values;
  std::string unknown_fields;
  std::uint32_t cached_size = 0;
};
struct Bag {
  std::vector<std::int32_t> Values;
  std::vector<Item> Items;
  std::string unknown_fields;
  std::uint32_t cached_size = 0;
};
}  // namespace bounded

namespace record::wire {
template <>
struct Table<bounded::Item> {
  using Nested = NoNested;
  using S = Slot<bounded::Item>;
  static constexpr std::array fields{S::make("Values", 1, "Values", &bounded::Item::Values, 4)};
};
template <>
struct Table<bounded::Bag> {
  using Nested = bounded::Item;
  using S = Slot<bounded::Bag, bounded::Item>;
  static constexpr std::array fields{
      S::make("Values", 1, "Values", &bounded::Bag::Values, 4),
      S::make("Items", 2, "Items", &bounded::Bag::Items, ".bounded.Item", 3),
  };
};
}  // namespace record::wire

namespace {

using testhex::hex;
using testsource::MemorySource;
namespace wire = record::wire;

using testwire::varint;

// A length-delimited field: tag bytes (hex), then the length and the content.
std::string delimited(std::string_view tag, const std::string& content) {
  return hex(tag) + varint(content.size()) + content;
}

std::string too_long(int number, std::uint64_t length, std::uint64_t bound) {
  return std::string(wire::kFieldTooLong) + "field " + std::to_string(number) + " claims " +
         std::to_string(length) + " bytes, at most " + std::to_string(bound);
}

std::string too_many(int number, std::uint64_t bound) {
  return std::string(wire::kTooManyValues) + "field " + std::to_string(number) + " passes " +
         std::to_string(bound);
}

struct Case {
  const char* name;
  std::string input;
  std::optional<std::string> error;  // none: the input decodes
  std::string reencoded = {};        // what a decoded input encodes to again
};

// Runs every case through the whole decoder and the streamed one (nested
// messages walked field by field and held whole): the same text, or lists
// that encode to the same bytes, which are `reencoded`.
template <class List, class Decode, class Encode>
void check(const Case& c, Decode decode_whole, Encode encode) {
  SCOPED_TRACE(c.name);
  auto whole = decode_whole(c.input);
  if (c.error) {
    ASSERT_FALSE(whole.ok());
    EXPECT_EQ(whole.error(), *c.error);
  } else {
    ASSERT_TRUE(whole.ok()) << whole.error();
    EXPECT_EQ(encode(*whole), c.reencoded);
  }
  for (const std::uint64_t whole_nested : {std::uint64_t{0}, wire::kWholeNestedBytes}) {
    SCOPED_TRACE(whole_nested);
    MemorySource source(c.input);
    auto streamed = wire::decode_source<List>(source, whole_nested);
    if (c.error) {
      ASSERT_FALSE(streamed.ok());
      EXPECT_EQ(streamed.error(), *c.error);
    } else {
      ASSERT_TRUE(streamed.ok()) << streamed.error();
      EXPECT_EQ(encode(*streamed), c.reencoded);
    }
  }
}

TEST(RecordListBounds, CraftedInputs) {
  const std::string text_bound(wire::kMaxTextBytes, 'a');
  const std::string ecg_over_count =
      delimited("2A", delimited("2A", std::string(wire::kMaxRepeatedValues, '\x01') + hex("00")));
  const Case cases[] = {
      {"a name claiming far more than the input holds", hex("0A") + varint(1u << 30) + "abc",
       std::string(wire::kLengthPastEnd)},
      {"a name at the bound reads", delimited("0A", text_bound), std::nullopt, delimited("0A", text_bound)},
      {"a name one byte over the bound, though the input holds it", delimited("0A", text_bound + "a"),
       too_long(1, wire::kMaxTextBytes + 1, wire::kMaxTextBytes)},
      {"a record's time stamp over the bound", delimited("2A", delimited("0A", text_bound + "a")),
       too_long(1, wire::kMaxTextBytes + 1, wire::kMaxTextBytes)},
      {"samples claiming far more than their record holds", hex("2A 06 2A 80 80 80 80 04"),
       std::string(wire::kLengthPastEnd)},
      {"one sample over the count bound", ecg_over_count, too_many(5, wire::kMaxRepeatedValues)},
      {"an unknown field claiming far more than the input holds", hex("C2 02") + varint(1u << 30) + "ab",
       std::string(wire::kLengthPastEnd)},
      {"an unknown field of each wire type is kept, a group dropped",
       hex("C0 02 07 C1 02 01 02 03 04 05 06 07 08 C2 02 02 61 62 C3 02 08 01 C4 02 C5 02 01 02 03 04"),
       std::nullopt, hex("C0 02 07 C1 02 01 02 03 04 05 06 07 08 C2 02 02 61 62 C5 02 01 02 03 04")},
      {"an unknown varint cut short", hex("C0 02 FF"), std::string(wire::kUnexpectedEof)},
      {"an unknown fixed64 cut short", hex("C1 02 01 02 03"), std::string(wire::kUnexpectedEof)},
      {"an unknown fixed32 cut short", hex("C5 02 01 02"), std::string(wire::kUnexpectedEof)},
      {"a known number with another wire type is kept", hex("0D 01 02 03 04"), std::nullopt,
       hex("0D 01 02 03 04")},
      {"a group of every wire type is skipped",
       hex("0B 08 01 09 01 02 03 04 05 06 07 08 0A 02 61 62 0D 01 02 03 04 0C 20 03"), std::nullopt,
       hex("20 03")},
      {"nested groups are skipped", hex("0B 13 1B 08 01 1C 14 0C 20 03"), std::nullopt, hex("20 03")},
      {"a group inside a record is skipped", hex("2A 06 58 05 0B 08 01 0C 20 03"), std::nullopt,
       hex("20 03 2A 02 58 05")},
      {"groups 64 deep are skipped", hex("0B*64") + hex("0C*64"), std::nullopt, ""},
      {"groups 65 deep", hex("0B*65") + hex("0C*65"), std::string(wire::kGroupsTooDeep)},
      {"a group never closed", hex("0B 08 01"), std::string(wire::kUnexpectedEof)},
      {"a nested group never closed", hex("0B 13 14"), std::string(wire::kUnexpectedEof)},
      {"a group closed by another number", hex("0B 14"), std::string(wire::kMismatchedEndGroup)},
      {"a group never closed inside its record", hex("2A 03 0B 08 01 20 03"),
       std::string(wire::kUnexpectedEof)},
      {"a group's field claiming far more than the input holds", hex("0B 0A") + varint(1u << 30) + "ab",
       std::string(wire::kLengthPastEnd)},
      {"a group's fixed64 cut short", hex("0B 09 01 02"), std::string(wire::kUnexpectedEof)},
      {"a group's field with a bad tag", hex("0B 00"), std::string(wire::kIncorrectTag)},
      {"a group's varint too long", hex("0B 08 FF*10 01"), std::string(wire::kIncorrectVarint)},
      {"a group at the very end of a zero-filled input", hex("0B") + std::string(64, '\0'),
       std::string(wire::kIncorrectTag)},
  };
  for (const auto& c : cases) {
    check<record::RecordList>(
        c, [](const std::string& bytes) { return record::decode_record_list(bytes); },
        [](record::RecordList list) { return record::encode_record_list(list); });
  }
}

// The count of a repeated field is its own across runs and single values,
// checked before a run's values or an item are stored.
TEST(RepeatedFieldBounds, CountsAcrossRunsAndItems) {
  const Case cases[] = {
      {"four values in one run", hex("0A 04 01 02 03 04"), std::nullopt, hex("0A 04 01 02 03 04")},
      {"five values in one run", hex("0A 05 01 02 03 04 05"), too_many(1, 4)},
      {"a fifth value of ten bytes", hex("0A 0E 01 02 03 04 FF*9 01"), too_many(1, 4)},
      {"two runs summing past the bound", hex("0A 02 01 02 0A 03 03 04 05"), too_many(1, 4)},
      {"single values past the bound", hex("08 01 08 02 08 03 08 04 08 05"), too_many(1, 4)},
      {"a run after single values", hex("08 01 08 02 0A 03 03 04 05"), too_many(1, 4)},
      {"single values and a run up to the bound", hex("08 01 08 02 0A 02 03 04"), std::nullopt,
       hex("0A 04 01 02 03 04")},
      {"three items", hex("12 00 12 00 12 00"), std::nullopt, hex("12 00 12 00 12 00")},
      {"four items", hex("12 00 12 00 12 00 12 00"), too_many(2, 3)},
      {"an item's values past its bound", hex("12 07 0A 05 01 02 03 04 05"), too_many(1, 4)},
  };
  for (const auto& c : cases) {
    check<bounded::Bag>(
        c, [](const std::string& bytes) { return wire::decode_bytes<bounded::Bag>(bytes); },
        [](bounded::Bag bag) { return wire::encode(bag); });
  }
}

TEST(ActRecordListBounds, CraftedInputs) {
  const std::string text_bound(wire::kMaxTextBytes, 'a');
  const Case cases[] = {
      {"a logger claiming far more than the input holds", hex("0A") + varint(1u << 30) + "abc",
       std::string(wire::kLengthPastEnd)},
      {"a logger one byte over the bound", delimited("0A", text_bound + "a"),
       too_long(1, wire::kMaxTextBytes + 1, wire::kMaxTextBytes)},
      {"a record's time stamp over the bound", delimited("2A", delimited("12", text_bound + "a")),
       too_long(2, wire::kMaxTextBytes + 1, wire::kMaxTextBytes)},
      {"a sample's time stamp over the bound",
       delimited("2A", delimited("1A", delimited("0A", text_bound + "a"))),
       too_long(1, wire::kMaxTextBytes + 1, wire::kMaxTextBytes)},
      {"a sample's time stamp at the bound reads",
       delimited("2A", delimited("1A", delimited("0A", text_bound))), std::nullopt,
       delimited("2A", delimited("1A", delimited("0A", text_bound)))},
      {"peaks over the count bound",
       delimited("2A", delimited("3A", std::string(wire::kMaxRepeatedValues + 1, '\x02'))),
       too_many(7, wire::kMaxRepeatedValues)},
      {"an unknown field of each wire type in a sample is kept, a group dropped",
       delimited(
           "2A",
           delimited("1A", hex("28 07 29 01 02 03 04 05 06 07 08 2A 01 61 2B 08 01 2C 2D 01 02 03 04"))),
       std::nullopt,
       delimited("2A", delimited("1A", hex("28 07 29 01 02 03 04 05 06 07 08 2A 01 61 2D 01 02 03 04")))},
      {"nested groups in a record are skipped", delimited("2A", hex("08 05 23 2B 2C 24")), std::nullopt,
       hex("2A 02 08 05")},
      {"a group never closed in a sample", delimited("2A", delimited("1A", hex("2B 10 01"))),
       std::string(wire::kUnexpectedEof)},
      {"a group closed by another number", hex("1B 24"), std::string(wire::kMismatchedEndGroup)},
  };
  for (const auto& c : cases) {
    check<act_record::ActRecordList>(
        c, [](const std::string& bytes) { return act_record::decode_act_record_list(bytes); },
        [](act_record::ActRecordList list) { return act_record::encode_act_record_list(list); });
  }
}

// A file of which only the first bytes were written and the rest is a hole:
// it claims `size` bytes, zeros after the prefix, and fails a read that
// asks for more than a few kilobytes of them, so a decoder that would hold a
// claimed length or the rest of a group is caught at once.
class HoleSource final : public record::ByteSource {
 public:
  HoleSource(std::string prefix, std::uint64_t size) : bytes_(std::move(prefix)), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool hold(std::uint64_t n, std::string_view& bytes) override {
    n = std::min(n, size_);
    if (n > bytes_.size() + kHoleLooked) {
      error_ = "asked for " + std::to_string(n) + " bytes";
      return false;
    }
    if (n > bytes_.size()) bytes_.resize(static_cast<std::size_t>(n), '\0');
    bytes = std::string_view(bytes_).substr(0, static_cast<std::size_t>(n));
    return true;
  }
  bool failed() const override { return !error_.empty(); }
  const std::string& error() const override { return error_; }

 private:
  static constexpr std::uint64_t kHoleLooked = 4096;
  std::string bytes_;
  std::uint64_t size_;
  std::string error_;
};

// The crafted files of the security review, each 2 GiB of which a few bytes
// are written: refused with the decoder's text before the claimed bytes or
// the rest of a group are asked for.
TEST(StreamDecodeBounds, ClaimedLengthsAndGroupsAreNotRead) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  constexpr std::uint64_t kFile = 2 * kGiB;
  struct Row {
    const char* name;
    bool activity;
    std::string prefix;
    std::string error;
  };
  const Row rows[] = {
      {"a name of 1 GiB", false, hex("0A") + varint(kGiB), too_long(1, kGiB, wire::kMaxTextBytes)},
      {"a record's samples of 1 GiB", false, hex("2A") + varint(kGiB + 16) + hex("2A") + varint(kGiB),
       too_long(5, kGiB, wire::kMaxPackedBytes)},
      {"an unknown field of 1 GiB", false, hex("C2 02") + varint(kGiB),
       too_long(40, kGiB, wire::kMaxUnknownBytes)},
      {"an unknown field of 1 GiB in a group", false, hex("0B C2 02") + varint(kGiB),
       too_long(40, kGiB, wire::kMaxUnknownBytes)},
      {"a start-group tag, then the hole", false, hex("0B"), std::string(wire::kIncorrectTag)},
      {"a record of 1 GiB, then the hole", false, hex("2A") + varint(kGiB), std::string(wire::kIncorrectTag)},
      {"a name longer than the file", false, hex("0A") + varint(4 * kGiB), std::string(wire::kLengthPastEnd)},
      {"an activity record's time stamp of 1 GiB", true,
       hex("2A") + varint(kGiB + 16) + hex("12") + varint(kGiB), too_long(2, kGiB, wire::kMaxTextBytes)},
      {"an activity sample's time stamp of 1 GiB", true,
       hex("2A") + varint(kGiB + 32) + hex("1A") + varint(kGiB + 16) + hex("0A") + varint(kGiB),
       too_long(1, kGiB, wire::kMaxTextBytes)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HoleSource source(row.prefix, kFile);
    std::optional<std::string> error;
    if (row.activity) {
      if (auto r = wire::decode_source<act_record::ActRecordList>(source); !r) error = r.error();
    } else {
      if (auto r = wire::decode_source<record::RecordList>(source); !r) error = r.error();
    }
    EXPECT_FALSE(source.failed()) << source.error();
    EXPECT_EQ(error, row.error);
  }
}

}  // namespace
