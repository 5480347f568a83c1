// EDF output for the ECG export: header fields, their validity rules and the
// sample data.
#include "exports/edf_writer.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

#include "base/file_io.h"
#include "base/split.h"
#include "base/system_error.h"

namespace exports {

namespace {

constexpr const char* kWriteError = "Error writing to .edf file: ";
// Every number field of the header that holds a count is 8 bytes wide.
constexpr std::uint64_t kMaxCount = 99'999'999;

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A 1- or 2-digit piece within [low, high], written back with two digits.
std::optional<std::string> two_digits(std::string_view piece, int low, int high) {
  if (piece.size() > 2 || !all_digits(piece)) return std::nullopt;
  int value = 0;
  for (char c : piece) value = value * 10 + (c - '0');
  if (value < low || value > high) return std::nullopt;
  return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// EDF readers demand dd.mm.yy exactly; the recorders write "1.2.23" and
// sometimes the full year.
std::optional<std::string> edf_date(std::string_view text) {
  const auto pieces = base::split_at(text, '.');
  if (pieces.size() != 3) return std::nullopt;
  std::string_view year = pieces[2];
  if (year.size() == 4) year.remove_prefix(2);
  const auto day = two_digits(pieces[0], 1, 31);
  const auto month = two_digits(pieces[1], 1, 12);
  const auto yy = two_digits(year, 0, 99);
  if (!day || !month || !yy) return std::nullopt;
  return *day + "." + *month + "." + *yy;
}

// hh.mm.ss; a fraction after the seconds ("12.34.56.789" or "12.34.56,789")
// never fitted the 8-byte field and is dropped.
std::optional<std::string> edf_time(std::string_view text) {
  auto pieces = base::split_at(text, '.');
  if (pieces.size() < 3 || pieces.size() > 4) return std::nullopt;
  std::string_view seconds = pieces[2];
  std::string_view fraction = pieces.size() == 4 ? pieces[3] : std::string_view{};
  if (pieces.size() == 3) {
    const std::size_t comma = seconds.find(',');
    if (comma != std::string_view::npos) {
      fraction = seconds.substr(comma + 1);
      seconds = seconds.substr(0, comma);
      if (fraction.empty()) return std::nullopt;
    }
  }
  if (!fraction.empty() && !all_digits(fraction)) return std::nullopt;
  if (pieces.size() == 4 && fraction.empty()) return std::nullopt;
  const auto h = two_digits(pieces[0], 0, 23);
  const auto m = two_digits(pieces[1], 0, 59);
  const auto s = two_digits(seconds, 0, 59);
  if (!h || !m || !s) return std::nullopt;
  return *h + "." + *m + "." + *s;
}

// The shortest text that reads back as the double, plain notation, cut to
// the field's 8 bytes. Refused when the cut would change more than the last
// fraction digits: an integer part wider than the field, or nothing but
// zeros left (a tiny duration).
std::optional<std::string> edf_duration(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0.0) return std::nullopt;
  char buf[400];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed);
  if (ec != std::errc()) return std::nullopt;
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  const std::size_t point = text.find('.');
  if ((point == std::string_view::npos ? text.size() : point) > 8) return std::nullopt;
  text = text.substr(0, 8);
  if (text.back() == '.') text.remove_suffix(1);
  if (text.find_first_of("123456789") == std::string_view::npos) return std::nullopt;
  return std::string(text);
}

std::string decimal(std::uint64_t value) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;  // 24 bytes always hold a uint64
  return std::string(buf, end);
}

// The diagnostic line of the first samples; a shorter signal prints what it has.
void print_first_samples(std::span<const std::int16_t> samples) {
  std::string line = "[";
  const std::size_t count = samples.size() < 50 ? samples.size() : 50;
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) line += ", ";
    char buf[8];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, samples[i]);
    (void)ec;  // 8 bytes always hold an int16
    line.append(buf, end);
  }
  line += "]\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

base::Failure write_failure(int error) {
  return base::fail(kWriteError + base::system_error_text(error));
}

}  // namespace

