// The "shell" service's open: hands a web address to the system's default
// handler, and only one of the configured addresses (the user manuals'),
// exactly as configured, so that script in the page can send no data out
// through the address, not even to the manuals' own host.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "framework/plugin.h"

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

// Whether `target` is one of `allowed`, byte for byte: no other path, query
// or fragment, and no other spelling of the same address (a query or a path
// on the same host would carry whatever the page puts there).
bool is_allowed_address(std::string_view target, const std::vector<std::string>& allowed);

// The target checks: the pattern, the host and the address.
base::Status check_target(const std::string& target, const std::vector<std::string>& allowed);

// The target checks and the launch together.
// Error for a target that fails the pattern:
// "validation error: target does not match " + kTargetPattern; for one on
// another host: kOtherHost; for another address on an allowed host:
// kOtherAddress.
inline constexpr std::string_view kOtherHost =
    "validation error: target is not on the host of an allowed address";
inline constexpr std::string_view kOtherAddress =
    "validation error: target is not one of the allowed addresses";
base::Status open_target(const std::string& target, const std::vector<std::string>& allowed,
                         const Launcher& launcher);

// Runs a launch away from the caller's thread.
using Runner = std::function<void(std::function<void()>)>;
// A thread of its own for each launch, let go to end by itself.
void run_on_own_thread(std::function<void()> job);

// "shell": open {path: text, with?: null} -> null. Naming a program in `with`
// is refused: the page opens addresses with their default handler only, and
// only those of `allowed_addresses` (the configured user manuals'). The
// checks run on the caller's thread, the launch through `runner`: a handler
// may take a while to start (a browser), and the caller may be the window's
// thread. An address whose launch is still under way is not launched again:
// its call is answered with that launch's outcome.
class ShellPlugin final : public Plugin {
 public:
  explicit ShellPlugin(std::vector<std::string> allowed_addresses, Launcher launcher = launch_default_handler,
                       Runner runner = run_on_own_thread);

  std::string_view name() const override { return "shell"; }
  void invoke(std::string_view command, const nlohmann::json& args, ReplyPtr reply) override;

 private:
  // The calls waiting for each launch under way, shared with the launches.
  struct Launches {
    std::mutex mutex;
    std::map<std::string, std::vector<ReplyPtr>, std::less<>> waiting;
  };

  std::vector<std::string> allowed_addresses_;
  Launcher launcher_;
  Runner runner_;
  std::shared_ptr<Launches> launches_ = std::make_shared<Launches>();
};

}  // namespace framework::open
