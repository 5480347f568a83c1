// The direct recorder-file commands.
#include "commands/direct_commands.h"

#include "base/line_reader.h"
#include "base/regular_file.h"
#include "base/utf8.h"
#include "record/record.h"
#include "record_file/record_file.h"
#include "record_file/record_list_json.h"
#include "recorder/dat_file.h"
#include "recorder/date_format.h"
#include "recorder/file_kind.h"
#include "recorder/hat_file.h"
#include "recorder/recorder_header.h"

namespace commands {

base::Result<std::vector<std::string>> get_ids_from_hat(const std::string& filePath) {
  // Whatever keeps the file from being read (not there, not a HAT file, a
  // path holding a NUL), the text names no cause.
  auto file = base::LineReader::open(recorder::open_file_of_kind(filePath, recorder::FileKind::kHat));
  if (!file) return base::fail("Failed to open file");

  std::vector<std::string> ids;
  std::string last;  // the id appended last; empty at the start
  base::Line read;
  bool in_header = true;
  recorder::HeaderBound bound;
  while (true) {
    auto more = file->next_text(read);
    // A list cut short by a read error would pass for a complete one (a
    // folder's would be empty, and the page would only say that no record
    // is chosen).
    if (!more) return base::fail("Failed to read file: " + more.error());
    if (!*more) break;
    const std::string_view line = read.text;
    if (in_header) {
      if (!line.empty() && line.front() == '#') {
        if (!bound.take(read.whole().size())) return base::fail("Failed to read file: " + bound.error());
        continue;
      }
      in_header = false;
    }
    const std::string_view id = line.substr(0, line.find('\t'));
    if (id != last) {
      if (ids.size() == recorder::kMaxRecordIds)
        return base::fail("Failed to read file: " + recorder::too_many_record_ids());
      last.assign(id);
      ids.push_back(last);
    }
  }
  return ids;
}

base::Result<std::string> get_header(const std::string& filePath) {
  // The reader's own text is not passed on, whatever it is.
  auto header =
      recorder::read_hat_header(filePath, recorder::open_file_of_kind(filePath, recorder::FileKind::kHat));
  if (!header) return base::fail("Error reading hat file");
  // The header's texts come from lines that passed the UTF-8 check, so the
  // JSON text is always well formed; "Error serializing hat header" has no
  // cause to report here.
  return recorder::hat_header_to_json(*header);
}

base::Result<std::string> get_dat_data(const std::string& filePath) {
  auto dat = recorder::read_dat_file(recorder::open_file_of_kind(filePath, recorder::FileKind::kDat));
  if (!dat) return base::fail("Error reading dat file: " + dat.error());
  // The raw header is decoded with replacement characters and every other
  // text passed the UTF-8 check: writing cannot fail ("Error serializing dat
  // data" never arises).
  return recorder::dat_file_to_json(*dat);
}

base::Result<std::vector<std::string>> get_dat_header_raw(const std::string& file) {
  auto reader = base::LineReader::open(recorder::open_file_of_kind(file, recorder::FileKind::kDat));
  if (!reader) return base::fail("Failed to open file: " + reader.error());

  std::vector<std::string> lines;
  recorder::HeaderBound bound;
  base::Line line;
  while (true) {
    auto more = reader->next(line);
    // A folder opens for reading here and fails on the first read.
    if (!more) return base::fail(more.error());
    if (!*more) break;
    const std::string text = base::decode_utf8_lossy(line.whole());
    const std::string_view trimmed = base::trim_white_space(text);
    if (trimmed.empty() || trimmed.front() != '#') break;
    if (!bound.take(line.whole().size())) return base::fail("Failed to open file: " + bound.error());
    lines.emplace_back(trimmed);
  }
  return lines;
}

base::Result<double> get_duration_of_record(const std::string& start, const std::string& end,
                                            const std::string& format) {
  return recorder::duration_seconds(start, end, format);
}

base::Result<std::string> get_ecg_protobuf(const std::string& filePath) {
  auto list = record_file::read_protobuf_file<record::RecordList>(
      recorder::open_file_of_kind(filePath, recorder::FileKind::kRecord));
  if (!list) return base::fail(list.error());
  return record_file::record_list_to_json(*list);
}

}  // namespace commands
