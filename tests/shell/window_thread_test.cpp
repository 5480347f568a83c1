// The thread that delivers the page's calls (in the window, the one that
// draws the page) runs no command body: a direct command waiting for the task
// pool leaves it free, a version call made meanwhile is answered at once,
// and only a binding failure is answered on that thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "commands/ecg_fixtures.h"
#include "commands/page_fixtures.h"
#include "framework/bridge.h"
#include "shell/app_handle_impl.h"
#include "shell/blocking_filter.h"
#include "shell/pooled_plugin.h"
#include "shell/shell.h"
#include "support/filter_json.h"

namespace {

using fixtures::filter_json;
using nlohmann::json;

// The envelopes the bridge answers, by call id, with the thread each came on.
class Envelopes {
 public:
  std::function<void(std::string)> sink() {
    return [this](std::string envelope) {
      const json e = json::parse(envelope);
      std::lock_guard lock(m_);
      by_id_[e.at("id").get<std::int64_t>()] = {e, std::this_thread::get_id()};
      cv_.notify_all();
    };
  }
  bool has(std::int64_t id) {
    std::lock_guard lock(m_);
    return by_id_.contains(id);
  }
  // Waits for the answer to `id` (a minute at most; null then).
  json wait(std::int64_t id) {
    std::unique_lock lock(m_);
    if (!cv_.wait_for(lock, std::chrono::minutes(1), [&] { return by_id_.contains(id); })) return json();
    return by_id_.at(id).first;
  }
  std::thread::id thread_of(std::int64_t id) {
    std::lock_guard lock(m_);
    return by_id_.at(id).second;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::map<std::int64_t, std::pair<json, std::thread::id>> by_id_;
};

std::string message(std::int64_t id, const std::string& cmd, const json& args) {
  return json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump();
}

TEST(WindowThread, ADirectCommandHeldOnThePoolLeavesTheCallersThreadFree) {
  fixtures::TempDir dir;
  fixtures::EcgRecordingSpec plan;
  plan.records = fixtures::records_with_ids({1, 2, 3});
  const auto rec = fixtures::write_ecg_recording(dir, plan);
  const auto filter = fixtures::tzk_600_filter();
  const std::string filter_dir = fixtures::write_filter_constants_file(dir.root(), filter);
  const fixtures::BlockingFilter blocking(dir);

  // One worker in the pool, which process_folder holds while its filter
  // program waits: a direct command called meanwhile waits for it.
  shell::Shell shell(std::make_shared<shell::ShellAppHandle>(nullptr, blocking.program(), filter_dir), 1);
  shell.setup();
  auto permissions = framework::Permissions::compile({{{"main"}, true, {{"app", {"version"}}}}});
  ASSERT_TRUE(permissions);
  framework::Bridge bridge(
      {"QV-JVX-Analyzer", "2.0.0"}, std::move(*permissions),
      [&shell](const std::string& name, const json& args, const framework::Caller&,
               framework::ReplyPtr reply) { return shell.invoke_handler(name, args, std::move(reply)); },
      std::make_shared<framework::EventBus>(), nullptr);
  const framework::Caller page{"main", true};
  Envelopes answers;

  bridge.message(page,
                 message(1, "process_folder",
                         {{"hatFiles", {rec.hat}},
                          {"workingDir", rec.work},
                          {"filter", filter_json(filter)},
                          {"filterDir", filter_dir}}),
                 answers.sink());
  ASSERT_TRUE(blocking.wait_started());

  bridge.message(page, message(2, "get_ids_from_hat", {{"filePath", rec.hat}}), answers.sink());
  EXPECT_FALSE(answers.has(2));
  // Answered before message() returns: this thread is free.
  bridge.message(page, message(3, "plugin:app|version", json::object()), answers.sink());
  ASSERT_TRUE(answers.has(3));
  EXPECT_EQ(answers.wait(3), (json{{"id", 3}, {"ok", true}, {"value", "2.0.0"}}));
  // A direct command whose arguments do not bind is answered at once too.
  bridge.message(page, message(4, "get_ids_from_hat", json::object()), answers.sink());
  ASSERT_TRUE(answers.has(4));
  EXPECT_EQ(
      answers.wait(4)["error"],
      "invalid args `filePath` for command `get_ids_from_hat`: command get_ids_from_hat missing required key "
      "filePath");
  EXPECT_FALSE(answers.has(2));

  blocking.release();
  EXPECT_EQ(answers.wait(2), (json{{"id", 2}, {"ok", true}, {"value", {"1", "2", "3"}}}));
  EXPECT_NE(answers.thread_of(2), std::this_thread::get_id());
  // The holder ends too (its filter program failed, which is its own affair).
  EXPECT_EQ(answers.wait(1).value("id", 0), 1);
}

// A service that answers "quick" at once, holds "read" until released,
// and records the order of its "write" calls (the first one held too).
class HeldService final : public framework::Plugin {
 public:
  std::string_view name() const override { return "held"; }
  void invoke(std::string_view command, const json& args, framework::ReplyPtr reply) override {
    if (command == "quick") return reply->resolve("\"quick\"");
    if (command == "write") {
      const std::string which = args.at("n").dump();
      {
        std::lock_guard lock(m_);
        writes_.push_back(which);
        cv_.notify_all();
      }
      if (which == "1") wait_for_release();
      return reply->resolve(which);
    }
    {
      std::lock_guard lock(m_);
      reading_ = true;
      cv_.notify_all();
    }
    wait_for_release();
    reply->resolve("\"read\"");
  }
  void release() {
    std::lock_guard lock(m_);
    released_ = true;
    cv_.notify_all();
  }
  // Waits (a minute at most) until `n` writes have started; false otherwise.
  bool wait_writes(std::size_t n) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::minutes(1), [&] { return writes_.size() >= n; });
  }
  bool wait_reading() {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::minutes(1), [&] { return reading_; });
  }
  std::vector<std::string> writes() {
    std::lock_guard lock(m_);
    return writes_;
  }

 private:
  void wait_for_release() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return released_; });
  }
  std::mutex m_;
  std::condition_variable cv_;
  bool released_ = false;
  bool reading_ = false;
  std::vector<std::string> writes_;
};

