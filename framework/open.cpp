// The "shell" service's open: the target pattern and the hand-over to GIO.
#include "framework/open.h"

#include <gio/gio.h>

#include "framework/services_args.h"

namespace framework::open {

// The pattern read by hand: a regex engine that backtracks by recursion
// would overflow its stack on a long enough target from the page.
bool is_allowed_target(std::string_view target) {
  auto word = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  };
  // '.' matches anything but a line end.
  auto any = [](char c) { return c != '\n' && c != '\r'; };
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (!target.starts_with(prefix)) continue;
    std::string_view rest = target.substr(prefix.size());
    // "\w+.+" holds exactly when a word character comes first and the
    // second character is not a line end: the run of word characters can
    // always give all but its first to ".+".
    if (rest.size() >= 2 && word(rest[0]) && any(rest[1])) return true;
  }
  return false;
}

base::Status launch_default_handler(const std::string& target) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return base::fail("Failed to open " + target + ": " + message);
  }
  return {};
}

base::Status open_target(const std::string& target, const Launcher& launcher) {
  if (!is_allowed_target(target))
    return base::fail("validation error: target does not match " + std::string(kTargetPattern));
  return launcher(target);
}

ShellPlugin::ShellPlugin(Launcher launcher) : launcher_(std::move(launcher)) {}

void ShellPlugin::invoke(std::string_view command, const nlohmann::json& args, ReplyPtr reply) {
  if (command != "open") return reply->reject("Command " + std::string(command) + " not found in plugin shell");
  auto target = args::text(command, "path", args);
  if (!target) return reply->reject(target.error());
  if (args::member(args, "with"))
    return reply->reject(args::invalid(command, "with", "naming a program is not allowed"));
  auto opened = open_target(*target, launcher_);
  if (!opened) return reply->reject(opened.error());
  reply->resolve("null");
}

}  // namespace framework::open
