// The recorder header vocabulary shared by the HAT, DAT and ACT readers: the
// '#' line splitter, the key/values map, the six code tables, and the text
// helpers every recorder reader needs (file extensions, the header run).
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "base/json_writer.h"
#include "base/line_reader.h"
#include "base/regular_file.h"
#include "base/result.h"
#include "base/utf8.h"

namespace recorder {

// Header key (piece 1 of a '#' line, colon included where the recorder writes
// one) to its value texts. Keys compare byte for byte; a key that comes again
// replaces the earlier entry. A sorted map keeps the JSON member order stable.
using HeaderFields = std::map<std::string, std::vector<std::string>, std::less<>>;

// One header line (line end removed) divided at every TAB, each piece trimmed
// of Unicode white space at both ends. An empty line gives one empty piece.
std::vector<std::string> split_header_line(std::string_view line);

// Enters the pieces of one split header line: 4 or more pieces give key piece 1
// with the two values pieces 2 and 3 (the rest is dropped), 3 pieces give the
// one value piece 2, fewer pieces are ignored.
void enter_header_pieces(HeaderFields& fields, const std::vector<std::string>& pieces);

// A small table from a code text to its meaning; codes match by exact text.
template <class V, std::size_t N>
struct CodeTable {
  std::array<std::pair<std::string_view, V>, N> entries;

  constexpr std::optional<V> find(std::string_view code) const {
    for (const auto& [key, meaning] : entries) {
      if (key == code) return meaning;
    }
    return std::nullopt;
  }
};

inline constexpr CodeTable<std::string_view, 2> field_separator_codes{{{{"0", "\t"}, {"1", " "}}}};
inline constexpr CodeTable<std::string_view, 2> decimal_point_codes{{{{"0", ","}, {"1", "."}}}};
inline constexpr CodeTable<std::string_view, 2> date_order_codes{{{{"0", "dd_mm"}, {"1", "mm_dd"}}}};
inline constexpr CodeTable<std::string_view, 3> date_separator_codes{{{{"0", "."}, {"1", "/"}, {"2", "-"}}}};
inline constexpr CodeTable<std::string_view, 2> time_separator_codes{{{{"0", ":"}, {"1", "."}}}};
// "0" means date and time in one piece. Files whose extension is not "HAT"
// carry the opposite sense in "Date & Time:", so their readers negate it.
inline constexpr CodeTable<bool, 2> combined_codes{{{{"0", true}, {"1", false}}}};

// Writes the member "date_time_combined" into the object being written; the
// HAT header and the ACT header share it.
void serialize_date_time_combined(base::json::Writer& writer, bool date_time_combined);

// The keys the HAT and the ACT header read alike. Each error names the key.

// Value `index` (0 or 1) of a key. Fails with "Missing header key \"<key>\""
// or "Header key \"<key>\" has no value" ("has no second value" for 1).
base::Result<std::string_view> header_value(const HeaderFields& fields, std::string_view key,
                                            std::size_t index);

// The meaning of a code read from `key`. Fails with "Unknown code
// \"<code>\" for \"<key>\"".
template <class V, std::size_t N>
base::Result<V> look_up_code(const CodeTable<V, N>& table, std::string_view code, std::string_view key) {
  if (auto meaning = table.find(code)) return *meaning;
  return base::fail("Unknown code \"" + std::string(code) + "\" for \"" + std::string(key) + "\"");
}

// A symbol the header may write out (one of the table's meanings, such as
// "," or ":") or give by its code ("0"): the decimal point and the date and
// time separators. Fails as header_value and look_up_code do.
template <std::size_t N>
base::Result<std::string> header_symbol(const HeaderFields& fields, std::string_view key, std::size_t index,
                                        const CodeTable<std::string_view, N>& table) {
  auto value = header_value(fields, key, index);
  if (!value) return base::fail(value.error());
  for (const auto& entry : table.entries) {
    if (entry.second == *value) return std::string(*value);
  }
  auto meaning = look_up_code(table, *value, key);
  if (!meaning) return base::fail(meaning.error());
  return std::string(*meaning);
}

// Whether the data lines hold date and time in one piece: "Field
// separation:" says so in a file whose extension is "HAT", "Date & Time:"
// with the opposite sense in any other. Fails with "File name has no
// extension" or the key's error.
base::Result<bool> header_date_time_combined(const HeaderFields& fields, std::string_view path);

// The field separator "Field separation:" names by its code.
base::Result<std::string> header_field_separator(const HeaderFields& fields);

// A date order such as "dd_mm" with every "_" placeholder replaced by the
// file's date separator.
std::string fill_date_separator(std::string_view order, std::string_view separator);

// The longest header run a recorder file may open with. Loggers write about
// ten header lines (file, date and time codes, decimal point, recorder,
// frequency, and one "Series" line per column of a DAT file), each well
// under 100 bytes: under 2 KiB in all. A hundred times as many lines, or
// 256 KiB, leave room for any logger's comments and for a file edited by
// hand; a run past either is no header, and gathering it would hold a file
// of millions of "#" lines (or of distinct keys) in memory.
inline constexpr std::size_t kMaxHeaderLines = 1000;
inline constexpr std::size_t kMaxHeaderBytes = std::size_t{256} << 10;

// The most record ids an id list answers. The ids are the logger's record
// numbers, one record a measurement, taken minutes apart for days or weeks:
// thousands of records, and each is hundreds of sample lines of a HAT file.
// A million is a record a minute for two years (a HAT file of gigabytes)
// and still a cheap answer (some 40 MB as texts); a list that grows past it
// comes from a file of short lines of changing first pieces, which is no
// recording.
inline constexpr std::size_t kMaxRecordIds = 1'000'000;
// The cause of an id list that passes kMaxRecordIds.
std::string too_many_record_ids();

// The opening words of HeaderBound's error texts.
inline constexpr std::string_view kHeaderTooLong = "Header is longer than ";

// Counts the lines of a header run against the bounds above.
class HeaderBound {
 public:
  // Counts one header line (`bytes` with its line end); false once the run
  // is past either bound, error() then says which.
  bool take(std::size_t bytes) {
    ++lines_;
    bytes_ += bytes;
    return lines_ <= kMaxHeaderLines && bytes_ <= kMaxHeaderBytes;
  }
  // "Header is longer than 1000 lines" or "... than 262144 bytes".
  std::string error() const;

 private:
  std::size_t lines_ = 0;
  std::size_t bytes_ = 0;
};

// The extension of the path's final component: the text after its last ".",
// none when the name has no "." after its first character (".profile"), and
// none for an empty name, "." or "..". Trailing "/" and "/." are skipped the
// way the platform's path type skips them.
std::optional<std::string_view> file_extension(std::string_view path);

// The header run of a recorder file: the lines from the first for as long as
// each is non-empty and begins with "#", read as text lines (next_text of
// base/line_reader.h: a line that is not valid UTF-8 is skipped). Nothing
// after the run is read. An open or read failure gives the system's
// description alone; a line over the bound gives the line reader's text, a
// run over the header bounds HeaderBound's.
base::Result<std::vector<std::string>> read_header_lines(const std::string& path);
// The same from a reader at the start of its file; `lines` then stands after
// the line that ended the run.
base::Result<std::vector<std::string>> read_header_lines(base::LineReader& lines);

}  // namespace recorder
