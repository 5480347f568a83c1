// A plug-in service that the page reaches as "plugin:<name>|<command>" once
// the permission check has let the call through. Services are plain
// components: their tests call invoke() directly, without a window.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "framework/reply.h"

namespace framework {

class Plugin {
 public:
  virtual ~Plugin() = default;

  // The <name> of "plugin:<name>|<command>" ("fs", "path", "shell", ...).
  virtual std::string_view name() const = 0;

  // Runs one granted command with the page's JSON arguments and answers
  // through `reply` exactly once, now or later from another thread. A
  // command the service does not know is answered with an error text.
  virtual void invoke(std::string_view command, const nlohmann::json& args, ReplyPtr reply) = 0;
};

}  // namespace framework
