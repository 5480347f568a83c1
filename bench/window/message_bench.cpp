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
#include <unistd.h>
#include <nlohmann/json.hpp>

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

#include "headless_program.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// A kB figure of /proc/<pid>/status ("VmRSS", "VmHWM").
long status_kb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(key + ":")) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

// {"id":2,"cmd":"plugin:fs|write_file","args":{"path":...,"data":[...]}} with
// bytes as the page's Array.from makes them, about `target` bytes long.
std::string write_file_message(const fs::path& path, std::size_t target) {
  std::string head = "{\"id\":2,\"cmd\":\"plugin:fs|write_file\",\"args\":{\"path\":" +
                     nlohmann::json(path.string()).dump() + ",\"data\":[";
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
    bench_window::HeadlessProgram p(program, home);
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
    std::printf("%s (%.1f MB message): %s in %.0f ms (%.0f ms of it to hand the message over)\n",
                title.c_str(), static_cast<double>(message.size()) / 1e6, said.c_str(), ms(done - sent),
                ms(written - sent));
    if (waits.empty()) {
      std::printf("  no small call was sent while it ran\n");
    } else {
      std::printf("  small calls meanwhile: %zu, wait longest %.1f ms, median %.1f ms\n", waits.size(),
                  waits.back(), waits[waits.size() / 2]);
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
