// The child-process service of the platform layer: start a program that ships
// beside the application with an argument vector and wait for its end.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace framework::process {

struct Command {
  // Must be absolute: the program is started from exactly this file, never
  // looked up in PATH and never through a shell.
  std::filesystem::path program;
  // argv[1] onwards; argv[0] is the program path.
  std::vector<std::string> args;
  // The child's working directory; empty keeps the caller's.
  std::filesystem::path working_dir;
};

// Runs `command` to its end. The child reads /dev/null as standard input and
// writes standard output and error to /dev/null (nothing reads them, and a
// pipe that nobody drains stops a talkative child for good); it inherits no
// descriptor above 2, default signal dispositions and an empty signal mask.
//
// Gives the exit code, or no code when a signal ended the child. With a
// `timeout` the child that outlives it is killed and reaped and the run
// fails with "timed out"; without one the wait has no limit.
// Errors: "program path is not absolute: " + path; "argument contains a NUL
// character" (exec would cut it there); "cannot start " + path + ": " + the
// system's text (a missing or non-executable file among others); "cannot
// wait for " + path + ": " + the system's text.
//
// `while_running`, when given, is called once on the calling thread after
// the child started and before the wait: the caller's own work that need not
// wait for the child (a batch telling of its last run while this one goes).
// The time limit runs meanwhile. Should it throw, the child is killed and
// reaped before the exception goes on.
base::Result<std::optional<int>> run(const Command& command,
                                     std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                     const std::function<void()>& while_running = {});

// Starts `program` detached (its own session, standard input from
// /dev/null) and does not wait for it: the new version the updater
// installed. Errors: "Cannot start " + path + ": " + the system's text.
base::Status start_detached(const std::filesystem::path& program);

// For tests: with true, waits with a timeout use the waitpid loop that
// serves kernels without pidfds instead of the watchdog thread that kills
// children past their limit.
void use_waitpid_loop_for_tests(bool on);

}  // namespace framework::process
