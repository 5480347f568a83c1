// Test helper: runs a call that must return (a read of a FIFO or of
// /dev/zero, say) on a thread of its own. Should it not return within a
// generous limit, the test program ends at once with the call's name: a
// blocked call would hang the test for good, and a reader of /dev/zero would
// eat the memory. No test asserts on the time itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace fixtures {

inline constexpr std::chrono::seconds kWatchdogLimit{20};

template <class Call>
auto returns(const std::string& what, Call call) -> decltype(call()) {
  std::mutex m;
  std::condition_variable done;
  std::optional<decltype(call())> result;
  std::thread worker([&] {
    auto value = call();
    std::lock_guard lock(m);
    result.emplace(std::move(value));
    done.notify_all();
  });
  {
    std::unique_lock lock(m);
    if (!done.wait_for(lock, kWatchdogLimit, [&] { return result.has_value(); })) {
      std::fprintf(stderr, "%s did not return within %lld seconds\n", what.c_str(),
                   static_cast<long long>(kWatchdogLimit.count()));
      std::fflush(stderr);
      std::_Exit(3);
    }
  }
  worker.join();
  return std::move(*result);
}

}  // namespace fixtures
