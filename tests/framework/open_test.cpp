// The "shell" service's open: which targets reach the launcher and which
// are refused by the address pattern.
#include "framework/open.h"

#include <gtest/gtest.h>

#include "tests/framework/support.h"

namespace {

using framework::open::ShellPlugin;
using services_test::call;

const std::string kRefused = "validation error: target does not match ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+";

TEST(Open, OnlyWebMailAndPhoneAddressesReachTheHandler) {
  struct Case {
    const char* name;
    std::string target;
    bool accepted;
  };
  const Case cases[] = {
      {"https address", "https://example.org/media/1/jvx-analyzer-2.0.0-user-manual-ecg.pdf", true},
      {"http address", "http://example.org/", true},
      {"mailto", "mailto:someone@example.org", true},
      {"tel", "tel:0123456789", true},
      {"underscore counts as a word character", "https://_x", true},
      {"local file path", "/home/me/notes.pdf", false},
      {"file address", "file:///etc/passwd", false},
      {"javascript address", "javascript:alert(1)", false},
      {"https without a word character after //", "https://.example.org", false},
      {"https with only a slash after //", "https:///etc/passwd", false},
      {"word character but nothing after it", "https://a", false},
      {"scheme in upper case", "HTTPS://example.org", false},
      {"leading blank", " https://example.org", false},
      {"non-ASCII letter is not a word character", "https://\xC3\xA9xample.org", false},
      {"mailto without a word character", "mailto:@example.org", false},
      {"empty", "", false},
      {"other scheme", "ftp://example.org", false},
      {"line end right after the word character", "https://a\nb", false},
      {"line end later on", "https://ab\ncd", true},
      {"a very long address", "https://example.org/" + std::string(1 << 20, 'a'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> launched;
    ShellPlugin plugin([&launched](const std::string& target) -> base::Status {
      launched.push_back(target);
      return {};
    });
    auto answer = call(plugin, "open", {{"path", c.target}});
    EXPECT_EQ(framework::open::is_allowed_target(c.target), c.accepted);
    if (c.accepted) {
      ASSERT_TRUE(answer.ok) << answer.payload;
      EXPECT_EQ(answer.payload, "null");
      EXPECT_EQ(launched, std::vector<std::string>{c.target});
    } else {
      ASSERT_FALSE(answer.ok);
      EXPECT_EQ(answer.payload, kRefused);
      EXPECT_TRUE(launched.empty());
    }
  }
}

TEST(Open, LauncherFailureAndBadArgumentsAreErrors) {
  int launches = 0;
  ShellPlugin plugin([&launches](const std::string& target) -> base::Status {
    ++launches;
    return base::fail("Failed to open " + target + ": no handler");
  });
  auto failed = call(plugin, "open", {{"path", "https://example.org/x"}});
  ASSERT_FALSE(failed.ok);
  EXPECT_EQ(failed.payload, "Failed to open https://example.org/x: no handler");
  EXPECT_EQ(launches, 1);

  struct Case {
    const char* name;
    const char* command;
    nlohmann::json args;
    std::string error;
  };
  const Case cases[] = {
      {"naming a program", "open", {{"path", "https://example.org/x"}, {"with", "firefox"}},
       "invalid args `with` for command `open`: naming a program is not allowed"},
      {"missing target", "open", nlohmann::json::object(), "invalid args `path` for command `open`: missing field `path`"},
      {"target not a text", "open", {{"path", 5}}, "invalid args `path` for command `open`: expected a string"},
      {"execute is not ours to answer", "execute", {{"program", "sh"}}, "Command execute not found in plugin shell"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = call(plugin, c.command, c.args);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, c.error);
  }
  EXPECT_EQ(launches, 1);
}

}  // namespace
