// The one load of a recording, for both kinds and for the folder run: its
// list from the record file, or built from the recorder's files and written
// as a new record file where there is none (record-file rule R4), taken as
// the loaded recording only once all of it is read (R6).
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "base/regular_file.h"
#include "base/result.h"
#include "record_file/loaded_recording.h"
#include "record_file/record_file.h"
#include "recorder/file_kind.h"

namespace commands_common {

// A kind's row of the load, as a type with these members:
//   List, Sources, Header                     the record list, what is read
//                                             to build one, the header the
//                                             page is answered with;
//   source_kind                               the recorder file's kind;
//   read_sources(source, OpenedFile)          the recorder files, with the
//                                             kind's own failure texts;
//   header_of(const Sources&)                 the header among them;
//   build(Sources, record_path, stamp*)       the new list, written;
//   read_header(source, OpenedFile)           the header alone, with the
//                                             kind's own failure text;
//   arrange(List&)                            the loaded list's order.
template <class Row>
struct LoadedList {
  typename Row::List list;
  record_file::RecordFileStamp stamp;          // of the record file read or written
  std::optional<typename Row::Header> header;  // when asked for
};

enum class WithHeader : bool { kNo, kYes };

// The list of the recording whose recorder file is `source` and whose record
// file is `recordPath`. Each file is opened once, and the recorder file only
// when it is read: whole for a new record file, else for its header when
// `withHeader` asks for it. A record file that appears while the recorder's
// files are read (another window's load, a folder run: their saves are in
// it) is read instead of replaced. Errors: the row's texts; "Error creating
// protobuf for " + source + ": " + the build's text; "Error reading
// protobuf: " + the record-file reader's text. A file refused by its kind
// reads as a file that does not open.
template <class Row>
base::Result<LoadedList<Row>> read_or_create_list(const Row& row, const std::string& source,
                                                  const std::string& recordPath, WithHeader withHeader) {
  const auto open_source = [&] { return recorder::open_file_of_kind(source, Row::source_kind); };
  LoadedList<Row> out;
  bool made = false;
  if (!base::path_is_taken(recordPath)) {
    auto sources = row.read_sources(source, open_source());
    if (!sources) return base::fail(sources.error());
    if (withHeader == WithHeader::kYes) out.header = row.header_of(*sources);
    // Written only where still nothing is: the write is refused when
    // another window made the file since the look.
    out.stamp = record_file::RecordFileStamp::nothing();
    auto built = row.build(std::move(*sources), recordPath, &out.stamp);
    if (built) {
      out.list = std::move(*built);
      made = true;
    } else if (!built.error().starts_with(record_file::kRecordFileChanged)) {
      return base::fail("Error creating protobuf for " + source + ": " + built.error());
    }
  }
  if (!made) {
    auto read = record_file::read_protobuf_file<typename Row::List>(
        recorder::open_file_of_kind(recordPath, recorder::FileKind::kRecord), &out.stamp);
    if (!read) return base::fail("Error reading protobuf: " + read.error());
    out.list = std::move(*read);
    if (withHeader == WithHeader::kYes && !out.header) {
      auto header = row.read_header(source, open_source());
      if (!header) return base::fail(header.error());
      out.header = std::move(*header);
    }
  }
  return out;
}

// Loads the recording of `source` with its record file in `workingDir` and
// makes it `loaded`, which changes only when the whole load succeeds (R6).
// Answers the recording's header. The caller holds the state's lock.
template <class Row>
base::Result<typename Row::Header> load_recording(const Row& row,
                                                  record_file::LoadedRecording<typename Row::List>& loaded,
                                                  const std::string& source, const std::string& workingDir) {
  const std::string record_path = record_file::record_file_path(source, workingDir);
  auto read = read_or_create_list(row, source, record_path, WithHeader::kYes);
  if (!read) return base::fail(read.error());
  row.arrange(read->list);
  loaded.take(std::move(read->list), record_path, read->stamp);
  return std::move(*read->header);
}

}  // namespace commands_common
