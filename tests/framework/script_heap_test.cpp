// The memory size the web view's script engine is told: the machine's up to
// the bound, and a value of the user's own left alone.
#include "framework/script_heap.h"

#include <gtest/gtest.h>

namespace framework {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// The engine is told the machine's size up to its bound, and a value the
// user set stays.
TEST(ScriptHeapRam, TheMachinesSizeUpToTheBoundUnlessSetAlready) {
  struct Case {
    const char* current;
    std::uint64_t physical;
    std::string value;
  };
  const Case cases[] = {
      {nullptr, 24 * kGiB, "2147483648"}, {nullptr, 2 * kGiB, "2147483648"}, {nullptr, kGiB, "1073741824"},
      {nullptr, 0, "2147483648"},         {"536870912", 24 * kGiB, ""},      {"", 24 * kGiB, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.physical) + " " + (c.current ? c.current : "unset"));
    EXPECT_EQ(script_heap_ram_value(c.current, c.physical), c.value);
  }
}

}  // namespace
}  // namespace framework
