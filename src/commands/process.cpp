// Processing commands: which records run through the filter program, where
// their results go, which files are written and which events the page gets.
#include "commands/process.h"

#include <filesystem>
#include <optional>
#include <utility>

#include "base/json_writer.h"
#include "base/regular_file.h"
#include "base/write_guard.h"
#include "commands/filter_runner.h"
#include "commands/load_recording.h"
#include "commands/record_view.h"
#include "commands_common/recording_load.h"
#include "record_file/record_file.h"
#include "record_file/record_list_json.h"
#include "recorder/dat_file.h"
#include "recorder/file_kind.h"
#include "recorder/hat_file.h"

namespace commands {
namespace {

constexpr const char* kFilterProgress = "filter_progress";
constexpr const char* kNumOfRecordsInFolder = "num_of_records_in_folder";
constexpr const char* kProcessFolderProgress = "process_folder_progress";

// The fixed names every run uses in the filter folder.
struct FilterPaths {
  std::string dir;
  std::string filter;  // the program appends ".jvx.filters.v1"
  std::string input;   // the program reads ".ecg" and writes the stage files and ".out"
  std::string ecg;
  std::string highpass;
  std::string out;
  // The program's start, the same for every run of a command.
  FilterCommand command;
};

// A folder text holding a NUL names no folder the system can open (it would
// stop reading at the NUL), so such a path cannot be handed on as text.
// Every run writes "input.ecg" there and removes the stage files and
// "thresholdmethod.info" of the last one, so the folder is the application's
// own filter folder and no other: by its real location, and the filter
// folder itself no link to elsewhere.
base::Result<FilterPaths> filter_paths(const AppHandle& app, const std::string& filterDir) {
  namespace fs = std::filesystem;
  const fs::path dir(filterDir);
  FilterPaths p;
  p.dir = filterDir;
  p.filter = (dir / "filter").string();
  // Refused here: the folder checks below go to the system unchecked, and
  // the text names no cause.
  if (base::has_nul(p.filter)) return base::fail("Error creating filter path");
  // The folders no write may reach say so first, whether or not they exist.
  if (auto allowed = base::write_location_allowed(dir); !allowed)
    return base::fail("Error creating filter path: " + allowed.error());
  const fs::path own = app.filter_folder();
  if (own.empty()) return base::fail("Error creating filter path: " + std::string(kNoFilterFolder));
  std::error_code ec;
  const fs::path real = fs::canonical(dir, ec);
  if (ec) return base::fail("Error creating filter path: " + ec.message());
  fs::path expected = fs::weakly_canonical(own.parent_path(), ec);
  if (ec) return base::fail("Error creating filter path: " + ec.message());
  expected /= own.filename();
  if (real != expected) return base::fail("Error creating filter path: " + std::string(kNotFilterFolder));
  // The runs use the folder checked, not a name that could lead elsewhere later.
  p.dir = real.string();
  p.filter = (real / "filter").string();
  p.input = (real / "input").string();
  p.ecg = (real / "input.ecg").string();
  p.highpass = (real / "input.highpass").string();
  p.out = (real / "input.out").string();
  p.command = prepare_filter_command(app.filter_program(), p.filter, p.input, p.dir);
  return p;
}

base::Result<record::Record> run_one(const FilterPaths& paths, const record::Record& record,
                                     const Filter& filter) {
  return commands::run_filter_program(record, filter, paths.ecg, paths.highpass, paths.out, paths.command);
}

// How the runs of one command went: a command whose every run failed must
// not answer success (a missing program or a wrong filter would otherwise
// look like a finished job).
struct RunTally {
  std::size_t attempted = 0;
  std::size_t succeeded = 0;
  std::optional<std::string> first_error;