// The page's file-system and path services run on the task pool: a read
// that hangs (a network mount gone away) leaves the calling thread free and
// other calls answered; the writes keep the order in which they came.
TEST(WindowThread, AHungServiceReadHoldsOnlyAWorker) {
  shell::Shell shell(std::make_shared<shell::ShellAppHandle>(nullptr, ""), 2);
  shell.setup();
  auto service = std::make_shared<HeldService>();
  auto permissions = framework::Permissions::compile(
      {{{"main"}, true, {{"app", {"version"}}, {"held", {"read", "quick", "write"}}}}});
  ASSERT_TRUE(permissions);
  framework::Bridge bridge({"QV-JVX-Analyzer", "2.0.0"}, std::move(*permissions), nullptr,
                           std::make_shared<framework::EventBus>(), nullptr);
  bridge.add_plugin(std::make_shared<shell::PooledPlugin>(
      service, [&shell](std::function<void()> job) { shell.post_task(std::move(job)); },
      std::vector<std::string>{"write"}));
  const framework::Caller page{"main", true};
  Envelopes answers;

  bridge.message(page, message(1, "plugin:held|read", json::object()), answers.sink());
  ASSERT_TRUE(service->wait_reading());
  EXPECT_FALSE(answers.has(1));
  bridge.message(page, message(2, "plugin:app|version", json::object()), answers.sink());
  ASSERT_TRUE(answers.has(2)) << "answered on this thread while the read hangs";
  bridge.message(page, message(3, "plugin:held|quick", json::object()), answers.sink());
  EXPECT_EQ(answers.wait(3), (json{{"id", 3}, {"ok", true}, {"value", "quick"}}));
  EXPECT_NE(answers.thread_of(3), std::this_thread::get_id());

  bridge.message(page, message(4, "plugin:held|write", {{"n", 1}}), answers.sink());
  ASSERT_TRUE(service->wait_writes(1));
  bridge.message(page, message(5, "plugin:held|write", {{"n", 2}}), answers.sink());
  bridge.message(page, message(6, "plugin:held|quick", json::object()), answers.sink());
  EXPECT_EQ(answers.wait(6).value("ok", false), true) << "a read is not queued behind a write";
  EXPECT_EQ(service->writes(), (std::vector<std::string>{"1"})) << "the second write waits for the first";
  EXPECT_FALSE(answers.has(1));

  service->release();
  EXPECT_EQ(answers.wait(1), (json{{"id", 1}, {"ok", true}, {"value", "read"}}));
  EXPECT_EQ(answers.wait(5), (json{{"id", 5}, {"ok", true}, {"value", 2}}));
  EXPECT_EQ(answers.wait(4), (json{{"id", 4}, {"ok", true}, {"value", 1}}));
  EXPECT_EQ(service->writes(), (std::vector<std::string>{"1", "2"}));
}

}  // namespace
