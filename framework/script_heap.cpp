// The memory size the web view's script engine is told.
#include "framework/script_heap.h"

#include <algorithm>

namespace framework {

std::string script_heap_ram_value(const char* current, std::uint64_t physical) {
  if (current) return {};
  const std::uint64_t size = physical == 0 ? kScriptHeapRamBytes : std::min(physical, kScriptHeapRamBytes);
  return std::to_string(size);
}

}  // namespace framework
