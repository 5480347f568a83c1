// Two writers of one record file at once, each pair many rounds: a save of
// the user's marks against a processing run (in the same window, or in
// another window of this process) and against a save or a folder run of a
// second program. Whatever the order they happen to meet in, every writer
// that answers success finds its result in the file afterwards; the other is
// refused as a changed file. And a run holds no lock while the filter
// program runs: a save meanwhile answers at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "commands/app_handle.h"
#include "commands/ecg_fixtures.h"
#include "commands/ecg_signal.h"
#include "commands/page_fixtures.h"
#include "record_file/record_file.h"
#include "recorder/act_fixtures.h"
#include "shell/blocking_filter.h"
#include "shell/shell.h"
#include "shell/shell_answer.h"
#include "support/filter_json.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using fixtures::filter_json;
using fixtures::PendingCall;
using nlohmann::json;

const fs::path kFakeProgram = fs::path(QV_BIN_DIR) / "fake_filter";
const fs::path kInvoke = fs::path(QV_BIN_DIR) / "jvx-invoke";
constexpr int kRounds = 50;
constexpr int kRecords = 3;
constexpr int kFilterId = 48;  // fixtures::tzk_600_filter()

// The application handle of a window: the fake filter program, and a hook
// that sees each event as it is sent (on the thread that sends it).
class HookedHandle : public commands::AppHandle {
 public:
  std::function<void(std::string_view name)> on_event;
  fs::path program = kFakeProgram;
  fs::path folder;  // the round's filter folder, the only filterDir taken
  void emit(std::string_view event, std::string) override {
    if (on_event) on_event(event);
  }
  fs::path filter_program() const override { return program; }
  fs::path filter_folder() const override { return folder; }
};

// One window: a shell with its own state, as the page drives it, that
// runs the filter program in `filter_folder`.
struct Window {
  std::shared_ptr<HookedHandle> handle = std::make_shared<HookedHandle>();
  shell::Shell shell{handle};
  explicit Window(const fs::path& filter_folder) {
    handle->folder = filter_folder;
    shell.setup();
  }
};

// A second program: jvx-invoke reading one call a line, answering each.
class OtherProgram {
 public:
  OtherProgram() {
    ::signal(SIGPIPE, SIG_IGN);  // a child that died shows as a failed write
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string program = kInvoke.string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (spawned != 0) throw std::runtime_error("cannot start " + program);
  }

  ~OtherProgram() {
    ::close(to_);  // the end of its input ends it
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(from_);
  }

  void send(const std::string& cmd, const json& args) {
    const std::string line = json{{"cmd", cmd}, {"args", args}}.dump() + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(to_, line.data() + done, line.size() - done);
      if (n < 0) throw std::runtime_error("the other program is gone");
      done += static_cast<std::size_t>(n);
    }
  }

  // The next answer line, events skipped; a minute at most, so a hang
  // fails the test.
  json answer() {
    while (true) {
      const std::size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        json line = json::parse(pending_.substr(0, end));
        pending_.erase(0, end + 1);
        if (!line.contains("event")) return line;
        continue;
      }
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, 60'000) <= 0) throw std::runtime_error("no answer from the other program");
      char buf[4096];
      const ssize_t n = ::read(from_, buf, sizeof buf);
      if (n <= 0) throw std::runtime_error("the other program ended");
      pending_.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string pending_;
};

// One round's files: an ECG recording of three records (each first sample
// its own, which the fake program answers as the computer's heart rate), the
// page's filter-constants file, and an activity recording of records 7 and 3.
struct Files {
  fixtures::TempDir dir;
  fixtures::EcgRecording rec;
  std::string filter_dir;
  std::string protobuf;
  std::string act;
  std::string act_record;

  Files() {
    fixtures::EcgRecordingSpec plan;
    plan.records = fixtures::generated_records(kRecords, 1);
    for (int i = 0; i < kRecords; ++i) {
      plan.records[i].samples = fixtures::synthetic_ecg(600, 600.0, 300.0 + 20.0 * i).samples;
      plan.records[i].samples[0] = 100 + plan.records[i].id;
    }
    rec = fixtures::write_ecg_recording(dir, plan);
    filter_dir = fixtures::write_filter_constants_file(dir.root(), fixtures::tzk_600_filter());
    protobuf = fixtures::page_protobuf_path(rec.work, rec.hat);
    act =
        dir.write("src/REC01.ACT", act_fixtures::header_text(act_fixtures::default_keys()) +
                                       act_fixtures::record_rows(7, 5) + act_fixtures::record_rows(3, 3, 20));
    act_record = rec.work + "/REC01.protobuf";
  }

