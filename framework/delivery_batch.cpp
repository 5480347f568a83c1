// Event deliveries handed into the page a frame's batch at a time.
#include "framework/delivery_batch.h"

#include <utility>

#include "base/json_writer.h"

namespace framework {

bool DeliveryBatch::add(std::string delivery) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(delivery));
  return queued_.size() == 1;
}

DeliveryBatch::Clock::duration DeliveryBatch::wait(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  if (!last_ || now - *last_ >= kInterval) return Clock::duration::zero();
  return *last_ + kInterval - now;
}

std::string DeliveryBatch::take_script(Clock::time_point now) {
  std::vector<std::string> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(queued_);
    if (!taken.empty()) last_ = now;
  }
  std::size_t size = 0;
  for (const auto& d : taken) size += d.size() + d.size() / 8 + 24;
  std::string script;
  script.reserve(size);
  // Each delivery is its own call, just as a lone one would be made.
  for (const auto& d : taken) {
    script += "__qvDeliver(";
    base::json::append_string(script, d);
    script += ");";
  }
  return script;
}

void DeliveryBatch::drop() {
  std::lock_guard lock(mutex_);
  queued_.clear();
}

}  // namespace framework
