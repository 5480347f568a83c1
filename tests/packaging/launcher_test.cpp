// The launcher: which program it starts for which per-user layout, how it
// asks a per-user program for its version, and the built launcher run from
// a package-like folder with small shell programs in place of the real ones.
#include "packaging/launcher/launcher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "tests/framework/support.h"

namespace {

namespace stdfs = std::filesystem;
using services_test::read_file;
using services_test::run_program;
using services_test::TempDir;
using services_test::write_file;

// Builds small version folders out of shell scripts and checks which program is picked from them,
// first by calling newer_user_program, ask_version and packaged_program directly, then by running
// the built launcher as a process. install_user_version lays out one sound version through
// write_program and answering, and the failing cases mostly start from that layout and spoil a
// single thing, so a refusal can be traced to it. The LauncherProgram fixture repeats the main
// outcomes end to end and looks at the output and the error text. The ten seconds of kLimit bound
// how long a script may take to answer, not how long it normally takes.
constexpr std::chrono::milliseconds kLimit{10000};

// Callers pass paths whose folders do not exist yet and rely on write_file to make them. The mode
// is set after the writing and replaces the old one, so it does not depend on the umask; the
// default leaves group and others no write bit, which the launcher would refuse.
void write_program(const stdfs::path& path, const std::string& text,
                   stdfs::perms perms = stdfs::perms::owner_all) {
  write_file(path, text);
  stdfs::permissions(path, perms);
}

// A program that answers `version` to --version and otherwise prints `name`
// and its arguments.
std::string answering(const std::string& version, const std::string& name) {
  // Both texts go unquoted into the script, so they must hold nothing special to the shell. With
  // "2.1.0" and "user-2.1.0", `--version` prints 2.1.0, and `--automation` prints "user-2.1.0
  // --automation".
  return "#!/bin/sh\nif [ \"$1\" = --version ]; then echo " + version + "; exit 0; fi\necho " + name +
         " \"$@\"\n";
}

// <root>/<version>/qv-jvx-analyzer answering its version, and "current" at it.
void install_user_version(const stdfs::path& root, const std::string& version) {
  // The program comes first because writing it also makes `root`, which the link needs. The link
  // target is the bare version name: an absolute target would be refused. Creating the link fails
  // if "current" exists, so this can run once per root.
  write_program(root / version / "qv-jvx-analyzer", answering(version, "user-" + version));
  stdfs::create_directory_symlink(version, root / "current");
}

// The result is worked out from the launcher's path alone, as none of these files need exist, and
// a prefix such as /tmp/unpacked is kept. Paths compare element by element, so an answer spelled
// with "bin/../lib" would not pass.
TEST(Launcher, PackagedProgramLiesBesideTheLauncher) {
  struct Case {
    const char* launcher;
    const char* program;
  };
  const Case cases[] = {
      {"/usr/bin/qv-jvx-analyzer", "/usr/lib/qv-jvx-analyzer/qv-jvx-analyzer"},
      {"/tmp/unpacked/usr/bin/qv-jvx-analyzer", "/tmp/unpacked/usr/lib/qv-jvx-analyzer/qv-jvx-analyzer"},
  };
  for (const auto& c : cases) EXPECT_EQ(launcher::packaged_program(c.launcher), stdfs::path(c.program));
}

// Three outcomes are told apart: a path, an error with text, and an error with empty text. The
// empty one is the ordinary case of nothing newer to start, about which the launcher prints
// nothing.
TEST(Launcher, ChoosesASoundNewerPerUserVersion) {
  // `lay_out` fills the per-user root; `chosen` is the version folder that
  // starts, or empty for the packaged 2.0.0 with `error` saying why ("" for
  // no per-user version worth a word).
  struct Case {
    const char* name;
    std::function<void(const stdfs::path& root)> lay_out;
    std::string chosen;
    // Matched as a part of the error, since the full text can hold the path of the temporary
    // folder.
    std::string error;
  };
  const Case cases[] = {
      {"no per-user folder", [](const stdfs::path&) {}, "", ""},
      {"a folder without a current link",
       [](const stdfs::path& r) { stdfs::create_directories(r / "2.1.0"); }, "", ""},
      {"a newer version", [](const stdfs::path& r) { install_user_version(r, "2.1.0"); }, "2.1.0", ""},
      {"a newer pre-release", [](const stdfs::path& r) { install_user_version(r, "2.1.0-rc.1"); },
       "2.1.0-rc.1", ""},
      {"the packaged version itself", [](const stdfs::path& r) { install_user_version(r, "2.0.0"); }, "", ""},
      {"an older version", [](const stdfs::path& r) { install_user_version(r, "1.9.0"); }, "", ""},
      {"a pre-release of the packaged version",
       [](const stdfs::path& r) { install_user_version(r, "2.0.0-rc.1"); }, "", ""},
      {"a link to an absolute path",
       [](const stdfs::path& r) {
         install_user_version(r, "2.1.0");
         // The relative link has to go first, or making the new one fails. The new link leads to
         // the same sound folder, so only its absolute form can be the reason for the refusal.
         stdfs::remove(r / "current");
         stdfs::create_directory_symlink(r / "2.1.0", r / "current");
       },
       "", "points at /"},
      {"a link into a sub-folder",
       [](const stdfs::path& r) {
         // The last folder has a version's name and its program answers correctly; the extra path
         // element in the link is what gets it refused.
         write_program(r / "x" / "2.1.0" / "qv-jvx-analyzer", answering("2.1.0", "user"));
         stdfs::create_directory_symlink("x/2.1.0", r / "current");
       },
       "", "points at x/2.1.0, which is not a version folder"},
      {"a link to a name that is no version",
       [](const stdfs::path& r) {
         write_program(r / "latest" / "qv-jvx-analyzer", answering("latest", "user"));
         stdfs::create_directory_symlink("latest", r / "current");
       },
       "", "points at latest, which is not a version folder"},
      {"a dangling link",
       [](const stdfs::path& r) { stdfs::create_directory_symlink("2.1.0", r / "current"); }, "",
       "qv-jvx-analyzer is missing: No such file or directory"},
      {"a program without execute permission",
       [](const stdfs::path& r) {
         install_user_version(r, "2.1.0");
         // Replaces the whole mode with read and write for the owner, so no execute bit is left.
         stdfs::permissions(r / "2.1.0" / "qv-jvx-analyzer",
                            stdfs::perms::owner_read | stdfs::perms::owner_write);
       },
       "", "qv-jvx-analyzer is not an executable file"},
      {"a folder in the program's place",
       [](const stdfs::path& r) {
         // Folders normally carry execute bits too, so testing for those alone would let this one
         // through; it must also be a regular file.
         stdfs::create_directories(r / "2.1.0" / "qv-jvx-analyzer");
         stdfs::create_directory_symlink("2.1.0", r / "current");
       },
       "", "qv-jvx-analyzer is not an executable file"},
      {"a damaged program",
       [](const stdfs::path& r) {
         install_user_version(r, "2.1.0");
         // The literal is split after \x7f because the E would otherwise be read as another hex
         // digit. The file begins like an ELF program but is far too short to be loaded, so exec
         // itself fails, before any code runs.
         write_program(r / "2.1.0" / "qv-jvx-analyzer", std::string("\x7f"
                                                                    "ELF\x02\x01\x01 truncated",
                                                                    16));
       },
       "", "qv-jvx-analyzer does not start: cannot start it: Exec format error"},
      {"a program that fails",
       [](const stdfs::path& r) {
         install_user_version(r, "2.1.0");
         // Unlike the damaged file, this one does start, so the reason given is its exit status.
         write_program(r / "2.1.0" / "qv-jvx-analyzer", "#!/bin/sh\necho 'missing library' >&2\nexit 127\n");
       },
       "", "qv-jvx-analyzer does not start: it ended with status 127"},
      {"a program that crashes",
       [](const stdfs::path& r) {
         install_user_version(r, "2.1.0");
         // $$ is the shell itself, so the process that was asked dies from the signal. Were only a
         // child killed, the shell could report that as an ordinary exit status.
         write_program(r / "2.1.0" / "qv-jvx-analyzer", "#!/bin/sh\nkill -SEGV $$\n");
       },
       "", "qv-jvx-analyzer does not start: it ended with signal 11"},
      {"a program that prints no line",
       [](const stdfs::path& r) {
         install_user_version(r, "2.1.0");
         // The version is right and the status is 0, but without a newline the output does not
         // count as an answer.
         write_program(r / "2.1.0" / "qv-jvx-analyzer", "#!/bin/sh\nprintf 2.1.0\n");
       },
       "", "qv-jvx-analyzer does not start: it printed no version"},
      {"a versions folder others may write",
       [](const stdfs::path& r) {
         install_user_version(r, "2.1.0");
         // Adding the bit keeps the owner's own access; replacing the mode would make the folder
         // unreadable and fail for another reason. Whoever may write in this folder can exchange
         // the entries in it, however strict their own modes are.
         stdfs::permissions(r, stdfs::perms::others_write, stdfs::perm_options::add);
       },
       "", "versions can be written by other users"},
      {"a version folder its group may write",
       [](const stdfs::path& r) {
         install_user_version(r, "2.1.0");
         // The group bit alone is enough for a refusal, and the text names the folder concerned
         // rather than the root.
         stdfs::permissions(r / "2.1.0", stdfs::perms::group_write, stdfs::perm_options::add);
       },
       "", "2.1.0 can be written by other users"},
      {"a program others may write",
       [](const stdfs::path& r) {
         install_user_version(r, "2.1.0");
         stdfs::permissions(r / "2.1.0" / "qv-jvx-analyzer", stdfs::perms::others_write,
                            stdfs::perm_options::add);
       },
       "", "qv-jvx-analyzer can be written by other users"},
      {"a filter program its group may write",
       [](const stdfs::path& r) {
         install_user_version(r, "2.1.0");
         // This program is not the one asked for its version, yet its mode decides as well.
         write_program(r / "2.1.0" / "qv_jvx_filters_tarn", "#!/bin/sh\n",
                       stdfs::perms::owner_all | stdfs::perms::group_write);
       },
       "", "qv_jvx_filters_tarn can be written by other users"},
      {"a program that is a link to elsewhere",
       [](const stdfs::path& r) {
         install_user_version(r, "2.1.0");
         write_program(r / "elsewhere", answering("2.1.0", "user"));
         stdfs::remove(r / "2.1.0" / "qv-jvx-analyzer");
         // The target is sound and answers 2.1.0, so the refusal rests on the link alone.
         stdfs::create_symlink(r / "elsewhere", r / "2.1.0" / "qv-jvx-analyzer");
       },
       "", "qv-jvx-analyzer is a link"},
      {"a program of another version",
       [](const stdfs::path& r) {
         install_user_version(r, "2.1.0");
         // The folder's name and the program's answer must agree; here they are 2.1.0 and 2.0.0.
         write_program(r / "2.1.0" / "qv-jvx-analyzer", answering("2.0.0", "user"));
       },
       "", "qv-jvx-analyzer answers version 2.0.0 instead of 2.1.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const stdfs::path root = temp / "versions";
    // This compares the case's name, so renaming that case means changing the text here too.
    if (std::string(c.name) != "no per-user folder") stdfs::create_directories(root);
    c.lay_out(root);
    auto chosen = launcher::newer_user_program(root, "2.0.0", kLimit);
    if (!c.chosen.empty()) {
      ASSERT_TRUE(chosen) << chosen.error();
      // The path goes through the version folder and not through "current", so moving the link
      // afterwards does not change which program was chosen.
      EXPECT_EQ(*chosen, root / c.chosen / "qv-jvx-analyzer");
    } else {
      ASSERT_FALSE(chosen) << *chosen;
      if (c.error.empty()) {
        EXPECT_EQ(chosen.error(), "");
      } else {
        EXPECT_NE(chosen.error().find(c.error), std::string::npos) << chosen.error();
      }
    }
  }
}

// Another user's files are never started, however sound they look.
TEST(Launcher, StartsNothingAnotherUserOwns) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
  struct Case {
    const char* name;
    std::string owned;  // below the versions folder; "" for the folder itself
  };
  const Case cases[] = {
      {"the versions folder", ""},
      {"the version folder", "2.1.0"},
      {"the program", "2.1.0/qv-jvx-analyzer"},
      {"the filter program", "2.1.0/qv_jvx_filters_tarn"},
  };
  // The number also stands in the expected error text below, so the two must change together.
  constexpr uid_t kNobody = 65534;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    const stdfs::path root = temp / "versions";
    install_user_version(root, "2.1.0");
    write_program(root / "2.1.0" / "qv_jvx_filters_tarn", "#!/bin/sh\n");
    // Shows that the layout is accepted as it is, so the later refusal can only come from the
    // change of owner.
    ASSERT_TRUE(launcher::newer_user_program(root, "2.0.0", kLimit)) << "sound before the change of owner";
    // Appending an empty path would add a trailing slash, and the path in the error would no
    // longer match.
    const stdfs::path given = c.owned.empty() ? root : root / c.owned;
    // A group id of -1 leaves the group as it was.
    ASSERT_EQ(::chown(given.c_str(), kNobody, static_cast<gid_t>(-1)), 0);
    auto chosen = launcher::newer_user_program(root, "2.0.0", kLimit);
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error(), given.string() + " belongs to user id 65534, not to this user");
  }
}