  json act_load_args() const { return {{"actFile", act}, {"workingDir", rec.work}}; }
  json act_save_args(int id, int round) const {
    const json data = {{"peaks", {round, round + 7}},
                       {"bpm_user", 61.5},
                       {"hz_user", 1.25},
                       {"comment", "round " + std::to_string(round)},
                       {"timeZoneLabel", "UTC"},
                       {"timeZoneHours", 0}};
    return {{"protobufFile", act_record}, {"recordId", id}, {"saveData", data}};
  }

  json load_args() const { return {{"hatFile", rec.hat}, {"workingDir", rec.work}}; }

  // The page's save of a mark on record `id`, telling the round apart.
  json save_args(int id, int round) const {
    const json data = {{"bpm", 70},
                       {"qi_user", 1},
                       {"hrv_sdnn", 0},
                       {"hrv_rmssd", 0},
                       {"peaks", {round, round + 7}},
                       {"comment", "round " + std::to_string(round)},
                       {"timeZoneLabel", "UTC"},
                       {"timeZoneHours", 0}};
    return {{"protobufFile", protobuf}, {"recordId", id}, {"saveData", data}, {"hatFile", rec.hat}};
  }
  json process_file_args() const {
    return {{"recordCount", kRecords},
            {"filter", filter_json(fixtures::tzk_600_filter())},
            {"filterDir", filter_dir},
            {"protobufPath", protobuf}};
  }
  json process_record_args(int id) const {
    return {{"id", id},
            {"idx", -1},
            {"filter", filter_json(fixtures::tzk_600_filter())},
            {"filterDir", filter_dir},
            {"protobufPath", protobuf}};
  }
  json process_folder_args() const {
    return {{"hatFiles", json::array({rec.hat})},
            {"workingDir", rec.work},
            {"filter", filter_json(fixtures::tzk_600_filter())},
            {"filterDir", filter_dir}};
  }
};

void load(Window& w, const std::string& command, const json& args) {
  PendingCall loaded(w.shell, command, args);
  if (!loaded.wait() || !loaded.ok()) throw std::runtime_error("load failed: " + loaded.payload());
}

void load(OtherProgram& p, const std::string& command, const json& args) {
  p.send(command, args);
  const json a = p.answer();
  if (!a.contains("ok")) throw std::runtime_error("other load failed: " + a.dump());
}

void load(Window& w, const Files& f) {
  load(w, "get_ecg_from_file", f.load_args());
}
void load(OtherProgram& p, const Files& f) {
  load(p, "get_ecg_from_file", f.load_args());
}

// Whether a writer's result is in a record file, read back from disk.
using Landed = std::function<bool(const Files&)>;

// What one writer answered, and what its success must have left in the file.
struct Writer {
  std::string name;
  bool ok = false;
  std::string text;     // the error text when refused
  std::string refusal;  // the only refusal allowed
  Landed landed;
};

Writer answered(std::string name, const PendingCall& call, std::string refusal, Landed landed) {
  if (!call.wait()) throw std::runtime_error(name + " never answered");
  return {std::move(name), call.ok(), call.ok() ? std::string() : call.payload(), std::move(refusal),
          std::move(landed)};
}

Writer answered(std::string name, const json& answer, std::string refusal, Landed landed) {
  const bool ok = answer.contains("ok");
  return {std::move(name), ok, ok ? std::string() : answer.value("err", answer.dump()), std::move(refusal),
          std::move(landed)};
}

// The user's mark of round `round` on ECG record `id`.
Landed mark_of(int id, int round) {
  return [id, round](const Files& f) {
    for (const auto& r : fixtures::read_record_file(f.rec.record).Records) {
      if (r.ID == id)
        return r.R_locations_human == std::vector<std::int32_t>{round, round + 7} &&
               r.Comment == "round " + std::to_string(round);
    }
    return false;
  };
}

// The same on activity record `id`.
Landed act_mark_of(int id, int round) {
  return [id, round](const Files& f) {
    auto list = record_file::read_protobuf_file<act_record::ActRecordList>(f.act_record);
    if (!list) throw std::runtime_error("cannot read " + f.act_record + ": " + list.error());
    for (const auto& r : list->Records) {
      if (r.ID == id)
        return r.Peaks_user == std::vector<std::int32_t>{round, round + 7} &&
               r.Comment == "round " + std::to_string(round);
    }
    return false;
  };
}

