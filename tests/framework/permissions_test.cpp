// The page's permissions: window patterns, the grant check with its refusal
// text, and the configuration's grants against the table the page was
// written for.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/context.h"
#include "framework/permissions.h"

namespace framework {
namespace {

TEST(WindowPattern, MatchesLabels) {
  struct Case {
    const char* name;
    std::string pattern;
    std::string label;
    bool matches;
  };
  // The pattern must cover the whole label: m*n finds its n in main2 but leaves the 2 over, so it
  // fails. For *ab*c on aababxc, the star first takes nothing, a matches and b does not, so the
  // star has to take one a and try again.
  const Case cases[] = {
      {"exact", "main", "main", true},
      {"longer label", "main", "main2", false},
      {"shorter label", "main", "mai", false},
      {"case matters", "main", "Main", false},
      {"star takes anything", "*", "anything", true},
      {"star takes nothing", "*", "", true},
      {"star in the middle", "m*n", "maiiin", true},
      {"star must still end right", "m*n", "main2", false},
      {"question mark is one character", "ma?n", "main", true},
      {"question mark is not zero", "ma?n", "man", false},
      {"star needs backtracking", "*ab*c", "aababxc", true},
      {"two stars", "w-*-*", "w-1-2", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = WindowPattern::parse(c.pattern);
    // The next line dereferences the result, so a pattern that fails to parse must end the test
    // here.
    ASSERT_TRUE(p);
    EXPECT_EQ(p->matches(c.label), c.matches);
  }
  // An empty pattern is refused outright, although an empty label is valid input and is matched by
  // a star.
  EXPECT_FALSE(WindowPattern::parse(""));
}

TEST(PluginCallName, SplitsPluginAndCommand) {
  struct Case {
    const char* name;
    std::string full;
    bool parses;
    std::string plugin;
    std::string command;
  };
  // A name parses only with the exact lower-case prefix, a bar, and text on both sides of the bar.
  // Anything else, application commands included, gives no value rather than a half-filled one.
  const Case cases[] = {
      {"plug-in call", "plugin:fs|exists", true, "fs", "exists"},
      {"core group", "plugin:event|listen", true, "event", "listen"},
      {"application command", "get_record", false, "", ""},
      {"no bar", "plugin:fs", false, "", ""},
      {"no plug-in", "plugin:|exists", false, "", ""},
      {"no command", "plugin:fs|", false, "", ""},
      {"prefix in the wrong case", "Plugin:fs|exists", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = parse_plugin_call(c.full);
    ASSERT_EQ(call.has_value(), c.parses);
    // Rows that must not parse have no value to look into; their plugin and command columns are
    // only fillers.
    if (call) {
      EXPECT_EQ(call->plugin, c.plugin);
      EXPECT_EQ(call->command, c.command);
    }
  }
}

// Does not end the test on failure, whatever its name says: it records the failure and returns an
// empty Permissions, which refuses calls. ASSERT cannot be used here because it returns without a
// value.
Permissions compile_or_die(const std::vector<Capability>& caps) {
  auto p = Permissions::compile(caps);
  EXPECT_TRUE(p) << p.error();
  return p ? std::move(*p) : Permissions();
}

TEST(PermissionCheck, GrantsOnlyWhatIsListedToTheListedWindows) {
  // Each entry holds window patterns, whether only local content may call, and the commands per
  // plug-in. The two sets differ in both window and origin, so a rule leaking from one to the
  // other shows up in the table below.
  const Permissions perms = compile_or_die({
      {{"main"}, true, {{"fs", {"exists", "read_text_file"}}, {"shell", {"open"}}}},
      {{"tool-*"}, false, {{"app", {"version"}}}},
  });
  struct Case {
    const char* name;
    std::string full;
    std::string label;
    bool local;
    bool allowed;
  };
  // A grant needs plug-in, command, window and origin to fit within one set. exists is granted
  // under fs, so shell|exists is refused, and version is granted to tool-* windows, so main does
  // not get it even with local content.
  const Case cases[] = {
      {"granted to main", "plugin:fs|exists", "main", true, true},
      {"second command of the entry", "plugin:fs|read_text_file", "main", true, true},
      {"another plug-in's entry", "plugin:shell|open", "main", true, true},
      {"not granted", "plugin:fs|read_file", "main", true, false},
      {"granted command of another plug-in", "plugin:shell|exists", "main", true, false},
      {"another window", "plugin:fs|exists", "second", true, false},
      {"main showing remote content", "plugin:fs|exists", "main", false, false},
      {"a set that allows remote content", "plugin:app|version", "tool-7", false, true},
      {"that set is not main's", "plugin:app|version", "main", true, false},
      {"an application command name", "exists", "main", true, false},
      {"a malformed name", "plugin:fs", "main", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = perms.check(c.full, c.label, c.local);
    EXPECT_EQ(status.ok(), c.allowed);
    if (!status) {
      // The text is the same for a wrong command, window, origin or malformed name, so a caller
      // learns the refused name but not which condition failed.
      EXPECT_EQ(status.error(), "Command " + c.full + " not allowed by ACL");
    }
  }
}

TEST(PermissionCheck, NothingIsGrantedByDefault) {
  // Local content in main is the most favourable caller in these tests, and it still gets nothing
  // from a default-constructed object.
  EXPECT_EQ(Permissions().check("plugin:app|version", "main", true).error(),
            "Command plugin:app|version not allowed by ACL");
}

TEST(PermissionCheck, RefusesBrokenGrants) {
  // The window pattern is empty here, and the plug-in name in the next line. One bad entry makes
  // the whole compilation fail instead of being skipped.
  EXPECT_FALSE(Permissions::compile({{{""}, true, {{"fs", {"exists"}}}}}));
  EXPECT_FALSE(Permissions::compile({{{"main"}, true, {{"", {"exists"}}}}}));
}

// The configuration file the program embeds, read as the build step reads it.
Config load_config() {
  std::ifstream in(QV_SOURCE_DIR "/app.conf.json");
  // With exceptions turned off, broken JSON gives a discarded value, which the next line reports
  // as a test failure. A file that cannot be opened ends the same way, since an empty stream is
  // not valid JSON.
  auto json = nlohmann::json::parse(in, nullptr, false);
  EXPECT_FALSE(json.is_discarded());
  auto config = parse_config(json);
  EXPECT_TRUE(config) << config.error();
  return config ? std::move(*config) : Config();
}

// Compares in both directions: a command added to the configuration fails the test just as a
// missing one does, so the table here has to change together with app.conf.json.
TEST(ConfiguredGrants, AreExactlyThePagesTable) {
  // Per plug-in, the commands the window "main" is granted.
  const std::map<std::string, std::set<std::string>> expected = {
      {"app", {"version", "name", "host_version"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       {"new",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "create_default",
        "set_as_app_menu",
        "set_as_window_menu",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "set_accelerator",
        "set_as_windows_menu_for_nsapp",
        "set_as_help_menu_for_nsapp",
        "is_checked",
        "set_checked",
        "set_icon"}},
      {"path",
       {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
        "is_absolute"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click"}},
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"window",
       {"get_all_windows",
        "scale_factor",
        "inner_position",
        "outer_position",
        "inner_size",
        "outer_size",
        "is_fullscreen",
        "is_minimized",
        "is_maximized",
        "is_focused",
        "is_decorated",
        "is_resizable",
        "is_maximizable",
        "is_minimizable",
        "is_closable",
        "is_visible",
        "is_enabled",
        "title",
        "current_monitor",
        "primary_monitor",
        "monitor_from_point",
        "available_monitors",
        "cursor_position",
        "theme",
        "internal_toggle_maximize",
        "destroy"}},
      {"fs",
       {"create", "exists", "ftruncate", "lstat", "mkdir", "open", "read_dir", "read_text_file", "remove",
        "stat", "truncate", "write", "write_file", "write_text_file"}},
      {"shell", {"open"}},
      {"updater", {"check", "download", "install", "download_and_install"}},
  };
  const Config config = load_config();
  // Must hold before the first element is taken. It also rules out a second set that could grant
  // more to some window without appearing in the comparison.
  ASSERT_EQ(config.capabilities.size(), 1u);
  const Capability& cap = config.capabilities[0];
  EXPECT_EQ(cap.windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(cap.local_only);
  std::map<std::string, std::set<std::string>> actual;
  // Entries for the same plug-in are merged, and the sets drop order and repeats, so the
  // configuration may list or split its grants in any way without failing.
  for (const auto& g : cap.grants) actual[g.plugin].insert(g.commands.begin(), g.commands.end());
  EXPECT_EQ(actual, expected);
}

TEST(ConfiguredGrants, LetThePagesCallsThroughAndRefuseTheRest) {
  // The Config is a temporary that is gone after this statement, so the compiled permissions must
  // not point into it.
  auto perms = Permissions::compile(load_config().capabilities);
  ASSERT_TRUE(perms);
  const char* used[] = {
      "plugin:app|version",
      "plugin:event|listen",
      "plugin:event|unlisten",
      "plugin:path|resolve_directory",
      "plugin:path|join",
      "plugin:path|extname",
      "plugin:path|basename",
      "plugin:fs|exists",
      "plugin:fs|mkdir",
      "plugin:fs|read_dir",
      "plugin:fs|lstat",
      "plugin:fs|read_text_file",
      "plugin:fs|write_text_file",
      "plugin:fs|write_file",
      "plugin:fs|create",
      "plugin:fs|remove",
      "plugin:shell|open",
      "plugin:updater|check",
      "plugin:updater|download_and_install",
  };
  // Each name is tried three times. The second and third calls change just the window or just the
  // origin, so their refusal can come from nothing else.
  for (const char* name : used) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(perms->check(name, "main", true));
    EXPECT_FALSE(perms->check(name, "second", true));
    EXPECT_FALSE(perms->check(name, "main", false));
  }
  // Many of these sit close to granted names, such as read_file beside read_text_file, so a check
  // by prefix or by plug-in alone would let them through. The log plug-in has no entry in the
  // table at all.
  const char* refused[] = {
      "plugin:fs|read_file",
      "plugin:fs|read",
      "plugin:fs|copy_file",
      "plugin:fs|rename",
      "plugin:fs|seek",
      "plugin:fs|fstat",
      "plugin:fs|size",
      "plugin:fs|watch",
      "plugin:fs|unwatch",
      "plugin:fs|read_text_file_lines",
      "plugin:fs|read_text_file_lines_next",
      "plugin:shell|execute",
      "plugin:shell|spawn",
      "plugin:shell|kill",
      "plugin:shell|stdin_write",
      "plugin:app|app_hide",
      "plugin:app|app_show",
      "plugin:app|default_window_icon",
      "plugin:app|set_app_theme",
      "plugin:window|close",
      "plugin:window|create",
      "plugin:window|set_title",
      "plugin:window|set_size",
      "plugin:window|maximize",
      "plugin:webview|create_webview",
      "plugin:webview|print",
      "plugin:log|log",
  };
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    // Asked as main with local content, the combination that passes for the granted names above,
    // so the command alone decides the refusal.
    auto status = perms->check(name, "main", true);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), std::string("Command ") + name + " not allowed by ACL");
  }
}

}  // namespace
}  // namespace framework
