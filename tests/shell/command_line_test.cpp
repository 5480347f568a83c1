// The program's command line: what each start is asked to do, the toolkit's
// options handed on, and the usage printed by "--help" and for a bad option
// before anything starts, also without a display.
#include "shell/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/host.h"
#include "shell/run.h"

namespace {

// argv for a list of arguments after the program's name.
struct Args {
  // Builds an argv as main receives it. The program's name is inserted before a pointer is taken,
  // because inserting moves the strings and would leave earlier pointers dangling. For the same
  // reason text must not change afterwards, and a copy of this struct would still point into the
  // strings of the original.
  explicit Args(std::vector<std::string> list) : text(std::move(list)) {
    text.insert(text.begin(), "qv-jvx-analyzer");
    for (auto& t : text) pointers.push_back(t.data());
    // argv ends with a null pointer, as the language promises to main; argc() counts text and so
    // leaves it out.
    pointers.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(text.size()); }
  char** argv() { return pointers.data(); }
  std::vector<std::string> text;
  std::vector<char*> pointers;
};

// Arguments are read from left to right and the first one that asks for help, asks for the version
// or is refused settles the start. "--automation --help --bogus" is therefore a request for help,
// and the bad option behind it is not reported. "--headless" and "--automation" settle nothing and
// the reading goes on past them.
TEST(CommandLine, TheFirstDecidingArgumentWins) {
  using shell::StartAction;
  struct Case {
    std::vector<std::string> args;
    StartAction action;
    // Empty unless the action is bad_option. The option is named without its value: "--bogus=1" is
    // reported as '--bogus'.
    std::string problem;
  };
  const Case cases[] = {
      {{}, StartAction::run, ""},
      {{"--headless"}, StartAction::run, ""},
      {{"--automation", "--headless"}, StartAction::run, ""},
      {{"--help"}, StartAction::help, ""},
      {{"--automation", "--help", "--bogus"}, StartAction::help, ""},
      {{"--version"}, StartAction::version, ""},
      {{"--version", "--help"}, StartAction::version, ""},
      {{"--bogus"}, StartAction::bad_option, "unknown option '--bogus'"},
      {{"--bogus", "--help"}, StartAction::bad_option, "unknown option '--bogus'"},
      {{"--bogus=1"}, StartAction::bad_option, "unknown option '--bogus'"},
      {{"-h"}, StartAction::bad_option, "unknown option '-h'"},
      {{"--help=me"}, StartAction::bad_option, "unknown option '--help'"},
      {{"--Help"}, StartAction::bad_option, "unknown option '--Help'"},
      // The toolkit's own options, both forms, and their values.
      {{"--display=:1", "--headless"}, StartAction::run, ""},
      {{"--display", ":1", "--class", "Qv", "--name=qv", "--g-fatal-warnings"}, StartAction::run, ""},
      {{"--gtk-debug=all", "--gtk-no-debug", "x", "--gdk-debug=all", "--gdk-no-debug=all", "--gtk-module=m"},
       StartAction::run,
       ""},
      // A value that looks like an option is the toolkit option's value.
      {{"--name", "--help"}, StartAction::run, ""},
      {{"--display"}, StartAction::bad_option, "option '--display' needs a value"},
      {{"--displayx"}, StartAction::bad_option, "unknown option '--displayx'"},
      // Arguments that are no option, and everything after "--".
      {{"notes.txt", "-"}, StartAction::run, ""},
      {{"--", "--bogus", "--help"}, StartAction::run, ""},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    Args args(c.args);
    const shell::CommandLine line = shell::read_command_line(args.argc(), args.argv());
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.problem, c.problem);
  }
}

