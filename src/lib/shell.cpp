// The command table (names, kinds, argument binding in order)
// and the dispatcher that runs each call where its kind says.
#include "lib/shell.h"

#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "act_commands/act_load.h"
#include "act_commands/act_save.h"
#include "act_commands/bpm_export.h"
#include "act_commands/save_data.h"
#include "commands/direct_commands.h"
#include "commands/edf_export.h"
#include "commands/enhanced_dat.h"
#include "commands/filter.h"
#include "commands/load_recording.h"
#include "commands/process.h"
#include "commands/record_view.h"
#include "commands/save_data.h"
#include "commands/zev_export.h"
#include "act_util/act_file.h"
#include "lib/binding.h"
#include "base/json_writer.h"

namespace lib {
namespace {

using json = nlohmann::json;
using base::Result;

// A body's success value as the JSON value the page receives: a text as a
// JSON string (a JSON text result is parsed by the page a second time), a
// list of texts as an array, a number as a number.
std::string to_json_value(const std::string& text) {
  std::string out;
  // Two extra bytes for the surrounding quotes. Characters that need escaping make the result
  // longer, and the string then simply grows.
  out.reserve(text.size() + 2);
  base::json::append_string(out, text);
  return out;
}

// The brackets are written outside the loop, so an empty list still reaches the page as an array.
std::string to_json_value(const std::vector<std::string>& texts) {
  base::json::Writer w;
  w.begin_array();
  for (const auto& t : texts) w.value(t);
  w.end_array();
  return w.take();
}

// A body that returns an integer type would also convert to this overload, and a double holds
// integers exactly only up to 2^53.
std::string to_json_value(double number) {
  std::string out;
  base::json::append_double(out, number);
  return out;
}

// Already the JSON value itself (a recording's JSON, quoted as it was
// printed): passed on without a copy.
std::string to_json_value(base::json::Encoded&& value) { return std::move(value.json); }

// Turns a body's typed result into the one form a Job returns. An error text passes through
// unchanged; a value goes to the to_json_value overload that fits T. The move is needed for
// Encoded, whose overload binds to rvalues only, and it lets a large recording pass without a
// copy.
template <class T>
Result<std::string> answer(Result<T> body) {
  if (!body) return base::fail(body.error());
  return to_json_value(std::move(*body));
}

// What a bound call runs: the state (state tasks only) and the app handle.
using Job = std::function<Result<std::string>(AppState* state, commands::AppHandle& app)>;
using Binder = Result<Job> (*)(std::string_view name, const json& args);

// One row of the dispatch table. The binder is a plain function pointer, so the lambdas in the
// table cannot capture anything; what a call needs later has to be captured by the Job they
// return.
struct Command {
  std::string_view name;
  // Must agree with what the Job does. StateTask jobs receive a valid state pointer, Task jobs
  // receive nullptr, so a row whose body dereferences the state has to be a StateTask.
  CommandKind kind;
  Binder bind;
};

// Each binder reads its keys in the table's order; the first failure is the
// answer and the body never runs.
#define BIND(expr, var)                      \
  auto var = (expr);                         \
  if (!var) return base::fail(var.error())

// The direct recorder-file commands come first. They answer from one file and touch
// no state, and they run on the task pool like process_folder: read where
// the call arrives, a long HAT file would stop the window from drawing.
const Command kCommands[] = {
    {"get_header", CommandKind::Task,
     [](std::string_view n, const json& a) -> Result<Job> {
       // BIND leaves a checked Result in the variable, hence the `*path` below. It expands to two
       // statements with a return inside, so it belongs directly in the binder's block and never
       // under an unbraced `if`.
       BIND(bind::text(n, "filePath", a), path);
       // Captured by value because the job runs later on a pool thread, when the caller's
       // arguments may no longer exist. The same holds for the captures in the other rows.
       return Job([path = *path](AppState*, commands::AppHandle&) { return answer(commands::get_header(path)); });
     }},
    {"get_dat_data", CommandKind::Task,
     [](std::string_view n, const json& a) -> Result<Job> {
       BIND(bind::text(n, "filePath", a), path);
       return Job([path = *path](AppState*, commands::AppHandle&) { return answer(commands::get_dat_data(path)); });
     }},
    {"get_dat_header_raw", CommandKind::Task,
     [](std::string_view n, const json& a) -> Result<Job> {
       BIND(bind::text(n, "file", a), file);
       return Job(
           [file = *file](AppState*, commands::AppHandle&) { return answer(commands::get_dat_header_raw(file)); });
     }},
    {"get_ids_from_hat", CommandKind::Task,
     [](std::string_view n, const json& a) -> Result<Job> {
       BIND(bind::text(n, "filePath", a), path);
       return Job(
           [path = *path](AppState*, commands::AppHandle&) { return answer(commands::get_ids_from_hat(path)); });
     }},
    {"get_ids_from_act", CommandKind::Task,
     [](std::string_view n, const json& a) -> Result<Job> {
       BIND(bind::text(n, "filePath", a), path);
       return Job(
           [path = *path](AppState*, commands::AppHandle&) { return answer(act_util::get_ids_from_act(path)); });
     }},
    {"get_ecg_protobuf", CommandKind::Task,
     [](std::string_view n, const json& a) -> Result<Job> {
       BIND(bind::text(n, "filePath", a), path);
       return Job(
           [path = *path](AppState*, commands::AppHandle&) { return answer(commands::get_ecg_protobuf(path)); });
     }},
    {"get_duration_of_record", CommandKind::Task,
     [](std::string_view n, const json& a) -> Result<Job> {
       // The order of these lines decides which error the page sees: with both "start" and "end"
       // missing, the answer names "start".
       BIND(bind::text(n, "start", a), start);
       BIND(bind::text(n, "end", a), end);
       BIND(bind::text(n, "format", a), format);
       return Job([start = *start, end = *end, format = *format](AppState*, commands::AppHandle&) {
         return answer(commands::get_duration_of_record(start, end, format));
       });
     }},
    {"get_record", CommandKind::StateTask,
     [](std::string_view n, const json& a) -> Result<Job> {
       BIND(bind::i32(n, "id", a), id);
       BIND(bind::i64(n, "idx", a), idx);
       BIND(bind::text(n, "hatFile", a), hat);
       BIND(bind::text(n, "workingDir", a), dir);
       return Job([id = *id, idx = *idx, hat = *hat, dir = *dir](AppState* s, commands::AppHandle&) {
         // The dereference relies on the StateTask kind of this row; a Task would be called with a
         // null state.
         return answer(commands::get_record(*s, id, idx, hat, dir));
       });
     }},
    {"save_record", CommandKind::StateTask,
     [](std::string_view n, const json& a) -> Result<Job> {
       BIND(bind::text(n, "protobufFile", a), file);
       BIND(bind::i32(n, "recordId", a), id);
       BIND(commands::deserialize_save_data_argument(n, "saveData", a), data);
       // The bound data is moved into the capture to spare a copy. Job is a std::function, so each
       // captured value must still be copyable, and since the lambda is not mutable the body sees
       // the data as const.
       return Job([file = *file, id = *id, data = std::move(*data)](AppState* s, commands::AppHandle&) {
         return answer(commands::save_record(*s, file, id, data));
       });
     }},
    {"get_ecg_from_file", CommandKind::StateTask,
     [](std::string_view n, const json& a) -> Result<Job> {
       BIND(bind::text(n, "hatFile", a), hat);
       BIND(bind::text(n, "workingDir", a), dir);
       return Job([hat = *hat, dir = *dir](AppState* s, commands::AppHandle&) {
         return answer(commands::get_ecg_from_file(*s, hat, dir));
       });
     }},
    {"process_file", CommandKind::StateTask,
     [](std::string_view n, const json& a) -> Result<Job> {
       BIND(bind::i64(n, "recordCount", a), count);
       BIND(commands::deserialize_filter_argument(n, "filter", a), filter);
       BIND(bind::owned_text(n, "filterDir", a), dir);
       BIND(bind::owned_text(n, "protobufPath", a), path);
       return Job([count = *count, filter = std::move(*filter), dir = *dir, path = *path](
                      AppState* s, commands::AppHandle& app) {
         // Needs both the state and the app handle, unlike most state commands, which leave the
         // handle parameter unnamed.
         return answer(commands::process_file(*s, app, count, filter, dir, path));
       });
     }},
    {"process_record_command", CommandKind::StateTask,
     [](std::string_view n, const json& a) -> Result<Job> {
       BIND(bind::i32(n, "id", a), id);
       BIND(commands::deserialize_filter_argument(n, "filter", a), filter);
       BIND(bind::owned_text(n, "filterDir", a), dir);
       BIND(bind::owned_text(n, "protobufPath", a), path);
       // Bound last here, though get_record binds its "idx" right after "id". A call with a bad
       // "filter" and a bad "idx" is therefore answered with the filter's error.
       BIND(bind::i64(n, "idx", a), idx);
       return Job([id = *id, filter = std::move(*filter), dir = *dir, path = *path, idx = *idx](
                      AppState* s, commands::AppHandle& app) {
         return answer(commands::process_record_command(*s, app, id, filter, dir, path, idx));
       });
     }},
    {"process_folder", CommandKind::Task,
     [](std::string_view n, const json& a) -> Result<Job> {
       BIND(bind::text_list(n, "hatFiles", a), hats);
       BIND(bind::text(n, "workingDir", a), dir);
       BIND(commands::deserialize_filter_argument(n, "filter", a), filter);
       BIND(bind::owned_text(n, "filterDir", a), filter_dir);
       // Works from the list of files and the app handle without the loaded recordings, so it can
       // be a Task and does not queue behind the state commands.
       return Job([hats = std::move(*hats), dir = *dir, filter = std::move(*filter), filter_dir = *filter_dir](
                      AppState*, commands::AppHandle& app) {
         return answer(commands::process_folder(app, hats, dir, filter, filter_dir));
       });
     }},
    {"export_to_edf", CommandKind::StateTask,
     [](std::string_view n, const json& a) -> Result<Job> {
       BIND(bind::boolean(n, "isDdMm", a), dd_mm);
       BIND(bind::text(n, "dateSep", a), date_sep);
       BIND(bind::text(n, "timeSep", a), time_sep);
       BIND(bind::text(n, "outputFilePath", a), out);
       return Job([dd_mm = *dd_mm, date_sep = *date_sep, time_sep = *time_sep, out = *out](AppState* s,
                                                                                          commands::AppHandle&) {
         return answer(commands::export_to_edf(*s, dd_mm, date_sep, time_sep, out));
       });
     }},
    {"write_to_enhanced_dat", CommandKind::StateTask,
     [](std::string_view n, const json& a) -> Result<Job> {
       BIND(bind::text(n, "userOrPc", a), user_or_pc);
       BIND(bind::text(n, "datFile", a), dat);
       BIND(bind::text(n, "workingFolder", a), dir);
       return Job([user_or_pc = *user_or_pc, dat = *dat, dir = *dir](AppState* s, commands::AppHandle&) {
         return answer(commands::write_to_enhanced_dat(*s, user_or_pc, dat, dir));
       });
     }},
    {"write_to_zev_hrv_cqi", CommandKind::StateTask,
     [](std::string_view n, const json& a) -> Result<Job> {
       BIND(bind::text(n, "filename", a), name);
       BIND(bind::text(n, "workingDir", a), dir);
       BIND(bind::text(n, "userOrPc", a), user_or_pc);
       BIND(bind::text(n, "datetimeFormat", a), format);
       BIND(bind::i32(n, "pcPointOffset", a), offset);
       return Job([name = *name, dir = *dir, user_or_pc = *user_or_pc, format = *format, offset = *offset](
                      AppState* s, commands::AppHandle&) {
         return answer(commands::write_to_zev_hrv_cqi(*s, name, dir, user_or_pc, format, offset));
       });
     }},
    {"get_act_header", CommandKind::Task,
     [](std::string_view n, const json& a) -> Result<Job> {
       BIND(bind::text(n, "filePath", a), path);
       return Job(
           [path = *path](AppState*, commands::AppHandle&) { return answer(act_commands::get_act_header(path)); });
     }},
    {"get_act_from_file", CommandKind::StateTask,
     [](std::string_view n, const json& a) -> Result<Job> {
       BIND(bind::text(n, "actFile", a), act);
       BIND(bind::text(n, "workingDir", a), dir);
       return Job([act = *act, dir = *dir](AppState* s, commands::AppHandle&) {
         return answer(act_commands::get_act_from_file(*s, act, dir));
       });
     }},
    {"get_act_record", CommandKind::StateTask,
     [](std::string_view n, const json& a) -> Result<Job> {
       BIND(bind::i32(n, "id", a), id);
       BIND(bind::i64(n, "idx", a), idx);
       return Job([id = *id, idx = *idx](AppState* s, commands::AppHandle&) {
         return answer(act_commands::get_act_record(*s, id, idx));
       });
     }},
    {"save_act_record", CommandKind::StateTask,
     [](std::string_view n, const json& a) -> Result<Job> {
       BIND(bind::text(n, "protobufFile", a), file);
       BIND(bind::i32(n, "recordId", a), id);
       BIND(act_commands::deserialize_act_save_data_argument(n, "saveData", a), data);
       return Job([file = *file, id = *id, data = std::move(*data)](AppState* s, commands::AppHandle&) {
         return answer(act_commands::save_act_record(*s, file, id, data));
       });
     }},
    {"write_to_bpm_file", CommandKind::StateTask,
     [](std::string_view n, const json& a) -> Result<Job> {
       BIND(bind::text(n, "filename", a), name);
       BIND(bind::text(n, "workingDir", a), dir);
       BIND(bind::text(n, "datetimeFormat", a), format);
       return Job([name = *name, dir = *dir, format = *format](AppState* s, commands::AppHandle&) {
         return answer(act_commands::write_to_bpm_file(*s, name, dir, format));
       });
     }},
};

#undef BIND

// Exact, case-sensitive search from the top of the table. The pointer refers to a static row and
// stays valid while the program runs; an unknown name gives nullptr.
const Command* find_command(std::string_view name) {
  for (const auto& c : kCommands) {
    if (c.name.size() == name.size() && c.name == name) return &c;
  }
  return nullptr;
}

// Runs a body and answers; a fault the body did not turn into an error text
// still answers, with the fault's own text.
template <class Body>
void run_and_answer(const Body& body, Reply& reply) {
  // The body runs on a worker thread, where an escaping exception would reach no caller that could
  // answer the page. Catching here turns it into a rejection, so the page is not left waiting.
  try {
    auto result = body();
    if (result) {
      reply.resolve(std::move(*result));
    } else {
      // An expected failure: the body's own text goes out as it is. The "Command failed" prefix
      // below is kept for exceptions.
      reply.reject(result.error());
    }
  } catch (const std::exception& e) {
    reply.reject(std::string("Command failed: ") + e.what());
  } catch (...) {
    // Something other than a std::exception was thrown, so there is no text to add.
    reply.reject("Command failed");
  }
}

}  // namespace

// Lets a caller learn where a command would run without binding its arguments. The result points
// into the static table and is nullptr for an unknown name.
const CommandKind* find_command_kind(std::string_view name) {
  const Command* c = find_command(name);
  return c ? &c->kind : nullptr;
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

// Starts with the task pool but no state: until setup() has run, Task commands work while state
// commands are rejected.
Shell::Shell(std::shared_ptr<commands::AppHandle> app, std::size_t task_threads)
    : app_(std::move(app)), tasks_(std::make_unique<WorkQueue>(task_threads, "jvx-task")) {}

// Defined here, where WorkQueue is a complete type, as the unique_ptr needs in order to delete it.
Shell::~Shell() = default;

// Shares its threads with the Task commands, so a long job takes a thread from them. The job is
// posted as it is, without run_and_answer around it, and has to deal with its own errors.
void Shell::post_task(std::function<void()> job) { tasks_->post(std::move(job)); }

// Has to come before the first state command. It registers the state with both record lists empty,
// together with the executor that runs the state jobs.
void Shell::setup() { registry_.manage(std::make_shared<SharedState>()); }

// Looks the state up itself, so it also answers properly when called without invoke_handler. A
// missing state is rejected at once on the caller's thread; otherwise the body is queued and the
// reply comes from the executor.
void Shell::run_on_state(std::string_view command, StateBody body, ReplyPtr reply) {
  auto shared = registry_.get<SharedState>();
  if (!shared) {
    reply->reject(bind::state_not_managed(command));
    return;
  }
  // A raw pointer: the registry keeps the state alive for the shell's life,
  // and the executor inside it drains before the state goes.
  shared->executor.post([body = std::move(body), state = shared.get(), reply] {
    // The reply is captured by value as a shared pointer, so it lives until the body has finished,
    // even if the caller has long let go of its own copy.
    run_and_answer([&] { return body(state->state); }, *reply);
  });
}

// Returns false only for an unknown name, and then leaves the reply untouched, so the caller must
// answer, for which not_found_text has the wording. True means the reply has been rejected already
// or the job is queued.
bool Shell::invoke_handler(const std::string& name, const json& args, ReplyPtr reply) {
  const Command* command = find_command(name);
  if (!command) return false;

  // `state` is bound first, before any keyed argument.
  if (command->kind == CommandKind::StateTask && !registry_.get<SharedState>()) {
    // Example: get_record called with no arguments before setup() gets this text and not a
    // complaint about the missing "id". The later check in run_on_state would come too late for
    // that order.
    reply->reject(bind::state_not_managed(name));
    return true;
  }
  // Binding happens at once, on the caller's thread, so that state tasks
  // queue for the lock in exactly the order they were called.
  auto job = command->bind(name, args);
  if (!job) {
    // Nothing has been queued yet, so a call with bad arguments neither waits for the state nor
    // takes a pool thread.
    reply->reject(job.error());
    return true;
  }

  // A local copy of the shared pointer, so the queued lambdas hold the handle itself instead of
  // capturing `this`.
  auto app = app_;
  // There is no default branch: a new kind without its own case would return true below with no
  // answer ever sent.
  switch (command->kind) {
    case CommandKind::StateTask:
      // Adapts the Job to a StateBody: the reference becomes the non-null pointer that the state
      // rows dereference.
      run_on_state(name, [job = std::move(*job), app](AppState& state) { return job(&state, *app); }, reply);
      break;
    case CommandKind::Task:
      tasks_->post([job = std::move(*job), app, reply] {
        // The null state is deliberate: pool threads run side by side, outside the state's
        // executor, and must not reach the shared recordings.
        run_and_answer([&] { return job(nullptr, *app); }, *reply);
      });
      break;
  }
  return true;
}

}  // namespace lib
