// What one large message of the page costs the program: the program runs
// headless (its messages arrive on the main thread, as the window's arrive on
// the thread that draws the page), one large file write is sent, and a small
// call (fs|exists) follows every 16 ms (one frame) until the write is
// answered. Reported per message: its answer and time, the longest and the
// median wait of the small calls, and the program's peak memory above what it
// held before the message. Each message gets a program of its own.
// Run by hand from the release tree:
//   build/release/bin/window_message_bench [--program PATH] [megabytes]
// PATH is the program to measure (by default the tree's own), megabytes the
// size of the two large messages (76 by default).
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
#include <cstring>
#include <filesystem>
#include <fstream>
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

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A kB figure of /proc/<pid>/status ("VmRSS", "VmHWM").
long status_kb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(key + ":")) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

// The program, headless, with pipes on its standard input and output, in a
// home of its own and with its update check pointed at loopback.
class Program {
 public:
  Program(const std::string& program, const fs::path& home) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> env = {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                    "QV_UPDATER_ENDPOINT=" QV_TEST_UPDATER_ENDPOINT};
    for (char** e = environ; *e; ++e) {
      const std::string_view v(*e);
      if (v.starts_with("HOME=") || v.starts_with("XDG_DATA_HOME=") || v.starts_with("QV_UPDATER_")) continue;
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

  pid_t pid() const { return pid_; }

  // Writes one message line; returns when it is written.
  void send_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), to_);
    std::fputc('\n', to_);
    std::fflush(to_);
  }

  Clock::time_point send(std::int64_t id, const std::string& cmd, const nlohmann::json& args) {
    const auto at = Clock::now();
    send_line(nlohmann::json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    return at;
  }

  std::pair<nlohmann::json, Clock::time_point> wait(std::int64_t id) {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return answers_.contains(id) || ended_; });
    if (!answers_.contains(id)) throw std::runtime_error("the program ended without answering " + std::to_string(id));
    const auto& [text, at] = answers_.at(id);
    return {nlohmann::json::parse(text), at};
  }

  bool answered(std::int64_t id) {
    std::lock_guard lock(m_);
    return answers_.contains(id) || ended_;
  }

 private:
  void read_answers() {
    char* buffer = nullptr;
    std::size_t capacity = 0;
    while (true) {
      const ssize_t n = ::getline(&buffer, &capacity, from_);
      if (n < 0) break;
      const auto at = Clock::now();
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

// {"id":2,"cmd":"plugin:fs|write_file","args":{"path":...,"data":[...]}} with
// bytes as the page's Array.from makes them, about `target` bytes long.
std::string write_file_message(const fs::path& path, std::size_t target) {
  std::string head = "{\"id\":2,\"cmd\":\"plugin:fs|write_file\",\"args\":{\"path\":" + nlohmann::json(path.string()).dump() +
                     ",\"data\":[";
  std::string m;
  m.reserve(target + 8);
  m += head;
  std::uint32_t seed = 11;
  bool first = true;
  char number[8];
  while (m.size() + 5 < target) {
    seed = seed * 1664525u + 1013904223u;
    if (!first) m.push_back(',');
    first = false;
    const auto [end, ec] = std::to_chars(number, number + sizeof number, seed >> 24);
    m.append(number, end);
  }
  m += "]}}";
  return m;
}

std::string write_text_file_message(const fs::path& path, std::size_t target) {
  std::string head = "{\"id\":2,\"cmd\":\"plugin:fs|write_text_file\",\"args\":{\"path\":" +
                     nlohmann::json(path.string()).dump() + ",\"data\":\"";
  std::string m;
  m.reserve(target + 8);
  m += head;
  const std::string line = "0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ \\u00e9\\n";
  while (m.size() + line.size() + 3 < target) m += line;
  m += "\"}}";
  return m;
}

void measure(const std::string& program, const fs::path& root, const std::string& title, bool text,
             std::size_t bytes) {
  const fs::path home = root / "home";
  fs::create_directories(home);
  // In the data directory, where the page's own files go.
  const fs::path out = home / "data" / "QV-JVX-Analyzer" / "written.bin";
  const std::string message = text ? write_text_file_message(out, bytes) : write_file_message(out, bytes);
  {
    Program p(program, home);
    p.send(1, "plugin:app|version", nlohmann::json::object());
    p.wait(1);
    const long idle_kb = status_kb(p.pid(), "VmRSS");

    const auto sent = Clock::now();
    p.send_line(message);
    const auto written = Clock::now();
    std::vector<std::pair<std::int64_t, Clock::time_point>> small;
    std::int64_t id = 3;
    auto next = written;
    while (!p.answered(2)) {
      small.emplace_back(id, p.send(id, "plugin:fs|exists", {{"path", home.string()}}));
      ++id;
      next += std::chrono::milliseconds(16);
      std::this_thread::sleep_until(next);
    }
    const auto [answer, done] = p.wait(2);
    std::vector<double> waits;
    for (const auto& [call, at] : small) {
      if (at > done) continue;
      waits.push_back(ms(p.wait(call).second - at));
    }
    const long peak_kb = status_kb(p.pid(), "VmHWM");
    std::sort(waits.begin(), waits.end());
    std::string said = answer.value("ok", false) ? "ok" : "refused: " + answer.value("error", std::string());
    std::printf("%s (%.1f MB message): %s in %.0f ms (%.0f ms of it to hand the message over)\n", title.c_str(),
                static_cast<double>(message.size()) / 1e6, said.c_str(), ms(done - sent), ms(written - sent));
    if (waits.empty()) {
      std::printf("  no small call was sent while it ran\n");
    } else {
      std::printf("  small calls meanwhile: %zu, wait longest %.1f ms, median %.1f ms\n", waits.size(), waits.back(),
                  waits[waits.size() / 2]);
    }
    std::printf("  program peak: %.1f MB above its %.1f MB before the message (%.1f times the message)\n",
                static_cast<double>(peak_kb - idle_kb) / 1024, static_cast<double>(idle_kb) / 1024,
                static_cast<double>(peak_kb - idle_kb) * 1024 / static_cast<double>(message.size()));
  }
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = std::string(QV_BIN_DIR) + "/qv-jvx-analyzer";
  std::size_t megabytes = 76;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc) {
      program = argv[++i];
    } else {
      megabytes = static_cast<std::size_t>(std::atol(argv[i]));
    }
  }
  std::string folder = (fs::temp_directory_path() / "qv-message-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  const fs::path root = folder;
  int status = 0;
  try {
    std::printf("program: %s\n", program.c_str());
    const std::size_t big = megabytes * 1000 * 1000;
    // Just below the bound of the message reader (4 MiB).
    const std::size_t bound = (std::size_t{4} << 20) - 4096;
    measure(program, root, "fs|write_file, a list of bytes", false, big);
    measure(program, root, "fs|write_text_file, a text", true, big);
    measure(program, root, "fs|write_file, a list of bytes below the bound", false, bound);
    measure(program, root, "fs|write_text_file, a text below the bound", true, bound);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "window_message_bench: %s\n", e.what());
    status = 1;
  }
  std::error_code ignored;
  fs::remove_all(root, ignored);
  return status;
}