// The script sleeps for 600 seconds against a limit of 100 milliseconds, so a missing timeout
// would show as a test that hangs for ten minutes.
TEST(Launcher, GivesUpOnAProgramThatDoesNotAnswer) {
  TempDir temp;
  // exec: the waiting process is the one the launcher kills.
  write_program(temp / "silent", "#!/bin/sh\nexec sleep 600\n");
  auto answer = launcher::ask_version(temp / "silent", std::chrono::milliseconds(100));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "it did not answer in time");
}

// The built launcher in <root>/usr/bin with a packaged program beside it,
// both programs printing who they are and their arguments.
class LauncherProgram : public ::testing::Test {
 protected:
  // The folder is made first because copy_file does not create it. The launcher is copied under
  // the program's own name, and the packaged program goes to the place that packaged_program
  // derives from such a path.
  void SetUp() override {
    stdfs::create_directories(temp_ / "usr/bin");
    stdfs::copy_file(stdfs::path(QV_BIN_DIR) / "qv-jvx-launcher", launcher());
    write_program(temp_ / "usr/lib/qv-jvx-analyzer/qv-jvx-analyzer", answering("2.0.0", "packaged"));
  }
  stdfs::path launcher() const { return temp_ / "usr/bin/qv-jvx-analyzer"; }
  // Must agree with the XDG_DATA_HOME that run() sets, which is the "data" folder here.
  stdfs::path user_root() const { return temp_ / "data/qv-jvx-analyzer/versions"; }

