// The "shell" service's open: the target pattern, the host and address
// checks and the hand-over to GIO.
#include "framework/open.h"

#include <gio/gio.h>

#include <exception>
#include <thread>
#include <utility>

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

namespace {

// "scheme://authority" of an http or https address, the authority in lower
// case; empty when the address has no such start or no authority.
std::string origin_of(std::string_view address) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!address.starts_with(scheme)) continue;
    std::string_view rest = address.substr(scheme.size());
    const std::size_t end = rest.find_first_of("/?#");
    std::string authority(rest.substr(0, end));
    if (authority.empty()) return {};
    for (char& c : authority)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return std::string(scheme) + authority;
  }
  return {};
}

}  // namespace

bool on_allowed_host(std::string_view target, const std::vector<std::string>& allowed) {
  // Handlers drop blanks and line ends and read "\\" as "/": the host they
  // saw would not be the one compared here.
  for (char c : target) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == '\\') return false;
  }
  const std::string origin = origin_of(target);
  if (origin.empty()) return false;
  for (const std::string& address : allowed)
    if (origin_of(address) == origin) return true;
  return false;
}

bool is_allowed_address(std::string_view target, const std::vector<std::string>& allowed) {
  for (const std::string& address : allowed)
    if (target == address) return true;
  return false;
}

base::Status check_target(const std::string& target, const std::vector<std::string>& allowed) {
  if (!is_allowed_target(target))
    return base::fail("validation error: target does not match " + std::string(kTargetPattern));
  if (!on_allowed_host(target, allowed)) return base::fail(std::string(kOtherHost));
  // On the right host, an address still carries data in its path, query
  // and fragment: only the configured ones open.
  if (!is_allowed_address(target, allowed)) return base::fail(std::string(kOtherAddress));
  return {};
}

base::Status open_target(const std::string& target, const std::vector<std::string>& allowed,
                         const Launcher& launcher) {
  if (auto checked = check_target(target, allowed); !checked) return checked;
  return launcher(target);
}

void run_on_own_thread(std::function<void()> job) {
  std::thread(std::move(job)).detach();
}

ShellPlugin::ShellPlugin(std::vector<std::string> allowed_addresses, Launcher launcher, Runner runner)
    : allowed_addresses_(std::move(allowed_addresses)),
      launcher_(std::move(launcher)),
      runner_(std::move(runner)) {}

void ShellPlugin::invoke(std::string_view command, const nlohmann::json& args, ReplyPtr reply) {
  if (command != "open")
    return reply->reject("Command " + std::string(command) + " not found in plugin shell");
  auto target = args::text(command, "path", args);
  if (!target) return reply->reject(target.error());
  if (args::member(args, "with"))
    return reply->reject(args::invalid_args(command, "with", "naming a program is not allowed"));
  if (auto checked = check_target(*target, allowed_addresses_); !checked)
    return reply->reject(checked.error());
  {
    std::lock_guard lock(launches_->mutex);
    auto [waiting, first] = launches_->waiting.try_emplace(*target);
    waiting->second.push_back(std::move(reply));
    if (!first) return;  // answered when the launch under way ends
  }
  runner_([launches = launches_, launcher = launcher_, target = *target] {
    base::Status opened;
    try {
      opened = launcher(target);
    } catch (const std::exception& e) {
      opened = base::fail("Failed to open " + target + ": " + e.what());
    }
    std::vector<ReplyPtr> replies;
    {
      std::lock_guard lock(launches->mutex);
      auto waiting = launches->waiting.find(target);
      replies = std::move(waiting->second);
      launches->waiting.erase(waiting);
    }
    for (const ReplyPtr& reply : replies) {
      if (opened) {
        reply->resolve("null");
      } else {
        reply->reject(opened.error());
      }
    }
  });
}

}  // namespace framework::open
