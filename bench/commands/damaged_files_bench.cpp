// Damaged files as a worn card or a zero-filled copy leaves them, 4 GiB each
// (sparse, made with ftruncate, so the run costs no disk): each command must
// refuse its file within 2 s and under 100 MB. Every call runs in a child
// process of its own, whose peak resident size the parent takes from wait4;
// the floor is the same command on a small valid file, in a child as well,
// and the report gives both and their ratio, with the load average. Record
// files crafted to claim a gigabyte in one field have a block of their own.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "act_commands/act_load.h"
#include "act_record/codec.h"
#include "commands/direct_commands.h"
#include "commands/load_recording.h"
#include "framework/fs.h"
#include "record/codec.h"
#include "record/wire_bytes.h"
#include "recorder/act_file.h"
#include "state/app_state.h"

namespace {

constexpr off_t kGiB = off_t{1} << 30;

const char kHatHeader[] =
    "#1\tRecorder:\tJVX 12-0345 Bench\r\n#2\tField separation:\t0\r\n#3\tFrequency Hz\t600\r\n"
    "#4\tDecimal point:\t1\r\n#5\tDate def.:\t0\t0\r\n#6\tTime def.:\t0\r\n#7\tDate & Time:\t1\r\n";
const char kHatRows[] =
    "1\t17.03.23 10:00:00.000\t512\r\n1\t17.03.23 10:00:00.001\t513\r\n"
    "1\t17.03.23 10:00:00.003\t514\r\n";
const char kDatHeader[] =
    "#1\tRecorder:\tJVX\r\n#3\tSeries\t1\tTemp(C)\r\n#3\tSeries\t2\tHeart rate(bpm)\r\n"
    "#3\tSeries\t3\tQI\r\n";
const char kActHeader[] =
    "#1\tRecorder:\tJVX A\r\n#2\tField separation:\t0\r\n#4\tDecimal point:\t1\r\n#5\tDate def.:\t0\t0\r\n"
    "#6\tTime def.:\t0\r\n#7\tDate & Time:\t0\r\n#9\t1\tXn\r\n#9\t2\tYn\r\n#9\t3\tZn\r\n";

// A folder of its own for a run's files, which goes with it.
class BenchFolder {
 public:
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
  ~BenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::string path(const std::string& name) const { return (root_ / name).string(); }

 protected:
  // `pattern` ends in "XXXXXX", as mkdtemp wants.
  explicit BenchFolder(const char* pattern) {
    std::string folder = (std::filesystem::temp_directory_path() / pattern).string();
    if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = folder;
  }
  static std::string repeat(std::string_view unit, std::size_t size) {
    std::string out;
    out.reserve(size + unit.size());
    while (out.size() < size) out.append(unit);
    return out;
  }
  void write(const std::string& name, const std::string& bytes) {
    std::FILE* f = std::fopen(path(name).c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
      throw std::runtime_error("cannot write " + name);
    }
    std::fclose(f);
  }
  void sparse(const std::string& name, const std::string& head, off_t size) {
    write(name, head);
    if (::truncate(path(name).c_str(), size) != 0) throw std::runtime_error("cannot extend " + name);
  }
  std::filesystem::path root_;
};

// The damaged files.
class Files : public BenchFolder {
 public:
  Files() : BenchFolder("qv-bench-XXXXXX") {
    std::filesystem::create_directories(root_ / "work");
    std::filesystem::create_directories(root_ / "small");
    // A valid header, then a hole to 4 GiB: zeros that take no disk.
    sparse("header-hole.HAT", kHatHeader, 4 * kGiB);
    sparse("nothing.HAT", "", 4 * kGiB);
    sparse("header-hole.DAT", kDatHeader, 4 * kGiB);
    sparse("hole.protobuf", "", 4 * kGiB);
    sparse("header-hole.ACT", kActHeader, 4 * kGiB);
    // A line of 100 MB of digits after a valid header (real bytes: a line
    // that is no hole).
    write("long-line.ACT", std::string(kActHeader) + std::string(100'000'000, '7') + "\r\n");
    write("small/S.HAT", std::string(kHatHeader) + kHatRows);
    write("small/S.DAT", kDatHeader);
    write("small/S.ACT", std::string(kActHeader) + "1\t17.03.23\t10:00:00.000\t1\t2\t3\r\n");
  }
};

const Files& files() {
  static const Files f;
  return f;
}

struct ChildRun {
  double seconds = 0;
  double peak_mb = 0;
  bool refused = false;
};

// Runs `call` in a child; the child's exit code says whether it refused.
ChildRun in_child(const std::function<bool()>& call) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) _exit(call() ? 0 : 1);
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
  ChildRun run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on this platform
  run.refused = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// What a command does with a file: true when it refused it.
