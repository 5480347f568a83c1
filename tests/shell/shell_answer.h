// Test helper: a call into the shell whose one answer can be waited for.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "shell/shell.h"
#include "support/watchdog.h"

namespace fixtures {

class PendingCall {
 public:
  PendingCall(shell::Shell& shell, const std::string& name, const nlohmann::json& args)
      : state_(std::make_shared<State>()) {
    auto state = state_;
    auto reply = std::make_shared<shell::Reply>([state](bool ok, std::string payload) {
      std::lock_guard lock(state->m);
      state->ok = ok;
      state->payload = std::move(payload);
      state->done = true;
      state->cv.notify_all();
    });
    handled_ = shell.invoke_handler(name, args, reply);
  }

  bool handled() const { return handled_; }
  bool answered() const {
    std::lock_guard lock(state_->m);
    return state_->done;
  }
  // Waits for the answer (a minute at most, so a fault fails the test
  // instead of hanging it).
  bool wait() const {
    std::unique_lock lock(state_->m);
    return state_->cv.wait_for(lock, std::chrono::minutes(1), [&] { return state_->done; });
  }
  bool ok() const { return state_->ok; }
  const std::string& payload() const { return state_->payload; }

 private:
  struct State {
    mutable std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
    std::string payload;
  };
  std::shared_ptr<State> state_;
  bool handled_ = false;
};

// What a call answered: its JSON value, or its error text.
struct Outcome {
  bool ok;
  std::string payload;
};

// Makes the call and waits for its answer; a name the shell does not know,
// or a call that never answers, fails the test.
inline Outcome answer(shell::Shell& shell, const std::string& name, const nlohmann::json& args) {
  return returns(name + " " + args.dump(), [&] {
    PendingCall call(shell, name, args);
    EXPECT_TRUE(call.handled());
    EXPECT_TRUE(call.wait());
    return Outcome{call.ok(), call.payload()};
  });
}

}  // namespace fixtures
