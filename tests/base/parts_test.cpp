// Work split into parts: every part runs once, part 0 on the caller's
// thread, the first failure in part order goes on, and the ranges cover the
// items without gap or overlap.
#include "base/parts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks the three helpers separately: how many parts to use, which items a part gets, and how the
// parts are run. The run counters are atomic because parts may run on different threads, and they
// are read only once run_parts has come back, by which time every part must have ended.
TEST(RunParts, EveryPartRunsOncePartZeroOnTheCaller) {
  for (const std::size_t parts : {0u, 1u, 2u, 3u, 6u}) {
    SCOPED_TRACE(parts);
    // Sized at construction because atomics can be neither copied nor moved. With zero parts it is
    // empty, so the work must not be called at all.
    std::vector<std::atomic<int>> runs(parts);
    std::thread::id first;
    base::run_parts(parts, [&](std::size_t k) {
      ++runs[k];
      // Only part 0 writes this, so it needs no lock.
      if (k == 0) first = std::this_thread::get_id();
    });
    for (std::size_t k = 0; k < parts; ++k) EXPECT_EQ(runs[k].load(), 1) << "part " << k;
    if (parts > 0) EXPECT_EQ(first, std::this_thread::get_id());
  }
}

TEST(RunParts, TheFirstFailureInPartOrderGoesOnAfterEveryPartEnded) {
  std::vector<std::atomic<int>> runs(5);
  try {
    base::run_parts(5, [&](std::size_t k) {
      ++runs[k];
      // Part 1 must win even when part 3 throws earlier in time.
      if (k == 3) throw std::runtime_error("part 3");
      if (k == 1) throw std::runtime_error("part 1");
    });
    FAIL() << "nothing went on";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "part 1");
  }
  for (std::size_t k = 0; k < runs.size(); ++k) EXPECT_EQ(runs[k].load(), 1) << "part " << k;
}

TEST(PartRange, CoversTheItemsInOrderAsEvenlyAsCanBe) {
  struct Case {
    std::size_t items;
    std::size_t parts;
  };
  const Case cases[] = {{0, 1}, {1, 1}, {10, 3}, {1000, 4}, {1001, 4}, {3, 4}, {4099, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.items) + " in " + std::to_string(c.parts));
    // Starting values that the first part always replaces or equals: no part can hold more than
    // all items, or fewer than none.
    std::size_t next = 0, smallest = c.items, largest = 0;
    for (std::size_t k = 0; k < c.parts; ++k) {
      const auto r = base::part_range(c.items, c.parts, k);
      // Each range has to start where the last one ended, which rules out gaps and overlaps. Three
      // items in four parts leave one range empty, with from equal to to.
      EXPECT_EQ(r.from, next);
      EXPECT_LE(r.from, r.to);
      smallest = std::min(smallest, r.to - r.from);
      largest = std::max(largest, r.to - r.from);
      next = r.to;
    }
    EXPECT_EQ(next, c.items);
    EXPECT_LE(largest - smallest, 1u);
  }
}

TEST(PartsFor, OnlyAsManyAsTheItemsAndTheCoresAndTheCapAllow) {
  // hardware_concurrency may return 0 when the count is unknown.
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  struct Case {
    std::size_t items, per_part, max_parts, expected;
  };
  // With 128 items per part, 255 items fill one part and 256 fill two; 100000 would fill 781, so
  // the cap of 4 or the cores decide. No items still give one part.
  const Case cases[] = {
      {0, 128, 4, 1},
      {255, 128, 4, 1},
      {256, 128, 4, std::min<std::size_t>(2, cores)},
      {100000, 128, 4, std::min<std::size_t>(4, cores)},
      {100000, 128, 1, 1},
      {5, 0, 3, std::min<std::size_t>(3, cores)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.items) + " items");
    EXPECT_EQ(base::parts_for(c.items, c.per_part, c.max_parts), c.expected);
  }
}

}  // namespace