using Command = std::function<bool(const std::string& path)>;

// Runs `command` on the file at `damaged_path` and, as the floor, on the
// small valid one at `floor_path`, each in a child, and reports both. With
// `must_refuse`, a case fails unless every run refused its file; without,
// a bounded answer is as good as a refusal.
void measure(benchmark::State& state, const std::string& damaged_path, const std::string& floor_path,
             const Command& command, bool must_refuse) {
  double peak = 0, floor_peak = 0, worst_seconds = 0, floor_seconds = 0;
  bool always_refused = true;
  for (auto _ : state) {
    const ChildRun run = in_child([&] { return command(damaged_path); });
    const ChildRun floor = in_child([&] {
      command(floor_path);
      return true;
    });
    state.SetIterationTime(run.seconds);
    peak = std::max(peak, run.peak_mb);
    floor_peak = std::max(floor_peak, floor.peak_mb);
    worst_seconds = std::max(worst_seconds, run.seconds);
    floor_seconds = std::max(floor_seconds, floor.seconds);
    always_refused = always_refused && run.refused;
  }
  double load[1] = {0};
  if (::getloadavg(load, 1) != 1) load[0] = -1;
  state.counters["worst_s"] = worst_seconds;
  state.counters["floor_s"] = floor_seconds;
  state.counters["peak_MB"] = peak;
  state.counters["floor_MB"] = floor_peak;
  state.counters["peak_over_floor"] = floor_peak > 0 ? peak / floor_peak : 0;
  state.counters["refused"] = always_refused ? 1 : 0;
  state.counters["load1"] = load[0];
  if (must_refuse && !always_refused) state.SkipWithError("a damaged file was not refused");
}

void run_case(benchmark::State& state, const std::string& damaged, const std::string& floor_file,
              const Command& command) {
  measure(state, files().path(damaged), files().path(floor_file), command, true);
}

template <class R>
bool refused(const R& result) {
  return !result.ok();
}

void BM_IdsFromHatHeaderThenHole(benchmark::State& state) {
  run_case(state, "header-hole.HAT", "small/S.HAT",
           [](const std::string& p) { return refused(commands::get_ids_from_hat(p)); });
}
void BM_IdsFromHatNothing(benchmark::State& state) {
  run_case(state, "nothing.HAT", "small/S.HAT",
           [](const std::string& p) { return refused(commands::get_ids_from_hat(p)); });
}
void BM_EcgFromFileHeaderThenHole(benchmark::State& state) {
  run_case(state, "header-hole.HAT", "small/S.HAT", [](const std::string& p) {
    state::AppState app;
    return refused(commands::get_ecg_from_file(app, p, files().path("work")));
  });
}
void BM_EcgFromFileNothing(benchmark::State& state) {
  run_case(state, "nothing.HAT", "small/S.HAT", [](const std::string& p) {
    state::AppState app;
    return refused(commands::get_ecg_from_file(app, p, files().path("work")));
  });
}
void BM_DatDataHeaderThenHole(benchmark::State& state) {
  run_case(state, "header-hole.DAT", "small/S.DAT",
           [](const std::string& p) { return refused(commands::get_dat_data(p)); });
}
void BM_EcgProtobufHole(benchmark::State& state) {
  // The floor reads the small recording's ids: a record file of its own
  // would need a load first.
  run_case(state, "hole.protobuf", "small/S.HAT", [](const std::string& p) {
    if (p.ends_with(".HAT")) return refused(commands::get_ids_from_hat(p));
    return refused(commands::get_ecg_protobuf(p));
  });
}
void BM_IdsFromActHeaderThenHole(benchmark::State& state) {
  run_case(state, "header-hole.ACT", "small/S.ACT",
           [](const std::string& p) { return refused(recorder::get_ids_from_act(p)); });
}
void BM_IdsFromActLongLine(benchmark::State& state) {
  run_case(state, "long-line.ACT", "small/S.ACT",
           [](const std::string& p) { return refused(recorder::get_ids_from_act(p)); });
}
void BM_ActFromFileLongLine(benchmark::State& state) {
  run_case(state, "long-line.ACT", "small/S.ACT", [](const std::string& p) {
    state::AppState app;
    return refused(act_commands::get_act_from_file(app, p, files().path("work")));
  });
}

// ---- Crafted recorder and filter files: long headers, id lists, text reads.
// 64 MB of real bytes each (a header of millions of "#" lines, ids that
// change on every line, a filter definition file of control bytes): each
// must be refused or answered within 2 s and under 100 MB, as above.

