#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace framework {

// Event deliveries on their way into the page, handed over in batches: a
// run of the filter program emits an event every few milliseconds, and
// each evaluation of a script in the page costs the window and its web
// process far more than the page's own work on the event. A delivery that
// comes at least one interval after the last hand-over goes at once; later
// ones wait for the end of that interval and go together, every one of
// them, in the order they came. Nothing is dropped or merged.
class DeliveryBatch {
 public:
  using Clock = std::chrono::steady_clock;
  // One frame of the screen.
  static constexpr std::chrono::milliseconds kInterval{16};

  // Any thread. Queues one delivery; true when it is the first of a new
  // batch, so the caller arranges a hand-over (one per batch suffices).
  bool add(std::string delivery);
  // How long after `now` the waiting batch is handed over: zero when the
  // last hand-over is at least one interval ago.
  Clock::duration wait(Clock::time_point now) const;
  // The script that delivers every queued delivery in order (empty when
  // none waits), the queue emptied; the hand-over counts as made at `now`.
  std::string take_script(Clock::time_point now);
  // A new page: what was on its way to the old one goes nowhere.
  void drop();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> queued_;
  std::optional<Clock::time_point> last_;
};

}  // namespace framework
