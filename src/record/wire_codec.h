// The one binary codec of the record-file messages, generic over the field
// tables of field_table.h: size pass, writing pass, decoder and equality.
// Only the codec sources include it; callers use record/codec.h.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/parts.h"
#include "base/result.h"
#include "base/utf8.h"
#include "record/field_table.h"

namespace record::wire {

inline constexpr std::string_view kUnexpectedEof = "Unexpected EOF";
inline constexpr std::string_view kIncorrectVarint = "Incorrect varint";
inline constexpr std::string_view kIncorrectTag = "Incorrect tag";
inline constexpr std::string_view kValueTooLarge = "Value too large for i32: ";
inline constexpr std::string_view kInvalidUtf8 = "Invalid UTF-8 sequence";
inline constexpr std::string_view kLengthPastEnd = "Length-delimited field runs past the end of the input";
inline constexpr std::string_view kStrayEndGroup = "End-group tag without a group";
inline constexpr std::string_view kMismatchedEndGroup = "End-group tag does not match its group";
inline constexpr std::string_view kGroupsTooDeep = "Groups nested too deeply";
// Followed by the field's number, its claimed length and the bound (field_table.h).
inline constexpr std::string_view kFieldTooLong = "Field longer than a record file holds: ";
// Followed by the field's number and the bound.
inline constexpr std::string_view kTooManyValues = "More values than a record file holds: ";

// Groups are skipped recursively; the schema's own nesting is fixed (a list
// holds records, an activity record holds samples), so groups are the only
// recursion that input controls.
inline constexpr int kMaxGroupDepth = 64;

// ---------------------------------------------------------------- sizes

constexpr std::size_t varint_size(std::uint64_t v) {
  return (static_cast<std::size_t>(std::bit_width(v | 1)) + 6) / 7;
}

// An int32 goes on the wire as its sign extension to 64 bits, so every
// negative value takes ten bytes.
constexpr std::size_t int32_size(std::int32_t v) {
  return v < 0 ? 10 : varint_size(static_cast<std::uint32_t>(v));
}

// Branch-free so the compiler can vectorise it: the size pass counts every
// packed run of the message tree.
inline std::size_t packed_size(const std::vector<std::int32_t>& values) {
  const std::int32_t* v = values.data();
  const std::size_t count = values.size();
  std::size_t total = count;
  constexpr std::size_t kChunk = 1 << 16;  // keeps the 32-bit partial sums exact
  for (std::size_t base = 0; base < count; base += kChunk) {
    const std::size_t stop = std::min(count, base + kChunk);
    std::uint32_t extra = 0;
    for (std::size_t i = base; i < stop; ++i) {
      const auto u = static_cast<std::uint32_t>(v[i]);
      extra += static_cast<std::uint32_t>(u >= (1u << 7)) + static_cast<std::uint32_t>(u >= (1u << 14)) +
               static_cast<std::uint32_t>(u >= (1u << 21)) + static_cast<std::uint32_t>(u >= (1u << 28)) +
               5u * (u >> 31);
    }
    total += extra;
  }
  return total;
}

// Size of m's encoding; stores every nested element's size in its
// cached_size on the way, for the writing pass to use as length prefix.
// `packed`, when given, receives the payload length of every non-empty
// packed run in writing order, so the writing pass need not count again.
template <class M>
std::size_t compute_size(M& m, std::vector<std::uint32_t>* packed = nullptr) {
  using N = typename Table<M>::Nested;
  std::size_t n = m.unknown_fields.size();
  for (const auto& s : Table<M>::fields) {
    switch (s.kind) {
      case Kind::Int32:
        if (const std::int32_t v = m.*s.i32; v != 0) n += s.tag_len + int32_size(v);
        break;
      case Kind::Float:
        // NaN compares unequal and is written; -0.0 compares equal and is not.
        if (m.*s.f32 != 0.0f) n += s.tag_len + 4u;
        break;
      case Kind::String:
        if (const std::size_t len = (m.*s.str).size(); len != 0) {
          n += s.tag_len + varint_size(len) + len;
        }
        break;
      case Kind::RepeatedInt32:
        if (!(m.*s.ints).empty()) {
          const std::size_t len = packed_size(m.*s.ints);
          if (packed != nullptr) packed->push_back(static_cast<std::uint32_t>(len));
          n += s.tag_len + varint_size(len) + len;
        }
        break;
      case Kind::RepeatedMessage:
        if constexpr (!std::is_same_v<N, NoNested>) {
          for (N& e : m.*s.msgs) {
            const std::size_t k = compute_size(e, packed);
            e.cached_size = static_cast<std::uint32_t>(k);
            n += s.tag_len + varint_size(k) + k;
          }
        }
        break;
    }
  }
  return n;
}

// compute_size of the whole message, stored in its own cached_size too: the
// public encoded_size of every message type.
template <class M>
std::size_t size_and_store(M& m) {
  const std::size_t size = compute_size(m);
  m.cached_size = static_cast<std::uint32_t>(size);
  return size;
}

// ---------------------------------------------------------------- writing

inline std::uint8_t* put_varint(std::uint8_t* p, std::uint64_t v) {
  while (v >= 0x80) {
    *p++ = static_cast<std::uint8_t>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<std::uint8_t>(v);
  return p;
}

inline std::uint8_t* put_int32(std::uint8_t* p, std::int32_t v) {
  return put_varint(p, static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
}

// The common lengths of a packed value written without a loop: one and two
// bytes, and the ten of any negative value, whose upper bytes are fixed.
inline std::uint8_t* put_packed_int32(std::uint8_t* p, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  if (u < 0x80) {
    *p = static_cast<std::uint8_t>(u);
    return p + 1;
  }
  if (u < 0x4000) {
    p[0] = static_cast<std::uint8_t>(u | 0x80);
    p[1] = static_cast<std::uint8_t>(u >> 7);
    return p + 2;
  }
  if (v < 0) {
    p[0] = static_cast<std::uint8_t>(u | 0x80);
    p[1] = static_cast<std::uint8_t>((u >> 7) | 0x80);
    p[2] = static_cast<std::uint8_t>((u >> 14) | 0x80);
    p[3] = static_cast<std::uint8_t>((u >> 21) | 0x80);
    p[4] = static_cast<std::uint8_t>((u >> 28) | 0xF0);  // bits 32-34 are sign bits
    p[5] = p[6] = p[7] = p[8] = 0xFF;
    p[9] = 0x01;
    return p + 10;
  }
  return put_varint(p, u);
}

template <class S>
inline std::uint8_t* put_tag(std::uint8_t* p, const S& s) {
  for (std::uint8_t i = 0; i < s.tag_len; ++i) *p++ = s.tag[i];
  return p;
}

template <class M>
std::uint8_t* write(const M& m, std::uint8_t* p, const std::uint32_t*& packed);

// Writes one field of m (slot `s` of its table); see write.
template <class M, class S>
std::uint8_t* write_field(const M& m, const S& s, std::uint8_t* p, const std::uint32_t*& packed) {
  using N = typename Table<M>::Nested;
  switch (s.kind) {
    case Kind::Int32:
      if (const std::int32_t v = m.*s.i32; v != 0) p = put_int32(put_tag(p, s), v);
      break;
    case Kind::Float:
      if (const float f = m.*s.f32; f != 0.0f) {
        p = put_tag(p, s);
        const auto bits = std::bit_cast<std::uint32_t>(f);
        p[0] = static_cast<std::uint8_t>(bits);
        p[1] = static_cast<std::uint8_t>(bits >> 8);
        p[2] = static_cast<std::uint8_t>(bits >> 16);
        p[3] = static_cast<std::uint8_t>(bits >> 24);
        p += 4;
      }
      break;
    case Kind::String:
      if (const std::string& text = m.*s.str; !text.empty()) {
        p = put_varint(put_tag(p, s), text.size());
        std::memcpy(p, text.data(), text.size());
        p += text.size();
      }
      break;
    case Kind::RepeatedInt32:
      if (const std::vector<std::int32_t>& values = m.*s.ints; !values.empty()) {
        p = put_varint(put_tag(p, s), *packed++);
        for (const std::int32_t v : values) p = put_packed_int32(p, v);
      }
      break;
    case Kind::RepeatedMessage:
      if constexpr (!std::is_same_v<N, NoNested>) {
        for (const N& e : m.*s.msgs) p = write(e, put_varint(put_tag(p, s), e.cached_size), packed);
      }
      break;
  }
  return p;
}

// Writes m in declaration order; nested elements take their length prefix
// from the cached_size that compute_size stored, packed runs theirs from
// `packed` (as compute_size listed them).
template <class M>
std::uint8_t* write(const M& m, std::uint8_t* p, const std::uint32_t*& packed) {
  for (const auto& s : Table<M>::fields) p = write_field(m, s, p, packed);
  if (!m.unknown_fields.empty()) {
    std::memcpy(p, m.unknown_fields.data(), m.unknown_fields.size());
    p += m.unknown_fields.size();
  }
  return p;
}

// Size pass, then one exact allocation, then the writing pass.
template <class M>
std::string encode(M& m) {
  std::vector<std::uint32_t> packed;
  const std::size_t size = compute_size(m, &packed);
  m.cached_size = static_cast<std::uint32_t>(size);
  std::string out(size, '\0');
  auto* begin = reinterpret_cast<std::uint8_t*>(out.data());
  const std::uint32_t* next_packed = packed.data();
  // The passes see the same values; a mismatch is a bug of this file, and
  // writing on would corrupt the file.
  if (write(m, begin, next_packed) != begin + size) std::abort();
  return out;
}

// How many packed runs compute_size lists for `m`, a message that holds no
// nested ones.
template <class M>
std::size_t packed_runs(const M& m) {
  static_assert(std::is_same_v<typename Table<M>::Nested, NoNested>);
  std::size_t n = 0;
  for (const auto& s : Table<M>::fields) {
    if (s.kind == Kind::RepeatedInt32 && !(m.*s.ints).empty()) ++n;
  }
  return n;
}

// encode, with the nested elements written in `parts` parts on threads
// (base::run_parts): the same size pass, then m's own fields in order with
// the elements' span left for them, then each part writes its share of the
// elements at their place. The same bytes as encode.
template <class M>
std::string encode_in_parts(M& m, std::size_t parts) {
  using N = typename Table<M>::Nested;
  static_assert(!std::is_same_v<N, NoNested>);
  std::vector<std::uint32_t> packed;
  const std::size_t size = compute_size(m, &packed);
  m.cached_size = static_cast<std::uint32_t>(size);
  std::string out(size, '\0');
  auto* begin = reinterpret_cast<std::uint8_t*>(out.data());
  std::uint8_t* p = begin;
  const std::uint32_t* next_packed = packed.data();
  // Where each element begins and where its packed lengths begin; the
  // elements are written after m's own fields.
  const std::vector<N>* elements = nullptr;
  const typename decltype(Table<M>::fields)::value_type* slot = nullptr;
  std::vector<std::uint8_t*> at;
  std::vector<const std::uint32_t*> packed_at;
  std::uint8_t* elements_end = nullptr;
  for (const auto& s : Table<M>::fields) {
    if (s.kind != Kind::RepeatedMessage) {
      p = write_field(m, s, p, next_packed);
      continue;
    }
    elements = &(m.*s.msgs);
    slot = &s;
    at.reserve(elements->size());
    packed_at.reserve(elements->size());
    for (const N& e : *elements) {
      at.push_back(p);
      packed_at.push_back(next_packed);
      p += s.tag_len + varint_size(e.cached_size) + e.cached_size;
      next_packed += packed_runs(e);
    }
    elements_end = p;
  }
  if (!m.unknown_fields.empty()) {
    std::memcpy(p, m.unknown_fields.data(), m.unknown_fields.size());
    p += m.unknown_fields.size();
  }
  // The passes see the same values; a mismatch is a bug of this file, and
  // writing on would corrupt the file.
  if (p != begin + size || next_packed != packed.data() + packed.size()) std::abort();
  if (elements != nullptr) {
    const std::size_t count = elements->size();
    base::run_parts(parts, [&](std::size_t k) {
      const auto [from, to] = base::part_range(count, parts, k);
      for (std::size_t i = from; i < to; ++i) {
        const N& e = (*elements)[i];
        const std::uint32_t* mine = packed_at[i];
        const std::uint8_t* end = write(e, put_varint(put_tag(at[i], *slot), e.cached_size), mine);
        if (end != (i + 1 < count ? at[i + 1] : elements_end)) std::abort();
      }
    });
  }
  return out;
}

// ---------------------------------------------------------------- decoding

struct Decoder {
  std::string error;
  bool fail(std::string_view text) {
    error.assign(text);
    return false;
  }
};

// One varint from p, which has at least ten readable bytes; nullptr when it
// is longer than ten bytes or wider than 64 bits. Each step adds the next
// byte less one at its place: the one cancels the continuation bit that the
// previous byte left in the sum.
inline const std::uint8_t* varint_unchecked(const std::uint8_t* p, std::uint64_t& out) {
  std::uint64_t res = p[0];
  if (res < 0x80) {
    out = res;
    return p + 1;
  }
  std::uint64_t b = p[1];
  res += (b - 1) << 7;
  if (b < 0x80) {
    out = res;
    return p + 2;
  }
  for (int i = 2; i < 10; ++i) {
    b = p[i];
    res += (b - 1) << (7 * i);
    if (b < 0x80) {
      // The tenth byte holds bit 63 alone.
      if (i == 9 && b > 1) return nullptr;
      out = res;
      return p + i + 1;
    }
  }
  return nullptr;
}

// The same near the end of the input, where every byte is checked first.
inline bool varint_checked(Decoder& d, const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& out) {
  std::uint64_t v = 0;
  for (int i = 0; i < 10; ++i) {
    if (p + i == end) return d.fail(kUnexpectedEof);
    const std::uint8_t b = p[i];
    v |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
    if (b < 0x80) {
      if (i == 9 && b > 1) return d.fail(kIncorrectVarint);
      p += i + 1;
      out = v;
      return true;
    }
  }
  return d.fail(kIncorrectVarint);
}

// Reads one varint of at most ten bytes whose value fits 64 bits.
inline bool read_varint(Decoder& d, const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& out) {
  if (end - p >= 10) {
    const std::uint8_t* next = varint_unchecked(p, out);
    if (next == nullptr) return d.fail(kIncorrectVarint);
    p = next;
    return true;
  }
  return varint_checked(d, p, end, out);
}

// Whether a varint read as a signed 64-bit number lies in the int32 range.
constexpr bool fits_int32(std::uint64_t raw) {
  return raw + 0x80000000u <= 0xFFFFFFFFu;
}

inline bool value_too_large(Decoder& d, std::uint64_t raw) {
  return d.fail(std::string(kValueTooLarge) + std::to_string(static_cast<std::int64_t>(raw)));
}

inline bool to_int32(Decoder& d, std::uint64_t raw, std::int32_t& out) {
  if (!fits_int32(raw)) return value_too_large(d, raw);
  out = static_cast<std::int32_t>(raw);
  return true;
}

// A length is checked against what is left before anything uses it.
inline bool read_length(Decoder& d, const std::uint8_t*& p, const std::uint8_t* end, std::size_t& len) {
  std::uint64_t v = 0;
  if (!read_varint(d, p, end, v)) return false;
  if (v > static_cast<std::uint64_t>(end - p)) return d.fail(kLengthPastEnd);
  len = static_cast<std::size_t>(v);
  return true;
}

// The bound of a length-delimited field's length by what it is: a text, a
// packed run, a nested message (bounded by its own fields: 0 stands for no
// bound) or a field kept raw. `kind` is nullptr for a field the table does
// not know or knows with another wire type.
inline std::uint64_t length_bound(const Kind* kind) {
  if (kind == nullptr) return kMaxUnknownBytes;
  switch (*kind) {
    case Kind::String:
      return kMaxTextBytes;
    case Kind::RepeatedInt32:
      return kMaxPackedBytes;
    case Kind::RepeatedMessage:
      return 0;
    default:
      return kMaxUnknownBytes;
  }
}

inline bool field_too_long(Decoder& d, std::uint32_t number, std::uint64_t length, std::uint64_t bound) {
  return d.fail(std::string(kFieldTooLong) + "field " + std::to_string(number) + " claims " +
                std::to_string(length) + " bytes, at most " + std::to_string(bound));
}

// Checked after the length fits the input, so that a length past the end
// fails as it always did.
inline bool length_within(Decoder& d, std::uint32_t number, std::uint64_t length, std::uint64_t bound) {
  return bound == 0 || length <= bound || field_too_long(d, number, length, bound);
}

inline bool too_many_values(Decoder& d, std::uint32_t number, std::uint64_t bound) {
  return d.fail(std::string(kTooManyValues) + "field " + std::to_string(number) + " passes " +
                std::to_string(bound));
}

inline bool read_tag(Decoder& d, const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t& number,
                     std::uint32_t& wire_type) {
  std::uint64_t t = 0;
  if (!read_varint(d, p, end, t)) return false;
  if (t > std::numeric_limits<std::uint32_t>::max()) return d.fail(kIncorrectVarint);
  number = static_cast<std::uint32_t>(t >> 3);
  wire_type = static_cast<std::uint32_t>(t & 7);
  if (number == 0 || wire_type > kFixed32) return d.fail(kIncorrectTag);
  return true;
}

inline bool skip_value(Decoder& d, const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t number,
                       std::uint32_t wire_type, int depth);

// Skips a group's content up to and including its end tag.
inline bool skip_group(Decoder& d, const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t number,
                       int depth) {
  if (depth > kMaxGroupDepth) return d.fail(kGroupsTooDeep);
  for (;;) {
    if (p == end) return d.fail(kUnexpectedEof);
    std::uint32_t n = 0;
    std::uint32_t wt = 0;
    if (!read_tag(d, p, end, n, wt)) return false;
    if (wt == kEndGroup) return n == number ? true : d.fail(kMismatchedEndGroup);
    if (!skip_value(d, p, end, n, wt, depth)) return false;
  }
}

inline bool skip_value(Decoder& d, const std::uint8_t*& p, const std::uint8_t* end, std::uint32_t number,
                       std::uint32_t wire_type, int depth) {
  switch (wire_type) {
    case kVarint: {
      std::uint64_t ignored = 0;
      return read_varint(d, p, end, ignored);
    }
    case kFixed64:
      if (end - p < 8) return d.fail(kUnexpectedEof);
      p += 8;
      return true;
    case kLengthDelimited: {
      std::size_t len = 0;
      if (!read_length(d, p, end, len) || !length_within(d, number, len, kMaxUnknownBytes)) return false;
      p += len;
      return true;
    }
    case kStartGroup:
      return skip_group(d, p, end, number, depth + 1);
    case kFixed32:
      if (end - p < 4) return d.fail(kUnexpectedEof);
      p += 4;
      return true;
    default:
      return d.fail(kStrayEndGroup);
  }
}

// Appends a packed run. Each varint ends in exactly one byte below 0x80, so
// counting those bytes bounds the number of values by the payload length
// itself, and the run is refused before anything is allocated when they
// would take the field past `max_count`; capacity still grows
// geometrically, so many short runs of one field stay linear.
inline bool read_packed(Decoder& d, const std::uint8_t* p, const std::uint8_t* end,
                        std::vector<std::int32_t>& out, std::uint32_t number, std::uint32_t max_count) {
  std::size_t ends = 0;
  for (const std::uint8_t* q = p; q < end; ++q) ends += *q < 0x80;
  const std::size_t old = out.size();
  if (old + ends > max_count) return too_many_values(d, number, max_count);
  if (out.capacity() - old < ends) out.reserve(std::max(old + ends, 2 * out.capacity()));
  // Room for every value that can end here, filled through a plain pointer
  // and cut back to what was read.
  out.resize(old + ends);
  std::int32_t* w = out.data() + old;
  bool ok = true;
  // Ten readable bytes spare the bounds check of every byte.
  while (end - p >= 10) {
    std::uint64_t raw = 0;
    const std::uint8_t* next = varint_unchecked(p, raw);
    if (next == nullptr) {
      ok = d.fail(kIncorrectVarint);
      break;
    }
    if (!fits_int32(raw)) {
      ok = value_too_large(d, raw);
      break;
    }
    *w++ = static_cast<std::int32_t>(raw);
    p = next;
  }
  while (ok && p < end) {
    std::uint64_t raw = 0;
    ok = varint_checked(d, p, end, raw) && to_int32(d, raw, *w);
    if (ok) ++w;
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
  return ok;
}

// Field number -> row index + 1 (0: the table has no such field).
template <class M>
constexpr auto index_of() {
  constexpr std::uint32_t max = [] {
    std::uint32_t m = 0;
    for (const auto& s : Table<M>::fields) m = std::max(m, s.info.number);
    return m;
  }();
  std::array<std::uint8_t, max + 1> idx{};
  for (std::size_t i = 0; i < Table<M>::fields.size(); ++i) {
    idx[Table<M>::fields[i].info.number] = static_cast<std::uint8_t>(i + 1);
  }
  return idx;
}

template <class M>
inline constexpr auto kIndex = index_of<M>();

// Merges the fields in [p, end) into m. A number the table does not know, or
// knows with another wire type, is kept raw in unknown_fields; a group is
// skipped and dropped.
template <class M>
bool decode(Decoder& d, M& m, const std::uint8_t* p, const std::uint8_t* end) {
  using N = typename Table<M>::Nested;
  while (p < end) {
    const std::uint8_t* start = p;
    std::uint32_t number = 0;
    std::uint32_t wt = 0;
    if (!read_tag(d, p, end, number, wt)) return false;
    const std::uint8_t row = number < kIndex<M>.size() ? kIndex<M>[number] : 0;
    bool known = false;
    if (row != 0) {
      const auto& s = Table<M>::fields[row - 1];
      switch (s.kind) {
        case Kind::Int32:
          if (wt == kVarint) {
            std::uint64_t raw = 0;
            if (!read_varint(d, p, end, raw) || !to_int32(d, raw, m.*s.i32)) return false;
            known = true;
          }
          break;
        case Kind::Float:
          if (wt == kFixed32) {
            if (end - p < 4) return d.fail(kUnexpectedEof);
            const std::uint32_t bits =
                static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
            m.*s.f32 = std::bit_cast<float>(bits);
            p += 4;
            known = true;
          }
          break;
        case Kind::String:
          if (wt == kLengthDelimited) {
            std::size_t len = 0;
            if (!read_length(d, p, end, len) || !length_within(d, number, len, kMaxTextBytes)) return false;
            if (!base::is_valid_utf8(std::string_view(reinterpret_cast<const char*>(p), len)))
              return d.fail(kInvalidUtf8);
            (m.*s.str).assign(reinterpret_cast<const char*>(p), len);
            p += len;
            known = true;
          }
          break;
        case Kind::RepeatedInt32:
          if (wt == kVarint) {
            std::uint64_t raw = 0;
            std::int32_t v = 0;
            if (!read_varint(d, p, end, raw) || !to_int32(d, raw, v)) return false;
            if ((m.*s.ints).size() >= s.max_count) return too_many_values(d, number, s.max_count);
            (m.*s.ints).push_back(v);
            known = true;
          } else if (wt == kLengthDelimited) {
            std::size_t len = 0;
            if (!read_length(d, p, end, len) || !length_within(d, number, len, kMaxPackedBytes) ||
                !read_packed(d, p, p + len, m.*s.ints, number, s.max_count)) {
              return false;
            }
            p += len;
            known = true;
          }
          break;
        case Kind::RepeatedMessage:
          if constexpr (!std::is_same_v<N, NoNested>) {
            if (wt == kLengthDelimited) {
              std::size_t len = 0;
              if (!read_length(d, p, end, len)) return false;
              if ((m.*s.msgs).size() >= s.max_count) return too_many_values(d, number, s.max_count);
              N& e = (m.*s.msgs).emplace_back();
              if (!decode(d, e, p, p + len)) return false;
              p += len;
              known = true;
            }
          }
          break;
      }
    }
    if (!known) {
      if (!skip_value(d, p, end, number, wt, 0)) return false;
      if (wt != kStartGroup) {
        m.unknown_fields.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
      }
    }
  }
  return true;
}

// Whether m holds nothing that decoding refuses for its size (the bounds of
// field_table.h), with the decoder's text when it does not: the writer asks
// first, so that a file it writes always reads. Unknown fields passed the
// bounds when they were read.
template <class M>
bool within_bounds(Decoder& d, const M& m) {
  using N = typename Table<M>::Nested;
  for (const auto& s : Table<M>::fields) {
    switch (s.kind) {
      case Kind::String:
        if (const std::size_t n = (m.*s.str).size(); n > kMaxTextBytes) {
          return field_too_long(d, s.info.number, n, kMaxTextBytes);
        }
        break;
      // Within the count, a packed run is within its byte bound too.
      case Kind::RepeatedInt32:
        if ((m.*s.ints).size() > s.max_count) return too_many_values(d, s.info.number, s.max_count);
        break;
      case Kind::RepeatedMessage:
        if constexpr (!std::is_same_v<N, NoNested>) {
          if ((m.*s.msgs).size() > s.max_count) return too_many_values(d, s.info.number, s.max_count);
          for (const N& e : m.*s.msgs) {
            if (!within_bounds(d, e)) return false;
          }
        }
        break;
      default:
        break;
    }
  }
  return true;
}

template <class M>
base::Status check_bounds(const M& m) {
  Decoder d;
  if (!within_bounds(d, m)) return base::fail(std::move(d.error));
  return {};
}

// Decodes a whole input into a new message; no partial message escapes.
template <class M>
base::Result<M> decode_bytes(std::string_view bytes) {
  M m;
  Decoder d;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (!decode(d, m, p, p + bytes.size())) return base::fail(std::move(d.error));
  return m;
}

// ---------------------------------------------------------------- equality

// Field by field in declaration order, then the unknown fields; floats by
// floating-point comparison (NaN never equal, -0.0 equals 0.0); the cached
// size is not part of a message's value.
template <class M>
bool equal(const M& a, const M& b) {
  using N = typename Table<M>::Nested;
  for (const auto& s : Table<M>::fields) {
    switch (s.kind) {
      case Kind::Int32:
        if (a.*s.i32 != b.*s.i32) return false;
        break;
      case Kind::Float:
        if (!(a.*s.f32 == b.*s.f32)) return false;
        break;
      case Kind::String:
        if (a.*s.str != b.*s.str) return false;
        break;
      case Kind::RepeatedInt32:
        if (a.*s.ints != b.*s.ints) return false;
        break;
      case Kind::RepeatedMessage:
        if constexpr (!std::is_same_v<N, NoNested>) {
          const std::vector<N>& x = a.*s.msgs;
          const std::vector<N>& y = b.*s.msgs;
          if (x.size() != y.size()) return false;
          for (std::size_t i = 0; i < x.size(); ++i) {
            if (!equal(x[i], y[i])) return false;
          }
        }
        break;
    }
  }
  return a.unknown_fields == b.unknown_fields;
}

}  // namespace record::wire
