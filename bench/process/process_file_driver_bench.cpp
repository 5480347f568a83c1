// process_file as the user gets it, against the physical floor, by turns in
// one run. The command goes through the command driver (jvx-invoke, started
// once, the recording loaded once) and is timed from writing the call to the
// answer in hand, every progress event read on the way. The floor is
// filter_spawn_floor: the filter program alone on the same records, started
// by posix_spawn from a small program of one thread with the same file
// traffic, plus the time the same reader takes to read that same output (the
// events and the answer the driver wrote) from a pipe. The recording: 1,000
// records of 1,500 samples at 150 Hz, MIT-BIH record 100's 180 records
// (tests/data/mitdb/make_recording.py) over and over, with the built-in
// 150 Hz filter of the TZB row.
//   process_file_driver_bench [ROUNDS]   (5 by default)
// Prints each round's times and ratio, the median of the rounds' ratios, the
// CPU time of both sides and the load average at the start and the end.
// Goal: the command at most 1.10 times the floor.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/page_fixtures.h"
#include "recorder/recorder_fixtures.h"
#include "support/filter_json.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRecords = 1000;
constexpr int kSamples = 1500;

double micros_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return f ? a + " " + b + " " + c : "unknown";
}

// The built-in 150 Hz filter of the TZB row, as the page sends it.
commands::Filter tzb_150_filter() {
  commands::Filter f;
  f.Version = 1;
  f.ID = 83;
  f.TargetFrequency = 150;
  f.Title = "150 Hz  Large Animals  [4s] TZB v36";
  f.Frequency = {150, 0};
  f.Delay = {91, 0};
  f.Period = {116, 218, 59};
  f.Filters = {194, 1, 6, 0, 1, 255, 3, 251, 6, 25, 32, 237, 47, 192, 207, 33, 64, 19, 71, 191, 1, 3, 0, 0};
  return f;
}

// CPU seconds of a process (alive or not yet reaped) itself and of the
// children it has reaped.
struct Cpu {
  double own = 0;
  double children = 0;
};

Cpu cpu_of(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::vector<std::string> v;
  for (std::string x; fields >> x;) v.push_back(x);
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return {(std::stod(v.at(11)) + std::stod(v.at(12))) / tick,
          (std::stod(v.at(13)) + std::stod(v.at(14))) / tick};
}

struct Ran {
  std::string printed;
  Cpu cpu;
};

// Runs `argv` to its end with standard output into a pipe; answers what it
// printed and the CPU it and its children took. Throws when it cannot start
// or does not end with 0.
Ran run_program(const std::vector<std::string>& argv) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  // Ended but not reaped, its times are still there to read.
  siginfo_t ended{};
  ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT);
  const Cpu cpu = cpu_of(pid);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
  return {text, cpu};
}

// "dd.mm.yy HH:MM:SS,fff" (or with a four-digit year) moved on by `seconds`.
std::string shifted_stamp(std::string_view stamp, long seconds) {
  int day, month, year, hour, minute, second;
  const std::string text(stamp);
  const auto comma = text.find(',');
  if (comma == std::string::npos ||
      std::sscanf(text.c_str(), "%d.%d.%d %d:%d:%d", &day, &month, &year, &hour, &minute, &second) != 6)
    throw std::runtime_error("not a time stamp: " + text);
  const bool short_year = text.find(' ') == 8;
  tm t{};
  t.tm_mday = day;
  t.tm_mon = month - 1;
  t.tm_year = (short_year ? 2000 + year : year) - 1900;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  const time_t moved = ::timegm(&t) + seconds;
  tm m{};
  ::gmtime_r(&moved, &m);
  char out[40];
  std::snprintf(out, sizeof out,
                short_year ? "%02d.%02d.%02d %02d:%02d:%02d" : "%02d.%02d.%04d %02d:%02d:%02d", m.tm_mday,
                m.tm_mon + 1, short_year ? m.tm_year % 100 : m.tm_year + 1900, m.tm_hour, m.tm_min, m.tm_sec);
  return out + text.substr(comma);
}

// A recorder file's header lines and its data lines split at TAB.
struct RecorderLines {
  std::string header;
  std::vector<std::vector<std::string>> rows;
};

