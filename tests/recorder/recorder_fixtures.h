// Test helper: writes HAT and DAT recorder files of N records x M samples from
// small tables into a temporary folder that the test owns.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace fixtures {

// A fresh folder under the system's temporary folder, removed with its
// content when the object goes.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qv-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::string path(std::string_view name) const { return (root_ / name).string(); }

  // Writes the bytes exactly as given and returns the file's path.
  std::string write(std::string_view name, std::string_view bytes) const {
    const std::string p = path(name);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p);
    return p;
  }

 private:
  std::filesystem::path root_;
};

// One '#' header line: the tag, the key and the values joined by TAB.
inline std::string header_line(std::string_view tag, std::string_view key,
                               const std::vector<std::string>& values) {
  std::string line(tag);
  line.append("\t").append(key);
  for (const auto& v : values) line.append("\t").append(v);
  return line;
}

// A complete HAT header in the recorders' coded form: date and time in one
// piece, "dd.mm.yy HH:MM:SS.f".
inline std::vector<std::string> hat_header_lines(std::string_view recorder = "JVX 12-0345 Test",
                                                 std::string_view frequency = "600") {
  return {
      header_line("#1", "Recorder:", {std::string(recorder)}),
      header_line("#2", "Field separation:", {"0"}),
      header_line("#3", "Frequency Hz", {std::string(frequency)}),
      header_line("#4", "Decimal point:", {"1"}),
      header_line("#5", "Date def.:", {"0", "0"}),
      header_line("#6", "Time def.:", {"0"}),
      header_line("#7", "Date & Time:", {"1"}),
  };
}

struct HatFixtureRecord {
  std::int32_t id = 0;
  std::string timestamp;  // written on every line of the record
  std::vector<std::int32_t> samples;
};

struct HatFixture {
  std::vector<std::string> header_lines = hat_header_lines();
  std::vector<HatFixtureRecord> records;
  bool crlf = false;
  // Appended to each line's time stamp, as loggers write a fraction per
  // sample (".123"); the reader cuts it off.
  std::string line_fraction;
  // Writes date and time as two pieces (4-piece lines) instead of one.
  bool split_date_time = false;
  bool final_line_end = true;
};

inline std::string hat_text(const HatFixture& f) {
  const std::string_view eol = f.crlf ? "\r\n" : "\n";
  std::string out;
  for (const auto& line : f.header_lines) out.append(line).append(eol);
  for (const auto& r : f.records) {
    std::string stamp = r.timestamp + f.line_fraction;
    if (f.split_date_time) {
      const auto space = stamp.find(' ');
      if (space != std::string::npos) stamp[space] = '\t';
    }
    for (const std::int32_t s : r.samples) {
      out.append(std::to_string(r.id))
          .append("\t")
          .append(stamp)
          .append("\t")
          .append(std::to_string(s))
          .append(eol);
    }
  }
  if (!f.final_line_end && out.ends_with(eol)) out.resize(out.size() - eol.size());
  return out;
}

// Record i (from 0) has id first_id + i, a time stamp i seconds after
// "17.03.23 10:00:00" and the samples 500 + (i * 7 + k) % 50 for k < samples.
inline std::vector<HatFixtureRecord> generated_records(int records, int samples, std::int32_t first_id = 1) {
  std::vector<HatFixtureRecord> out;
  for (int i = 0; i < records; ++i) {
    HatFixtureRecord r;
    r.id = first_id + i;
    const int sec = i % 60, min = (i / 60) % 60, hour = 10 + i / 3600;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "17.03.23 %02d:%02d:%02d", hour % 24, min, sec);
    r.timestamp = stamp;
    for (int k = 0; k < samples; ++k) r.samples.push_back(500 + (i * 7 + k) % 50);
    out.push_back(std::move(r));
  }
  return out;
}

// A DAT header with temperature, heart rate and QI series 0, 1 and 2. With
// two_column_time the "#2" line declares date and time in two pieces, which
// moves the series one piece to the right.
inline std::vector<std::string> dat_header_lines(bool two_column_time = false) {
  return {
      header_line("#1", "Recorder:", {"JVX 12-0345 Test"}),
      header_line("#2", "Date & Time:", {two_column_time ? "0" : "1"}),
      header_line("#3", "Date def.:", {"dd.mm.yyyy", "."}),
      header_line("#4", "Time def.:", {":"}),
      header_line("#5", "Decimal point:", {"."}),
      header_line("#6", "Series", {"0", "Temp(C)"}),
      header_line("#7", "Series", {"1", "Heart rate(bpm)"}),
      header_line("#8", "Series", {"2", "QI"}),
  };
}

struct DatFixtureRow {
  std::string id;
  std::string timestamp;  // "date time"; split at the space with two_column_time
  std::string temperature;
  std::string bpm;
  std::string qi;
};

struct DatFixture {
  bool two_column_time = false;
  std::vector<std::string> header_lines = dat_header_lines(false);
  std::vector<DatFixtureRow> rows;
  bool crlf = false;
};

inline std::string dat_text(const DatFixture& f) {
  const std::string_view eol = f.crlf ? "\r\n" : "\n";
  std::string out;
  for (const auto& line : f.header_lines) out.append(line).append(eol);
  for (const auto& r : f.rows) {
    std::string stamp = r.timestamp;
    if (f.two_column_time) {
      const auto space = stamp.find(' ');
      if (space != std::string::npos) stamp[space] = '\t';
    }
    out.append(r.id).append("\t").append(stamp).append("\t").append(r.temperature).append("\t").append(r.bpm);
    out.append("\t").append(r.qi).append(eol);
  }
  return out;
}

// One DAT row per generated record: temperature "36.5", heart rate 60 + i,
// QI i % 4.
inline std::vector<DatFixtureRow> generated_rows(const std::vector<HatFixtureRecord>& records) {
  std::vector<DatFixtureRow> rows;
  int i = 0;
  for (const auto& r : records) {
    rows.push_back(
        {std::to_string(r.id), r.timestamp, "36.5", std::to_string(60 + i), std::to_string(i % 4)});
    ++i;
  }
  return rows;
}

}  // namespace fixtures
