// Test helper: EDF files read back with EDFlib, a reader independent of the
// writer under test.
#pragma once

#include <edflib.h>

#include <memory>
#include <string>

namespace fixtures {

// EDFlib's header of a file opened with edfopen_file_readonly; set `open`
// once that succeeded, so the file is closed again.
struct Edf {
  std::unique_ptr<edf_hdr_struct> hdr = std::make_unique<edf_hdr_struct>();
  bool open = false;
  ~Edf() {
    if (open) edfclose_file(hdr->handle);
  }
};

// EDFlib hands text fields back with their padding.
inline std::string trim_right(const char* text) {
  std::string s(text);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace fixtures
