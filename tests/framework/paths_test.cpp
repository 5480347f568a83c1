// The path service: the local data directory and the home folder from the
// environment, the lexical helpers, and the answers of the "path" plug-in.
#include "framework/paths.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/framework/support.h"

namespace {

using framework::paths::PathPlugin;
using services_test::call;
using services_test::TempDir;

// Both folders follow the XDG rules; the versions folder sits beside the
// data directory, never inside it: the page writes in the data directory.
TEST(AppLocalDataDir, FollowsTheXdgRulesWithTheVersionsFolderBesideIt) {
  // Empty text stands for an unset variable. The loop tests only data for nullptr, so a row must
  // set both expected paths or neither: a null versions beside a real data would reach a string
  // comparison.
  struct Case {
    const char* name;
    const char* xdg;
    const char* home;
    const char* data;      // nullptr: an error
    const char* versions;  // nullptr: an error
  };
  const Case cases[] = {
      {"absolute XDG_DATA_HOME wins", "/data/me", "/home/me", "/data/me/QV-JVX-Analyzer",
       "/data/me/qv-jvx-analyzer/versions"},
      {"unset XDG_DATA_HOME falls back to home", "", "/home/me", "/home/me/.local/share/QV-JVX-Analyzer",
       "/home/me/.local/share/qv-jvx-analyzer/versions"},
      {"relative XDG_DATA_HOME is ignored", "data", "/home/me", "/home/me/.local/share/QV-JVX-Analyzer",
       "/home/me/.local/share/qv-jvx-analyzer/versions"},
      {"no home and no XDG_DATA_HOME", "", "", nullptr, nullptr},
      {"relative home is no home", "", "me", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = framework::paths::app_local_data_dir_from(c.xdg, c.home);
    // Both functions get the same pair of inputs, so a row shows that they pick the same base
    // folder: with "/data/me" and "/home/me" both answers start at /data/me and the home folder
    // plays no part.
    auto versions = framework::paths::user_versions_dir_from(c.xdg, c.home);
    if (c.data == nullptr) {
      ASSERT_FALSE(dir);
      EXPECT_EQ(dir.error(), "Cannot locate the local data directory: no home directory");
      EXPECT_FALSE(versions);
      // The checks below dereference both results, which hold no path in these rows.
      continue;
    }
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(dir->string(), c.data);
    ASSERT_TRUE(versions) << versions.error();
    EXPECT_EQ(versions->string(), c.versions);
    // The added separator makes this a test for whole folder names. Without it a sibling such as
    // /data/me/QV-JVX-Analyzer-old would count as lying inside /data/me/QV-JVX-Analyzer.
    EXPECT_FALSE(versions->string().starts_with(dir->string() + "/")) << "inside the data directory " << *dir;
  }
}

// Runs the function in three settings and keeps every outcome. The outcomes are checked only after
// the umask and XDG_DATA_HOME are back, because a failing ASSERT returns at once and would leave
// both changed for the tests that follow in this process.
TEST(AppLocalDataDir, IsCreatedForTheUserAlone) {
  TempDir temp;
  const char* saved = std::getenv("XDG_DATA_HOME");
  // The text is copied because a later setenv may overwrite or free what getenv pointed at. The
  // pointer itself is used afterwards only to tell whether the variable was set.
  const std::string restore = saved ? saved : "";
  // With no umask at all, a folder left to it would be open to everyone.
  const mode_t saved_umask = ::umask(0);
  const auto fresh = temp / "fresh";
  ASSERT_EQ(::setenv("XDG_DATA_HOME", fresh.c_str(), 1), 0);
  // GoogleTest allows one stderr capture at a time, so each capture is read back, which ends it,
  // before the next one starts.
  testing::internal::CaptureStderr();
  auto made = framework::paths::ensure_app_local_data_dir();
  const std::string made_said = testing::internal::GetCapturedStderr();
  // A folder an earlier install made with the umask's mode (0755) is closed
  // to others at start, and the user is told once: the next start finds it
  // closed and says nothing.
  const auto earlier = temp / "earlier";
  // With the umask at 0 this call would leave the folder at 0777, so the chmod after it sets the
  // exact mode that the expected message quotes.
  std::filesystem::create_directories(earlier / "QV-JVX-Analyzer");
  ::chmod((earlier / "QV-JVX-Analyzer").c_str(), 0755);
  ASSERT_EQ(::setenv("XDG_DATA_HOME", earlier.c_str(), 1), 0);
  testing::internal::CaptureStderr();
  auto existing = framework::paths::ensure_app_local_data_dir();
  const std::string first_said = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  // Same folder, same environment: the only thing that differs from the call before is the mode
  // that call left behind, so silence here shows that the notice depends on the mode found.
  auto again = framework::paths::ensure_app_local_data_dir();
  const std::string second_said = testing::internal::GetCapturedStderr();
  // A data directory that is a link to a folder elsewhere: that folder is
  // not the program's to change.
  const auto linked = temp / "linked";
  std::filesystem::create_directories(temp / "shared-folder");
  ::chmod((temp / "shared-folder").c_str(), 0755);
  std::filesystem::create_directories(linked);
  // Only the last part of the path is a link. Its parent is a real folder, so the function meets
  // the link exactly where it expects its own directory.
  std::filesystem::create_directory_symlink(temp / "shared-folder", linked / "QV-JVX-Analyzer");
  ASSERT_EQ(::setenv("XDG_DATA_HOME", linked.c_str(), 1), 0);
  auto through_link = framework::paths::ensure_app_local_data_dir();
  ::umask(saved_umask);
  // An unset variable has to be unset again rather than set to empty text, since the two can be
  // told apart by getenv.
  if (saved) {
    ::setenv("XDG_DATA_HOME", restore.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
  // Gives the permission bits alone: a directory's st_mode of 040700 becomes 0700. stat follows
  // links, and a path that cannot be read gives 0, which equals none of the modes expected below.
  const auto mode = [](const std::filesystem::path& p) {
    struct stat info {};
    return ::stat(p.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  };
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(mode(*made), 0700u);
  EXPECT_EQ(made_said, "");
  ASSERT_TRUE(existing) << existing.error();
  EXPECT_EQ(mode(*existing), 0700u);
  // The notice names the mode found before the change, while the folder itself already has the new
  // one, so the old mode must be read before it is altered.
  EXPECT_EQ(first_said, "qv-jvx-analyzer: the local data directory " + existing->string() +
                            " was open to other users (mode 0755); it is now 0700\n");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(second_said, "");
  ASSERT_TRUE(through_link) << through_link.error();
  // The call through the link has to succeed and still leave the target's mode as it was; checking
  // the target directly shows this whatever path the call returned.
  EXPECT_EQ(mode(temp / "shared-folder"), 0755u);
}

TEST(AppLocalDataDir, IsCreatedWithItsParents) {
  TempDir temp;
  const char* saved = std::getenv("XDG_DATA_HOME");
  const std::string restore = saved ? saved : "";
  // Neither deep nor share is made by the test, so the function has to create two missing parents
  // before its own folder.
  const auto xdg = temp / "deep/share";
  ASSERT_EQ(::setenv("XDG_DATA_HOME", xdg.c_str(), 1), 0);
  auto dir = framework::paths::ensure_app_local_data_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, xdg / "QV-JVX-Analyzer");
  EXPECT_TRUE(std::filesystem::is_directory(*dir));
  // A second start finds it in place.
  EXPECT_TRUE(framework::paths::ensure_app_local_data_dir());

  // A file where the folder should be is reported, not taken for a folder.
  const auto blocked = temp / "blocked";
  // The file takes the very name the data directory needs, so creating the directory there must
  // fail although its parent is usable.
  services_test::write_file(blocked / "QV-JVX-Analyzer", "x");
  ASSERT_EQ(::setenv("XDG_DATA_HOME", blocked.c_str(), 1), 0);
  auto refused = framework::paths::ensure_app_local_data_dir();
  ASSERT_FALSE(refused);
  // rfind with position 0 can match only at the start, so a result of 0 means the error begins
  // with this text. The reason after the colon is left open because it is not fixed by this test.
  EXPECT_EQ(refused.error().rfind(
                "Cannot create the local data directory " + (blocked / "QV-JVX-Analyzer").string() + ": ", 0),
            0u)
      << refused.error();
  if (saved) {
    ::setenv("XDG_DATA_HOME", restore.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
 public:
  // A null value unsets the variable, while "" sets it to empty text. The name is kept as a
  // pointer, so it must outlive the object; string literals do.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    // Copied before the variable changes, because setenv may invalidate the text getenv returned.
    if (old) saved_ = old;
    had_ = old != nullptr;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Runs on every way out of the scope, including the early return of a failing ASSERT, so the old
  // value comes back even when a test stops halfway.
  ~ScopedEnv() {
    if (had_) {
      ::setenv(name_, saved_.c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string saved_;
  // Tells a variable that was unset from one that was empty; saved_ is empty in both cases.
  bool had_ = false;
};

TEST(HomeDir, TakesAnAbsoluteHome) {
  struct Case {
    const char* name;
    const char* home;
    const char* expected;  // nullptr: an error
  };
  const Case cases[] = {
      {"plain", "/home/me", "/home/me"},
      {"trailing separator goes", "/home/me/", "/home/me"},
      {"doubled separators fold", "//home//me", "/home/me"},
      {"the root", "/", "/"},
      {"relative is no home", "me", nullptr},
      {"empty is no home", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dir = framework::paths::home_dir_from(c.home);
    if (c.expected == nullptr) {
      ASSERT_FALSE(dir);
      EXPECT_EQ(dir.error(), "Cannot locate the home directory");
    } else {
      ASSERT_TRUE(dir) << dir.error();
      // Compared as text on purpose: std::filesystem::path compares part by part and would treat
      // /home//me and /home/me as equal, hiding a doubled separator that was not folded.
      EXPECT_EQ(dir->string(), c.expected);
    }
  }
}

TEST(HomeDir, ComesFromHomeOrThePasswordDatabase) {
  {
    // The inner block ends this override before the loop below sets up its own. The test never
    // creates the folder, so HOME has to be taken as text, without a check that it exists.
    ScopedEnv home("HOME", "/srv/someone");
    auto dir = framework::paths::home_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(dir->string(), "/srv/someone");
  }
  struct passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  // getpwuid returns storage that a later call may overwrite, and home_dir may look the user up
  // again, so the folder is copied out first. It is normalized because an entry such as /home/me/
  // would otherwise differ from the answer by its last separator.
  const std::string expected = framework::paths::normalize(entry->pw_dir);
  // The cast gives both elements one type; a bare nullptr beside "" would stop the compiler from
  // deducing the list.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(value ? "HOME empty" : "HOME unset");
    // Built anew in each round, so HOME is restored between the unset and the empty case.
    ScopedEnv home("HOME", value);
    auto dir = framework::paths::home_dir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(dir->string(), expected);
  }
}

TEST(PathText, NormalizeAndJoin) {
  struct Case {
    const char* name;
    std::vector<std::string> parts;
    const char* joined;
  };
  // Dot-dot removes the part before it only if there is one to remove. For "..", "a", "../..", the
  // first dot-dot of the last part removes a, and the second finds only the leading dot-dot and
  // stays, giving "../..". Under a root there is nothing above, so "/" with "../../x" gives "/x".
  const Case cases[] = {
      {"folder and name", {"/home/me/rec", "A1.HAT"}, "/home/me/rec/A1.HAT"},
      {"trailing separator on the folder", {"/home/me/rec/", "A1.HAT"}, "/home/me/rec/A1.HAT"},
      {"doubled separators and dots", {"/a//./b", "./c"}, "/a/b/c"},
      {"dot-dot takes the part before", {"/a/b", "../c"}, "/a/c"},
      {"dot-dot at the root stays at the root", {"/", "../../x"}, "/x"},
      {"relative keeps leading dot-dot", {"..", "a", "../.."}, "../.."},
      {"absolute part starts afresh", {"/a", "/b", "c"}, "/b/c"},
      {"empty parts are skipped", {"", "a", "", "b"}, "a/b"},
      {"nothing gives the dot", {}, "."},
      {"the root alone", {"/"}, "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(framework::paths::join(c.parts), c.joined);
  }
  // The first two dot-dots use up b and a; the third has nothing left to remove and a relative
  // path has no root to stop at, so it remains.
  EXPECT_EQ(framework::paths::normalize("a/b/../../.."), "..");
  EXPECT_EQ(framework::paths::normalize("/a/b/"), "/a/b");
  EXPECT_EQ(framework::paths::normalize(""), ".");
}

TEST(PathText, ExtnameBasenameDirname) {
  // The three answers fail independently of each other: the root has a parent, itself, but neither
  // a file name nor an extension, while a single relative name has a file name but no parent.
  struct Case {
    const char* name;
    const char* path;
    const char* ext;     // nullptr: no extension (an error)
    const char* base;    // nullptr: no file name (an error)
    const char* parent;  // nullptr: no parent (an error)
  };
  // A dot counts only with text on both sides of it within the last part. So .settings and name.
  // have no extension, .settings.json has json, and the dot in rec.d says nothing about file.
  const Case cases[] = {
      {"recording file", "/rec/A1.HAT", "HAT", "A1.HAT", "/rec"},
      {"last dot counts", "/rec/x.tar.gz", "gz", "x.tar.gz", "/rec"},
      {"no dot", "/rec/README", nullptr, "README", "/rec"},
      {"hidden file without extension", "/rec/.settings", nullptr, ".settings", "/rec"},
      {"hidden file with extension", "/rec/.settings.json", "json", ".settings.json", "/rec"},
      {"dot at the end", "/rec/name.", nullptr, "name.", "/rec"},
      {"dot in a folder name only", "/rec.d/file", nullptr, "file", "/rec.d"},
      {"trailing separator", "/rec/sub.DAT/", "DAT", "sub.DAT", "/rec"},
      {"relative single name", "A1.HAT", "HAT", "A1.HAT", nullptr},
      {"root", "/", nullptr, nullptr, "/"},
      {"at the root", "/A1.HAT", "HAT", "A1.HAT", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ext = framework::paths::extname(c.path);
    if (c.ext) {
      ASSERT_TRUE(ext) << ext.error();
      EXPECT_EQ(*ext, c.ext);
    } else {
      ASSERT_FALSE(ext);
      EXPECT_EQ(ext.error(), std::string("Path has no extension: ") + c.path);
    }
    auto base = framework::paths::basename(c.path);
    if (c.base) {
      ASSERT_TRUE(base) << base.error();
      EXPECT_EQ(*base, c.base);
    } else {
      ASSERT_FALSE(base);
      EXPECT_EQ(base.error(), std::string("Path has no file name: ") + c.path);
    }
    auto parent = framework::paths::dirname(c.path);
    if (c.parent) {
      ASSERT_TRUE(parent) << parent.error();
      EXPECT_EQ(*parent, c.parent);
    } else {
      ASSERT_FALSE(parent);
      EXPECT_EQ(parent.error(), std::string("Path has no parent: ") + c.path);
    }
  }
}

TEST(PathText, BasenameCutsTheSuffix) {
  struct Case {
    const char* name;
    const char* path;
    const char* suffix;
    const char* expected;
  };
  // The suffix is matched as exact text at the end and need not be an extension: A1-comments.txt
  // without -comments.txt is A1. A name equal to the suffix is kept whole, as cutting it would
  // leave an empty name.
  const Case cases[] = {
      {"extension cut", "/rec/A1.HAT", ".HAT", "A1"},
      {"other case is not cut", "/rec/A1.hat", ".HAT", "A1.hat"},
      {"suffix that is the whole name stays", "/rec/.HAT", ".HAT", ".HAT"},
      {"suffix not at the end", "/rec/A1.HAT.bak", ".HAT", "A1.HAT.bak"},
      {"longer suffix", "/rec/A1-comments.txt", "-comments.txt", "A1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto base = framework::paths::basename(c.path, c.suffix);
    ASSERT_TRUE(base) << base.error();
    EXPECT_EQ(*base, c.expected);
  }
}

TEST(PathPlugin, AnswersEachCommand) {
  PathPlugin plugin("/home/me/.local/share/QV-JVX-Analyzer", std::filesystem::path("/home/me"));
  struct Case {
    const char* name;
    const char* command;
    // Calls without arguments use json::object() because empty braces would make a null value
    // instead of an empty object.
    nlohmann::json args;
    bool ok;
    // Held as JSON because answers differ in type: is_absolute gives a boolean, the others text.
    nlohmann::json value;  // the answer, or the error text
  };
  const Case cases[] = {
      {"data directory",
       "resolve_directory",
       {{"directory", "AppLocalData"}},
       true,
       "/home/me/.local/share/QV-JVX-Analyzer"},
      {"home folder", "resolve_directory", {{"directory", "Home"}}, true, "/home/me"},
      {"base directory names are exact",
       "resolve_directory",
       {{"directory", "home"}},
       false,
       "invalid args `directory` for command `resolve_directory`: unknown base directory `home`"},
      {"unknown base directory",
       "resolve_directory",
       {{"directory", "Desktop"}},
       false,
       "invalid args `directory` for command `resolve_directory`: unknown base directory `Desktop`"},
      {"separator", "sep", nlohmann::json::object(), true, "/"},
      {"join", "join", {{"paths", {"/rec", "A1.HAT"}}}, true, "/rec/A1.HAT"},
      {"join needs a list",
       "join",
       {{"paths", "/rec"}},
       false,
       "invalid args `paths` for command `join`: expected a list of strings"},
      {"join needs texts in the list",
       "join",
       {{"paths", {"/rec", 3}}},
       false,
       "invalid args `paths` for command `join`: expected a list of strings"},
      {"extname", "extname", {{"path", "/rec/A1.HAT"}}, true, "HAT"},
      {"extname without one", "extname", {{"path", "/rec/A1"}}, false, "Path has no extension: /rec/A1"},
      {"extname missing path", "extname", nlohmann::json::object(), false,
       "invalid args `path` for command `extname`: missing field `path`"},
      {"basename with ext", "basename", {{"path", "/rec/A1.HAT"}, {"ext", ".HAT"}}, true, "A1"},
      {"basename without ext", "basename", {{"path", "/rec/A1.HAT"}}, true, "A1.HAT"},
      {"basename with a wrong ext type",
       "basename",
       {{"path", "/rec/A1.HAT"}, {"ext", 1}},
       false,
       "invalid args `ext` for command `basename`: expected a string"},
      {"dirname", "dirname", {{"path", "/rec/A1.HAT"}}, true, "/rec"},
      {"normalize", "normalize", {{"path", "/rec/./x/../A1.HAT"}}, true, "/rec/A1.HAT"},
      {"is_absolute yes", "is_absolute", {{"path", "/rec"}}, true, true},
      {"is_absolute no", "is_absolute", {{"path", "rec"}}, true, false},
      {"unknown command", "delimiter", nlohmann::json::object(), false,
       "Command delimiter not found in plugin path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = call(plugin, c.command, c.args);
    // Stops the test on a mismatch, since the payload is read as JSON after a success and as plain
    // text after a failure.
    ASSERT_EQ(answer.ok, c.ok) << answer.payload;
    if (c.ok) {
      EXPECT_EQ(answer.json(), c.value);
    } else {
      EXPECT_EQ(answer.payload, c.value.get<std::string>());
    }
  }
}

TEST(PathPlugin, HomeWithoutAFolderIsRejected) {
  // The failed lookup is handed over as it is: construction succeeds, and the error comes out only
  // when a page asks for the home folder.
  PathPlugin plugin("/data/QV-JVX-Analyzer", framework::paths::home_dir_from(""));
  auto answer = call(plugin, "resolve_directory", {{"directory", "Home"}});
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.payload, "Cannot locate the home directory");
  // The data directory still answers.
  EXPECT_TRUE(call(plugin, "resolve_directory", {{"directory", "AppLocalData"}}).ok);
}

TEST(PathPlugin, ResolveStartsAtTheWorkingDirectory) {
  TempDir temp;
  const auto before = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is put back right after the call,
  // ahead of the assertions and before the temporary folder goes away.
  std::filesystem::current_path(temp.path());
  PathPlugin plugin(temp.path(), temp.path());
  auto answer = call(plugin, "resolve", {{"paths", {"a", "../b"}}});
  std::filesystem::current_path(before);
  ASSERT_TRUE(answer.ok) << answer.payload;
  // a and ../b on top of the working directory give temp/a/../b, which folds to temp/b.
  EXPECT_EQ(answer.json(), (temp.path() / "b").string());
}

TEST(PathPlugin, NamesThatAreNotUtf8StillGiveJson) {
  PathPlugin plugin("/data/\xff\xfe", std::filesystem::path("/home/\xff"));
  auto answer = call(plugin, "resolve_directory", {{"directory", "AppLocalData"}});
  ASSERT_TRUE(answer.ok) << answer.payload;
  // JSON text must be UTF-8, and the JSON library throws by default when it writes other bytes.
  // Each bad byte becomes one U+FFFD, the bytes EF BF BD, so two bad bytes give two marks. The
  // call succeeds, but the text no longer spells the folder's real name.
  EXPECT_EQ(answer.json(), "/data/\xEF\xBF\xBD\xEF\xBF\xBD");
  auto home = call(plugin, "resolve_directory", {{"directory", "Home"}});
  ASSERT_TRUE(home.ok) << home.payload;
  EXPECT_EQ(home.json(), "/home/\xEF\xBF\xBD");
}

}  // namespace
