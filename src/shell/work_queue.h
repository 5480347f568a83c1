// A FIFO of jobs drained by a fixed set of threads. With one thread it is the
// state executor: jobs that touch the shared state run one at a time in the
// order they were posted, and a queued job holds no thread while it waits.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace shell {

class WorkQueue {
 public:
  explicit WorkQueue(std::size_t threads, std::string name = "worker");
  ~WorkQueue();  // runs what is queued, then joins
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // A job that throws ends only itself: the queue goes on with the next.
  void post(std::function<void()> job);

 private:
  void drain();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace shell
