// How long the page waits for an answer while a direct command reads a large
// file: the program runs headless (its calls arrive on the main thread, as
// the window's arrive on the thread that draws the page), get_ids_from_hat
// reads a HAT file of about 500 MB that this program writes first, and a
// version call is sent every 16 ms (one frame) meanwhile. Reported: the
// longest and the median wait for a version answer while the read runs, and
// the read's own time. Run by hand from the release tree:
//   build/release/bin/window_direct_wait_bench [megabytes]
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSamples = 600;  // a record's sample lines

// As a logger writes it: a coded header, then one CRLF line per sample.
// Returns the number of records written.
int write_hat(const fs::path& path, std::size_t megabytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot create " + path.string());
  std::fputs(
      "#1\tRecorder:\tJVX 12-0345 Bench\r\n#2\tField separation:\t0\r\n#3\tFrequency Hz\t600\r\n"
      "#4\tDecimal point:\t1\r\n#5\tDate def.:\t0\t0\r\n#6\tTime def.:\t0\r\n#7\tDate & Time:\t1\r\n",
      f);
  const std::size_t target = megabytes * 1024 * 1024;
  std::size_t written = 0;
  std::uint32_t seed = 7;
  std::string block;
  int record = 0;
  while (written < target) {
    ++record;
    block.clear();
    const int t = record * 10;
    char line[64];
    for (int s = 0; s < kSamples; ++s) {
      seed = seed * 1664525u + 1013904223u;
      const int n = std::snprintf(line, sizeof line, "%d\t17.03.23 %02d:%02d:%02d.%03d\t%u\r\n", record,
                                  (10 + t / 3600) % 24, t / 60 % 60, t % 60, s * 1000 / kSamples, 400 + (seed >> 22));
      block.append(line, static_cast<std::size_t>(n));
    }
    if (std::fwrite(block.data(), 1, block.size(), f) != block.size()) throw std::runtime_error("write failed");
    written += block.size();
  }
  std::fclose(f);
  return record;
}

// The program, headless, with pipes on its standard input and output.
class Program {
 public:
  explicit Program(const fs::path& home) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = std::string(QV_BIN_DIR) + "/qv-jvx-analyzer";
    // Its update check goes to loopback.
    std::vector<std::string> env = {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                    "QV_UPDATER_ENDPOINT=" QV_TEST_UPDATER_ENDPOINT};
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      if (entry.starts_with("HOME=") || entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("QV_UPDATER_")) continue;
      env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = program, arg1 = "--headless";
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) {
      throw std::runtime_error("cannot start " + program);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = ::fdopen(in[1], "w");
    from_ = ::fdopen(out[0], "r");
    reader_ = std::thread([this] { read_answers(); });
  }

  ~Program() {
    if (to_) std::fclose(to_);
    reader_.join();
    std::fclose(from_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  // Sends a call; returns when it is written.
  Clock::time_point send(std::int64_t id, const std::string& cmd, const nlohmann::json& args) {
    const std::string line = nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump() + "\n";
    const auto at = Clock::now();
    std::fwrite(line.data(), 1, line.size(), to_);
    std::fflush(to_);
    return at;
  }

  // The answer to `id` and when it arrived.
  std::pair<nlohmann::json, Clock::time_point> wait(std::int64_t id) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return answers_.contains(id) || ended_; });
    if (!answers_.contains(id)) throw std::runtime_error("the program ended without answering " + std::to_string(id));
    const auto& [text, at] = answers_.at(id);
    return {nlohmann::json::parse(text), at};
  }

  bool answered(std::int64_t id) {
    std::lock_guard lock(m_);
    return answers_.contains(id);
  }

 private:
  void read_answers() {
    char* buffer = nullptr;
    std::size_t capacity = 0;
    while (true) {
      const ssize_t n = ::getline(&buffer, &capacity, from_);
      if (n < 0) break;
      const auto at = Clock::now();
      // Only the id is read here, from the envelope's first member, so a
      // large answer does not delay the time taken of the lines behind it.
      // Events and diagnostic lines do not start so.
      const std::string_view line(buffer, static_cast<std::size_t>(n));
      constexpr std::string_view kStart = "{\"id\":";
      std::int64_t id = 0;
      if (!line.starts_with(kStart) ||
          std::from_chars(line.data() + kStart.size(), line.data() + line.size(), id).ec != std::errc()) {
        continue;
      }
      std::lock_guard lock(m_);
      answers_[id] = {std::string(line), at};
      cv_.notify_all();
    }
    std::free(buffer);
    std::lock_guard lock(m_);
    ended_ = true;
    cv_.notify_all();
  }

  pid_t pid_ = 0;
  std::FILE* to_ = nullptr;
  std::FILE* from_ = nullptr;
  std::thread reader_;
  std::mutex m_;
  std::condition_variable cv_;
  std::map<std::int64_t, std::pair<std::string, Clock::time_point>> answers_;
  bool ended_ = false;
};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? static_cast<std::size_t>(std::atol(argv[1])) : 500;
  std::string folder = (fs::temp_directory_path() / "qv-wait-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  const fs::path root = folder;
  int status = 0;
  try {
    const fs::path hat = root / "B.HAT";
    const auto written = Clock::now();
    const int records = write_hat(hat, megabytes);
    std::printf("HAT file: %ju MB, %d records (written in %.0f ms)\n",
                static_cast<std::uintmax_t>(fs::file_size(hat) >> 20), records, ms(Clock::now() - written));

    Program program(root);
    // Start-up done once the first version call is answered.
    program.send(1, "plugin:app|version", nlohmann::json::object());
    program.wait(1);

    const auto read_sent = program.send(2, "get_ids_from_hat", {{"filePath", hat.string()}});
    std::vector<std::pair<std::int64_t, Clock::time_point>> sent;
    std::int64_t id = 3;
    auto next = read_sent;
    while (!program.answered(2)) {
      next += std::chrono::milliseconds(16);
      std::this_thread::sleep_until(next);
      sent.emplace_back(id, program.send(id, "plugin:app|version", nlohmann::json::object()));
      ++id;
    }
    const auto [ids, read_done] = program.wait(2);
    if (!ids.value("ok", false) || ids["value"].size() != static_cast<std::size_t>(records)) {
      throw std::runtime_error("get_ids_from_hat answered " + ids.dump().substr(0, 200));
    }

    std::vector<double> waits;
    for (const auto& [call, at] : sent) {
      if (at > read_done) continue;  // sent after the read had ended
      waits.push_back(ms(program.wait(call).second - at));
    }
    std::sort(waits.begin(), waits.end());
    std::printf("get_ids_from_hat: %.0f ms for %d ids\n", ms(read_done - read_sent), records);
    if (waits.empty()) {
      std::printf("no version call was sent while it ran\n");
    } else {
      std::printf("version calls during the read: %zu, wait: longest %.2f ms, median %.2f ms\n", waits.size(),
                  waits.back(), waits[waits.size() / 2]);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "window_direct_wait_bench: %s\n", e.what());
    status = 1;
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return status;
}
