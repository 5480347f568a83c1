// The shared state's lock as the dispatcher gives it: state commands take it
// in the order they were called and hold it while the filter program runs;
// direct commands and process_folder answer meanwhile; a body that throws
// still answers and frees the lock.
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/ecg_fixtures.h"
#include "commands/page_fixtures.h"
#include "shell/app_handle_impl.h"
#include "shell/blocking_filter.h"
#include "shell/shell.h"
#include "shell/shell_answer.h"
#include "support/filter_json.h"

namespace {

using fixtures::filter_json;
using fixtures::PendingCall;
using nlohmann::json;

TEST(ShellConcurrency, StateCommandsQueueInCallOrderWhileOthersAnswer) {
  fixtures::TempDir dir;
  fixtures::EcgRecordingSpec plan;
  plan.records = fixtures::records_with_ids({1, 2, 3});
  const auto rec = fixtures::write_ecg_recording(dir, plan);
  const auto filter = fixtures::tzk_600_filter();
  const std::string filter_dir = fixtures::write_filter_constants_file(dir.root(), filter);

  const fixtures::BlockingFilter blocking(dir);
  shell::Shell shell(std::make_shared<shell::ShellAppHandle>(nullptr, blocking.program(), filter_dir));
  shell.setup();
  PendingCall load(shell, "get_ecg_from_file", {{"hatFile", rec.hat}, {"workingDir", rec.work}});
  ASSERT_TRUE(load.wait());
  ASSERT_TRUE(load.ok()) << load.payload();

  PendingCall holder(shell, "process_record_command",
                     {{"id", 1},
                      {"idx", -1},
                      {"filter", filter_json(filter)},
                      {"filterDir", filter_dir},
                      {"protobufPath", rec.record}});
  ASSERT_TRUE(blocking.wait_started());

  // Queued behind the holder, in this order.
  std::vector<std::unique_ptr<PendingCall>> queued;
  for (int id : {3, 1, 2}) {
    queued.push_back(std::make_unique<PendingCall>(
        shell, "get_record", json{{"id", id}, {"idx", -1}, {"hatFile", rec.hat}, {"workingDir", rec.work}}));
  }

  // A direct command takes no state: it answers beside the holder.
  PendingCall direct(shell, "get_ids_from_hat", {{"filePath", rec.hat}});
  ASSERT_TRUE(direct.wait());
  EXPECT_EQ(direct.payload(), R"(["1","2","3"])");
  // process_folder takes no state: it completes beside the holder.
  PendingCall folder(shell, "process_folder",
                     {{"hatFiles", json::array()},
                      {"workingDir", rec.work},
                      {"filter", filter_json(filter)},
                      {"filterDir", filter_dir}});
  ASSERT_TRUE(folder.wait());
  EXPECT_EQ(folder.payload(), "\"success\"");

  // The lock is still held: nothing queued behind it has answered.
  EXPECT_FALSE(holder.answered());
  for (const auto& q : queued) EXPECT_FALSE(q->answered());

  // Each queued call records when it answered; release the holder.
  blocking.release();
  ASSERT_TRUE(holder.wait());
  EXPECT_FALSE(holder.ok());
  std::vector<int> ids;
  for (const auto& q : queued) {
    ASSERT_TRUE(q->wait());
    ASSERT_TRUE(q->ok()) << q->payload();
    ids.push_back(json::parse(json::parse(q->payload()).get<std::string>()).at("id").get<int>());
  }
  EXPECT_EQ(ids, (std::vector<int>{3, 1, 2}));
}

TEST(ShellConcurrency, AnswersComeInCallOrder) {
  // Many quick state commands: each answer arrives after the one called
  // before it.
  shell::Shell shell(std::make_shared<shell::ShellAppHandle>(nullptr, "/nonexistent"));
  shell.setup();
  std::mutex m;
  std::vector<int> order;
  std::vector<std::shared_ptr<shell::Reply>> replies;
  for (int i = 0; i < 200; ++i) {
    auto reply = std::make_shared<shell::Reply>([&, i](bool, std::string) {
      std::lock_guard lock(m);
      order.push_back(i);
    });
    ASSERT_TRUE(shell.invoke_handler("get_act_record", {{"id", i}, {"idx", -1}}, reply));
  }
  PendingCall last(shell, "get_act_record", {{"id", 0}, {"idx", 0}});
  ASSERT_TRUE(last.wait());
  std::lock_guard lock(m);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

TEST(ShellConcurrency, ABodyThatThrowsIsAnsweredAndFreesTheState) {
  shell::Shell shell(std::make_shared<shell::ShellAppHandle>(nullptr, "/nonexistent"));
  shell.setup();
  auto answer = std::make_shared<std::pair<bool, std::string>>();
  std::latch answered(1);
  shell.run_on_state(
      "test",
      [](state::AppState& state) -> base::Result<std::string> {
        state.ecg.list.Logger = "edited before the fault";
        throw std::runtime_error("disk on fire");
      },
      std::make_shared<shell::Reply>([&](bool ok, std::string payload) {
        *answer = {ok, std::move(payload)};
        answered.count_down();
      }));
  answered.wait();
  EXPECT_FALSE(answer->first);
  EXPECT_EQ(answer->second, "Command failed: disk on fire");
  // The next state command gets the state, usable as the fault left it.
  PendingCall next(shell, "get_act_record", {{"id", 1}, {"idx", -1}});
  ASSERT_TRUE(next.wait());
  EXPECT_EQ(next.payload(), "Could not locate record");
  std::string logger;
  std::latch seen(1);
  shell.run_on_state(
      "test",
      [&](state::AppState& state) -> base::Result<std::string> {
        logger = state.ecg.list.Logger;
        seen.count_down();
        return std::string("null");
      },
      std::make_shared<shell::Reply>([](bool, std::string) {}));
  seen.wait();
  EXPECT_EQ(logger, "edited before the fault");
}

}  // namespace