// The host options keep only what belongs to the toolkit, in the given order and form: "--display"
// and ":7" stay two entries, "--class=Qv" stays one. "--automation" becomes a flag, while
// "--bogus" and "notes.txt" are left out without an error, since refusing an option is the work of
// read_command_line.
TEST(CommandLine, TheToolkitsOptionsGoToTheHostAsGiven) {
  Args args({"--automation", "--display", ":7", "--bogus", "--class=Qv", "--g-fatal-warnings", "notes.txt"});
  const framework::HostOptions options = framework::parse_host_options(args.argc(), args.argv());
  EXPECT_TRUE(options.automation);
  EXPECT_FALSE(options.headless);
  EXPECT_EQ(options.toolkit_args,
            (std::vector<std::string>{"--display", ":7", "--class=Qv", "--g-fatal-warnings"}));
}

// Looks for the option names as parts of the text, so the wording around them can change freely,
// but a renamed option has to be changed here too.
TEST(CommandLine, TheUsageNamesEveryOptionThatExists) {
  const std::string usage = shell::usage_text();
  for (const char* option : {"--help", "--version", "--headless", "--automation", "--display=DISPLAY"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
}

// Handed to run_with where the real program passes the maker of its context. It cannot return one,
// so it suits only starts that end before a context is asked for.
framework::ApplicationContext no_context() {
  throw std::runtime_error("the context is not needed");
}

// run_with in a data home of its own, which no refused start may create.
class Start : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/qv-command-line-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The "data" folder is named but not created, so a test can tell from its existence whether a
    // start has written there.
    ASSERT_EQ(::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1), 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

// Help is a normal answer: status 0 and the usage on standard output. A bad option gives status 2,
// leaves standard output empty and puts the reason in front of the usage on the error stream.
TEST_F(Start, HelpAndABadOptionPrintTheUsageAndEndBeforeAnythingStarts) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {{"--help"}, 0, shell::usage_text(), ""},
      {{"--headless", "--help"}, 0, shell::usage_text(), ""},
      {{"--headless", "--bogus"}, 2, "", "qv-jvx-analyzer: unknown option '--bogus'\n" + shell::usage_text()},
      {{"--display"}, 2, "", "qv-jvx-analyzer: option '--display' needs a value\n" + shell::usage_text()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    Args args(c.args);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = shell::run_with(args.argc(), args.argv(), no_context);
    // Both captures end before the first expectation, so that a failure message is not swallowed
    // by them.
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "data"));
  }
}

// The program itself with no display at all.
struct Outcome {
  // The exit code, or -1 if the command was ended by a signal.
  int status;
  std::string out;
  std::string err;
};

// Runs the built program through the shell with both display variables removed, its home and data
// folders inside dir and no input. The args are put in unquoted, so the shell splits them at
// spaces. QV_BIN_DIR has to be a string literal, because it is joined to its neighbours by the
// compiler.
Outcome program(const std::filesystem::path& dir, const std::string& args) {
  const std::string command =
      "env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + dir.string() + "' XDG_DATA_HOME='" +
      (dir / "data").string() + "' '" QV_BIN_DIR "/qv-jvx-analyzer' " + args + " > '" +
      (dir / "out.txt").string() + "' 2> '" + (dir / "err.txt").string() + "' < /dev/null";
  // std::system returns a wait status and not the exit code, so it has to be taken apart below.
  const int raw = std::system(command.c_str());
  auto read = [](const std::filesystem::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read(dir / "out.txt"), read(dir / "err.txt")};
}

TEST_F(Start, TheProgramAnswersWithoutADisplay) {
  const Outcome help = program(dir_, "--help");
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.out, shell::usage_text());
  const Outcome bad = program(dir_, "--bogus");
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "qv-jvx-analyzer: unknown option '--bogus'\n" + shell::usage_text());
  // A toolkit option passes the command line and reaches the toolkit, which
  // finds no display there.
  const Outcome display = program(dir_, "--display=qv-no-such-display:99");
  EXPECT_EQ(display.status, shell::kStartupFailureStatus);
  // Only a part of the message is looked for, so other lines on the error stream do not matter.
  EXPECT_NE(display.err.find("cannot open a display"), std::string::npos) << display.err;
}

}  // namespace
