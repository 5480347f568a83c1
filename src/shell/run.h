// Process start-up: assembles the application (plug-ins, setup hook,
// dispatcher), builds the application context on a thread of its own and
// hands the main thread to the host's event loop.
#pragma once

#include <cstddef>
#include <functional>

#include "base/result.h"
#include "framework/context.h"

namespace shell {

// The context thread's stack: 8 MiB.
inline constexpr std::size_t kContextStackBytes = 8u * 1024u * 1024u;

// Exit status of a start-up that failed before the event loop ran.
inline constexpr int kStartupFailureStatus = 101;

using ContextBuilder = std::function<framework::ApplicationContext()>;

// Runs `build` on a new thread with a stack of `stack_bytes`, named after
// its job, and waits for it. Errors: "unable to create thread with 8MiB
// stack: " + the system's text; "the generated application context failed
// during creation" when `build` throws (its own report, "thread
// 'create-context' failed: " + what it threw, goes to standard error first).
base::Result<framework::ApplicationContext> build_context_on_thread(
    const ContextBuilder& build, std::size_t stack_bytes = kContextStackBytes);

// The application: "--automation" lets WebDriver drive the window,
// "--headless" runs without one (calls on standard input), "--version"
// prints the version and returns 0 without starting, "--help" prints the
// usage and returns 0, and an option it does not know is reported with the
// usage on standard error and answered with kUsageStatus (2), neither
// starting anything (lib/command_line.h). Ends the process
// when the event loop ends, with the loop's status, without waiting for
// tasks that still run. A start-up failure is reported on standard error
// and answered with kStartupFailureStatus.
int run(int argc, char** argv);

// run() with the context builder and the context thread's stack given.
int run_with(int argc, char** argv, const ContextBuilder& build,
             std::size_t stack_bytes = kContextStackBytes);

}  // namespace shell
