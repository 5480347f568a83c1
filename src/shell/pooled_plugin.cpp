// Page services on the task pool.
#include "shell/pooled_plugin.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace shell {

PooledPlugin::PooledPlugin(std::shared_ptr<framework::Plugin> inner, Post post,
                           std::vector<std::string> ordered)
    : inner_(std::move(inner)), post_(std::move(post)), ordered_(std::move(ordered)) {
  if (!ordered_.empty()) serial_ = std::make_shared<WorkQueue>(1, "jvx-fs-write");
}

void PooledPlugin::invoke(std::string_view command, const nlohmann::json& args, framework::ReplyPtr reply) {
  auto job = [inner = inner_, command = std::string(command), args, reply] {
    // What the bridge does for a service called in place: a throw is the
    // call's failure, never the worker's end.
    try {
      inner->invoke(command, args, reply);
    } catch (const std::exception& e) {
      reply->reject("Command " + command + " failed: " + e.what());
    } catch (...) {
      reply->reject("Command " + command + " failed");
    }
  };
  if (serial_ && std::find(ordered_.begin(), ordered_.end(), command) != ordered_.end()) {
    serial_->post(std::move(job));
  } else {
    post_(std::move(job));
  }
}

std::vector<std::string> fs_ordered_commands() {
  return {"mkdir", "write_text_file", "write_file", "create", "remove"};
}

}  // namespace shell