  void failed(const std::string& text) {
    ++attempted;
    if (!first_error) first_error = text;
  }
  void passed() {
    ++attempted;
    ++succeeded;
  }
  bool all_failed() const { return attempted > 0 && succeeded == 0; }
};

// A batch's progress event, held back from the end of a run until the next
// run's program has started: sent while that program runs, it costs the
// batch no time. Every event is sent, in order; the batch sends the last
// one before it answers.
class HeldProgress {
 public:
  HeldProgress(AppHandle& app, const char* event) : app_(app), event_(event) {}
  HeldProgress(const HeldProgress&) = delete;
  HeldProgress& operator=(const HeldProgress&) = delete;

  // The event for this payload waits for the next send; one held before it
  // goes first.
  void hold(std::string payload) {
    send();
    payload_ = std::move(payload);
  }
  void send() {
    if (!payload_) return;
    std::string payload = std::move(*payload_);
    payload_.reset();
    app_.emit(event_, std::move(payload));
  }

 private:
  AppHandle& app_;
  const char* event_;
  std::optional<std::string> payload_;
};

// One record of a batch through the program, in its place in the list: a
// failure is counted and leaves the record as it was, a success stores the
// computer's values in it (and counts it as store_filter_result does). The
// progress held from the previous record goes out while the program runs.
// True on success.
bool run_and_store(const FilterPaths& paths, record::RecordList& list, std::size_t i, const Filter& filter,
                   RunTally& tally, HeldProgress& progress) {
  record::Record& record = list.Records[i];
  const bool never_processed = record.Filter_ID == 0;
  if (auto s = commands::run_filter_program_in_place(record, filter, paths.ecg, paths.highpass, paths.out,
                                                     paths.command, [&progress] { progress.send(); });
      !s) {
    tally.failed(s.error());
    return false;
  }
  if (never_processed) ++list.PcAnnotated;
  tally.passed();
  return true;
}

// The list's record file written, then its text as the answer, or
// `refusal` instead when set (a command whose every run failed): the text is
// printed while the file's bytes are written, each taking tens of
// milliseconds for a long recording, and given only when the write
// succeeded.
base::Result<base::json::Encoded> write_and_answer(record::RecordList& list, const std::string& protobufPath,
                                                   record_file::RecordFileStamp& stamp,
                                                   const std::optional<std::string>& refusal) {
  std::optional<base::Result<base::json::Encoded>> answer;
  auto written = record_file::replace_loaded_record_file(
      list, protobufPath, &stamp, [&](const record::RecordList& encoded) {
        if (!refusal) answer = record_file::record_list_to_json_string(encoded);
      });
  if (!written) return base::fail(written.error());
  if (refusal) return base::fail(*refusal);
  // A write that succeeded ran the printing beside it.
  return std::move(*answer);
}

}  // namespace

void store_filter_result(record::RecordList& list, std::size_t position, record::Record processed) {
  // Filter_ID 0 marks a record never processed; a filter whose own ID is 0
  // leaves it so and counts again on the next run.
  if (list.Records[position].Filter_ID == 0) ++list.PcAnnotated;
  list.Records[position] = std::move(processed);
}

base::Result<base::json::Encoded> process_record_command(state::AppState& state, AppHandle& app,
                                                         std::int32_t id, const Filter& filter,
                                                         const std::string& filterDir,
                                                         const std::string& protobufPath, std::int64_t idx) {
  // R1 and R2 early (R3): a file another program changed meanwhile would
  // refuse the write anyway, and finding that out only after the run would
  // waste it.
  if (auto s = record_file::check_loaded_target(state.ecg, protobufPath); !s) return base::fail(s.error());
  auto paths = filter_paths(app, filterDir);
  if (!paths) return base::fail(paths.error());

  record::RecordList& list = state.ecg.list;
  const std::int64_t position = idx == -1 ? find_record_index(list, id) : idx;
  if (position < 0 || static_cast<std::uint64_t>(position) >= list.Records.size()) {
    return base::fail("Could not locate record");
  }
  const auto p = static_cast<std::size_t>(position);

  auto processed = run_one(*paths, list.Records[p], filter);
  if (!processed) return base::fail(processed.error());
  store_filter_result(list, p, std::move(*processed));
  return write_and_answer(list, protobufPath, state.ecg.stamp, std::nullopt);
}

base::Result<base::json::Encoded> process_file(state::AppState& state, AppHandle& app,
                                               std::int64_t recordCount, const Filter& filter,
                                               const std::string& filterDir,
                                               const std::string& protobufPath) {
  // Before the sort, so a refused call leaves the list in its order.
  if (auto s = record_file::check_loaded_target(state.ecg, protobufPath); !s) return base::fail(s.error());
  record::RecordList& list = state.ecg.list;
  sort_records_by_id(list);
  auto paths = filter_paths(app, filterDir);
  if (!paths) return base::fail(paths.error());

  // A count beyond the list (the page sends the loaded count, so only a
  // stale page) runs the records there are.
  const std::size_t count =
      recordCount <= 0
          ? 0
          : std::min<std::uint64_t>(static_cast<std::uint64_t>(recordCount), list.Records.size());
  RunTally tally;
  HeldProgress progress(app, kFilterProgress);
  for (std::size_t i = 0; i < count; ++i) {
    if (run_and_store(*paths, list, i, filter, tally, progress))
      progress.hold(base::json::string_value(std::to_string(i + 1)));
  }
  progress.send();

  return write_and_answer(list, protobufPath, state.ecg.stamp,
                          tally.all_failed() ? tally.first_error : std::nullopt);
}

base::Result<std::string> process_folder(AppHandle& app, const std::vector<std::string>& hatFiles,
                                         const std::string& workingDir, const Filter& filter,
                                         const std::string& filterDir) {
  std::vector<std::string> record_paths;
  record_paths.reserve(hatFiles.size());
  std::uint64_t total = 0;
  for (const std::string& hat : hatFiles) {
    // The HAT file is read only for a record file still to make, but a
    // path the system would read only up to a NUL names another file
    // whatever happens next.
    if (auto usable = base::usable_path(hat); !usable)
      return base::fail("Error reading .HAT file: " + usable.error());
    const std::string record_path = record_file::record_file_path(hat, workingDir);
    // The list itself is not kept: a folder of long recordings would be held
    // whole. The second pass reads each file again.
    auto read = commands_common::read_or_create_list(EcgLoad{"Error reading .HAT file: "}, hat, record_path,
                                                     commands_common::WithHeader::kNo);
    if (!read) return base::fail(read.error());
    const std::size_t records = read->list.Records.size();
    record_paths.push_back(record_path);
    total += records;
  }
  app.emit(kNumOfRecordsInFolder, base::json::int_value(static_cast<std::int64_t>(total)));

  auto paths = filter_paths(app, filterDir);
  if (!paths) return base::fail(paths.error());

  std::int32_t successes = 0;
  RunTally tally;
  for (const std::string& record_path : record_paths) {
    record_file::RecordFileStamp stamp;
    auto read = record_file::read_protobuf_file<record::RecordList>(
        recorder::open_file_of_kind(record_path, recorder::FileKind::kRecord), &stamp);
    // A file that went unreadable since the first pass is skipped: none of
    // its records run and it is not written.
    if (!read) continue;
    record::RecordList& list = *read;
    HeldProgress progress(app, kProcessFolderProgress);
    for (std::size_t i = 0; i < list.Records.size(); ++i) {
      if (run_and_store(*paths, list, i, filter, tally, progress))
        progress.hold(base::json::int_value(++successes));
    }
    progress.send();
    // The runs take a while and hold no lock; a save from a window meanwhile
    // is kept (R2, R3 refuse this write). A window that has this recording
    // loaded is refused in turn when this write goes first, and reloads (R5).
    if (auto written = record_file::replace_loaded_record_file(list, record_path, &stamp); !written)
      return base::fail(written.error());
  }
  if (tally.all_failed()) return base::fail(*tally.first_error);
  return std::string("success");
}

}  // namespace commands
