// Damaged recorder and record files, as a worn memory card or a zero-filled
// copy leaves them: a line longer than any logger writes, or bytes that are no
// encoding from the first one, are refused by every command that reads them,
// each with its own error text and the line reader's or the decoder's cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "act_commands/act_load.h"
#include "base/line_reader.h"
#include "commands/direct_commands.h"
#include "commands/load_recording.h"
#include "recorder/act_file.h"
#include "recorder/act_fixtures.h"
#include "recorder/hat_file.h"
#include "recorder/recorder_fixtures.h"
#include "state/app_state.h"

namespace {

std::string error_of(const auto& result) {
  return result ? std::string("<ok>") : result.error();
}

// "Line <n> is longer than ..." as the line reader words it.
std::string too_long(int line) {
  return "Line " + std::to_string(line) + " is longer than " + std::to_string(base::kMaxLineBytes) + " bytes";
}

// One byte over the bound, without a line end: what a card zero-filled after
// its header reads as, and the shortest line that shows the bound.
const std::string kOver(base::kMaxLineBytes + 1, '\0');

std::string hat_header() {
  std::string text;
  for (const auto& line : fixtures::hat_header_lines()) text += line + "\r\n";
  return text;
}

// A HAT of one record whose second sample line is over the bound.
std::string hat_with_long_data_line() {
  return hat_header() + "1\t17.03.23 10:00:00.000\t512\r\n1\t17.03.23 10:00:00.002\t" +
         std::string(kOver.size(), '7') + "\r\n1\t17.03.23 10:00:00.004\t510\r\n";
}

std::string dat_header() {
  std::string text;
  for (const auto& line : fixtures::dat_header_lines(false)) text += line + "\r\n";
  return text;
}

struct Scene {
  fixtures::TempDir dir;
  state::AppState state;
  std::string work = dir.path("work");
  Scene() { std::filesystem::create_directory(work); }
  std::string file(const std::string& name, const std::string& bytes) { return dir.write(name, bytes); }
};

TEST(DamagedInputs, RefusedWithTheReadersText) {
  const std::size_t header_lines = fixtures::hat_header_lines().size();
  const int after_hat_header = static_cast<int>(header_lines) + 1;
  const std::string act_header = act_fixtures::header_text(act_fixtures::default_keys());
  const int after_act_header = 1 + static_cast<int>(std::count(act_header.begin(), act_header.end(), '\n'));
  struct Case {
    const char* name;
    std::function<std::string(Scene&)> call;
    std::string expected;
  };
  const Case cases[] = {
      {"HAT header line over the bound: the id list",
       [](Scene& s) {
         return error_of(commands::get_ids_from_hat(s.file("R.HAT", "#1\tRecorder:\tA\n#" + kOver)));
       },
       "Failed to read file: " + too_long(2)},
      {"HAT header line over the bound: the header",
       [](Scene& s) {
         return error_of(recorder::read_hat_header(s.file("R.HAT", "#1\tRecorder:\tA\n#" + kOver)));
       },
       too_long(2)},
      {"HAT header line over the bound: the load",
       [](Scene& s) {
         return error_of(
             commands::get_ecg_from_file(s.state, s.file("R.HAT", "#1\tRecorder:\tA\n#" + kOver), s.work));
       },
       "Error reading HAT file: Failed to read HAT file header: " + too_long(2)},
      {"HAT data line over the bound: the load",
       [](Scene& s) {
         return error_of(
             commands::get_ecg_from_file(s.state, s.file("R.HAT", hat_with_long_data_line()), s.work));
       },
       "Error reading HAT file: Failed to read HAT file: " + too_long(after_hat_header + 1)},
      {"HAT zero-filled after a valid header: the id list",
       [](Scene& s) { return error_of(commands::get_ids_from_hat(s.file("R.HAT", hat_header() + kOver))); },
       "Failed to read file: " + too_long(after_hat_header)},
      {"HAT zero-filled after a valid header: the load",
       [](Scene& s) {
         return error_of(commands::get_ecg_from_file(s.state, s.file("R.HAT", hat_header() + kOver), s.work));
       },
       // The run of header lines has not ended before that line.
       "Error reading HAT file: Failed to read HAT file header: " + too_long(after_hat_header)},
      {"DAT zero-filled after a valid header: the data",
       [](Scene& s) { return error_of(commands::get_dat_data(s.file("R.DAT", dat_header() + kOver))); },
       "Error reading dat file: " + too_long(static_cast<int>(fixtures::dat_header_lines(false).size()) + 1)},
      {"DAT header line over the bound: the raw header",
       [](Scene& s) {
         return error_of(commands::get_dat_header_raw(s.file("R.DAT", "#1\tRecorder:\tA\n#" + kOver)));
       },
       too_long(2)},
      {"DAT beside a good HAT: the load",
       [](Scene& s) {
         s.file("R.DAT", dat_header() + kOver);
         return error_of(commands::get_ecg_from_file(
             s.state, s.file("R.HAT", hat_header() + "1\t17.03.23 10:00:00.000\t512\r\n"), s.work));
       },
       "Error reading DAT file: " + too_long(static_cast<int>(fixtures::dat_header_lines(false).size()) + 1)},
      {"ACT header line over the bound: the header",
       [](Scene& s) {
         return error_of(act_commands::get_act_header(s.file("R.ACT", "#1\tRecorder:\tA\n#" + kOver)));
       },
       "Failed to read ACT file header: " + too_long(2)},
      {"ACT zero-filled after a valid header: the load",
       [&](Scene& s) {
         return error_of(
             act_commands::get_act_from_file(s.state, s.file("R.ACT", act_header + kOver), s.work));
       },
       // The line ends the header run, so it fails the header the ACT reader
       // reads first, and both the reader and the load name the ACT file.
       "Failed to read ACT file: Failed to read ACT file: " + too_long(after_act_header)},
      {"ACT data line over the bound: the id list",
       [&](Scene& s) {
         return error_of(recorder::get_ids_from_act(
             s.file("R.ACT", act_header + act_fixtures::record_rows(1, 3) + kOver)));
       },
       "Failed to read file: " + too_long(after_act_header + 3)},
      {"record file whose first byte is no tag: the direct read",
       [](Scene& s) {
         return error_of(commands::get_ecg_protobuf(s.file("R.protobuf", std::string(4096, '\0'))));
       },
       "Error reading .protobuf file: Incorrect tag"},
      {"record file whose first byte is no tag: the load",
       [](Scene& s) {
         s.file("work/R.protobuf", std::string(4096, '\0'));
         return error_of(commands::get_ecg_from_file(s.state, s.file("R.HAT", hat_header()), s.work));
       },
       "Error reading protobuf: Error reading .protobuf file: Incorrect tag"},
      {"activity record file whose first byte is no tag: the load",
       [&](Scene& s) {
         s.file("work/R.protobuf", std::string(4096, '\0'));
         return error_of(act_commands::get_act_from_file(
             s.state, s.file("R.ACT", act_header + act_fixtures::record_rows(1, 3)), s.work));
       },
       "Error reading protobuf: Error reading .protobuf file: Incorrect tag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    EXPECT_EQ(c.call(scene), c.expected);
  }
}

}  // namespace