RecorderLines read_recorder_file(const fs::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  RecorderLines out;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("#")) {
      out.header += line + "\n";
      continue;
    }
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    out.rows.push_back(std::move(fields));
  }
  return out;
}

// The recording of kRecords records: the generator's 180 records again and
// again, each copy 30 minutes after the one before, ids counting on. Writes
// MIT100.HAT and MIT100.DAT into `folder` and answers every record's samples.
std::vector<std::vector<std::int16_t>> write_recording(const fs::path& generated, const fs::path& folder) {
  const RecorderLines hat = read_recorder_file(generated / "MIT100.HAT");
  const RecorderLines dat = read_recorder_file(generated / "MIT100.DAT");
  const std::size_t base = dat.rows.size();
  if (base == 0 || hat.rows.size() != base * kSamples)
    throw std::runtime_error("unexpected generated recording");
  const long copy_seconds = static_cast<long>(base) * 10;
  std::string hat_text = hat.header, dat_text = dat.header;
  std::vector<std::vector<std::int16_t>> samples(kRecords);
  for (int k = 0; k < kRecords; ++k) {
    const std::size_t from = static_cast<std::size_t>(k) % base;
    const long shift = copy_seconds * (k / static_cast<long>(base));
    const std::string id = std::to_string(k + 1);
    for (int i = 0; i < kSamples; ++i) {
      const auto& row = hat.rows[from * kSamples + static_cast<std::size_t>(i)];
      hat_text += id + "\t" + shifted_stamp(row.at(1), shift) + "\t" + row.at(2) + "\n";
      samples[static_cast<std::size_t>(k)].push_back(static_cast<std::int16_t>(std::stoi(row.at(2))));
    }
    const auto& row = dat.rows[from];
    dat_text += id + "\t" + shifted_stamp(row.at(1), shift);
    for (std::size_t c = 2; c < row.size(); ++c) dat_text += "\t" + row[c];
    dat_text += "\n";
  }
  fs::create_directories(folder);
  std::ofstream(folder / "MIT100.HAT", std::ios::binary) << hat_text;
  std::ofstream(folder / "MIT100.DAT", std::ios::binary) << dat_text;
  return samples;
}

// What one call gave: its answer line and how many event lines came first.
struct Reply {
  std::string answer;
  int events = 0;
  std::string transcript;  // every byte read, when asked for
  // When the first and the last event were read, and the answer whole.
  Clock::time_point first_event, last_event, answered;
};

// The reader of both sides: lines from `fd` up to and with the first answer
// ({"ok":...} or {"err":...}), events counted on the way.
Reply read_reply(int fd, bool keep_transcript) {
  Reply reply;
  std::string pending;
  std::vector<char> buffer(1 << 16);
  std::size_t scanned = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n <= 0) throw std::runtime_error("the output ended before an answer");
    if (keep_transcript) reply.transcript.append(buffer.data(), static_cast<std::size_t>(n));
    pending.append(buffer.data(), static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (;;) {
      const auto nl = pending.find('\n', scanned);
      if (nl == std::string::npos) break;
      const std::string_view line(pending.data() + start, nl - start);
      if (line.starts_with("{\"event\":")) {
        reply.last_event = Clock::now();
        if (++reply.events == 1) reply.first_event = reply.last_event;
      } else if (line.starts_with("{\"ok\":") || line.starts_with("{\"err\":")) {
        reply.answered = Clock::now();
        reply.answer = std::string(line);
        return reply;
      }
      start = nl + 1;
      scanned = start;
    }
    pending.erase(0, start);
    scanned = pending.size();
  }
}

