// One answer per call from the page: a JSON value on success, an error text
// on failure. Whatever path a call takes (an error, an exception, a job
// dropped unrun), the page hears exactly once; answers may come from any
// thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace framework {

class Reply {
 public:
  // ok: `payload` is a JSON value; otherwise it is the error text.
  using Sink = std::function<void(bool ok, std::string payload)>;

  explicit Reply(Sink sink) : sink_(std::move(sink)) {}
  ~Reply() {
    if (!answered_.exchange(true) && sink_) sink_(false, "Command ended without an answer");
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  void resolve(std::string json_value) { send(true, std::move(json_value)); }
  void reject(std::string error_text) { send(false, std::move(error_text)); }
  bool answered() const { return answered_.load(); }

 private:
  void send(bool ok, std::string payload) {
    if (answered_.exchange(true)) return;
    if (sink_) sink_(ok, std::move(payload));
  }

  Sink sink_;
  std::atomic<bool> answered_{false};
};

using ReplyPtr = std::shared_ptr<Reply>;

}  // namespace framework
