// The "shell" service's open: hands a web address to the system's default
// handler, and only one on the host of a configured address (the user
// manual's), so that script in the page cannot send data anywhere else.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plugin.h"
#include "base/result.h"

namespace framework::open {

// What the page may open: "mailto:", "tel:", "http://" or "https://", a word
// character (ASCII letter, digit or '_') and at least one more character
// that is not a line end.
inline constexpr std::string_view kTargetPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

bool is_allowed_target(std::string_view target);

// Whether `target` is an address on the host of one of `allowed`: the same
// scheme ("http" or "https") and the same host and port, letter case aside
// in both; nothing but printable ASCII without "\\" in it, so that no
// handler reads it as another host (a user name before "@" counts as part of
// the host and so never matches).
bool on_allowed_host(std::string_view target, const std::vector<std::string>& allowed);

// Hands an address to whatever handles it; tests put a recorder here.
using Launcher = std::function<base::Status(const std::string& target)>;

// The system's default handler through GIO (g_app_info_launch_default_for_uri).
// Error: "Failed to open " + target + ": " + GIO's message.
base::Status launch_default_handler(const std::string& target);

// The target checks and the launch together.
// Error for a target that fails the pattern:
// "validation error: target does not match " + kTargetPattern; for one on
// another host: kOtherHost.
inline constexpr std::string_view kOtherHost = "validation error: target is not on the host of an allowed address";
base::Status open_target(const std::string& target, const std::vector<std::string>& allowed,
                         const Launcher& launcher);

// "shell": open {path: text, with?: null} -> null. Naming a program in `with`
// is refused: the page opens addresses with their default handler only, and
// only on the hosts of `allowed_addresses` (the configured user manual's).
class ShellPlugin final : public Plugin {
 public:
  explicit ShellPlugin(std::vector<std::string> allowed_addresses, Launcher launcher = launch_default_handler);

  std::string_view name() const override { return "shell"; }
  void invoke(std::string_view command, const nlohmann::json& args, ReplyPtr reply) override;

 private:
  std::vector<std::string> allowed_addresses_;
  Launcher launcher_;
};

}  // namespace framework::open
