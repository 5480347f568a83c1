// The "shell" service's open: which targets reach the launcher and which
// are refused by the address pattern, for another host than the manuals' or
// for another address than theirs.
#include "framework/open.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "tests/framework/support.h"

namespace {

using framework::open::ShellPlugin;
using services_test::call;

// The refusal quotes the pattern itself, so a change to the pattern changes this text too.
const std::string kRefused =
    "validation error: target does not match ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+";

const std::string kEcgManual = "https://www.marvek.example/media/1/jvx-analyzer-2.0.0-user-manual-ecg.pdf";
const std::string kActManual = "https://www.marvek.example/media/1/jvx-analyzer-2.0.0-user-manual-act.pdf";
// Built from the two strings above when the program starts, so it has to stay below them.
const std::vector<std::string> kManuals = {kEcgManual, kActManual};

// Only the configured addresses themselves reach the handler: anything else
// on their host would carry what the page puts in its path, query or
// fragment to whoever reads that host's logs.
TEST(Open, OnlyTheConfiguredAddressesReachTheHandler) {
  const std::string kOtherHost(framework::open::kOtherHost);
  const std::string kOtherAddress(framework::open::kOtherAddress);
  struct Case {
    const char* name;
    std::string target;
    std::string error;  // empty: launched
  };
  // The expected error shows how far a target gets. One that fails the pattern gets kRefused; one
  // that passes it but does not lead to the manuals' host over https gets kOtherHost, and so do
  // mailto and tel. With the right host, anything but the exact text of a configured address gets
  // kOtherAddress, even a spelling that a server would treat as the same page.
  const Case cases[] = {
      {"the ECG view's manual", kEcgManual, ""},
      {"the ACT view's manual", kActManual, ""},
      {"a manual with a query carrying a key", kEcgManual + "?leak=c2VjcmV0", kOtherAddress},
      {"a manual with a fragment", kEcgManual + "#page=2", kOtherAddress},
      {"a manual with an empty query", kEcgManual + "?", kOtherAddress},
      {"a manual with a trailing slash", kEcgManual + "/", kOtherAddress},
      {"another version's manual",
       "https://www.marvek.example/media/1/jvx-analyzer-9.9.9-user-manual-ecg.pdf", kOtherAddress},
      {"a file name carrying data in the manuals' folder", "https://www.marvek.example/media/1/c2VjcmV0.pdf",
       kOtherAddress},
      {"the manuals' folder", "https://www.marvek.example/media/1/", kOtherAddress},
      {"a path that climbs back to a manual",
       "https://www.marvek.example/media/2/../1/jvx-analyzer-2.0.0-user-manual-ecg.pdf", kOtherAddress},
      {"a manual with an escaped letter",
       "https://www.marvek.example/media/1/jvx-analyzer-2.0.0-user-manual-%65cg.pdf", kOtherAddress},
      {"its host with a query only", "https://www.marvek.example?leak=c2VjcmV0", kOtherAddress},
      {"another page on its host", "https://www.marvek.example/support", kOtherAddress},
      {"its host in upper case", "https://WWW.MARVEK.EXAMPLE/media/1/jvx-analyzer-2.0.0-user-manual-ecg.pdf",
       kOtherAddress},
      {"a very long address on its host", "https://www.marvek.example/" + std::string(1 << 20, 'a'),
       kOtherAddress},
      {"another host carrying data", "https://any.host/?data=c2VjcmV0", kOtherHost},
      {"plain http to its host", "http://www.marvek.example/media/1/jvx-analyzer-2.0.0-user-manual-ecg.pdf",
       kOtherHost},
      {"its name as a user before another host", "https://www.marvek.example@evil.example/", kOtherHost},
      {"its name as the start of another host", "https://www.marvek.example.evil.example/", kOtherHost},
      {"another port", "https://www.marvek.example:8443/", kOtherHost},
      {"a backslash that handlers read as a slash", "https://evil.example\\@www.marvek.example/", kOtherHost},
      {"a line end in the address", "https://www.marvek.example/a\nb", kOtherHost},
      {"a blank in the address", "https://www.marvek.example/a b", kOtherHost},
      {"mailto", "mailto:someone@example.org", kOtherHost},
      {"tel", "tel:0123456789", kOtherHost},
      {"local file path", "/home/me/notes.pdf", kRefused},
      {"file address", "file:///etc/passwd", kRefused},
      {"javascript address", "javascript:alert(1)", kRefused},
      {"https without a word character after //", "https://.marvek.example", kRefused},
      {"scheme in upper case", "HTTPS://www.marvek.example/", kRefused},
      {"leading blank", " https://www.marvek.example/", kRefused},
      {"empty", "", kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> launched;
    // A new plugin and an empty list for each case, so no launch carries over. The handler only
    // records its target; nothing is really opened. No runner is passed, and the checks below rely
    // on the launch being over when `call` returns.
    ShellPlugin plugin(kManuals, [&launched](const std::string& target) -> base::Status {
      launched.push_back(target);
      return {};
    });
    auto answer = call(plugin, "open", {{"path", c.target}});
    if (c.error.empty()) {
      ASSERT_TRUE(answer.ok) << answer.payload;
      // A launch has no result to hand back, so success is the JSON text null.
      EXPECT_EQ(answer.payload, "null");
      // Exactly one launch, with the target unchanged from what the page sent.
      EXPECT_EQ(launched, std::vector<std::string>{c.target});
    } else {
      ASSERT_FALSE(answer.ok);
      EXPECT_EQ(answer.payload, c.error);
      EXPECT_TRUE(launched.empty());
    }
  }
}

// The address pattern on its own, as the page's links meet it.
TEST(Open, ThePatternTakesWebMailAndPhoneAddresses) {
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
      {"https with only a slash after //", "https:///etc/passwd", false},
      {"word character but nothing after it", "https://a", false},
      {"non-ASCII letter is not a word character", "https://\xC3\xA9xample.org", false},
      {"mailto without a word character", "mailto:@example.org", false},
      {"other scheme", "ftp://example.org", false},
      {"line end right after the word character", "https://a\nb", false},
      {"line end later on", "https://ab\ncd", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This checks the form only: example.org is accepted here, although a plugin set up with the
    // manuals would refuse it as another host.
    EXPECT_EQ(framework::open::is_allowed_target(c.target), c.accepted);
  }
}

// Without a configured address nothing opens.
TEST(Open, NoConfiguredAddressOpensNothing) {
  int launches = 0;
  // An empty list means no host can match, so even the real manual address below gets the answer
  // for another host and not the one for another address.
  ShellPlugin plugin({}, [&launches](const std::string&) -> base::Status {
    ++launches;
    return {};
  });
  auto answer = call(plugin, "open", {{"path", kEcgManual}});
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.payload, std::string(framework::open::kOtherHost));
  EXPECT_EQ(launches, 0);
}

TEST(Open, LauncherFailureAndBadArgumentsAreErrors) {
  int launches = 0;
  // The launcher's own error has to reach the caller word for word, and the counter shows that the
  // launcher was really tried.
  ShellPlugin plugin({"https://example.org/x"}, [&launches](const std::string& target) -> base::Status {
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
  // The first case uses the configured address, so "with" is the only thing left to refuse. A
  // missing path and a path of the wrong type have different texts.
  const Case cases[] = {
      {"naming a program",
       "open",
       {{"path", "https://example.org/x"}, {"with", "firefox"}},
       "invalid args `with` for command `open`: naming a program is not allowed"},
      {"missing target", "open", nlohmann::json::object(),
       "invalid args `path` for command `open`: missing field `path`"},
      {"target not a text",
       "open",
       {{"path", 5}},
       "invalid args `path` for command `open`: expected a string"},
      {"execute is not ours to answer",
       "execute",
       {{"program", "sh"}},
       "Command execute not found in plugin shell"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = call(plugin, c.command, c.args);
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, c.error);
  }
  // Still the one launch from the failing call above: none of the refused calls got as far as the
  // launcher.
  EXPECT_EQ(launches, 1);
}

// Launches run where the runner puts them, here held until the test lets
// them go; a call's reply is kept meanwhile.
struct HeldLaunches {
  // Guards `jobs`. `launched` is filled without it, by the handler on the thread that run_all
  // starts, and may be read once run_all has returned.
  std::mutex mutex;
  std::vector<std::function<void()>> jobs;
  std::vector<std::string> launched;
  framework::open::Runner runner() {
    // The runner keeps a pointer to this object, so the object must outlive any plugin that uses
    // it.
    return [this](std::function<void()> job) {
      std::lock_guard lock(mutex);
      jobs.push_back(std::move(job));
    };
  }
  // Runs the launches held so far, on a thread of their own.
  void run_all() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard lock(mutex);
      // The jobs are taken out under the lock but run without it, because a job that queued
      // another launch would otherwise wait forever for a mutex its own caller holds. Anything
      // queued meanwhile stays for the next run_all.
      now.swap(jobs);
    }
    // Joined before returning, so every launch and the answers it gives are complete, and visible
    // to the test's thread, when run_all ends.
    std::thread([now = std::move(now)] {
      for (const auto& job : now) job();
    }).join();
  }
  std::size_t held() {
    std::lock_guard lock(mutex);
    return jobs.size();
  }
};

// Answers of calls made without waiting for them.
struct Outcomes {
  std::mutex mutex;
  std::vector<std::pair<bool, std::string>> answers;
  // Each reply writes into this object, so it has to be answered while the object still exists.
  // Answers are listed in the order they arrive, which need not be the order of the calls.
  framework::ReplyPtr reply() {
    return std::make_shared<framework::Reply>([this](bool ok, std::string payload) {
      std::lock_guard lock(mutex);
      answers.emplace_back(ok, std::move(payload));
    });
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return answers.size();
  }
};

// The launch runs away from the caller's thread, and an address whose
// launch is still under way is not launched again: its calls wait for that
// launch and get its outcome.
TEST(Open, AnAddressIsNotLaunchedAgainWhileItsLaunchRuns) {
  struct Case {
    const char* name;
    base::Status outcome;
    bool ok;
  };
  const Case cases[] = {
      {"a launch that succeeds", {}, true},
      {"a launch that fails", base::fail("Failed to open " + kEcgManual + ": no handler"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared ahead of the plugin, and so destroyed after it, because the plugin's runner and
    // handler both refer to it.
    HeldLaunches launches;
    const auto caller = std::this_thread::get_id();
    std::vector<std::thread::id> launched_on;
    ShellPlugin plugin(
        kManuals,
        [&](const std::string& target) -> base::Status {
          launches.launched.push_back(target);
          launched_on.push_back(std::this_thread::get_id());
          // The same outcome whatever the target, so in the failing case the ACT call also gets
          // the text that names the ECG manual. That is why one expected payload fits all the
          // answers below.
          return c.outcome;
        },
        launches.runner());
    Outcomes outcomes;
    const nlohmann::json ecg = {{"path", kEcgManual}}, act = {{"path", kActManual}};
    // 300 calls for one address and one for the other: two launches to hold, but 301 replies to
    // give.
    for (int i = 0; i < 300; ++i) plugin.invoke("open", ecg, outcomes.reply());
    plugin.invoke("open", act, outcomes.reply());
    // One launch for each address, none run yet and nobody answered.
    EXPECT_EQ(launches.held(), 2u);
    EXPECT_EQ(outcomes.count(), 0u);
    launches.run_all();
    EXPECT_EQ(launches.launched, (std::vector<std::string>{kEcgManual, kActManual}));
    // Compared by thread id: a launch run directly inside `invoke` would show the caller's own id.
    for (const auto& thread : launched_on) EXPECT_NE(thread, caller);
    // Every waiting call is answered, not only the one that started the launch.
    ASSERT_EQ(outcomes.count(), 301u);
    for (const auto& [ok, payload] : outcomes.answers) {
      EXPECT_EQ(ok, c.ok);
      EXPECT_EQ(payload, c.ok ? "null" : c.outcome.error());
    }
    // Once it has ended, the address launches again.
    plugin.invoke("open", ecg, outcomes.reply());
    EXPECT_EQ(launches.held(), 1u);
    launches.run_all();
    EXPECT_EQ(launches.launched.size(), 3u);
    EXPECT_EQ(outcomes.count(), 302u);
  }
}

}  // namespace