// The fake program's results on the records with the given IDs (all when
// empty): its filter's ID and the heart rate it answers for the record.
Landed results_on(std::vector<int> ids = {}) {
  return [ids](const Files& f) {
    const record::RecordList list = fixtures::read_record_file(f.rec.record);
    int seen = 0;
    for (const auto& r : list.Records) {
      if (!ids.empty() && std::find(ids.begin(), ids.end(), r.ID) == ids.end()) continue;
      ++seen;
      if (r.Filter_ID != kFilterId || r.ECG.empty() || r.BPM_pc != static_cast<float>(r.ECG[0])) return false;
    }
    return seen == (ids.empty() ? kRecords : static_cast<int>(ids.size()));
  };
}

struct Row {
  const char* name;
  bool second_program;  // needs jvx-invoke
  // One round on fresh files: starts both writers, waits for both answers.
  std::function<std::vector<Writer>(const Files&, int round, OtherProgram* other)> race;
};

const std::string kChanged(record_file::kRecordFileChanged);

const Row kRows[] = {
    {"save in the window while its folder run writes", false,
     [](const Files& f, int round, OtherProgram*) {
       Window w(f.filter_dir);
       load(w, f);
       // The save goes out with the run's last progress event, as the
       // page's would: the run then writes the file while the save does.
       std::unique_ptr<PendingCall> save;
       int progress = 0;
       w.handle->on_event = [&](std::string_view event) {
         if (event == "process_folder_progress" && ++progress == kRecords)
           save = std::make_unique<PendingCall>(w.shell, "save_record", f.save_args(2, round));
       };
       PendingCall run(w.shell, "process_folder", f.process_folder_args());
       std::vector<Writer> out;
       out.push_back(answered("process_folder", run, kChanged + f.rec.record, results_on()));
       if (!save) throw std::runtime_error("the run sent no last progress event");
       out.push_back(answered("save_record", *save, kChanged + f.protobuf, mark_of(2, round)));
       return out;
     }},
    {"save in another window while a file run writes", false,
     [](const Files& f, int round, OtherProgram*) {
       Window running(f.filter_dir), other(f.filter_dir);
       load(running, f);
       load(other, f);
       std::unique_ptr<PendingCall> save;
       int progress = 0;
       running.handle->on_event = [&](std::string_view event) {
         if (event == "filter_progress" && ++progress == kRecords)
           save = std::make_unique<PendingCall>(other.shell, "save_record", f.save_args(2, round));
       };
       PendingCall run(running.shell, "process_file", f.process_file_args());
       std::vector<Writer> out;
       out.push_back(answered("process_file", run, kChanged + f.protobuf, results_on()));
       if (!save) throw std::runtime_error("the run sent no last progress event");
       out.push_back(answered("save_record", *save, kChanged + f.protobuf, mark_of(2, round)));
       return out;
     }},
    {"save in another window beside a one-record run", false,
     [](const Files& f, int round, OtherProgram*) {
       Window running(f.filter_dir), other(f.filter_dir);
       load(running, f);
       load(other, f);
       // The run sends no event: both start together, each first in turn.
       std::unique_ptr<PendingCall> run, save;
       if (round % 2 == 0)
         run =
             std::make_unique<PendingCall>(running.shell, "process_record_command", f.process_record_args(1));
       save = std::make_unique<PendingCall>(other.shell, "save_record", f.save_args(2, round));
       if (!run)
         run =
             std::make_unique<PendingCall>(running.shell, "process_record_command", f.process_record_args(1));
       std::vector<Writer> out;
       out.push_back(answered("process_record_command", *run, kChanged + f.protobuf, results_on({1})));
       out.push_back(answered("save_record", *save, kChanged + f.protobuf, mark_of(2, round)));
       return out;
     }},
    {"save here while a second program saves", true,
     [](const Files& f, int round, OtherProgram* other) {
       Window w(f.filter_dir);
       load(w, f);
       load(*other, f);
       other->send("save_record", f.save_args(3, round));
       PendingCall save(w.shell, "save_record", f.save_args(2, round));
       std::vector<Writer> out;
       out.push_back(answered("save_record here", save, kChanged + f.protobuf, mark_of(2, round)));
       out.push_back(
           answered("save_record there", other->answer(), kChanged + f.protobuf, mark_of(3, round)));
       return out;
     }},
    {"folder run here while a second program saves", true,
     [](const Files& f, int round, OtherProgram* other) {
       Window w(f.filter_dir);
       load(*other, f);
       bool sent = false;
       int progress = 0;
       w.handle->on_event = [&](std::string_view event) {
         if (event == "process_folder_progress" && ++progress == kRecords) {
           other->send("save_record", f.save_args(2, round));
           sent = true;
         }
       };
       PendingCall run(w.shell, "process_folder", f.process_folder_args());
       std::vector<Writer> out;
       out.push_back(answered("process_folder", run, kChanged + f.rec.record, results_on()));
       if (!sent) throw std::runtime_error("the run sent no last progress event");
       out.push_back(
           answered("save_record there", other->answer(), kChanged + f.protobuf, mark_of(2, round)));
       return out;
     }},
    {"activity save here while a second program saves", true,
     [](const Files& f, int round, OtherProgram* other) {
       Window w(f.filter_dir);
       load(w, "get_act_from_file", f.act_load_args());
       load(*other, "get_act_from_file", f.act_load_args());
       other->send("save_act_record", f.act_save_args(3, round));
       PendingCall save(w.shell, "save_act_record", f.act_save_args(7, round));
       std::vector<Writer> out;
       out.push_back(answered("save_act_record here", save, kChanged + f.act_record, act_mark_of(7, round)));
       out.push_back(answered("save_act_record there", other->answer(), kChanged + f.act_record,
                              act_mark_of(3, round)));
       return out;
     }},
};

