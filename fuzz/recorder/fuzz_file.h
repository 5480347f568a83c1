// Fuzz helper: puts the input bytes into a file of this process's own, since
// the readers under test take paths.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz {

inline std::string scratch_folder() {
  // Shared memory when there is some: a disk write per run is slow.
  if (access("/dev/shm", W_OK) == 0) return "/dev/shm";
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr ? tmp : "/tmp";
}

// Writes the bytes to <folder>/<name> and returns the path.
inline std::string write_scratch_file(const std::uint8_t* data, std::size_t size, const std::string& name) {
  const std::string path = scratch_folder() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

// Writes the bytes to <folder>/qv-fuzz-<pid>.<extension> and returns the path.
inline std::string write_input(const std::uint8_t* data, std::size_t size, const std::string& extension) {
  return write_scratch_file(data, size, "qv-fuzz-" + std::to_string(getpid()) + "." + extension);
}

}  // namespace fuzz