class CraftedFiles : public BenchFolder {
 public:
  CraftedFiles() : BenchFolder("qv-bench-crafted-XXXXXX") {
    std::filesystem::create_directories(root_ / "small");
    std::filesystem::create_directories(root_ / "data");
    constexpr std::size_t kSize = 64'000'000;
    // A header of "#" lines to the end: one file under the three names.
    write("hash-lines.HAT", repeat("#1\tk\tv\n", kSize));
    std::filesystem::create_hard_link(path("hash-lines.HAT"), path("hash-lines.DAT"));
    std::filesystem::create_hard_link(path("hash-lines.HAT"), path("hash-lines.ACT"));
    // Two million distinct header keys.
    {
      std::string text;
      text.reserve(24'000'000);
      for (int i = 0; i < 2'000'000; ++i) text += "#1\tk" + std::to_string(i) + "\tv\n";
      write("distinct-keys.HAT", text);
    }
    // After a valid header, first pieces that change on every line; in runs
    // of three for the ACT list.
    write("alternating.HAT", std::string(kHatHeader) + repeat("1\n2\n", kSize));
    write("runs-of-three.ACT", std::string(kActHeader) + repeat("1\n1\n1\n2\n2\n2\n", kSize));
    write("control-bytes.FLT", std::string(std::size_t{64} << 20, '\x01'));
    write("ascii.FLT", repeat("Title=abcdefghijklmnopqrstuvwxyz\n", std::size_t{64} << 20));
    write("small/S.HAT", std::string(kHatHeader) + kHatRows);
    write("small/S.DAT", kDatHeader);
    write("small/S.ACT", std::string(kActHeader) + "1\t17.03.23\t10:00:00.000\t1\t2\t3\r\n");
    write("small/S.FLT",
          "Version=1\nID=88\nTargetFrequency=600\nTitle=600 Hz\n"
          "Filters=78,2,15,0,39,222,58,32,3,24,0,1,255,253,1,10,14,30,76,57,192,242,50,64,139,102,"
          "191,1,3,0,0\n");
  }
};

const CraftedFiles& crafted() {
  static const CraftedFiles f;
  return f;
}

// As run_case, on the crafted files; a case passes when the command refuses
// the file or answers it (a bounded answer is as good as a refusal).
void run_crafted(benchmark::State& state, const std::string& crafted_file, const std::string& floor_file,
                 const Command& command) {
  measure(state, crafted().path(crafted_file), crafted().path(floor_file), command, false);
}

// The page's read_text_file of a filter definition file, with the answer
// the page would receive; true when it refused the file.
bool read_text_file_refused(const std::string& p) {
  framework::fs::FsPlugin plugin(crafted().path("data"), {}, {"FLT", "flt", "jvxfreqdef", "HRF", "hrf"});
  bool ok = false;
  std::size_t answer_bytes = 0;
  auto reply = std::make_shared<framework::Reply>([&](bool answered_ok, std::string payload) {
    ok = answered_ok;
    answer_bytes = payload.size();
  });
  plugin.invoke("read_text_file", nlohmann::json{{"path", p}}, reply);
  reply.reset();
  return !ok;
}

void BM_HeaderOfHashLines(benchmark::State& state) {
  run_crafted(state, "hash-lines.HAT", "small/S.HAT",
              [](const std::string& p) { return refused(commands::get_header(p)); });
}
void BM_DatHeaderRawOfHashLines(benchmark::State& state) {
  run_crafted(state, "hash-lines.DAT", "small/S.DAT",
              [](const std::string& p) { return refused(commands::get_dat_header_raw(p)); });
}
void BM_ActHeaderOfHashLines(benchmark::State& state) {
  run_crafted(state, "hash-lines.ACT", "small/S.ACT",
              [](const std::string& p) { return refused(act_commands::get_act_header(p)); });
}
void BM_HeaderOfDistinctKeys(benchmark::State& state) {
  run_crafted(state, "distinct-keys.HAT", "small/S.HAT",
              [](const std::string& p) { return refused(commands::get_header(p)); });
}
void BM_IdsFromHatAlternating(benchmark::State& state) {
  run_crafted(state, "alternating.HAT", "small/S.HAT",
              [](const std::string& p) { return refused(commands::get_ids_from_hat(p)); });
}
void BM_IdsFromActRunsOfThree(benchmark::State& state) {
  run_crafted(state, "runs-of-three.ACT", "small/S.ACT",
              [](const std::string& p) { return refused(recorder::get_ids_from_act(p)); });
}
void BM_ReadTextFileControlBytes(benchmark::State& state) {
  run_crafted(state, "control-bytes.FLT", "small/S.FLT", read_text_file_refused);
}
void BM_ReadTextFileAscii(benchmark::State& state) {
  run_crafted(state, "ascii.FLT", "small/S.FLT", read_text_file_refused);
}

