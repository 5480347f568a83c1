// The command table, one row a command naming its body and its argument
// readers, and the dispatcher that runs each call where its kind says.
#include "shell/shell.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "act_commands/act_load.h"
#include "act_commands/act_save.h"
#include "act_commands/bpm_export.h"
#include "act_commands/save_data.h"
#include "base/json_writer.h"
#include "commands/direct_commands.h"
#include "commands/edf_export.h"
#include "commands/enhanced_dat.h"
#include "commands/filter.h"
#include "commands/load_recording.h"
#include "commands/process.h"
#include "commands/record_save.h"
#include "commands/record_view.h"
#include "commands/save_data.h"
#include "commands/zev_export.h"
#include "commands_common/arg_reader.h"
#include "recorder/act_file.h"

namespace shell {
namespace {

using json = nlohmann::json;
using base::Result;

// A body's success value as the JSON value the page receives: a text as a
// JSON string (a JSON text result is parsed by the page a second time), a
// list of texts as an array, a number as a number.
std::string to_json_value(const std::string& text) {
  return base::json::string_value(text);
}

std::string to_json_value(const std::vector<std::string>& texts) {
  base::json::Writer w;
  w.begin_array();
  for (const auto& t : texts) w.value(t);
  w.end_array();
  return w.take();
}

std::string to_json_value(double number) {
  return base::json::double_value(number);
}

// Already the JSON value itself (a recording's JSON, quoted as it was
// printed): passed on without a copy.
std::string to_json_value(base::json::Encoded&& value) {
  return std::move(value.json);
}

template <class T>
Result<std::string> answer(Result<T> body) {
  if (!body) return base::fail(body.error());
  return to_json_value(std::move(*body));
}

// What a bound call runs: the state (state tasks only) and the app handle.
using Job = std::function<Result<std::string>(state::AppState* state, commands::AppHandle& app)>;
using Binder = std::function<Result<Job>(std::string_view name, const json& args)>;

struct Command {
  std::string_view name;
  CommandKind kind;
  Binder bind;
  std::vector<std::string_view> keys;  // the readers' keys, in binding order
};

template <class F>
struct Signature;
template <class R, class... P>
struct Signature<R (*)(P...)> {
  using Params = std::tuple<P...>;
};

// Whether parameter I of a body is of the kind `Kind`, the cv-qualified
// reference taken off; false past the last parameter.
template <class Params, std::size_t I, class Kind>
constexpr bool parameter_is() {
  if constexpr (I < std::tuple_size_v<Params>) {
    return std::is_same_v<std::remove_cvref_t<std::tuple_element_t<I, Params>>, Kind>;
  } else {
    return false;
  }
}

// One row of the table: the body `Body` and a reader for each of its
// arguments, in the body's order, which is the order they are bound in. A
// body whose first parameter is the state runs as a state task; the app
// handle, when the body takes it, comes next. The rest must match the
// readers one for one, in number and type, or the table does not compile.
// Binding reads each key with its reader and stops at the first failure,
// whose text is the answer; the body then never runs.
template <auto Body, class... T>
Command command(std::string_view name, commands_common::arg::Reader<T>... readers) {
  using Params = typename Signature<decltype(Body)>::Params;
  constexpr bool takes_state = parameter_is<Params, 0, state::AppState>();
  constexpr std::size_t app_at = takes_state ? 1 : 0;
  constexpr bool takes_app = parameter_is<Params, app_at, commands::AppHandle>();
  constexpr std::size_t first = app_at + (takes_app ? 1 : 0);
  static_assert(std::tuple_size_v<Params> == first + sizeof...(T),
                "one reader for each argument of the body");
  static_assert(
      []<std::size_t... I>(std::index_sequence<I...>) {
        return (parameter_is<Params, first + I, T>() && ...);
      }(std::index_sequence_for<T...>{}),
      "each reader reads its argument's type");

  Binder bind = [readers = std::tuple(readers...)](std::string_view n, const json& a) -> Result<Job> {
    std::tuple<std::optional<T>...> values;
    std::string error;
    const bool bound = [&]<std::size_t... I>(std::index_sequence<I...>) {
      // && stops at the first reader that fails.
      return ([&] {
        auto value = std::get<I>(readers)(n, a);
        if (!value) {
          error = value.error();
          return false;
        }
        std::get<I>(values).emplace(std::move(*value));
        return true;
      }() && ...);
    }
    (std::index_sequence_for<T...>{});
    if (!bound) return base::fail(error);
    return Job([values = std::move(values)](state::AppState* state, commands::AppHandle& app) {
      (void)state;  // unused by the bodies that take no state
      (void)app;
      return std::apply(
          [&](const auto&... v) {
            if constexpr (takes_state && takes_app) {
              return answer(Body(*state, app, *v...));
            } else if constexpr (takes_state) {
              return answer(Body(*state, *v...));
            } else if constexpr (takes_app) {
              return answer(Body(app, *v...));
            } else {
              return answer(Body(*v...));
            }
          },
          values);
    });
  };
  return Command{
      name, takes_state ? CommandKind::StateTask : CommandKind::Task, std::move(bind), {readers.key...}};
}

namespace arg = commands_common::arg;

// The wording of the filter commands' folder and record file texts.
constexpr arg::TextWording kOwned = arg::TextWording::kOwned;
constexpr arg::Reader<commands::Filter> filter(std::string_view key) {
  return {key, &commands::deserialize_filter_argument};
}
constexpr arg::Reader<commands::SaveData> ecg_save_data(std::string_view key) {
  return {key, &commands::deserialize_save_data_argument};
}
constexpr arg::Reader<act_commands::SaveData> act_save_data(std::string_view key) {
  return {key, &act_commands::deserialize_act_save_data_argument};
}

// One row a command. A body that takes no state (the direct recorder-file
// commands, get_act_header, process_folder) runs on the task pool: read
// where the call arrives, a long HAT file would stop the window from
// drawing.
const std::vector<Command>& command_table() {
  static const std::vector<Command> table = {
      command<&commands::get_header>("get_header", arg::text("filePath")),
      command<&commands::get_dat_data>("get_dat_data", arg::text("filePath")),
      command<&commands::get_dat_header_raw>("get_dat_header_raw", arg::text("file")),
      command<&commands::get_ids_from_hat>("get_ids_from_hat", arg::text("filePath")),
      command<&recorder::get_ids_from_act>("get_ids_from_act", arg::text("filePath")),
      command<&commands::get_ecg_protobuf>("get_ecg_protobuf", arg::text("filePath")),
      command<&commands::get_duration_of_record>("get_duration_of_record", arg::text("start"),
                                                 arg::text("end"), arg::text("format")),
      command<&commands::get_record>("get_record", arg::i32("id"), arg::i64("idx"), arg::text("hatFile"),
                                     arg::text("workingDir")),
      command<&commands::save_record>("save_record", arg::text("protobufFile"), arg::i32("recordId"),
                                      ecg_save_data("saveData")),
      command<&commands::get_ecg_from_file>("get_ecg_from_file", arg::text("hatFile"),
                                            arg::text("workingDir")),
      command<&commands::process_file>("process_file", arg::i64("recordCount"), filter("filter"),
                                       arg::text("filterDir", kOwned), arg::text("protobufPath", kOwned)),
      command<&commands::process_record_command>("process_record_command", arg::i32("id"), filter("filter"),
                                                 arg::text("filterDir", kOwned),
                                                 arg::text("protobufPath", kOwned), arg::i64("idx")),
      command<&commands::process_folder>("process_folder", arg::text_list("hatFiles"),
                                         arg::text("workingDir"), filter("filter"),
                                         arg::text("filterDir", kOwned)),
      command<&commands::export_to_edf>("export_to_edf", arg::boolean("isDdMm"), arg::text("dateSep"),
                                        arg::text("timeSep"), arg::text("outputFilePath")),
      command<&commands::write_to_enhanced_dat>("write_to_enhanced_dat", arg::text("userOrPc"),
                                                arg::text("datFile"), arg::text("workingFolder")),
      command<&commands::write_to_zev_hrv_cqi>("write_to_zev_hrv_cqi", arg::text("filename"),
                                               arg::text("workingDir"), arg::text("userOrPc"),
                                               arg::text("datetimeFormat"), arg::i32("pcPointOffset")),
      command<&act_commands::get_act_header>("get_act_header", arg::text("filePath")),
      command<&act_commands::get_act_from_file>("get_act_from_file", arg::text("actFile"),
                                                arg::text("workingDir")),
      command<&act_commands::get_act_record>("get_act_record", arg::i32("id"), arg::i64("idx")),
      command<&act_commands::save_act_record>("save_act_record", arg::text("protobufFile"),
                                              arg::i32("recordId"), act_save_data("saveData")),
      command<&act_commands::write_to_bpm_file>("write_to_bpm_file", arg::text("filename"),
                                                arg::text("workingDir"), arg::text("datetimeFormat")),
  };
  return table;
}

const Command* find_command(std::string_view name) {
  for (const auto& c : command_table()) {
    if (c.name.size() == name.size() && c.name == name) return &c;
  }
  return nullptr;
}

// Runs a body and answers; a fault the body did not turn into an error text
// still answers, with the fault's own text.
template <class Body>
void run_and_answer(const Body& body, Reply& reply) {
  try {
    auto result = body();
    if (result) {
      reply.resolve(std::move(*result));
    } else {
      reply.reject(result.error());
    }
  } catch (const std::exception& e) {
    reply.reject(std::string("Command failed: ") + e.what());
  } catch (...) {
    reply.reject("Command failed");
  }
}

}  // namespace

const CommandKind* find_command_kind(std::string_view name) {
  const Command* c = find_command(name);
  return c ? &c->kind : nullptr;
}

std::vector<CommandKeys> command_keys() {
  std::vector<CommandKeys> out;
  for (const auto& c : command_table()) out.push_back({c.name, c.keys});
  return out;
}

std::string not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string state_not_managed(std::string_view command) {
  return "state not managed for field `state` on command `" + std::string(command) +
         "`. You must call `.manage()` before using this command";
}

Shell::Shell(std::shared_ptr<commands::AppHandle> app, std::size_t task_threads)
    : app_(std::move(app)), tasks_(std::make_unique<WorkQueue>(task_threads, "jvx-task")) {}

Shell::~Shell() = default;

void Shell::post_task(std::function<void()> job) {
  tasks_->post(std::move(job));
}

void Shell::setup() {
  const std::lock_guard lock(state_mutex_);
  // A second call keeps the first state and what is loaded in it.
  if (!state_) state_ = std::make_shared<SharedState>();
}

std::shared_ptr<SharedState> Shell::shared_state() const {
  const std::lock_guard lock(state_mutex_);
  return state_;
}

void Shell::run_on_state(std::string_view command, StateBody body, ReplyPtr reply) {
  auto shared = shared_state();
  if (!shared) {
    reply->reject(state_not_managed(command));
    return;
  }
  // A raw pointer: the shell keeps the state alive for its whole life,
  // and the executor inside it drains before the state goes.
  shared->executor.post([body = std::move(body), state = shared.get(), reply] {
    run_and_answer([&] { return body(state->state); }, *reply);
  });
}

bool Shell::invoke_handler(const std::string& name, const json& args, ReplyPtr reply) {
  const Command* command = find_command(name);
  if (!command) return false;

  // `state` is bound first, before any keyed argument.
  if (command->kind == CommandKind::StateTask && !shared_state()) {
    reply->reject(state_not_managed(name));
    return true;
  }
  // Binding happens at once, on the caller's thread, so that state tasks
  // queue for the lock in exactly the order they were called.
  auto job = command->bind(name, args);
  if (!job) {
    reply->reject(job.error());
    return true;
  }

  auto app = app_;
  switch (command->kind) {
    case CommandKind::StateTask:
      run_on_state(
          name, [job = std::move(*job), app](state::AppState& state) { return job(&state, *app); }, reply);
      break;
    case CommandKind::Task:
      tasks_->post([job = std::move(*job), app, reply] {
        run_and_answer([&] { return job(nullptr, *app); }, *reply);
      });
      break;
  }
  return true;
}

}  // namespace shell
