// The application handle as the command bodies see it: events to the page,
// where the filter program lies and the one folder it runs in. The shell implements it over the window; tests
// use a recording fake (tests/commands/recording_app_handle.h).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace commands {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends `event` to every listener of the page. `payload_json` is a JSON
  // value already written: "\"3\"" for a text payload, "12" for a number.
  // Never fails; an event nobody listens to is dropped.
  virtual void emit(std::string_view event, std::string payload_json) = 0;

  // Absolute path of the filter program beside the application's executable.
  virtual std::filesystem::path filter_program() const = 0;

  // The folder the processing commands run the filter program in, and the
  // only one they accept as filterDir: "filter_files" in the application's
  // data folder, where the page writes the filter's constants. Empty when
  // the data folder is not known (no home folder).
  virtual std::filesystem::path filter_folder() const = 0;
};

}  // namespace commands