// One test per row of the table, so that the rows run side by side.
class RecordFileWriters : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RecordFileWriters, EveryAnsweredSuccessIsInTheFile) {
  const Row& row = kRows[GetParam()];
  SCOPED_TRACE(row.name);
  std::unique_ptr<OtherProgram> other;
  if (row.second_program) other = std::make_unique<OtherProgram>();
  // How often each writer won, for the log: the order is left to chance.
  std::vector<int> wins;
  for (int round = 0; round < kRounds && !HasFailure(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Files files;
    const std::vector<Writer> writers = row.race(files, round, other.get());
    wins.resize(writers.size());
    bool any = false;
    for (std::size_t i = 0; i < writers.size(); ++i) {
      const Writer& w = writers[i];
      if (w.ok) {
        any = true;
        ++wins[i];
        EXPECT_TRUE(w.landed(files)) << w.name << " answered success, but its result is not in the file";
      } else {
        EXPECT_EQ(w.text, w.refusal) << w.name;
      }
    }
    EXPECT_TRUE(any) << "both writers were refused";
  }
  std::cout << row.name << ":";
  for (std::size_t i = 0; i < wins.size(); ++i) std::cout << " writer " << i + 1 << " won " << wins[i];
  std::cout << " of " << kRounds << "\n";
}

INSTANTIATE_TEST_SUITE_P(Pairs, RecordFileWriters, ::testing::Range<std::size_t>(0, std::size(kRows)),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           std::string name;
                           for (const char* c = kRows[info.param].name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// The processing runs hold no record-file lock while the filter program
// runs: a save of the same file answers while a run waits on the program,
// and the run's write afterwards is refused, the save kept.
TEST(ProcessingRuns, ASaveAnswersWhileARunWaitsOnTheFilterProgram) {
  struct Case {
    const char* name;
    bool same_window;  // a folder run takes no state; a file run holds it
    const char* command;
    std::function<json(const Files&)> args;
    std::function<std::string(const Files&)> refusal;
  };
  const Case cases[] = {
      {"process_folder, the save in the same window", true, "process_folder",
       [](const Files& f) { return f.process_folder_args(); },
       [](const Files& f) { return kChanged + f.rec.record; }},
      {"process_file, the save in another window", false, "process_file",
       [](const Files& f) { return f.process_file_args(); },
       [](const Files& f) { return kChanged + f.protobuf; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Files f;
    const fixtures::BlockingFilter blocking(f.dir);
    Window running(f.filter_dir), other(f.filter_dir);
    running.handle->program = blocking.program();
    Window& saving = c.same_window ? running : other;
    load(running, f);
    if (!c.same_window) load(other, f);

    PendingCall run(running.shell, c.command, c.args(f));
    ASSERT_TRUE(blocking.wait_started());
    PendingCall save(saving.shell, "save_record", f.save_args(2, 1));
    ASSERT_TRUE(save.wait());
    EXPECT_TRUE(save.ok()) << save.payload();
    EXPECT_FALSE(run.answered()) << "the program is still held";
    EXPECT_TRUE(mark_of(2, 1)(f));

    blocking.release();
    ASSERT_TRUE(run.wait());
    EXPECT_FALSE(run.ok());
    EXPECT_EQ(run.payload(), c.refusal(f));
    EXPECT_TRUE(mark_of(2, 1)(f));
  }
}

}  // namespace
