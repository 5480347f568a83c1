// The system's description of an errno value, the one text every layer puts
// after its own prefix when a system call fails. The lowest file of the base:
// it includes nothing of the project.
#pragma once

#include <string>

namespace base {

// "No such file or directory" for ENOENT; the same words strerror gives.
std::string system_error_text(int error_number);

}  // namespace base
