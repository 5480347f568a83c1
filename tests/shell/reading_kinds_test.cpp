// Every command that reads a file the page names, through the dispatcher:
// it opens only a file of its kind (HAT, DAT, ACT, record file), so a key,
// a configuration file or the process's environment named in its place,
// directly, renamed or behind a link named like a recording, is refused
// with the command's own error text and nothing of its content in the
// answer; a real recording still reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "commands/ecg_fixtures.h"
#include "recorder/act_fixtures.h"
#include "shell/app_handle_impl.h"
#include "shell/shell.h"
#include "shell/shell_answer.h"
#include "support/resolution_ways.h"
#include "support/watchdog.h"

namespace {

using fixtures::PendingCall;
using nlohmann::json;

using fixtures::answer;
using fixtures::Outcome;

const json kFilter = {
    {"Version", 1},        {"ID", 7},         {"TargetFrequency", 150}, {"Title", "t"},
    {"Frequency", {1, 2}}, {"Delay", {3, 4}}, {"Period", {5, 6, 7}},    {"Filters", json::array()}};

const std::string kKey =
    "-----BEGIN OPENSSH PRIVATE KEY-----\n"
    "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ\tAAAAAAAAABAAAAMwAAAAtzc2gtZW\n"
    "-----END OPENSSH PRIVATE KEY-----\n";
// A configuration file whose first line is a setting, then "#" lines that
// would pass for a header run if they came first.
const std::string kConfig =
    "retries=3\n# the user's own settings\n#1 retries\t3\n#\tpassword\thunter2\n"
    "password=hunter2\nsecret\tvalue\n";

// The first entry of the process's environment block, as the file gives it.
std::string first_environment_entry() {
  std::ifstream in("/proc/self/environ", std::ios::binary);
  const std::string block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return block.substr(0, block.find('\0'));
}

class ReadingKindsTest : public ::testing::Test {
 protected:
  void SetUp() override { shell.setup(); }

