// How much memory the web view's script engine takes the machine to have.
// The engine lets its heap grow by a share of the machine's memory before it
// collects: on a machine of many GiB the page's web process held the
// garbage of several hour-long records (their answers' texts and samples)
// and grew by 150 MiB over a few loads, where a size of a few GiB lets it
// collect as it goes at no cost in frames. The window host hands the size
// to the web process through the engine's variable, which the web process
// reads when it starts. No toolkit here.
#pragma once

#include <cstdint>
#include <string>

namespace framework {

// The engine's variable: the memory size in bytes it sizes its heap by.
inline constexpr const char* kScriptHeapRamVariable = "JSC_forceRAMSize";
// The most the engine is told: far above what the page's heap ever holds,
// so a collection is never due for the size alone.
inline constexpr std::uint64_t kScriptHeapRamBytes = std::uint64_t{2} << 30;

// The value for the variable on a machine of `physical` bytes (0 when
// unknown): the machine's own size when it is smaller, else
// kScriptHeapRamBytes. Empty when the variable is set already (`current`
// not null): a value of the user's own stays.
std::string script_heap_ram_value(const char* current, std::uint64_t physical);

}  // namespace framework
