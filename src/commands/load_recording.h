// Loading an ECG recording: its RecordList from the record file, or built from
// the HAT and DAT files and written as a new record file, made the state's
// current recording; the page gets the recording's metadata (EcgMetaData).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/regular_file.h"
#include "base/result.h"
#include "record/record.h"
#include "record_file/record_file.h"
#include "recorder/dat_file.h"
#include "recorder/file_kind.h"
#include "recorder/hat_file.h"
#include "state/app_state.h"

namespace commands {

// The first DAT row of each id, for building many records from one DAT file
// without a scan of its rows per record. Keeps a reference to the file.
class DatRows {
 public:
  explicit DatRows(const recorder::DatFile& dat_file);
  const recorder::DatRecord* find(std::int32_t id) const;

 private:
  const recorder::DatFile& dat_;
  std::unordered_map<std::int32_t, std::size_t> first_row_;
};

// A new Record of a HAT record: ID, time stamp and samples from it, the
// logger's temperature, BPM and QI from the first DAT row with its id (0.0, 0
// and -1 when none), every other field at its "not yet processed" start
// value. Never fails.
record::Record record_from_hat_record(const recorder::HatRecord& hatRecord, const DatRows& datRows);

// A recording's recorder files, read to build its records.
struct RecorderSources {
  recorder::HatFile hat;
  recorder::DatFile dat;  // empty (no header, no rows) when no DAT file is there
};

// Reads the HAT file `hat` that the caller opened at `hatFile`
// (recorder::open_file_of_kind), then its DAT file
// (record_file::dat_file_path) when anything is at that path, opened the
// same way. Errors: `hatPrefix` + the HAT reader's text, "Error reading DAT
// file: " + the DAT reader's; a file refused by its kind reads as a file
// that does not open. The commands differ in the HAT prefix: "Error reading
// HAT file: " on a load, "Error reading .HAT file: " in get_record's
// extension and process_folder.
base::Result<RecorderSources> read_recorder_sources(const std::string& hatFile, base::OpenedFile hat,
                                                    std::string_view hatPrefix);

// Builds the RecordList of a HAT file and its DAT file (records in the HAT
// file's order) and writes it to `recordPath`. Errors: "Error parsing logger
// info: " + cause, and the record-file writer's texts ("Failed to create
// .protobuf file: ", "Failed to open .protobuf file: " + cause). Takes no
// lock of the state; the files are given up so their samples move into the
// list. `stamp`, when given, is what the caller last saw at `recordPath`
// (record_file::RecordFileStamp::nothing() when it saw no file, record-file rule
// R4): the write (record_file::replace_loaded_record_file) is then refused with
// record_file::kRecordFileChanged + recordPath when something else is there by now,
// and the stamp receives that of the file written.
base::Result<record::RecordList> create_record_list_file(recorder::HatFile hatFile, recorder::DatFile datFile,
                                                         const std::string& recordPath,
                                                         record_file::RecordFileStamp* stamp = nullptr);

// Records by ascending ID, stable (equal IDs keep their order), in place.
void sort_records_by_id(record::RecordList& list);

// EcgMetaData: the four header members from the HAT header, the rest from the
// list (whose first record, already sorted by ID, gives `timestamp`).
std::string ecg_metadata_json(const recorder::HatHeader& header, const record::RecordList& list);

// The ECG recording's row of the shared load (commands_common/recording_load.h):
// the HAT file and its DAT file, the HAT header, the list sorted by ID.
// `hatPrefix` goes before the HAT reader's text: "Error reading HAT file: "
// on a load, "Error reading .HAT file: " in process_folder.
struct EcgLoad {
  using List = record::RecordList;
  using Sources = RecorderSources;
  using Header = recorder::HatHeader;
  static constexpr recorder::FileKind source_kind = recorder::FileKind::kHat;
  std::string_view hatPrefix = "Error reading HAT file: ";

  base::Result<Sources> read_sources(const std::string& hatFile, base::OpenedFile hat) const;
  const Header& header_of(const Sources& sources) const { return sources.hat.header; }
  base::Result<List> build(Sources sources, const std::string& recordPath,
                           record_file::RecordFileStamp* stamp) const;
  base::Result<Header> read_header(const std::string& hatFile, base::OpenedFile hat) const;
  void arrange(List& list) const { sort_records_by_id(list); }
};

// Makes the recording of `hatFile` the state's record_list (and remembers its
// record file in its path), creating the record file in `workingDir`
// when nothing is there yet (one that appeared meanwhile is read instead:
// record-file rule R4), and answers EcgMetaData. The state is replaced only
// when the whole load succeeds (R6). Errors: "Error reading protobuf: ",
// the header reader's text unchanged, "Error reading HAT file: ",
// "Error reading DAT file: " (each + cause), "Error creating protobuf for " +
// hatFile + ": " + cause. The caller holds the state's lock.
base::Result<std::string> get_ecg_from_file(state::AppState& state, const std::string& hatFile,
                                            const std::string& workingDir);

}  // namespace commands
