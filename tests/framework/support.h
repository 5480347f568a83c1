// Shared pieces of the service tests: calling a plug-in and waiting for its
// one answer, temporary folders, small files, and running a helper program.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "framework/plugin.h"
#include "framework/reply.h"

extern char** environ;

namespace services_test {

struct Answer {
  bool ok = false;
  std::string payload;  // a JSON value when ok, else the error text
  nlohmann::json json() const { return nlohmann::json::parse(payload); }
};

inline Answer call(framework::Plugin& plugin, std::string_view command, const nlohmann::json& args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  auto count = std::make_shared<int>(0);
  auto reply = std::make_shared<framework::Reply>([promise, count](bool ok, std::string payload) {
    ++*count;
    promise->set_value(Answer{ok, std::move(payload)});
  });
  plugin.invoke(command, args, reply);
  reply.reset();  // a plug-in that kept no reference must have answered by now
  if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer to " << command;
    return {};
  }
  Answer answer = future.get();
  EXPECT_EQ(*count, 1) << command << " answered more than once";
  if (answer.ok) {
    EXPECT_TRUE(nlohmann::json::accept(answer.payload)) << command << " answered no JSON: " << answer.payload;
  }
  return answer;
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-services-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = std::filesystem::canonical(pattern);
  }
  ~TempDir() {
    std::error_code ec;
    // Folders left without write permission by a test must still go.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs argv[0] (looked up in PATH) with standard input from /dev/null and
// answers its exit code, or -1 when it could not run or died of a signal.
// Standard output and standard error go to the files named.
inline int run_program(const std::vector<std::string>& argv, const std::string& output_file = "/dev/null",
                       const std::string& error_file = "/dev/null") {
  std::vector<char*> raw;
  std::vector<std::string> copy = argv;
  for (auto& arg : copy) raw.push_back(arg.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  int error_number = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error_number != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace services_test
