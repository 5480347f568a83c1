// A page service whose calls run on the task pool instead of the thread that
// delivers them (in the window, the one that draws the page): a read of a
// big file or of a hung network mount holds a worker, never the window.
// Answers go through the call's own reply, as the commands' do.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plugin.h"
#include "shell/work_queue.h"

namespace shell {

class PooledPlugin final : public framework::Plugin {
 public:
  using Post = std::function<void(std::function<void()>)>;

  // `post` hands a job to the task pool. The commands in `ordered` (the
  // writes and removals) run one at a time, in the order they were called,
  // on a queue of their own, so that two writes of one file land as the
  // page made them; every other command runs beside anything.
  PooledPlugin(std::shared_ptr<framework::Plugin> inner, Post post, std::vector<std::string> ordered = {});

  std::string_view name() const override { return inner_->name(); }
  void invoke(std::string_view command, const nlohmann::json& args, framework::ReplyPtr reply) override;

 private:
  std::shared_ptr<framework::Plugin> inner_;
  Post post_;
  std::vector<std::string> ordered_;
  std::shared_ptr<WorkQueue> serial_;  // only when something is ordered
};

// The file-system commands that change files, which keep their order.
std::vector<std::string> fs_ordered_commands();

}  // namespace shell
