// The system's error texts.
#include "base/system_error.h"

#include <system_error>

namespace base {

std::string system_error_text(int error_number) {
  return std::generic_category().message(error_number);
}

}  // namespace base