  // Runs the launcher with the data directory inside the test folder.
  std::pair<std::string, std::string> run(const std::vector<std::string>& args) {
    // Going through env sets the variable for the child alone, so the real data directory of
    // whoever runs the tests plays no part.
    std::vector<std::string> argv = {"env", "XDG_DATA_HOME=" + (temp_ / "data").string(),
                                     launcher().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // Each run must end with status 0, including those that fall back. EXPECT is used because
    // ASSERT cannot return from a function that has a result.
    EXPECT_EQ(run_program(argv, (temp_ / "out").string(), (temp_ / "err").string()), 0);
    return {read_file(temp_ / "out"), read_file(temp_ / "err")};
  }

  TempDir temp_;
};

TEST_F(LauncherProgram, StartsThePackagedProgramWithoutAPerUserVersion) {
  auto [out, err] = run({"--automation", "two words"});
  EXPECT_EQ(out, "packaged --automation two words\n");
  EXPECT_EQ(err, "");
}

TEST_F(LauncherProgram, StartsANewerPerUserVersionWithTheSameArguments) {
  stdfs::create_directories(user_root());
  install_user_version(user_root(), QV_TEST_NEWER_VERSION);
  auto [out, err] = run({"--automation"});
  // The version is a macro holding a string literal, so it can be joined to its neighbours here.
  EXPECT_EQ(out, "user-" QV_TEST_NEWER_VERSION " --automation\n");
  EXPECT_EQ(err, "");
}

TEST_F(LauncherProgram, FallsBackToThePackagedProgramWhenThePerUserOneIsBroken) {
  stdfs::create_directories(user_root());
  install_user_version(user_root(), QV_TEST_NEWER_VERSION);
  // Overwrites the sound program with one that fails whatever it is asked, `--version` included.
  write_program(user_root() / QV_TEST_NEWER_VERSION / "qv-jvx-analyzer", "#!/bin/sh\nexit 1\n");
  auto [out, err] = run({"--automation"});
  EXPECT_EQ(out, "packaged --automation\n");
  EXPECT_EQ(err, "qv-jvx-analyzer: not starting the per-user version: " +
                     (user_root() / QV_TEST_NEWER_VERSION / "qv-jvx-analyzer").string() +
                     " does not start: it ended with status 1; starting the installed version\n");
}

TEST_F(LauncherProgram, StartsThePackagedProgramWhenOthersMayWriteThePerUserVersion) {
  install_user_version(user_root(), QV_TEST_NEWER_VERSION);
  // The program would still answer correctly; only the mode of its folder is changed.
  stdfs::permissions(user_root() / QV_TEST_NEWER_VERSION, stdfs::perms::others_write,
                     stdfs::perm_options::add);
  auto [out, err] = run({"--automation"});
  EXPECT_EQ(out, "packaged --automation\n");
  EXPECT_EQ(err, "qv-jvx-analyzer: not starting the per-user version: " +
                     (user_root() / QV_TEST_NEWER_VERSION).string() +
                     " can be written by other users; starting the installed version\n");
}

// The page may write in the data directory: a version found there is never
// the one that starts.
TEST_F(LauncherProgram, IgnoresVersionsInsideTheDataDirectory) {
  // This path differs from user_root() only in the letter case of one folder. The empty error text
  // below shows that the version is not even considered and refused.
  install_user_version(temp_ / "data/QV-JVX-Analyzer/versions", QV_TEST_NEWER_VERSION);
  auto [out, err] = run({"--automation"});
  EXPECT_EQ(out, "packaged --automation\n");
  EXPECT_EQ(err, "");
}

}  // namespace
