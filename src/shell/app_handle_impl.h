// The application handle the shell gives to command bodies: events go to a
// sink (the window's listeners, or a test tool's output), the filter program
// is looked for beside the running executable, and the filter folder lies in
// the data folder.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "commands/app_handle.h"

namespace shell {

class ShellAppHandle : public commands::AppHandle {
 public:
  using EventSink = std::function<void(std::string_view event, std::string payload_json)>;

  ShellAppHandle(EventSink sink, std::filesystem::path filter_program,
                 std::filesystem::path filter_folder = {})
      : sink_(std::move(sink)),
        filter_program_(std::move(filter_program)),
        filter_folder_(std::move(filter_folder)) {}

  void emit(std::string_view event, std::string payload_json) override {
    if (sink_) sink_(event, std::move(payload_json));
  }
  std::filesystem::path filter_program() const override { return filter_program_; }
  std::filesystem::path filter_folder() const override { return filter_folder_; }

 private:
  EventSink sink_;
  std::filesystem::path filter_program_;
  std::filesystem::path filter_folder_;
};

// The folder of the running executable (from /proc/self/exe), or empty when
// it cannot be read.
std::filesystem::path executable_dir();

// "qv_jvx_filters_tarn" in the executable's folder: the program ships beside
// the application and no search path is consulted.
std::filesystem::path default_filter_program();

// "filter_files" in the data folder `data_dir`, the filter folder of the
// processing commands; empty for an empty `data_dir`.
std::filesystem::path filter_folder_in(const std::filesystem::path& data_dir);

}  // namespace shell
