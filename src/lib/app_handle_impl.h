// The application handle the shell gives to command bodies: events go to a
// sink (the window's listeners, or a test tool's output), and the filter
// program is looked for beside the running executable.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "commands/app_handle.h"

namespace lib {

class ShellAppHandle : public commands::AppHandle {
 public:
  using EventSink = std::function<void(std::string_view event, std::string payload_json)>;

  ShellAppHandle(EventSink sink, std::filesystem::path filter_program)
      : sink_(std::move(sink)), filter_program_(std::move(filter_program)) {}

  void emit(std::string_view event, std::string payload_json) override {
    if (sink_) sink_(event, std::move(payload_json));
  }
  std::filesystem::path filter_program() const override { return filter_program_; }

 private:
  EventSink sink_;
  std::filesystem::path filter_program_;
};

// The folder of the running executable (from /proc/self/exe), or empty when
// it cannot be read.
std::filesystem::path executable_dir();

// "qv_jvx_filters_tarn" in the executable's folder: the program ships beside
// the application and no search path is consulted.
std::filesystem::path default_filter_program();

}  // namespace lib
