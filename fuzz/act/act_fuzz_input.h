// Fuzz helper for the ACT reader: the input as a file whose extension the
// first byte picks (it decides where the date-and-time flag comes from, and
// a name without one fails the header), and standard output silenced (the
// header reader prints two lines per read).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../recorder/fuzz_file.h"

namespace fuzz {

inline void silence_stdout() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

inline std::string write_act_input(const std::uint8_t* data, std::size_t size) {
  // '#' (0x23), the first byte of every real file, picks ".ACT".
  static const char* const kSuffixes[] = {".HAT", "", ".ACT", ".ACT"};
  const char* suffix = size > 0 ? kSuffixes[data[0] & 3] : ".ACT";
  return write_scratch_file(data, size, "qv-fuzz-act-" + std::to_string(getpid()) + suffix);
}

}  // namespace fuzz
