// The page's messages through the program's own message path, run headless:
// arguments nested past any page message and messages past the length bound
// are refused with their own answer and the program goes on; a byte list
// within the bound is written as sent; a large write and a small one after
// it land in the order they were sent.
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

#include "framework/message.h"
#include "headless_run.h"

namespace {

using nlohmann::json;

class HeadlessMessages : public test_support::HeadlessRun {};

std::string version_call(int id) {
  return R"({"id":)" + std::to_string(id) + R"(,"cmd":"plugin:app|version"})";
}

// {"id":N,"cmd":"...","args":{<key>:[[[...]]]}} as a page script can make it.
std::string nested(int id, const std::string& cmd, const std::string& key, std::size_t depth) {
  return R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + cmd + R"(","args":{")" + key + R"(":)" +
         std::string(depth, '[') + std::string(depth, ']') + "}}";
}

// A write of `bytes` as the page's module sends it: the bytes as a list.
std::string write_file_call(int id, const std::filesystem::path& path, const std::string& bytes) {
  std::string m = R"({"id":)" + std::to_string(id) + R"(,"cmd":"plugin:fs|write_file","args":{"path":)" +
                  json(path.string()).dump() + R"(,"data":[)";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) m += ',';
    m += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  return m + "]}}";
}

// Bytes of every value, `n` of them.
std::string some_bytes(std::size_t n) {
  std::string out(n, '\0');
  std::uint32_t seed = 5;
  for (auto& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

TEST_F(HeadlessMessages, DeepArgumentsAreRefusedAndTheProgramGoesOn) {
  struct Case {
    int id;
    const char* cmd;
    const char* key;
  };
  const Case cases[] = {{1, "plugin:fs|exists", "path"},     {2, "plugin:fs|read_dir", "path"},
                        {3, "plugin:path|join", "paths"},    {4, "plugin:path|basename", "path"},
                        {5, "get_ids_from_hat", "filePath"}, {6, "save_record", "saveData"}};
  std::vector<std::string> messages;
  for (const auto& c : cases) messages.push_back(nested(c.id, c.cmd, c.key, 200'000));
  messages.push_back(version_call(9));
  const Outcome o = run(messages);
  EXPECT_EQ(o.status, 0) << o.err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(answer(o, c.id),
              (json{{"id", c.id}, {"ok", false}, {"error", framework::message_too_deep_text()}}));
  }
  EXPECT_EQ(answer(o, 9), (json{{"id", 9}, {"ok", true}, {"value", "2.0.0"}}));
}

TEST_F(HeadlessMessages, MessagesPastTheBoundAreRefusedAndWriteNothing) {
  const std::filesystem::path list_out = data_dir() / "list.bin", text_out = data_dir() / "text.txt",
                              kept = data_dir() / "kept.bin";
  // A list past the bound by a fifth, and a text past it by 1 MB.
  const std::string too_many = some_bytes(framework::kMaxMessageBytes / 3);
  const std::string list_call = write_file_call(1, list_out, too_many);
  ASSERT_GT(list_call.size(), framework::kMaxMessageBytes);
  const std::string text_call = R"({"id":2,"cmd":"plugin:fs|write_text_file","args":{"path":)" +
                                json(text_out.string()).dump() + R"(,"data":")" +
                                std::string(framework::kMaxMessageBytes + 1'000'000, 't') + "\"}}";
  // The largest list a message may carry still goes through, byte for byte.
  std::size_t size = write_file_call(3, kept, "").size();
  std::size_t count = 0;
  while (count < too_many.size()) {
    const std::size_t more =
        std::to_string(static_cast<unsigned char>(too_many[count])).size() + (count ? 1 : 0);
    if (size + more > framework::kMaxMessageBytes) break;
    size += more;
    ++count;
  }
  const std::string fits = too_many.substr(0, count);
  const std::string fitting_call = write_file_call(3, kept, fits);
  ASSERT_EQ(fitting_call.size(), size);
  const Outcome o = run({list_call, text_call, fitting_call, version_call(9)});
  EXPECT_EQ(o.status, 0) << o.err;
  const json too_long = {{"ok", false}, {"error", framework::message_too_long_text()}};
  json expected = too_long;
  expected["id"] = 1;
  EXPECT_EQ(answer(o, 1), expected);
  expected["id"] = 2;
  EXPECT_EQ(answer(o, 2), expected);
  EXPECT_FALSE(std::filesystem::exists(list_out));
  EXPECT_FALSE(std::filesystem::exists(text_out));
  EXPECT_EQ(answer(o, 3), (json{{"id", 3}, {"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(read(kept), fits);
  EXPECT_EQ(answer(o, 9), (json{{"id", 9}, {"ok", true}, {"value", "2.0.0"}}));
}

// The page's largest messages reach their commands, whose own answers come
// back: "Process folder" over 200,000 recordings with paths of 150 bytes
// (none of them there, so its first pass stops at the first), and a save of
// a record with the longest comment a record file holds (no recording
// loaded).
TEST_F(HeadlessMessages, ThePagesLargestMessagesReachTheirCommands) {
  const std::string folder =
      (dir_ / std::string(150 - dir_.string().size() - 1 - 10 - 1, 'r')).string() + "/";
  std::string folder_call = R"({"id":1,"cmd":"process_folder","args":{"hatFiles":[)";
  for (int i = 0; i < 200'000; ++i) {
    if (i) folder_call += ',';
    folder_call += json(folder + std::to_string(100'000 + i) + ".HAT").dump();
  }
  folder_call += R"(],"workingDir":)" + json(dir_.string()).dump() +
                 R"(,"filter":{"Version":1,"ID":3,"TargetFrequency":150,"Title":"T","Frequency":[150,0],)" +
                 R"("Delay":[91,0],"Period":[116,218,59],"Filters":[1]},"filterDir":)" +
                 json((data_dir() / "filter_files").string()).dump() + "}}";
  const std::string first = folder + "100000.HAT";
  ASSERT_EQ(first.size(), 150u);
  ASSERT_GT(folder_call.size(), 30'000'000u);

  std::string comment;
  // Its line ends escaped, as JSON.stringify writes them.
  const std::string line = "Artefakt \u00fcber 3 Schl\u00e4ge, Elektrode neu gesetzt\\n";
  while (comment.size() + line.size() < (std::size_t{16} << 20)) comment += line;
  const std::filesystem::path record = dir_ / "r.protobuf";
  const std::string save_call =
      R"({"id":2,"cmd":"save_record","args":{"protobufFile":)" + json(record.string()).dump() +
      R"(,"recordId":1,"saveData":{"bpm":72,"qi_user":80,"hrv_sdnn":40,"hrv_rmssd":30,)" +
      R"("peaks":[17,180,343],"comment":")" + comment + R"(","timeZoneLabel":"CET","timeZoneHours":1}}})";
  ASSERT_GT(save_call.size(), std::size_t{16} << 20);

  const Outcome o = run({folder_call, save_call, version_call(9)});
  EXPECT_EQ(o.status, 0) << o.err;
  const json folder_answer = answer(o, 1);
  EXPECT_EQ(folder_answer.value("ok", true), false);
  EXPECT_EQ(folder_answer.value("error", ""),
            "Error reading .HAT file: Failed to read HAT file header: Failed to open file: No such file or "
            "directory")
      << folder_answer.dump();
  EXPECT_EQ(answer(o, 2),
            (json{{"id", 2},
                  {"ok", false},
                  {"error", "Record file does not match the loaded recording: " + record.string()}}));
  EXPECT_EQ(answer(o, 9), (json{{"id", 9}, {"ok", true}, {"value", "2.0.0"}}));
}

TEST_F(HeadlessMessages, ALargeWriteAndASmallOneAfterItLandInTheOrderSent) {
  const std::filesystem::path file = data_dir() / "settings.json";
  const std::string large = write_file_call(1, file, some_bytes(600'000));
  const std::string small = R"({"id":2,"cmd":"plugin:fs|write_text_file","args":{"path":)" +
                            json(file.string()).dump() + R"(,"data":"{\"small\":true}"}})";
  const Outcome o = run({large, small});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(answer(o, 1).value("ok", false), true) << answer(o, 1).dump();
  EXPECT_EQ(answer(o, 2).value("ok", false), true) << answer(o, 2).dump();
  EXPECT_EQ(read(file), R"({"small":true})");
}

}  // namespace
