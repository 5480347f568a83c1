// The wire bytes of a varint, for tests and benchmarks that craft record
// files by hand: the codec's own encoder, so a crafted length reads back as
// the decoder would read it.
#pragma once

#include <cstdint>
#include <string>

#include "record/wire_codec.h"

namespace testwire {

inline std::string varint(std::uint64_t v) {
  std::uint8_t bytes[10];
  const std::uint8_t* end = record::wire::put_varint(bytes, v);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
}

}  // namespace testwire
