// Field tables of the record-file messages: one row per schema field, in
// declaration order, with the descriptor facts and the member it lives in.
// The binary codec and the reflection helpers both walk these rows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace record {

enum class FieldType { Int32, Float, String, Message };

// What the schema says about one field. `message_type` is the
// package-qualified element type with its leading dot (".record.Record") for
// message fields and empty otherwise.
struct FieldInfo {
  std::string_view name;
  std::uint32_t number = 0;
  FieldType type = FieldType::Int32;
  bool repeated = false;
  std::string_view json_name;
  std::string_view message_type;
};

namespace wire {

// How a field is stored and put on the wire; finer than FieldType because a
// repeated int32 and a repeated message take different paths.
enum class Kind : std::uint8_t { Int32, Float, String, RepeatedInt32, RepeatedMessage };

// Element type of a message that has no message field.
struct NoNested {
  std::string unknown_fields;
  std::uint32_t cached_size = 0;
};

inline constexpr std::uint32_t kVarint = 0;
inline constexpr std::uint32_t kFixed64 = 1;
inline constexpr std::uint32_t kLengthDelimited = 2;
inline constexpr std::uint32_t kStartGroup = 3;
inline constexpr std::uint32_t kEndGroup = 4;
inline constexpr std::uint32_t kFixed32 = 5;

// What the largest recording a logger makes can hold, with a wide margin;
// the decoders refuse anything larger before they read or allocate it, so a
// crafted length or count costs no more than a real file would.
// A logger's record holds 600 or 1,500 samples, a long record up to an hour
// (2,160,000 samples at 600 Hz). One repeated field of one message (the
// samples of a record, a filter stage, a peak list, the samples of an
// activity record) holds at most 2^24 values: nearly 8 hours at 600 Hz, over
// 4 hours at 1,000 Hz.
inline constexpr std::uint32_t kMaxRepeatedValues = std::uint32_t{1} << 24;
// A recording holds at most 2^20 records: two years of a record a minute.
// A record in memory takes some hundred bytes even when its file holds two,
// so this count, not the file's size, bounds an empty-record flood.
inline constexpr std::uint32_t kMaxRecords = std::uint32_t{1} << 20;
// A packed run of that many values, each of ten bytes at most (a negative
// int32 on the wire).
inline constexpr std::uint64_t kMaxPackedBytes = std::uint64_t{kMaxRepeatedValues} * 10;
// A text: a time stamp, a logger's name, a recorder text taken from one
// header line (lines are read up to 1 MiB), a filter path, a comment the
// user typed. 16 MiB is far beyond any of them.
inline constexpr std::uint64_t kMaxTextBytes = std::uint64_t{1} << 24;
// A field this schema does not know is kept raw and written back: what a
// newer schema could add is at most another trace of that many values.
inline constexpr std::uint64_t kMaxUnknownBytes = kMaxPackedBytes;

// One row of a message table. Exactly one member pointer is set, the one
// that matches `kind`; `max_count` bounds the length of a repeated field.
// The tag is kept pre-encoded, so writing a field copies its one or two tag
// bytes (field numbers here stay below 2048).
template <class M, class N = NoNested>
struct Slot {
  FieldInfo info;
  Kind kind = Kind::Int32;
  std::uint8_t tag_len = 0;
  std::array<std::uint8_t, 5> tag{};
  std::int32_t M::*i32 = nullptr;
  float M::*f32 = nullptr;
  std::string M::*str = nullptr;
  std::vector<std::int32_t> M::*ints = nullptr;
  std::vector<N> M::*msgs = nullptr;
  std::uint32_t max_count = kMaxRepeatedValues;

  static constexpr Slot make(std::string_view name, std::uint32_t number, std::string_view json,
                             std::int32_t M::*p) {
    Slot s = base(name, number, json, FieldType::Int32, false, Kind::Int32, kVarint);
    s.i32 = p;
    return s;
  }
  static constexpr Slot make(std::string_view name, std::uint32_t number, std::string_view json,
                             float M::*p) {
    Slot s = base(name, number, json, FieldType::Float, false, Kind::Float, kFixed32);
    s.f32 = p;
    return s;
  }
  static constexpr Slot make(std::string_view name, std::uint32_t number, std::string_view json,
                             std::string M::*p) {
    Slot s = base(name, number, json, FieldType::String, false, Kind::String, kLengthDelimited);
    s.str = p;
    return s;
  }
  // Repeated int32 fields are always written packed.
  static constexpr Slot make(std::string_view name, std::uint32_t number, std::string_view json,
                             std::vector<std::int32_t> M::*p, std::uint32_t max_count = kMaxRepeatedValues) {
    Slot s = base(name, number, json, FieldType::Int32, true, Kind::RepeatedInt32, kLengthDelimited);
    s.ints = p;
    s.max_count = max_count;
    return s;
  }
  static constexpr Slot make(std::string_view name, std::uint32_t number, std::string_view json,
                             std::vector<N> M::*p, std::string_view message_type,
                             std::uint32_t max_count = kMaxRepeatedValues) {
    Slot s = base(name, number, json, FieldType::Message, true, Kind::RepeatedMessage, kLengthDelimited);
    s.info.message_type = message_type;
    s.msgs = p;
    s.max_count = max_count;
    return s;
  }

 private:
  static constexpr Slot base(std::string_view name, std::uint32_t number, std::string_view json,
                             FieldType type, bool repeated, Kind kind, std::uint32_t wire_type) {
    Slot s{};
    s.info = FieldInfo{name, number, type, repeated, json, {}};
    s.kind = kind;
    std::uint32_t t = (number << 3) | wire_type;
    while (t >= 0x80) {
      s.tag[s.tag_len++] = static_cast<std::uint8_t>(t | 0x80);
      t >>= 7;
    }
    s.tag[s.tag_len++] = static_cast<std::uint8_t>(t);
    return s;
  }
};

// Specialised once per message: `fields` (an array of Slot<M, Nested> in
// declaration order) and `Nested` (the element type of its message field, or
// NoNested).
template <class M>
struct Table;

// The FieldInfo column of a table, as one contiguous array.
template <class M>
constexpr auto infos_of() {
  constexpr auto& fields = Table<M>::fields;
  std::array<FieldInfo, fields.size()> out{};
  for (std::size_t i = 0; i < fields.size(); ++i) out[i] = fields[i].info;
  return out;
}

template <class M>
inline constexpr auto kInfos = infos_of<M>();

// Calls v(info, value) for every field of m in declaration order.
template <class M, class V>
void visit(const M& m, V&& v) {
  using N = typename Table<M>::Nested;
  for (const auto& s : Table<M>::fields) {
    switch (s.kind) {
      case Kind::Int32:
        v(s.info, m.*s.i32);
        break;
      case Kind::Float:
        v(s.info, m.*s.f32);
        break;
      case Kind::String:
        v(s.info, m.*s.str);
        break;
      case Kind::RepeatedInt32:
        v(s.info, m.*s.ints);
        break;
      case Kind::RepeatedMessage:
        if constexpr (!std::is_same_v<N, NoNested>) v(s.info, m.*s.msgs);
        break;
    }
  }
}

}  // namespace wire
}  // namespace record
