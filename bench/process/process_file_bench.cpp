// Per-record cost of process_file over a 1,000-record recording with the real
// filter program, against its floor measured in the same run: the filter
// program alone on each record's samples (started through the same process
// layer, with the same arguments, in a filter folder of its own whose input
// is written and whose old outputs are removed outside the timed part), plus
// delivering the command's events and its answer. The two take turns round
// by round so that load on the machine falls on both alike; the load average
// is printed beside the ratio, and the CPU time of both (the process and
// its children) beside the wall time, which a loaded machine sways more.
// Beside them: the same pair with a probe that does only the program's file
// traffic in its place (what is left is the command's own work around each
// run), and the starts of a static program that only returns 0 (both linked
// as the filter program is).
// Goal: process_file per record at most 1.10 times the floor.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "commands/ecg_signal.h"
#include "commands/filter_runner.h"
#include "commands/page_fixtures.h"
#include "commands/process.h"
#include "commands/recording_app_handle.h"
#include "framework/process.h"
#include "record_file/record_file.h"
#include "record_file/record_list_json.h"
#include "recorder/recorder_fixtures.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds of this process and of its children reaped so far.
double cpu_seconds() {
  const auto of = [](int who) {
    rusage u{};
    ::getrusage(who, &u);
    const auto tv = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
    return tv(u.ru_utime) + tv(u.ru_stime);
  };
  return of(RUSAGE_SELF) + of(RUSAGE_CHILDREN);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string load_average() {
  double load[3];
  if (::getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
  return text;
}

bool write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && ok;
}

// What a run of the program leaves in its folder, removed before the next
// one so that it creates its files afresh, as it does under process_file.
void remove_outputs(const fs::path& folder) {
  for (const char* name : {"input.out", "input.highpass", "input.lowpass", "input.derivative", "input.square",
                           "input.average", "thresholdmethod.info"}) {
    ::unlink((folder / name).c_str());
  }
}

// One round of the floor: every record's program run and progress event
// timed, its input written and the last outputs removed untimed; then the
// answer of the processed list. Answers the seconds timed and counts failed
// runs.
struct Spent {
  double wall = 0;
  double cpu = 0;
};

Spent floor_round(fixtures::RecordingAppHandle& app, const record::RecordList& input,
                  const record::RecordList& processed, const commands::FilterCommand& command,
                  const fs::path& folder, int& failed) {
  const framework::process::Command start{command.program, command.args, command.working_dir};
  const std::string ecg = (folder / "input.ecg").string();
  Spent timed;
  for (std::size_t i = 0; i < input.Records.size(); ++i) {
    if (!write_bytes(ecg, commands::ecg_to_bytes(input.Records[i].ECG))) failed++;
    remove_outputs(folder);
    const double c0 = cpu_seconds();
    const auto t0 = Clock::now();
    auto r = framework::process::run(start, command.timeout);
    if (!r || *r != std::optional<int>(0)) failed++;
    app.emit("filter_progress", "\"" + std::to_string(i + 1) + "\"");
    timed.wall += seconds_since(t0);
    timed.cpu += cpu_seconds() - c0;
  }
  const double c0 = cpu_seconds();
  const auto t0 = Clock::now();
  auto answer = record_file::record_list_to_json_string(processed);
  timed.wall += seconds_since(t0);
  timed.cpu += cpu_seconds() - c0;
  if (!answer) failed++;
  return timed;
}

// One turn of process_file and its floor with `program`, each over the
// unprocessed recording as loaded; answers their costs per record.
struct Turn {
  Spent file;
  Spent floor;
  bool ok = true;
};

Turn one_turn(const fs::path& program, const record::RecordList& list, const std::string& record_path,
              const commands::Filter& filter, const std::string& filter_dir, const fs::path& floor_dir,
              bool check_peaks) {
  const auto records = static_cast<std::int64_t>(list.Records.size());
  fixtures::RecordingAppHandle app(program, filter_dir);
  fixtures::RecordingAppHandle floor_app(program, floor_dir);
  const commands::FilterCommand floor_command = commands::prepare_filter_command(
      program, (floor_dir / "filter").string(), (floor_dir / "input").string(), floor_dir.string());
  Turn turn;
  state::AppState state;
  state.ecg.list = list;
  state.ecg.path = record_file::normalized_record_path(record_path);
  if (auto w = record_file::write_protobuf_file(state.ecg.list, record_path, &state.ecg.stamp); !w) {
    std::fprintf(stderr, "%s\n", w.error().c_str());
    turn.ok = false;
    return turn;
  }
  const double c0 = cpu_seconds();
  const auto start = Clock::now();
  auto answer = commands::process_file(state, app, records, filter, filter_dir, record_path);
  turn.file.wall = seconds_since(start) / static_cast<double>(records);
  turn.file.cpu = (cpu_seconds() - c0) / static_cast<double>(records);
  if (!answer) std::fprintf(stderr, "process_file: %s\n", answer.error().c_str());
  if (!answer || state.ecg.list.PcAnnotated != records ||
      app.payloads("filter_progress").size() != static_cast<std::size_t>(records))
    turn.ok = false;
  // The real program finds the synthetic beats.
  if (check_peaks && state.ecg.list.Records.back().R_locations_pc.empty()) turn.ok = false;
  int failed = 0;
  turn.floor = floor_round(floor_app, list, state.ecg.list, floor_command, floor_dir, failed);
  turn.floor.wall /= static_cast<double>(records);
  turn.floor.cpu /= static_cast<double>(records);
  if (failed != 0) turn.ok = false;
  return turn;
}

}  // namespace

