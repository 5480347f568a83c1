// The input of a streamed decode: bytes from the start of a file, read as far
// as the decoder asks, so that a damaged file is refused at its first bad
// byte and never read whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace record {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // The input's length as it was when reading began.
  virtual std::uint64_t size() const = 0;

  // Reads on until the first `n` bytes are held (all there are, when the
  // input ends before) and puts every byte held so far into `bytes`, valid
  // until the next call. False when a read fails (error() tells why).
  virtual bool hold(std::uint64_t n, std::string_view& bytes) = 0;

  virtual bool failed() const = 0;
  virtual const std::string& error() const = 0;
};

}  // namespace record
