// The whole program run headless in a home of its own, for the tests that
// send it the page's messages: each message a line of its input, its
// answers read back as JSON lines (lines that are not JSON are passed
// over), with its exit status and its standard error. The update check goes
// to loopback (CTest gives every test QV_UPDATER_ENDPOINT; it is named here
// again for a run by hand).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace test_support {

class HeadlessRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qv-headless-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  struct Outcome {
    int status;
    std::vector<nlohmann::json> lines;
    std::string err;
  };

  Outcome run(const std::vector<std::string>& messages) {
    {
      std::ofstream in(dir_ / "in.txt", std::ios::binary);
      for (const auto& m : messages) in << m << "\n";
    }
    const std::string command = "HOME='" + dir_.string() + "' XDG_DATA_HOME='" + (dir_ / "data").string() +
                                "' QV_UPDATER_ENDPOINT='" QV_TEST_UPDATER_ENDPOINT "' '" QV_BIN_DIR
                                "/qv-jvx-analyzer' --headless < '" +
                                (dir_ / "in.txt").string() + "' > '" + (dir_ / "out.txt").string() +
                                "' 2> '" + (dir_ / "err.txt").string() + "'";
    const int raw = std::system(command.c_str());
    Outcome o{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, {}, {}};
    std::ifstream out(dir_ / "out.txt");
    for (std::string line; std::getline(out, line);) {
      nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
      if (!parsed.is_discarded()) o.lines.push_back(std::move(parsed));
    }
    std::ifstream err(dir_ / "err.txt");
    o.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    return o;
  }

  // The answer to `id`, or null when none came.
  static nlohmann::json answer(const Outcome& o, int id) {
    for (const auto& l : o.lines) {
      if (l.is_object() && l.contains("id") && l["id"] == id) return l;
    }
    return nlohmann::json();
  }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Where the page's own files go, and its writes may.
  std::filesystem::path data_dir() const { return dir_ / "data" / "QV-JVX-Analyzer"; }

  std::filesystem::path dir_;
};

}  // namespace test_support
