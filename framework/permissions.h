// The page's permissions: which "plugin:<name>|<command>" calls a window may
// make. Grants name windows by label pattern and hold only while the window
// shows the program's own content; everything not granted is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace framework {

// A window label pattern: "*" stands for any run of characters, "?" for one.
class WindowPattern {
 public:
  // Fails for an empty pattern.
  static base::Result<WindowPattern> parse(std::string_view pattern);
  bool matches(std::string_view label) const;
  const std::string& text() const { return pattern_; }

 private:
  std::string pattern_;
};

// The plug-in's commands granted by one entry, as the configuration lists them.
struct GrantEntry {
  std::string plugin;
  std::vector<std::string> commands;
};

// How far two granted commands reach, as the configuration's "scopes" of a
// permission set state it; both empty when it names none.
struct Scopes {
  // read_text_file beyond the application data directory: only files whose
  // name ends in "." and one of these (compared exactly, letter case
  // included), as the page lists its filter definition files.
  std::vector<std::string> read_text_file_extensions;
  // shell open: only addresses on the host of one of these (same scheme,
  // same host and port).
  std::vector<std::string> open_addresses;
};

// One set of grants and the windows it applies to.
struct Capability {
  std::vector<std::string> windows;  // label patterns
  bool local_only = true;            // only while the page is our own content
  std::vector<GrantEntry> grants;
  Scopes scopes;
};

// The scopes of every set together: the services that apply them serve the
// one window.
Scopes merged_scopes(const std::vector<Capability>& capabilities);

// A call's full name split: "plugin:fs|exists" -> {"fs", "exists"}.
struct PluginCall {
  std::string_view plugin;
  std::string_view command;
};
std::optional<PluginCall> parse_plugin_call(std::string_view full_name);

// "Command <full_name> not allowed by ACL".
std::string acl_refusal_text(std::string_view full_name);

class Permissions {
 public:
  Permissions() = default;  // grants nothing

  // Compiles the window patterns; fails on an empty pattern or an entry with
  // no plug-in name.
  static base::Result<Permissions> compile(const std::vector<Capability>& capabilities);

  // Whether the window `label`, showing our own content (`local`) or not,
  // may call `full_name` ("plugin:<name>|<command>"). The refusal carries
  // the page's error text.
  base::Status check(std::string_view full_name, std::string_view label, bool local) const;

 private:
  struct Compiled {
    std::vector<WindowPattern> windows;
    bool local_only;
    std::vector<std::string> names;  // full names, sorted
  };
  std::vector<Compiled> capabilities_;
};

}  // namespace framework
