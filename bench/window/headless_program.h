// The application run headless for the window benchmarks: its messages go
// in on standard input and its answers come back on standard output, each
// with the time it arrived.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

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
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace bench_window {

using Clock = std::chrono::steady_clock;

// The program, headless, with pipes on its standard input and output, in a
// home of its own and with its update check pointed at loopback.
class HeadlessProgram {
 public:
  HeadlessProgram(const std::string& program, const std::filesystem::path& home) {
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

  ~HeadlessProgram() {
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
    if (!answers_.contains(id))
      throw std::runtime_error("the program ended without answering " + std::to_string(id));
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

}  // namespace bench_window
