// Test helper: a stand-in filter program that announces that it runs and
// then waits until the test releases it, and fails; so a command that starts
// it holds what it runs on (the state's lock, a thread of the task pool) for
// as long as the test wants.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "recorder/recorder_fixtures.h"

namespace fixtures {

class BlockingFilter {
 public:
  explicit BlockingFilter(const TempDir& dir) : started_(dir.path("started")), release_(dir.path("release")) {
    const std::string body = "#!/bin/sh\ntouch '" + started_ + "'\nwhile [ ! -e '" + release_ +
                             "' ]; do sleep 0.01; done\nexit 1\n";
    program_ = dir.write("blocking_filter", body);
    ::chmod(program_.c_str(), 0755);
  }

  const std::string& program() const { return program_; }

  // Waits until the program runs (a minute at most; false then).
  bool wait_started() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(started_)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Lets it end (with exit code 1).
  void release() const { std::ofstream(release_).put('x'); }

 private:
  std::string started_;
  std::string release_;
  std::string program_;
};

}  // namespace fixtures
