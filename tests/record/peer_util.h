// Test helpers around the libprotobuf peer: protoc's descriptor of our
// schema files, copies between our messages and peer messages by field name,
// field-by-field comparison, and deterministic random messages.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "record/field_table.h"

namespace peer {

// A pool built from the descriptor set that protoc wrote for one of our
// original schema files (not the renamed peer copy).
struct DescriptorFile {
  std::unique_ptr<google::protobuf::DescriptorPool> pool;
  const google::protobuf::FileDescriptor* file = nullptr;
};
DescriptorFile load_descriptor_set(const char* path);

// Checks one of our field tables against protoc's descriptor of the message:
// names, numbers, types, labels, declaration order, JSON names.
void expect_table_matches(std::span<const record::FieldInfo> ours,
                          const google::protobuf::Descriptor& theirs);

// Sets every field of `out` from `m`, looking each field up by its name.
template <class M>
void fill_peer(const M& m, google::protobuf::Message& out) {
  const auto* desc = out.GetDescriptor();
  const auto* refl = out.GetReflection();
  record::wire::visit(m, [&](const record::FieldInfo& info, const auto& value) {
    const auto* f = desc->FindFieldByName(std::string(info.name));
    if (f == nullptr) {
      ADD_FAILURE() << "peer has no field " << info.name;
      return;
    }
    using T = std::decay_t<decltype(value)>;
    if constexpr (std::is_same_v<T, std::int32_t>) {
      refl->SetInt32(&out, f, value);
    } else if constexpr (std::is_same_v<T, float>) {
      refl->SetFloat(&out, f, value);
    } else if constexpr (std::is_same_v<T, std::string>) {
      refl->SetString(&out, f, value);
    } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
      for (const std::int32_t v : value) refl->AddInt32(&out, f, v);
    } else {
      for (const auto& e : value) fill_peer(e, *refl->AddMessage(&out, f));
    }
  });
  if (!m.unknown_fields.empty()) {
    google::protobuf::UnknownFieldSet unknown;
    ASSERT_TRUE(unknown.ParseFromArray(m.unknown_fields.data(), static_cast<int>(m.unknown_fields.size())));
    refl->MutableUnknownFields(&out)->MergeFrom(unknown);
  }
}

inline bool same_float(float a, float b) {
  return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Compares our message with a peer message field by field, by name; the
// peer's unknown fields, written again, must be our raw unknown bytes.
template <class M>
void expect_same(const M& m, const google::protobuf::Message& theirs) {
  const auto* desc = theirs.GetDescriptor();
  const auto* refl = theirs.GetReflection();
  record::wire::visit(m, [&](const record::FieldInfo& info, const auto& value) {
    SCOPED_TRACE(std::string(info.name));
    const auto* f = desc->FindFieldByName(std::string(info.name));
    ASSERT_NE(f, nullptr);
    using T = std::decay_t<decltype(value)>;
    if constexpr (std::is_same_v<T, std::int32_t>) {
      EXPECT_EQ(value, refl->GetInt32(theirs, f));
    } else if constexpr (std::is_same_v<T, float>) {
      EXPECT_TRUE(same_float(value, refl->GetFloat(theirs, f)))
          << value << " vs " << refl->GetFloat(theirs, f);
    } else if constexpr (std::is_same_v<T, std::string>) {
      EXPECT_EQ(value, refl->GetString(theirs, f));
    } else if constexpr (std::is_same_v<T, std::vector<std::int32_t>>) {
      ASSERT_EQ(value.size(), static_cast<std::size_t>(refl->FieldSize(theirs, f)));
      for (std::size_t i = 0; i < value.size(); ++i) {
        EXPECT_EQ(value[i], refl->GetRepeatedInt32(theirs, f, static_cast<int>(i))) << "at " << i;
      }
    } else {
      ASSERT_EQ(value.size(), static_cast<std::size_t>(refl->FieldSize(theirs, f)));
      for (std::size_t i = 0; i < value.size(); ++i) {
        SCOPED_TRACE("element " + std::to_string(i));
        expect_same(value[i], refl->GetRepeatedMessage(theirs, f, static_cast<int>(i)));
      }
    }
  });
  std::string unknown;
  ASSERT_TRUE(refl->GetUnknownFields(theirs).SerializeToString(&unknown));
  EXPECT_EQ(m.unknown_fields, unknown);
}

// Deterministic random messages that reach every field: edge values of each
// type (zero, negatives, the int32 limits, NaN, infinities, subnormals,
// multi-byte UTF-8), empty and non-empty lists.
class Random {
 public:
  explicit Random(std::uint32_t seed) : gen_(seed) {}

  std::int32_t int32() {
    static constexpr std::int32_t kEdges[] = {0,
                                              1,
                                              -1,
                                              127,
                                              128,
                                              300,
                                              16383,
                                              16384,
                                              std::numeric_limits<std::int32_t>::max(),
                                              std::numeric_limits<std::int32_t>::min()};
    switch (pick(4)) {
      case 0:
        return kEdges[pick(std::size(kEdges))];
      case 1:
        return static_cast<std::int32_t>(pick(1024));
      case 2:
        return static_cast<std::int32_t>(pick(4096)) - 2048;
      default:
        return static_cast<std::int32_t>(gen_());
    }
  }
  float real() {
    static constexpr float kEdges[] = {0.0f,
                                       -1.0f,
                                       36.6f,
                                       std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::denorm_min(),
                                       std::numeric_limits<float>::max()};
    if (pick(2) == 0) return kEdges[pick(std::size(kEdges))];
    return std::bit_cast<float>(static_cast<std::uint32_t>(gen_()) & 0xBF7FFFFFu);
  }
  std::string text() {
    static const char* const kPieces[] = {
        "a", "Z", "09.11.2023 10:00:00", " ", "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x92\x93", "\t"};
    std::string out;
    for (std::size_t n = pick(6); n > 0; --n) out += kPieces[pick(std::size(kPieces))];
    return out;
  }
  std::vector<std::int32_t> ints() {
    std::vector<std::int32_t> out(pick(3) == 0 ? 0 : pick(40));
    for (auto& v : out) v = int32();
    return out;
  }
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(gen_() % n); }

  // Fills every field of m; about one field in four keeps its default, so
  // the "not written" rules are met too.
  template <class M>
  void fill(M& m, std::size_t max_elements) {
    using N = typename record::wire::Table<M>::Nested;
    for (const auto& s : record::wire::Table<M>::fields) {
      if (pick(4) == 0) continue;
      switch (s.kind) {
        case record::wire::Kind::Int32:
          m.*s.i32 = int32();
          break;
        case record::wire::Kind::Float:
          m.*s.f32 = real();
          break;
        case record::wire::Kind::String:
          m.*s.str = text();
          break;
        case record::wire::Kind::RepeatedInt32:
          m.*s.ints = ints();
          break;
        case record::wire::Kind::RepeatedMessage:
          if constexpr (!std::is_same_v<N, record::wire::NoNested>) {
            auto& list = m.*s.msgs;
            list.resize(pick(max_elements + 1));
            for (auto& e : list) fill(e, max_elements);
          }
          break;
      }
    }
  }

 private:
  std::mt19937 gen_;
};

}  // namespace peer