  fixtures::TempDir dir;
  shell::Shell shell{std::make_shared<shell::ShellAppHandle>(nullptr, "/nonexistent/qv_jvx_filters_tarn")};
};

TEST_F(ReadingKindsTest, EveryReadingCommandOpensOnlyAFileOfItsKind) {
  // The real recordings: an ECG recording with its DAT file, an ACT file.
  fixtures::EcgRecordingSpec plan;
  plan.records = fixtures::records_with_ids({1, 2});
  const auto ecg = fixtures::write_ecg_recording(dir, plan);
  const std::string act =
      dir.write("src/REC01.ACT", act_fixtures::header_text(act_fixtures::default_keys()) +
                                     act_fixtures::record_rows(1, 4) + act_fixtures::record_rows(2, 4, 4));
  {
    // A record file, written by a first load in a working folder of its own.
    std::filesystem::create_directories(dir.root() / "first");
    const Outcome load =
        answer(shell, "get_ecg_from_file", {{"hatFile", ecg.hat}, {"workingDir", dir.path("first")}});
    ASSERT_TRUE(load.ok) << load.payload;
  }
  const std::string record = dir.path("first/R0101.protobuf");

  for (const char* folder : {"home/.ssh", "etc", "archive", "filters"})
    std::filesystem::create_directories(dir.root() / folder);
  const std::string key = dir.write("home/.ssh/id_rsa", kKey);
  const std::string config = dir.write("etc/app.conf", kConfig);
  const std::string environ_entry = first_environment_entry();
  ASSERT_FALSE(environ_entry.empty());

  struct Command {
    const char* name;
    std::string key;        // the argument that names the file
    std::string extension;  // of the kind it reads
    std::string error;      // its own error text, before the cause
    std::string real;       // a file of its kind
    bool bare = false;      // the text alone, naming no cause
  };
  // A refusal reads as a file that does not open, in each command's own
  // words for that (the readers' nesting included).
  const Command commands[] = {
      {"get_ids_from_hat", "filePath", "HAT", "Failed to open file", ecg.hat, true},
      {"get_header", "filePath", "HAT", "Error reading hat file", ecg.hat, true},
      {"get_dat_data", "filePath", "DAT", "Error reading dat file: ", ecg.dat},
      {"get_dat_header_raw", "file", "DAT", "Failed to open file: ", ecg.dat},
      {"get_ids_from_act", "filePath", "ACT", "Failed to open file: ", act},
      {"get_act_header", "filePath", "ACT", "Failed to read ACT file header: ", act},
      {"get_ecg_protobuf", "filePath", "protobuf", "Could not open file: ", record},
      {"get_ecg_from_file", "hatFile", "HAT",
       "Error reading HAT file: Failed to read HAT file header: Failed to open file: ", ecg.hat},
      {"get_act_from_file", "actFile", "ACT", "Failed to read ACT file: Failed to read ACT file: ", act},
      {"process_folder", "hatFiles", "HAT",
       "Error reading .HAT file: Failed to read HAT file header: Failed to open file: ", ecg.hat},
      {"write_to_enhanced_dat", "datFile", "DAT", "Error reading dat file: ", ecg.dat},
  };

  // Ways to the key that the C library cannot resolve while the kernel
  // follows them: past PATH_MAX through links into long folder names, and a
  // chain of links one short of the kernel's limit.
  const fixtures::ResolutionWays ways(dir.root());
  for (const Command& c : commands) {
    // Under names of the command's kind: a link from an archive, the key
    // and the configuration file copied under such a name.
    const std::string stem = dir.path("archive/") + c.name;
    const std::string link = stem + "-link." + c.extension;
    const std::string far =
        ways.beyond_path_max(std::string(c.name) + "-far." + c.extension, "home/.ssh/id_rsa").string();
    const std::string chained =
        ways.chain(std::string(c.name) + "-chain." + c.extension, "home/.ssh/id_rsa").string();
    std::filesystem::create_symlink(key, link);
    const std::string renamed_key = dir.write("archive/" + std::string(c.name) + "-key." + c.extension, kKey);
    const std::string renamed_config =
        dir.write("archive/" + std::string(c.name) + "-conf." + c.extension, kConfig);

    struct Input {
      const char* name;
      std::string path;
      bool refused;
    };
    const Input inputs[] = {
        {"a key file", key, true},
        {"a configuration file", config, true},
        {"the process's environment", "/proc/self/environ", true},
        {"a link named like a recording that leads to a key file", link, true},
        {"a link past PATH_MAX named like a recording that leads to a key file", far, true},
        {"a chain of 39 links named like a recording that leads to a key file", chained, true},
        {"a key file named like a recording", renamed_key, true},
        {"a configuration file named like a recording", renamed_config, true},
        {"a real recording", c.real, false},
    };
    for (const Input& in : inputs) {
      SCOPED_TRACE(std::string(c.name) + " on " + in.name);
      const std::string work = dir.path("work-" + std::string(c.name));
      std::filesystem::create_directories(work);
      json args;
      if (c.key == "hatFiles") {
        args = {{"hatFiles", {in.path}},
                {"workingDir", work},
                {"filter", kFilter},
                {"filterDir", dir.path("filters")}};
      } else if (c.key == "datFile") {
        args = {{"userOrPc", "user"}, {"datFile", in.path}, {"workingFolder", work}};
      } else {
        args = {{c.key, in.path}};
        if (c.key == "hatFile" || c.key == "actFile") args["workingDir"] = work;
      }
      const Outcome o = answer(shell, c.name, args);
      if (!in.refused) {
        if (c.key == "hatFiles") {
          // No filter program here: the command ends at its first run, after
          // its first pass has read the recording and made its record file.
          EXPECT_TRUE(std::filesystem::exists(work + "/R0101.protobuf")) << o.payload;
          EXPECT_EQ(o.payload.rfind(c.error, 0), std::string::npos) << o.payload;
        } else {
          EXPECT_TRUE(o.ok) << o.payload;
        }
        continue;
      }
      EXPECT_FALSE(o.ok);
      // A record file has no text to look at: a key under its name is
      // refused by the decoder, whose texts are the command's own.
      const bool decoder = c.extension == "protobuf" &&
                           std::string(in.name).find("named like") != std::string::npos &&
                           std::string(in.name).find("link") == std::string::npos;
      if (c.bare) {
        EXPECT_EQ(o.payload, c.error);
      } else if (!decoder) {
        EXPECT_EQ(o.payload.rfind(c.error + "not a", 0), 0u) << o.payload;
      }
      for (const std::string& secret :
           {std::string("PRIVATE KEY"), std::string("b3Blbn"), std::string("hunter2"), std::string("retries"),
            std::string("settings"), environ_entry}) {
        EXPECT_EQ(o.payload.find(secret), std::string::npos) << o.payload;
      }
    }
  }
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A header run opens with any line that begins with "#": a tool's comment, a
// first tag holding a space, a bare tag. Such a line adds nothing the readers
// use, so every reading command, "Process folder" among them, reads the
// recording as it reads the same recording without it.
TEST_F(ReadingKindsTest, AHeaderRunOpenedByAnyHashLineReads) {
  fixtures::EcgRecordingSpec plan;
  plan.records = fixtures::records_with_ids({1, 2});
  const auto ecg = fixtures::write_ecg_recording(dir, plan);
  const std::string act =
      dir.write("src/REC01.ACT", act_fixtures::header_text(act_fixtures::default_keys()) +
                                     act_fixtures::record_rows(1, 4) + act_fixtures::record_rows(2, 4, 4));
  std::filesystem::create_directories(dir.root() / "filters");

  struct Variant {
    const char* name;
    std::function<std::string(const std::string& file_name)> first_line;
  };
  const Variant variants[] = {
      {"a tool's comment", [](const std::string&) { return std::string("# exported by logger tool v2"); }},
      {"a first tag holding a space", [](const std::string& name) { return "#1 File:\t" + name; }},
      {"a bare tag", [](const std::string& name) { return "#\tFile:\t" + name; }},
  };

  enum class Kind { kHat, kDat, kAct };
  struct Command {
    const char* name;
    std::string key;    // the argument that names the file
    Kind kind;          // of the file it reads
    std::string error;  // its own error text, before the cause
    bool same_answer;   // answers as for the recording without the line
  };
  const Command commands[] = {
      {"get_ids_from_hat", "filePath", Kind::kHat, "Failed to open file: ", true},
      {"get_header", "filePath", Kind::kHat, "Error reading hat file: ", true},
      {"get_dat_data", "filePath", Kind::kDat, "Error reading dat file: ", false},
      {"get_dat_header_raw", "file", Kind::kDat, "Failed to open file: ", false},
      {"get_ids_from_act", "filePath", Kind::kAct, "Failed to open file: ", true},
      {"get_act_header", "filePath", Kind::kAct, "Failed to read ACT file header: ", true},
      {"get_ecg_from_file", "hatFile", Kind::kHat, "Error reading HAT file: ", false},
      {"get_act_from_file", "actFile", Kind::kAct, "Failed to read ACT file: ", false},
      {"process_folder", "hatFiles", Kind::kHat, "Error reading .HAT file: ", false},
      {"write_to_enhanced_dat", "datFile", Kind::kDat, "Error reading dat file: ", false},
  };
  const auto args_for = [&](const Command& c, const std::string& path, const std::string& work) {
    if (c.key == "hatFiles")
      return json{{"hatFiles", {path}},
                  {"workingDir", work},
                  {"filter", kFilter},
                  {"filterDir", dir.path("filters")}};
    if (c.key == "datFile") return json{{"userOrPc", "user"}, {"datFile", path}, {"workingFolder", work}};
    json args = {{c.key, path}};
    if (c.key == "hatFile" || c.key == "actFile") args["workingDir"] = work;
    return args;
  };
  const auto path_of = [&](Kind kind, const std::string& folder) {
    return kind == Kind::kHat   ? folder + "/R0101.HAT"
           : kind == Kind::kDat ? folder + "/R0101.DAT"
                                : folder + "/REC01.ACT";
  };

  for (std::size_t v = 0; v < std::size(variants); ++v) {
    const std::string folder = "variant" + std::to_string(v);
    std::filesystem::create_directories(dir.root() / folder);
    for (const auto& [source, name] :
         {std::pair{ecg.hat, "R0101.HAT"}, std::pair{ecg.dat, "R0101.DAT"}, std::pair{act, "REC01.ACT"}})
      dir.write(folder + "/" + name, variants[v].first_line(name) + "\n" + file_text(source));
    for (const Command& c : commands) {
      SCOPED_TRACE(std::string(c.name) + " after " + variants[v].name);
      const std::string work = dir.path(folder + "-work-" + c.name);
      std::filesystem::create_directories(work);
      const Outcome o = answer(shell, c.name, args_for(c, path_of(c.kind, dir.path(folder)), work));
      if (c.key == "hatFiles") {
        // No filter program here: the command ends at its first run, after
        // its first pass has read the recording and made its record file.
        EXPECT_TRUE(std::filesystem::exists(work + "/R0101.protobuf")) << o.payload;
        EXPECT_EQ(o.payload.find(c.error), std::string::npos) << o.payload;
        EXPECT_EQ(o.payload.find("not a HAT file"), std::string::npos) << o.payload;
        continue;
      }
      ASSERT_TRUE(o.ok) << o.payload;
      if (std::string_view(c.name) == "get_dat_header_raw") {
        // The raw header run starts at the line.
        const json lines = json::parse(o.payload);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), variants[v].first_line("R0101.DAT"));
      }
      if (c.same_answer) {
        const std::string plain_work = dir.path("plain-work-" + std::string(c.name));
        std::filesystem::create_directories(plain_work);
        const Outcome plain =
            answer(shell, c.name, args_for(c, path_of(c.kind, dir.path("src")), plain_work));
        ASSERT_TRUE(plain.ok) << plain.payload;
        EXPECT_EQ(o.payload, plain.payload);
      }
    }
  }
}

