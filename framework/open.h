// The "shell" service's open: hands a web, mail or phone address to the
// system's default handler, and only an address of those kinds.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "framework/plugin.h"
#include "base/result.h"

namespace framework::open {

// What the page may open: "mailto:", "tel:", "http://" or "https://", a word
// character (ASCII letter, digit or '_') and at least one more character
// that is not a line end.
inline constexpr std::string_view kTargetPattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

bool is_allowed_target(std::string_view target);

// Hands an address to whatever handles it; tests put a recorder here.
using Launcher = std::function<base::Status(const std::string& target)>;

// The system's default handler through GIO (g_app_info_launch_default_for_uri).
// Error: "Failed to open " + target + ": " + GIO's message.
base::Status launch_default_handler(const std::string& target);

// The target check and the launch together; for callers outside the page's
// plug-in calls (links that would open a new window).
// Error for a refused target: "validation error: target does not match " + kTargetPattern.
base::Status open_target(const std::string& target, const Launcher& launcher);

// "shell": open {path: text, with?: null} -> null. Naming a program in `with`
// is refused: the page opens addresses with their default handler only.
class ShellPlugin final : public Plugin {
 public:
  explicit ShellPlugin(Launcher launcher = launch_default_handler);

  std::string_view name() const override { return "shell"; }
  void invoke(std::string_view command, const nlohmann::json& args, ReplyPtr reply) override;

 private:
  Launcher launcher_;
};

}  // namespace framework::open
