/*
 * Sizes a job, runs its parts on short-lived threads and computes each part's slice of the items.
 * Failures wait in one slot per part until the threads are joined.
 */
#include "base/parts.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace base {

std::size_t parts_for(std::size_t items, std::size_t per_part, std::size_t max_parts) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  // Rounds down so no part falls below `per_part`: 2500 items at 1000 give 2 parts.
  const std::size_t by_size = per_part == 0 ? items : items / per_part;
  return std::max<std::size_t>(1, std::min({cores, max_parts, by_size}));
}

void run_parts(std::size_t parts, const std::function<void(std::size_t)>& part) {
  if (parts == 0) return;
  std::vector<std::exception_ptr> failures(parts);
  // An exception leaving a thread's function would end the process; each part writes only its own
  // slot, so no lock is needed.
  const auto guarded = [&](std::size_t k) noexcept {
    try {
      part(k);
    } catch (...) {
      failures[k] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  // Stays at the first part without a thread when a start throws, so the loop after part 0 resumes
  // exactly there.
  std::size_t started = 1;
  {
    // Joined however this scope ends: the threads use its frame.
    struct Joined {
      std::vector<std::thread>& threads;
      ~Joined() {
        for (auto& t : threads) t.join();
      }
    } joined{threads};
    try {
      threads.reserve(parts - 1);
      for (; started < parts; ++started) threads.emplace_back(guarded, started);
    } catch (const std::system_error&) {
      // No more threads to be had: the rest run here.
    } catch (const std::bad_alloc&) {
    }
    guarded(0);
    for (std::size_t k = started; k < parts; ++k) guarded(k);
  }
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

PartRange part_range(std::size_t items, std::size_t parts, std::size_t k) {
  // Neighbours share a bound, leaving no gap: 10 items in 3 parts give 0-3, 3-6, 6-10. `parts`
  // must not be 0.
  return {items * k / parts, items * (k + 1) / parts};
}

}  // namespace base