int main(int argc, char** argv) {
  const int records = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  if (records <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: process_file_bench [RECORDS [ROUNDS]]\n");
    return 2;
  }
  fixtures::TempDir dir;
  const commands::Filter filter = fixtures::tzk_600_filter();
  const std::string filter_dir = fixtures::write_filter_constants_file(dir.root(), filter);
  // The floor's own folder with the same constants, so that neither run
  // finds the other's files.
  const fs::path floor_root = dir.root() / "floor";
  fs::create_directory(floor_root);
  const fs::path floor_dir = fixtures::write_filter_constants_file(floor_root, filter);

  // One recording of `records` one-second records at 600 Hz.
  record::RecordList list;
  list.Logger = "TZK345";
  list.Fs = 600;
  for (int i = 0; i < records; ++i) {
    record::Record r;
    r.ID = i + 1;
    r.Timestamp = "17.03.23 10:00:00";
    r.ECG = fixtures::synthetic_ecg(600, 600.0, 300.0 + (i % 9) * 20.0).samples;
    r.QI_pc = -1;
    list.Records.push_back(std::move(r));
  }
  const std::string record_path = dir.path("R0101.protobuf");

  const fs::path program = fs::path(QV_BIN_DIR) / "qv_jvx_filters_tarn";
  const fs::path traffic = fs::path(QV_BIN_DIR) / "filters_probe_file_traffic";
  const fs::path probe = fs::path(QV_BIN_DIR) / "probe_exit";
  std::vector<double> file_us, floor_us, file_cpu, floor_cpu, ratios, own_us, own_floor_us, probe_us;
  int bad_turns = 0, failed_starts = 0;
  for (int round = 0; round < rounds; ++round) {
    const Turn real = one_turn(program, list, record_path, filter, filter_dir, floor_dir, true);
    if (!real.ok) bad_turns++;
    file_us.push_back(real.file.wall * 1e6);
    floor_us.push_back(real.floor.wall * 1e6);
    file_cpu.push_back(real.file.cpu * 1e6);
    floor_cpu.push_back(real.floor.cpu * 1e6);
    ratios.push_back(real.file.wall / real.floor.wall);

    const Turn own = one_turn(traffic, list, record_path, filter, filter_dir, floor_dir, false);
    if (!own.ok) bad_turns++;
    own_us.push_back(own.file.wall * 1e6);
    own_floor_us.push_back(own.floor.wall * 1e6);

    const framework::process::Command probe_command{probe, {}, filter_dir};
    const auto start = Clock::now();
    for (int i = 0; i < records; ++i) {
      auto r = framework::process::run(probe_command, commands::kFilterProgramTimeout);
      if (!r || *r != std::optional<int>(0)) failed_starts++;
    }
    probe_us.push_back(seconds_since(start) * 1e6 / records);
  }

  std::printf("process_file, %d records of 600 samples, %d rounds, each by turns with its floor\n", records,
              rounds);
  std::printf("  process_file                            : median %8.1f us/record (CPU %7.1f)\n",
              median(file_us), median(file_cpu));
  std::printf("  floor: the program alone, events, answer: median %8.1f us/record (CPU %7.1f)\n",
              median(floor_us), median(floor_cpu));
  std::printf(
      "  ratio process_file / floor: %.3f of the medians, %.3f median of the rounds' ratios, CPU %.3f "
      "(goal at most 1.10)\n",
      median(file_us) / median(floor_us), median(ratios), median(file_cpu) / median(floor_cpu));
  std::printf("  rounds (process_file / floor, us/record):");
  for (int r = 0; r < rounds; ++r) std::printf(" %.0f/%.0f", file_us[r], floor_us[r]);
  std::printf(
      "\n  beside, the file-traffic probe in the program's place: process_file %.1f, floor %.1f us/record "
      "(the command's own work: %.1f us/record)\n",
      median(own_us), median(own_floor_us), median(own_us) - median(own_floor_us));
  std::printf("  beside, an exit-only static program started: median %.1f us/start\n", median(probe_us));
  std::printf("  load average %s; %d bad turns, %d failed starts\n", load_average().c_str(), bad_turns,
              failed_starts);
  return bad_turns == 0 && failed_starts == 0 ? 0 : 1;
}
