// The program's command line: what a start is asked to do, and the usage
// text that lists the options.
#pragma once

#include <string>

namespace shell {

enum class StartAction {
  run,         // open the window (or run headless)
  help,        // print the usage on standard output and end with 0
  version,     // print the version and end with 0
  bad_option,  // print the problem and the usage on standard error, end with 2
};

struct CommandLine {
  StartAction action = StartAction::run;
  // For bad_option: what is wrong, one line without its end.
  std::string problem;
};

// Exit status of a start refused for its command line.
inline constexpr int kUsageStatus = 2;

// Reads the arguments in order; the first of "--help", "--version" and an
// option the program does not know decides. "--headless", "--automation"
// and the toolkit's own options (framework::toolkit_option_span) go on to
// the start; arguments that are no option, and all after "--", are left
// alone.
CommandLine read_command_line(int argc, char** argv);

// The usage: the synopsis and one line per option.
std::string usage_text();

}  // namespace shell
