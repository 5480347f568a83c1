// Listeners of the page's events and their deliveries.
#include "framework/events.h"

#include <utility>

#include "base/json_writer.h"

namespace framework {

void EventBus::set_sink(Sink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

bool EventBus::listen(std::string event, std::int64_t handler) {
  std::lock_guard lock(mutex_);
  if (listeners_.size() >= kMaxListeners) return false;
  listeners_.emplace_back(std::move(event), handler);
  return true;
}

bool EventBus::unlisten(std::string_view event, std::int64_t handler) {
  std::lock_guard lock(mutex_);
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (it->first == event && it->second == handler) {
      listeners_.erase(it);
      return true;
    }
  }
  return false;
}

void EventBus::clear() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
}

void EventBus::emit(std::string_view event, std::string payload_json) {
  std::string delivery;
  Sink sink;
  {
    std::lock_guard lock(mutex_);
    if (!sink_) return;
    base::json::Writer w;
    w.begin_object().key("event").value(event).key("payload").raw(payload_json).key("handlers").begin_array();
    bool any = false;
    for (const auto& [name, handler] : listeners_) {
      if (name == event) {
        w.value(handler);
        any = true;
      }
    }
    if (!any) return;
    w.end_array().end_object();
    delivery = w.take();
    // Copied under the lock and called outside it: a sink may post to
    // another thread, and emitters on several threads must not queue up
    // behind that.
    sink = sink_;
  }
  sink(std::move(delivery));
}

}  // namespace framework
