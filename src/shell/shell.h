// The application shell: the one shared state behind its executor, the
// command table and the dispatcher. It knows nothing of the
// window: calls come in as a name, a JSON argument object and a Reply.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "commands/app_handle.h"
#include "shell/reply.h"
#include "shell/work_queue.h"
#include "state/app_state.h"

namespace shell {

// AppState inside its lock. The lock is a single-threaded FIFO executor:
// state commands queue up without holding a thread, take the state in the
// order they asked, hold it for their whole body (also while the filter
// program runs) and release it on every path, an exception included.
struct SharedState {
  state::AppState state;
  WorkQueue executor{1, "jvx-state"};
};

enum class CommandKind {
  StateTask,  // binds at once, runs on the state executor
  // Binds at once, runs on the task pool beside anything: the commands that
  // take no state, the direct recorder-file commands among them. The
  // caller's thread (in the window, the one that draws the page) never
  // waits for a file.
  Task,
};

// Whether `name` is one of the table's commands, and how it runs.
const CommandKind* find_command_kind(std::string_view name);

// A row of the command table as its binding reads a call: the command's name
// and the keys of its arguments, in the order they are bound.
struct CommandKeys {
  std::string_view name;
  std::vector<std::string_view> keys;
};

// Every row of the table, in its order; a copy, so nothing can change the
// table through it.
std::vector<CommandKeys> command_keys();

class Shell {
 public:
  // `app` emits events to the page and locates the filter program.
  explicit Shell(std::shared_ptr<commands::AppHandle> app, std::size_t task_threads = 4);
  ~Shell();

  // The setup hook: creates the state, both lists empty. Until then every
  // state command is answered with the "state not managed" text.
  void setup();

  // Dispatches one call. False when `name` is not a command: the caller then
  // answers "Command <name> not found" (see not_found_text). Otherwise
  // `reply` is answered exactly once: at once when the arguments do not
  // bind, else later from a worker; no body runs on the caller's thread.
  bool invoke_handler(const std::string& name, const nlohmann::json& args, ReplyPtr reply);

  // What every state command runs through: `body` gets the state on the
  // state executor, after every state command called before it, and its
  // result (a JSON value, or an error text; a thrown exception's text too)
  // answers `reply`. Before setup the reply is the "state not managed"
  // text.
  using StateBody = std::function<base::Result<std::string>(state::AppState&)>;
  void run_on_state(std::string_view command, StateBody body, ReplyPtr reply);

  // Runs `job` on the task pool, beside the commands that take no state.
  void post_task(std::function<void()> job);

 private:
  // The state once setup made it; read under the mutex, which is held only
  // for the look, never while a command runs.
  std::shared_ptr<SharedState> shared_state() const;

  std::shared_ptr<commands::AppHandle> app_;
  mutable std::mutex state_mutex_;
  std::shared_ptr<SharedState> state_;
  // Declared last: destroyed first, so queued tasks finish while the rest
  // of the shell still exists.
  std::unique_ptr<WorkQueue> tasks_;
};

std::string not_found_text(std::string_view name);

// "state not managed for field `state` on command `<command>`. You must call
// `.manage()` before using this command"
std::string state_not_managed(std::string_view command);

}  // namespace shell
