// The executor under the shared state: FIFO order, a throwing job ends only
// itself, and an unanswered reply still answers once.
#include "shell/work_queue.h"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "shell/reply.h"

namespace {

TEST(WorkQueue, OneThreadRunsJobsInPostOrderAndSurvivesAThrow) {
  std::vector<int> order;
  std::mutex m;
  std::latch done(1);
  {
    shell::WorkQueue q(1, "test");
    for (int i = 0; i < 50; ++i) {
      if (i == 10) q.post([] { throw std::runtime_error("boom"); });
      q.post([&, i] {
        std::lock_guard lock(m);
        order.push_back(i);
      });
    }
    q.post([&] { done.count_down(); });
    done.wait();
  }
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
}

TEST(WorkQueue, DestructionRunsWhatIsQueued) {
  int ran = 0;
  {
    shell::WorkQueue q(1, "test");
    for (int i = 0; i < 20; ++i) q.post([&] { ++ran; });
  }
  EXPECT_EQ(ran, 20);
}

TEST(Reply, AnswersExactlyOnce) {
  std::vector<std::pair<bool, std::string>> answers;
  {
    shell::Reply r([&](bool ok, std::string p) { answers.emplace_back(ok, std::move(p)); });
    r.resolve("1");
    r.reject("late");
  }
  {
    // A reply dropped unanswered (a job that never ran) still answers.
    shell::Reply r([&](bool ok, std::string p) { answers.emplace_back(ok, std::move(p)); });
  }
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], (std::pair<bool, std::string>{true, "1"}));
  EXPECT_EQ(answers[1], (std::pair<bool, std::string>{false, "Command ended without an answer"}));
}

}  // namespace