// What the readers read is of its kind: a HAT or ACT file whose first line
// is not UTF-8 (the readers skip such a line), a DAT file with kilobytes of
// blanks before its "#" header, a DAT file of white space alone. No reading
// command refuses them; where the skipped or trimmed text adds nothing, the
// answer is the plain recording's.
TEST_F(ReadingKindsTest, WhatTheReadersReadIsNotRefused) {
  fixtures::EcgRecordingSpec plan;
  plan.records = fixtures::records_with_ids({1, 2});
  const auto ecg = fixtures::write_ecg_recording(dir, plan);
  const std::string act =
      dir.write("src/REC01.ACT", act_fixtures::header_text(act_fixtures::default_keys()) +
                                     act_fixtures::record_rows(1, 4) + act_fixtures::record_rows(2, 4, 4));
  std::filesystem::create_directories(dir.root() / "filters");

  enum class Kind { kHat, kDat, kAct };
  struct Variant {
    const char* name;
    std::vector<Kind> kinds;  // the files it is made of
    std::function<std::string(const std::string& text)> make;
    bool same_text;  // the readers see the plain recording's text
  };
  const Variant variants[] = {
      {"a UTF-16 byte-order mark line first",
       {Kind::kHat, Kind::kAct},
       [](const std::string& t) { return "\xFF\xFE\n" + t; },
       true},
      {"a Latin-1 line first",
       {Kind::kHat, Kind::kAct},
       [](const std::string& t) { return "caf\xE9 export\n" + t; },
       true},
      {"a lone continuation byte line first",
       {Kind::kHat, Kind::kAct},
       [](const std::string& t) { return "\x80\n" + t; },
       true},
      {"an overlong NUL line first",
       {Kind::kHat, Kind::kAct},
       [](const std::string& t) { return "\xC0\x80\r\n" + t; },
       true},
      {"4 KiB of blanks and tabs before the header",
       {Kind::kDat},
       [](const std::string& t) { return std::string(4096, ' ') + "\t\t" + t; },
       true},
      {"white space alone",
       {Kind::kDat},
       [](const std::string&) { return std::string(" \t \r\n\t\n"); },
       false},
  };

  struct Command {
    const char* name;
    std::string key;   // the argument that names the file
    Kind kind;         // of the file it reads
    bool same_answer;  // answers as for the plain recording when the readers see its text
  };
  const Command commands[] = {
      {"get_ids_from_hat", "filePath", Kind::kHat, true},
      {"get_header", "filePath", Kind::kHat, true},
      {"get_dat_data", "filePath", Kind::kDat, false},
      {"get_dat_header_raw", "file", Kind::kDat, true},
      {"get_ids_from_act", "filePath", Kind::kAct, true},
      {"get_act_header", "filePath", Kind::kAct, true},
      {"get_ecg_from_file", "hatFile", Kind::kHat, true},
      {"get_ecg_from_file", "hatFile", Kind::kDat, true},
      {"get_act_from_file", "actFile", Kind::kAct, true},
      {"process_folder", "hatFiles", Kind::kHat, false},
      {"process_folder", "hatFiles", Kind::kDat, false},
      {"write_to_enhanced_dat", "datFile", Kind::kDat, false},
  };
  const auto args_for = [&](const Command& c, const std::string& folder, const std::string& work) {
    const std::string hat = folder + "/R0101.HAT";
    if (c.key == "hatFiles")
      return json{
          {"hatFiles", {hat}}, {"workingDir", work}, {"filter", kFilter}, {"filterDir", dir.path("filters")}};
    if (c.key == "datFile")
      return json{{"userOrPc", "user"}, {"datFile", folder + "/R0101.DAT"}, {"workingFolder", work}};
    const std::string path = c.kind == Kind::kAct                         ? folder + "/REC01.ACT"
                             : c.kind == Kind::kDat && c.key != "hatFile" ? folder + "/R0101.DAT"
                                                                          : hat;
    json args = {{c.key, path}};
    if (c.key == "hatFile" || c.key == "actFile") args["workingDir"] = work;
    return args;
  };
  const std::pair<Kind, std::string> sources[] = {
      {Kind::kHat, ecg.hat}, {Kind::kDat, ecg.dat}, {Kind::kAct, act}};
  const auto name_of = [](Kind kind) {
    return kind == Kind::kHat ? "R0101.HAT" : kind == Kind::kDat ? "R0101.DAT" : "REC01.ACT";
  };

  int n = 0;
  for (const Variant& v : variants) {
    const std::string folder = dir.path("read" + std::to_string(n++));
    std::filesystem::create_directories(folder);
    for (const auto& [kind, source] : sources) {
      const bool made = std::find(v.kinds.begin(), v.kinds.end(), kind) != v.kinds.end();
      dir.write(folder.substr(dir.root().string().size() + 1) + "/" + name_of(kind),
                made ? v.make(file_text(source)) : file_text(source));
    }
    for (const Command& c : commands) {
      if (std::find(v.kinds.begin(), v.kinds.end(), c.kind) == v.kinds.end()) continue;
      SCOPED_TRACE(std::string(c.name) + " on " + name_of(c.kind) + " with " + v.name);
      const std::string work = folder + "-work-" + c.name + "-" + name_of(c.kind);
      std::filesystem::create_directories(work);
      const Outcome o = answer(shell, c.name, args_for(c, folder, work));
      for (const char* refusal : {"not a HAT file", "not a DAT file", "not an ACT file"})
        EXPECT_EQ(o.payload.find(refusal), std::string::npos) << o.payload;
      if (c.key == "hatFiles") {
        // No filter program here: the command ends at its first run, after
        // its first pass has read the recording and made its record file.
        EXPECT_TRUE(std::filesystem::exists(work + "/R0101.protobuf")) << o.payload;
        continue;
      }
      if (v.same_text || std::string_view(c.name) != "write_to_enhanced_dat") {
        ASSERT_TRUE(o.ok) << o.payload;
      } else {
        // A DAT file without a header has no decimal point to write with.
        EXPECT_EQ(o.payload, "Error reading dat file: the header has no \"Decimal point:\" value");
      }
      if (v.same_text && c.same_answer) {
        const std::string plain_work = work + "-plain";
        std::filesystem::create_directories(plain_work);
        const Outcome plain = answer(shell, c.name, args_for(c, dir.path("src"), plain_work));
        ASSERT_TRUE(plain.ok) << plain.payload;
        EXPECT_EQ(o.payload, plain.payload);
      }
    }
  }
}

}  // namespace