namespace {

// The field as the header holds it: `width` bytes, printable ASCII only.
std::string edf_field(std::string_view text, std::size_t width) {
  std::string field(width, ' ');
  const std::size_t keep = text.size() < width ? text.size() : width;
  for (std::size_t i = 0; i < keep; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    field[i] = (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '_';
  }
  return field;
}

}  // namespace

base::Status write_edf_field(std::FILE* file, std::string_view text, std::size_t width) {
  const std::string field = edf_field(text, width);
  errno = 0;
  if (std::fwrite(field.data(), 1, field.size(), file) != field.size()) {
    return write_failure(errno != 0 ? errno : EIO);
  }
  return {};
}

base::Status write_edf_file(std::span<const std::int16_t> samples, std::string_view start_date,
                            std::string_view start_time, std::string_view patient, std::uint64_t data_records,
                            std::uint64_t samples_per_record, double record_duration,
                            const std::string& output_path) {
  print_first_samples(samples);

  // Everything an EDF reader would reject is refused before the file is
  // created, so a bad call leaves an existing export alone.
  const auto date = edf_date(start_date);
  if (!date)
    return base::fail(kWriteError +
                      ("start date is not a valid dd.mm.yy date: \"" + std::string(start_date) + "\""));
  const auto time = edf_time(start_time);
  if (!time)
    return base::fail(kWriteError +
                      ("start time is not a valid hh.mm.ss time: \"" + std::string(start_time) + "\""));
  if (data_records == 0) return base::fail(std::string(kWriteError) + "no data records");
  if (samples_per_record == 0) return base::fail(std::string(kWriteError) + "no samples per data record");
  if (data_records > kMaxCount || samples_per_record > kMaxCount) {
    return base::fail(std::string(kWriteError) + "count too large for its header field");
  }
  // Both counts are below 1e8, so the product fits in 64 bits.
  if (samples.size() != data_records * samples_per_record) {
    return base::fail(kWriteError +
                      ("sample count " + decimal(samples.size()) + " is not " + decimal(data_records) +
                       " data records x " + decimal(samples_per_record) + " samples"));
  }
  const auto duration = edf_duration(record_duration);
  if (!duration)
    return base::fail(std::string(kWriteError) +
                      "data record duration is not a positive number that fits its field");

  struct Field {
    std::string_view text;
    std::size_t width;
  };
  const std::string records_text = decimal(data_records);
  const std::string per_record_text = decimal(samples_per_record);
  const Field header[] = {
      {"0", 8},              // version
      {patient, 80},         // local patient identification
      {"", 80},              // local recording identification
      {*date, 8},            // start date
      {*time, 8},            // start time
      {"512", 8},            // bytes in the header
      {"", 44},              // reserved
      {records_text, 8},     // number of data records
      {*duration, 8},        // duration of a data record, seconds
      {"1", 4},              // number of signals
      {"ECG", 16},           // label
      {"ecg_td", 80},        // transducer type
      {"mV", 8},             // physical dimension
      {"0", 8},              // physical minimum
      {"1023", 8},           // physical maximum
      {"0", 8},              // digital minimum
      {"1023", 8},           // digital maximum
      {"", 80},              // prefiltering
      {per_record_text, 8},  // samples in each data record
      {"", 32},              // reserved
  };
  std::string bytes;
  bytes.reserve(512 + 2 * samples.size());
  for (const Field& f : header) bytes += edf_field(f.text, f.width);
  // Explicit little-endian bytes whatever the host order.
  for (const std::int16_t s : samples) {
    const auto v = static_cast<std::uint16_t>(s);
    bytes.push_back(static_cast<char>(v & 0xFF));
    bytes.push_back(static_cast<char>(v >> 8));
  }

  // The atomic writer: a reader never sees half an export, a failed write
  // leaves the old one, and a FIFO, a device, a link to a file of another
  // kind or a folder of programs at the path is refused untouched.
  return base::replace_file(output_path, bytes, {"Error creating .edf file: ", kWriteError});
}

}  // namespace exports
