// Test helper: a filter definition as the page sends it in the `filter`
// argument of the processing commands, a JSON object of its eight fields.
#pragma once

#include <nlohmann/json.hpp>

#include "commands/filter.h"

namespace fixtures {

inline nlohmann::json filter_json(const commands::Filter& f) {
  return {{"Version", f.Version},
          {"ID", f.ID},
          {"TargetFrequency", f.TargetFrequency},
          {"Title", f.Title},
          {"Frequency", f.Frequency},
          {"Delay", f.Delay},
          {"Period", f.Period},
          {"Filters", f.Filters}};
}

}  // namespace fixtures