// The command driver with pipes on its standard input and output, its data
// folder below `xdg_data_home` and its update check on loopback.
class Driver {
 public:
  explicit Driver(const fs::path& xdg_data_home) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env = {"XDG_DATA_HOME=" + xdg_data_home.string(),
                                    "QV_UPDATER_ENDPOINT=" QV_TEST_UPDATER_ENDPOINT};
    for (char** e = environ; *e; ++e) {
      const std::string_view v(*e);
      if (v.starts_with("XDG_DATA_HOME=") || v.starts_with("QV_UPDATER_")) continue;
      env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = (fs::path(QV_BIN_DIR) / "jvx-invoke").string();
    char* argv[] = {program.data(), nullptr};
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (rc != 0) throw std::runtime_error("cannot start " + program);
  }
  ~Driver() {
    ::close(to_);
    ::close(from_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  void send(const std::string& cmd, const nlohmann::json& args) {
    const std::string line = nlohmann::json{{"cmd", cmd}, {"args", args}}.dump() + "\n";
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      throw std::runtime_error("cannot write to the driver");
  }
  int output() const { return from_; }

  // The driver's own CPU and that of its filter runs so far.
  Cpu cpu_seconds() const { return cpu_of(pid_); }

 private:
  pid_t pid_ = 0;
  int to_ = -1;
  int from_ = -1;
};

// The time the reader takes to read `transcript` from a pipe, written as the
// driver writes it: a line at a time.
double delivery_micros(const std::string& transcript) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const auto start = Clock::now();
  std::thread writer([&] {
    std::size_t at = 0;
    while (at < transcript.size()) {
      const auto nl = transcript.find('\n', at);
      const std::size_t end = nl == std::string::npos ? transcript.size() : nl + 1;
      for (std::size_t done = at; done < end;) {
        const ssize_t n = ::write(p[1], transcript.data() + done, end - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
      }
      at = end;
    }
  });
  const Reply reply = read_reply(p[0], false);
  const double took = micros_since(start);
  writer.join();
  ::close(p[0]);
  ::close(p[1]);
  if (reply.events != kRecords) throw std::runtime_error("the replayed output lost events");
  return took;
}

// The answer's records carry the samples the floor runs and the program's
// peaks.
void check_answer(const Reply& reply, const std::vector<std::vector<std::int16_t>>& samples) {
  if (!reply.answer.starts_with("{\"ok\":")) throw std::runtime_error("process_file failed: " + reply.answer);
  if (reply.events != kRecords) throw std::runtime_error("process_file sent " + std::to_string(reply.events));
  const auto answer = nlohmann::json::parse(reply.answer);
  const auto list = nlohmann::json::parse(answer.at("ok").get<std::string>());
  const auto& records = list.at("Records");
  if (records.size() != samples.size()) throw std::runtime_error("the answer holds other records");
  int with_peaks = 0;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const auto ecg = records[k].at("ECG").get<std::vector<std::int32_t>>();
    if (!std::equal(ecg.begin(), ecg.end(), samples[k].begin(), samples[k].end()))
      throw std::runtime_error("record " + std::to_string(k + 1) + " holds other samples");
    if (!records[k].at("R_locations_pc").empty()) ++with_peaks;
  }
  if (with_peaks < kRecords * 9 / 10) throw std::runtime_error("the filter program found few peaks");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (rounds <= 0) {
    std::fprintf(stderr, "usage: process_file_driver_bench [ROUNDS]\n");
    return 2;
  }
  const std::string load_at_start = load_average();
  try {
    fixtures::TempDir dir;
    const fs::path generated = dir.root() / "generated";
    (void)run_program({"/usr/bin/python3", QV_TEST_DATA_DIR "/mitdb/make_recording.py", generated.string()});
    const fs::path source = dir.root() / "src", work = dir.root() / "work";
    fs::create_directories(work);
    const auto samples = write_recording(generated, source);
    const std::string samples_bin = dir.path("samples.bin");
    {
      std::string bytes;
      for (const auto& r : samples)
        for (const std::int16_t s : r) {
          bytes.push_back(static_cast<char>(s & 0xFF));
          bytes.push_back(static_cast<char>((s >> 8) & 0xFF));
        }
      dir.write("samples.bin", bytes);
    }

    const commands::Filter filter = tzb_150_filter();
    const fs::path xdg = dir.root() / "xdg";
    const fs::path data = xdg / "QV-JVX-Analyzer";
    fs::create_directories(data);
    const std::string filter_dir = fixtures::write_filter_constants_file(data, filter);
    // The floor's own folder with the same constants, so that neither side
    // finds the other's files.
    const fs::path floor_root = dir.root() / "floor";
    fs::create_directories(floor_root);
    const std::string floor_dir = fixtures::write_filter_constants_file(floor_root, filter);

    const std::string hat = (source / "MIT100.HAT").string();
    const std::string protobuf = fixtures::page_protobuf_path(work, hat);
    Driver driver(xdg);
    driver.send("get_ecg_from_file", {{"hatFile", hat}, {"workingDir", work.string()}});
    const Reply loaded = read_reply(driver.output(), false);
    if (!loaded.answer.starts_with("{\"ok\":")) throw std::runtime_error("load failed: " + loaded.answer);
    const std::int64_t count =
        fixtures::page_record_count(nlohmann::json::parse(loaded.answer).at("ok").get<std::string>());
    if (count != kRecords)
      throw std::runtime_error("the recording holds " + std::to_string(count) + " records");
    const nlohmann::json call = {{"recordCount", count},
                                 {"filter", fixtures::filter_json(filter)},
                                 {"filterDir", filter_dir},
                                 {"protobufPath", protobuf}};

    // Once untimed: the output the floor's reader reads, and the answer
    // checked.
    driver.send("process_file", call);
    const Reply first = read_reply(driver.output(), true);
    check_answer(first, samples);

    const std::string floor_program = (fs::path(QV_BIN_DIR) / "filter_spawn_floor").string();
    const std::string filter_program = (fs::path(QV_BIN_DIR) / "qv_jvx_filters_tarn").string();
    std::vector<double> ratios, command_us, floor_us, cpu_ratios;
    std::printf("process_file through the driver, %d records of %d samples, by turns with the floor\n",
                kRecords, kSamples);
    std::printf(
        "  per record in us: the floor (the program's runs + reading the output), process_file (between its\n"
        "  first and last event; before the first and after the last in ms), their ratio; CPU per record:\n"
        "  the floor program itself + its runs, the driver itself + its runs, their ratio\n");
    for (int round = 0; round < rounds; ++round) {
      const Ran floor = run_program(
          {floor_program, filter_program, floor_dir, samples_bin, std::to_string(kRecords), "full"});
      const double floor_cpu = floor.cpu.own + floor.cpu.children;
      const double program_us = std::stod(floor.printed);
      const double reading_us = delivery_micros(first.transcript);
      const double floor_total = program_us + reading_us;

      const Cpu cpu0 = driver.cpu_seconds();
      const auto start = Clock::now();
      driver.send("process_file", call);
      const Reply reply = read_reply(driver.output(), false);
      const double took = micros_since(start);
      const Cpu cpu1 = driver.cpu_seconds();
      const double own_cpu = cpu1.own - cpu0.own, runs_cpu = cpu1.children - cpu0.children;
      const double cpu = own_cpu + runs_cpu;
      if (!reply.answer.starts_with("{\"ok\":") || reply.events != kRecords)
        throw std::runtime_error("process_file failed: " + reply.answer.substr(0, 200));

      ratios.push_back(took / floor_total);
      cpu_ratios.push_back(cpu / floor_cpu);
      command_us.push_back(took / kRecords);
      floor_us.push_back(floor_total / kRecords);
      const double per = 1e6 / kRecords;
      const auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
      };
      std::printf(
          "  round %d: floor %7.1f (%7.1f + %4.1f)  process_file %7.1f (%7.1f; %5.1f, %5.1f ms)  %.3f  |  "
          "CPU "
          "%5.1f + %5.1f, %5.1f + %5.1f  %.3f\n",
          round + 1, floor_total / kRecords, program_us / kRecords, reading_us / kRecords, took / kRecords,
          ms(reply.first_event, reply.last_event) * 1e3 / (kRecords - 1), ms(start, reply.first_event),
          ms(reply.last_event, reply.answered), ratios.back(), floor.cpu.own * per, floor.cpu.children * per,
          own_cpu * per, runs_cpu * per, cpu_ratios.back());
    }
    std::printf(
        "  median of the rounds' ratios %.3f (goal at most 1.10); medians %.1f against %.1f us/record; "
        "CPU ratio median %.3f\n",
        median(ratios), median(command_us), median(floor_us), median(cpu_ratios));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "process_file_driver_bench: %s\n", e.what());
    return 1;
  }
  std::printf("  load average at the start %s, at the end %s\n", load_at_start.c_str(),
              load_average().c_str());
  return 0;
}
