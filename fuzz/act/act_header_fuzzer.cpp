// Fuzz target: the bytes as an ACT file, read by the header reader; a header
// that reads must give a JSON text that parses back to the same fields.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "act_fuzz_input.h"
#include "recorder/act_header.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::silence_stdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::write_act_input(data, size);
  auto header = recorder::read_act_header(path);
  if (header.ok()) {
    const recorder::ActHeader& h = *header;
    if (h.recorder != "NaN") std::abort();
    // A column is a marker number shifted by two, or -1.
    for (const std::int64_t col : {h.x_col, h.y_col, h.z_col, h.var_col, h.act_col}) {
      if (col < std::numeric_limits<std::int64_t>::min() + 2) std::abort();
    }
    const std::string text = recorder::serialize_act_header(h);
    const auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object() || parsed.size() != 14) std::abort();
    if (parsed["date_format"] != h.date_format || parsed["time_format"] != h.time_format ||
        parsed["date_month"] != h.date_month || parsed["date_time_combined"] != h.date_time_combined ||
        parsed["x_col"] != h.x_col || parsed["act_col"] != h.act_col) {
      std::abort();
    }
  }
  std::remove(path.c_str());
  return 0;
}
