// Whole-file reads and the system's error texts.
#pragma once

#include <string>

#include "base/result.h"

namespace base {

// The system's description of an errno value ("No such file or directory").
std::string system_error_text(int error_number);

// The whole file; the error text is the system's description alone.
Result<std::string> read_file_bytes(const std::string& path);

}  // namespace base
