// Test helper: an application handle that keeps every emitted event in order
// and names a filter program and a filter folder chosen by the test.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/app_handle.h"

namespace fixtures {

class RecordingAppHandle : public commands::AppHandle {
 public:
  struct Event {
    std::string name;
    std::string payload_json;
    bool operator==(const Event&) const = default;
  };

  explicit RecordingAppHandle(std::filesystem::path filter_program = {},
                              std::filesystem::path filter_folder = {})
      : program_(std::move(filter_program)), folder_(std::move(filter_folder)) {}

  void emit(std::string_view event, std::string payload_json) override {
    Event e{std::string(event), std::move(payload_json)};
    if (on_emit) on_emit(e);
    const std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
  }

  // Called with each event as it is emitted, on the emitting thread; set
  // before the command runs.
  std::function<void(const Event&)> on_emit;

  std::filesystem::path filter_program() const override { return program_; }
  std::filesystem::path filter_folder() const override { return folder_; }

  std::vector<Event> events() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }

  // The payloads of one event name, in the order emitted.
  std::vector<std::string> payloads(std::string_view name) const {
    const std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : events_) {
      if (e.name == name) out.push_back(e.payload_json);
    }
    return out;
  }

 private:
  std::filesystem::path program_;
  std::filesystem::path folder_;
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

}  // namespace fixtures
