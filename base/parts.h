// Work split into parts that run on threads of their own, for the few jobs
// of the application that are long, independent per item and wanted at once
// (a long recording's record file and its text).
#pragma once

#include <cstddef>
#include <functional>

namespace base {

// How many parts `items` make at `per_part` items or more each, at most one
// a core and at most `max_parts`; 1 when splitting is not worth a thread.
std::size_t parts_for(std::size_t items, std::size_t per_part, std::size_t max_parts);

// Calls part(k) for every k below `parts`: part 0 on this thread, the others
// on threads of their own, each started as far as the system gives threads
// (those it refuses run here after part 0). Returns when every part ended.
// The first exception a part throws, in part order, goes on from here once
// all have ended.
void run_parts(std::size_t parts, const std::function<void(std::size_t)>& part);

// The first and one-past-last item of part k when `items` are split into
// `parts` parts as evenly as can be.
struct PartRange {
  std::size_t from;
  std::size_t to;
};
PartRange part_range(std::size_t items, std::size_t parts, std::size_t k);

}  // namespace base
