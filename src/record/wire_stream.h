// Decoding a message from an input that is read as the decoder goes (a
// record file), with the very results and error texts of the decoder of
// wire_codec.h over the whole input: each field is held and handed to that
// decoder on its own, so a zero-filled or sparse file fails at its first bad
// byte, after a few kilobytes read, and never at the end of gigabytes. A
// length is weighed against what is left and against the bounds of
// field_table.h before the field is read, and a group is skipped a field
// head at a time, so neither a claimed length nor a group holds the rest of
// the file.
// Only the codec sources include it; callers use record/codec.h.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "record/byte_source.h"
#include "record/wire_codec.h"

namespace record::wire {

// A tag and a length are varints of at most ten bytes each.
inline constexpr std::uint64_t kFieldHeadBytes = 20;
// A nested message up to this size is held whole and decoded in one call;
// a larger one is walked field by field, so a length that a damaged file
// claims is not read before its content is seen.
inline constexpr std::uint64_t kWholeNestedBytes = std::uint64_t{1} << 20;

// The head of one field: the input held through at most kFieldHeadBytes
// past the field's start (never past the end of its message) and the
// field's tag read from it.
struct FieldHead {
  const std::uint8_t* base = nullptr;   // input byte 0
  const std::uint8_t* p = nullptr;      // just past the tag
  const std::uint8_t* limit = nullptr;  // the end of the head held
  std::uint32_t number = 0;
  std::uint32_t wt = 0;
  // Where p stands in the input.
  std::uint64_t at() const { return static_cast<std::uint64_t>(p - base); }
};

// Reads the head of the field at q of a message that ends at `end`. False
// on failure: d.error tells the decoder's text, or source.failed() a read
// failure.
inline bool read_field_head(Decoder& d, ByteSource& source, std::uint64_t q, std::uint64_t end,
                            FieldHead& h) {
  const std::uint64_t head_end = std::min(end, q + kFieldHeadBytes);
  std::string_view bytes;
  if (!source.hold(head_end, bytes)) return false;
  // The input ended before its size said it would (it was cut meanwhile).
  if (bytes.size() < head_end) return d.fail(kUnexpectedEof);
  h.base = reinterpret_cast<const std::uint8_t*>(bytes.data());
  h.p = h.base + q;
  h.limit = h.base + head_end;
  // A bad tag or varint lies within the head, so it fails here as it would
  // over the whole input.
  return read_tag(d, h.p, h.limit, h.number, h.wt);
}

// Skips the rest of a group whose start tag ends at q, up to and including
// its end tag, as skip_group of wire_codec.h does over the whole input (the
// same checks in the same order, so the same texts), holding one field head
// at a time; q ends after the end tag. Skipped values are never decoded.
inline bool skip_group_stream(Decoder& d, ByteSource& source, std::uint64_t& q, std::uint64_t end,
                              std::uint32_t number) {
  // The numbers of the groups open, innermost last: the recursion of
  // skip_group as a list, bounded as it is.
  constexpr auto kMaxDepth = static_cast<std::size_t>(kMaxGroupDepth);
  std::array<std::uint32_t, kMaxDepth> open{};
  std::size_t depth = 0;
  open[depth++] = number;
  while (depth > 0) {
    if (q == end) return d.fail(kUnexpectedEof);
    FieldHead h;
    if (!read_field_head(d, source, q, end, h)) return false;
    const std::uint64_t at = h.at();
    switch (h.wt) {
      case kVarint: {
        std::uint64_t ignored = 0;
        if (!read_varint(d, h.p, h.limit, ignored)) return false;
        q = h.at();
        break;
      }
      case kFixed64:
      case kFixed32: {
        const std::uint64_t width = h.wt == kFixed64 ? 8 : 4;
        if (end - at < width) return d.fail(kUnexpectedEof);
        q = at + width;
        break;
      }
      case kLengthDelimited: {
        std::uint64_t length = 0;
        if (!read_varint(d, h.p, h.limit, length)) return false;
        const std::uint64_t content = h.at();
        if (length > end - content) return d.fail(kLengthPastEnd);
        if (!length_within(d, h.number, length, kMaxUnknownBytes)) return false;
        q = content + length;
        break;
      }
      case kStartGroup:
        if (depth == kMaxDepth) return d.fail(kGroupsTooDeep);
        open[depth++] = h.number;
        q = at;
        break;
      default:  // kEndGroup
        if (h.number != open[depth - 1]) return d.fail(kMismatchedEndGroup);
        --depth;
        q = at;
        break;
    }
  }
  return true;
}

// Merges the fields of input bytes [begin, end) into m; a nested message
// longer than `whole_nested` is walked field by field. False on failure:
// d.error tells the decoder's text, or source.failed() a read failure.
template <class M>
bool decode_stream(Decoder& d, M& m, ByteSource& source, std::uint64_t begin, std::uint64_t end,
                   std::uint64_t whole_nested) {
  using N = typename Table<M>::Nested;
  std::uint64_t q = begin;
  while (q < end) {
    FieldHead h;
    if (!read_field_head(d, source, q, end, h)) return false;
    const std::uint32_t number = h.number;
    const std::uint32_t wt = h.wt;
    const std::uint8_t row = number < kIndex<M>.size() ? kIndex<M>[number] : 0;
    std::uint64_t field_end = end;
    if (wt == kStartGroup) {
      // No field of a table is a group: it is skipped and dropped.
      q = h.at();
      if (!skip_group_stream(d, source, q, end, number)) return false;
      continue;
    }
    if (wt == kVarint) {
      std::uint64_t ignored = 0;
      if (!read_varint(d, h.p, h.limit, ignored)) return false;
      field_end = h.at();
    } else if (wt == kFixed64 || wt == kFixed32) {
      field_end = std::min(end, h.at() + (wt == kFixed64 ? 8 : 4));
    } else if (wt == kEndGroup) {
      field_end = h.at();
    } else if (wt == kLengthDelimited) {
      std::uint64_t length = 0;
      if (!read_varint(d, h.p, h.limit, length)) return false;
      const std::uint64_t content = h.at();
      if (length > end - content) return d.fail(kLengthPastEnd);
      const Kind* kind = row != 0 ? &Table<M>::fields[row - 1].kind : nullptr;
      if (!length_within(d, number, length, length_bound(kind))) return false;
      field_end = content + length;
      if constexpr (!std::is_same_v<N, NoNested>) {
        if (kind != nullptr && *kind == Kind::RepeatedMessage && length > whole_nested) {
          const auto& s = Table<M>::fields[row - 1];
          if ((m.*s.msgs).size() >= s.max_count) return too_many_values(d, number, s.max_count);
          N& e = (m.*s.msgs).emplace_back();
          if (!decode_stream(d, e, source, content, field_end, whole_nested)) return false;
          q = field_end;
          continue;
        }
      }
    }
    std::string_view bytes;
    if (!source.hold(field_end, bytes)) return false;
    if (bytes.size() < field_end) return d.fail(kUnexpectedEof);
    const auto* const held = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // The one field, by the decoder of the whole input.
    if (!decode(d, m, held + q, held + field_end)) return false;
    q = field_end;
  }
  return true;
}

// Decodes the whole input into a new message; no partial message escapes.
// The input ends where the source's size says; bytes that appear after it (a
// file still growing) are decoded too, as a read to the end would have.
// `whole_nested` is kWholeNestedBytes but for tests that walk every nested
// message field by field.
template <class M>
base::Result<M> decode_source(ByteSource& source, std::uint64_t whole_nested = kWholeNestedBytes) {
  M m;
  Decoder d;
  std::uint64_t done = 0;
  std::uint64_t size = source.size();
  while (true) {
    if (done < size && !decode_stream(d, m, source, done, size, whole_nested)) {
      return base::fail(source.failed() ? source.error() : std::move(d.error));
    }
    done = size;
    // Bytes past the size taken at the start: the file grew meanwhile.
    std::string_view bytes;
    if (!source.hold(done + 1, bytes)) return base::fail(source.error());
    if (bytes.size() <= done) return m;
    size = bytes.size();
  }
}

}  // namespace record::wire
