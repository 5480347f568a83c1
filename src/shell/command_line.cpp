// The program's command line and its usage text.
#include "shell/command_line.h"

#include <string_view>

#include "framework/host.h"

namespace shell {

// Sorts a start into run, help, version or bad option in one pass over the arguments; the first
// deciding argument returns at once and later ones go unread. run_with acts on the result before
// it starts anything, and prints usage_text for help and for a bad option.
CommandLine read_command_line(int argc, char** argv) {
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help") return {StartAction::help, {}};
    if (arg == "--version") return {StartAction::version, {}};
    if (arg == "--headless" || arg == "--automation") continue;
    const int span = framework::toolkit_option_span(argc, argv, i);
    if (span > 0) {
      // The loop's ++i adds the last step: a span of 2 adds 1 here, so the option's value is not
      // read as an option itself.
      i += span - 1;
      continue;
    }
    const std::string name(arg);
    if (span < 0) return {StartAction::bad_option, "option '" + name + "' needs a value"};
    // A lone "-" is too short to be an option and is passed over.
    if (arg.size() < 2 || arg[0] != '-') continue;
    // "--foo=bar" is reported as "--foo"; without '=', find gives npos and substr keeps the whole
    // argument.
    return {StartAction::bad_option, "unknown option '" + std::string(arg.substr(0, arg.find('='))) + "'"};
  }
  return {};
}

std::string usage_text() {
  return "Usage: qv-jvx-analyzer [OPTION]...\n"
         "Opens the window for reviewing heart-rate logger recordings.\n"
         "\n"
         "  --help              print this help and end\n"
         "  --version           print the version and end\n"
         "  --headless          run without a window: page calls are read from standard\n"
         "                      input and answered on standard output\n"
         "  --automation        let a WebDriver session drive the window\n"
         "\n"
         "The toolkit's own options are passed on to it: --display=DISPLAY,\n"
         "--class=CLASS, --name=NAME, --gtk-module=MODULES, --gtk-debug=FLAGS,\n"
         "--gtk-no-debug=FLAGS, --gdk-debug=FLAGS, --gdk-no-debug=FLAGS and\n"
         "--g-fatal-warnings.\n";
}

}  // namespace shell