// ---- end of the crafted files
// ---- crafted record files: claimed lengths and groups ----------------------
// Record files whose fields claim far more than a logger writes, over a
// sparse hole that holds the claim (so a decoder without bounds would read
// and keep it all). The floors read a small valid record file.

using testwire::varint;

class CraftedRecordFiles : public BenchFolder {
 public:
  CraftedRecordFiles() : BenchFolder("qv-bench-records-XXXXXX") {
    for (const char* sub : {"crafted", "valid"}) std::filesystem::create_directories(root_ / sub);
    const off_t gib = kGiB;
    const auto g = static_cast<std::uint64_t>(gib);
    sparse("crafted/name.protobuf", "\x0A" + varint(g), gib + 64);
    sparse("crafted/C.protobuf", "\x2A" + varint(g + 8) + "\x2A" + varint(g), gib + 64);
    sparse("crafted/unknown.protobuf", "\xC2\x02" + varint(g), gib + 64);
    sparse("crafted/group.protobuf", "\x0B", 512 * (off_t{1} << 20));
    sparse("crafted/A.protobuf", "\x2A" + varint(g + 8) + "\x12" + varint(g), gib + 64);
    write("C.HAT", std::string(kHatHeader) + kHatRows);
    write("A.ACT", std::string(kActHeader) + "1\t17.03.23\t10:00:00.000\t1\t2\t3\r\n");

    record::RecordList list;
    list.Logger = "JVX";
    list.Fs = 600;
    auto& r = list.Records.emplace_back();
    r.ID = 1;
    r.Timestamp = "17.03.23 10:00:00";
    r.ECG.assign(600, 512);
    write("valid/C.protobuf", record::encode_record_list(list));
    act_record::ActRecordList act;
    auto& a = act.Records.emplace_back();
    a.ID = 1;
    a.Timestamp = "17.03.23 10:00:00.000";
    a.Measurements.push_back({"17.03.23 10:00:00.000", 1, 2, 3, {}, 0});
    write("valid/A.protobuf", act_record::encode_act_record_list(act));
  }
};

const CraftedRecordFiles& crafted_records() {
  static const CraftedRecordFiles f;
  return f;
}

void ecg_protobuf_case(benchmark::State& state, const std::string& name) {
  measure(
      state, crafted_records().path("crafted/" + name), crafted_records().path("valid/C.protobuf"),
      [](const std::string& p) { return refused(commands::get_ecg_protobuf(p)); }, true);
}
void BM_EcgProtobufNameOf1GiB(benchmark::State& state) {
  ecg_protobuf_case(state, "name.protobuf");
}
void BM_EcgProtobufSamplesOf1GiB(benchmark::State& state) {
  ecg_protobuf_case(state, "C.protobuf");
}
void BM_EcgProtobufUnknownOf1GiB(benchmark::State& state) {
  ecg_protobuf_case(state, "unknown.protobuf");
}
void BM_EcgProtobufGroupThenHole(benchmark::State& state) {
  ecg_protobuf_case(state, "group.protobuf");
}
// The record file of a load: the folder holds C.protobuf for C.HAT.
void BM_EcgFromFileSamplesOf1GiB(benchmark::State& state) {
  measure(
      state, crafted_records().path("crafted"), crafted_records().path("valid"),
      [](const std::string& work) {
        state::AppState app;
        return refused(commands::get_ecg_from_file(app, crafted_records().path("C.HAT"), work));
      },
      true);
}
void BM_ActFromFileStringOf1GiB(benchmark::State& state) {
  measure(
      state, crafted_records().path("crafted"), crafted_records().path("valid"),
      [](const std::string& work) {
        state::AppState app;
        return refused(act_commands::get_act_from_file(app, crafted_records().path("A.ACT"), work));
      },
      true);
}
// ---- end of crafted record files --------------------------------------------

}  // namespace

BENCHMARK(BM_IdsFromHatHeaderThenHole)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdsFromHatNothing)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EcgFromFileHeaderThenHole)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EcgFromFileNothing)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatDataHeaderThenHole)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EcgProtobufHole)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdsFromActHeaderThenHole)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdsFromActLongLine)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActFromFileLongLine)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
// Crafted files.
BENCHMARK(BM_HeaderOfHashLines)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DatHeaderRawOfHashLines)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActHeaderOfHashLines)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeaderOfDistinctKeys)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdsFromHatAlternating)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdsFromActRunsOfThree)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTextFileControlBytes)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTextFileAscii)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EcgProtobufNameOf1GiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EcgProtobufSamplesOf1GiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EcgProtobufUnknownOf1GiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EcgProtobufGroupThenHole)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EcgFromFileSamplesOf1GiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActFromFileStringOf1GiB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
