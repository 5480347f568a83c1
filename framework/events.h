// The page's event listeners and the emission of events to them from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace framework {

// The longest event name the page may listen to, and how many listeners it
// may have at once: far beyond the page's own (its three progress events and
// an update's, each under 40 bytes), so that script in the page cannot pile
// names up in the program until the page goes.
inline constexpr std::size_t kMaxEventNameBytes = 256;
inline constexpr std::size_t kMaxListeners = 256;

// Listeners of the page and emission to them from any thread.
class EventBus {
 public:
  // Receives each delivery: {"event":..., "payload":..., "handlers":[ids]}.
  using Sink = std::function<void(std::string delivery_json)>;

  void set_sink(Sink sink);
  // False, and nothing added, when kMaxListeners listen already.
  bool listen(std::string event, std::int64_t handler);
  // Removes the handler of `event`; false when it was not listening.
  bool unlisten(std::string_view event, std::int64_t handler);
  // A new page: the old page's listeners are gone with it.
  void clear();
  // Any thread. Delivers `payload_json` (a JSON value already written) to
  // every listener of `event` in the order they listened; an event nobody
  // listens to, or one emitted before the page is up, is dropped.
  void emit(std::string_view event, std::string payload_json);

 private:
  std::mutex mutex_;
  Sink sink_;
  std::vector<std::pair<std::string, std::int64_t>> listeners_;  // in listen order
};

}  // namespace framework
