// Window patterns and the grant check in front of every plug-in call.
#include "framework/permissions.h"

#include <algorithm>

namespace framework {

// Turns the configured capabilities into a form that calls can be checked against. compile parses
// the window patterns and spells each granted command as a full call name in a sorted list; check
// looks the call's name up there in the capabilities that fit the window and its content. Without
// a match the answer is a refusal, so a Permissions with no capabilities refuses every call.
base::Result<WindowPattern> WindowPattern::parse(std::string_view pattern) {
  if (pattern.empty()) return base::fail("empty window pattern");
  WindowPattern p;
  p.pattern_ = std::string(pattern);
  return p;
}

bool WindowPattern::matches(std::string_view label) const {
  // Iterative glob with one backtrack point: the last "*" seen.
  std::size_t p = 0, t = 0, star = std::string::npos, resume = 0;
  while (t < label.size()) {
    if (p < pattern_.size() && (pattern_[p] == '?' || pattern_[p] == label[t])) {
      ++p;
      ++t;
    } else if (p < pattern_.size() && pattern_[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string::npos) {
      // The last star takes one more character and matching starts again behind it. For "a*c" and
      // "abcc" the star first takes "b", then "bc", so that the final "c" ends both texts.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern_.size() && pattern_[p] == '*') ++p;
  return p == pattern_.size();
}

std::optional<PluginCall> parse_plugin_call(std::string_view full_name) {
  constexpr std::string_view prefix = "plugin:";
  if (!full_name.starts_with(prefix)) return std::nullopt;
  std::string_view rest = full_name.substr(prefix.size());
  auto bar = rest.find('|');
  // Both names must be non-empty: "plugin:|x" and "plugin:fs|" are refused. Only the first bar
  // splits, so a later one belongs to the command.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
  // The two views point into `full_name`, whose text must outlive them.
  return PluginCall{rest.substr(0, bar), rest.substr(bar + 1)};
}

std::string acl_refusal_text(std::string_view full_name) {
  return "Command " + std::string(full_name) + " not allowed by ACL";
}

Scopes merged_scopes(const std::vector<Capability>& capabilities) {
  Scopes out;
  for (const auto& cap : capabilities) {
    const Scopes& s = cap.scopes;
    // Order and duplicates are kept; the windows and `local_only` of a capability play no part
    // here.
    out.read_text_file_extensions.insert(out.read_text_file_extensions.end(),
                                         s.read_text_file_extensions.begin(),
                                         s.read_text_file_extensions.end());
    out.open_addresses.insert(out.open_addresses.end(), s.open_addresses.begin(), s.open_addresses.end());
  }
  return out;
}

base::Result<Permissions> Permissions::compile(const std::vector<Capability>& capabilities) {
  Permissions out;
  for (const auto& cap : capabilities) {
    Compiled c;
    c.local_only = cap.local_only;
    for (const auto& w : cap.windows) {
      auto pattern = WindowPattern::parse(w);
      if (!pattern) return base::fail("Invalid permissions: " + pattern.error());
      c.windows.push_back(std::move(*pattern));
    }
    for (const auto& g : cap.grants) {
      if (g.plugin.empty()) return base::fail("Invalid permissions: a grant without a plug-in name");
      for (const auto& command : g.commands) c.names.push_back("plugin:" + g.plugin + "|" + command);
    }
    // check finds names by binary search, which needs this order.
    std::sort(c.names.begin(), c.names.end());
    out.capabilities_.push_back(std::move(c));
  }
  return out;
}

base::Status Permissions::check(std::string_view full_name, std::string_view label, bool local) const {
  if (parse_plugin_call(full_name)) {
    for (const auto& cap : capabilities_) {
      if (cap.local_only && !local) continue;
      bool window = std::any_of(cap.windows.begin(), cap.windows.end(),
                                [&](const WindowPattern& p) { return p.matches(label); });
      // Window and name must fit within the same capability; grants of one never combine with
      // windows of another.
      if (window && std::binary_search(cap.names.begin(), cap.names.end(), full_name)) return {};
    }
  }
  return base::fail(acl_refusal_text(full_name));
}

}  // namespace framework
