// One filter-program run per record: write "input.ecg", start the program,
// read "input.highpass" and "input.out" back into the record.
#include "commands/filter_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>

#include "base/file_io.h"
#include "base/regular_file.h"
#include "base/system_error.h"
#include "framework/process.h"

namespace commands {
namespace {

// Every run uses the same file names in the filter folder, and process_folder
// runs without the state lock: one run at a time in the whole process.
std::mutex& filter_run_mutex() {
  static std::mutex m;
  return m;
}

// Stage files the program writes beside its record base path. A stage it
// cannot create is skipped with exit code 0, so any of these left from the
// previous record would be read as this record's. Removed, they are also
// created fresh instead of truncated in place, which is much the cheaper.
constexpr std::string_view kOutputExtensions[] = {".out",        ".highpass", ".lowpass",
                                                  ".derivative", ".square",   ".average"};

base::Status remove_if_present(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return base::fail("Error removing old filter output: " + path + ": " + base::system_error_text(errno));
}

base::Status remove_old_outputs(const std::string& ecg_path, const std::string& highpass_path,
                                const std::string& out_path, const std::filesystem::path& working_dir) {
  // Nothing reads the program's side file, so a failure to remove it is no
  // failure of the run; removed, it is written fresh, not truncated in place.
  // The names are put together as text in one buffer: a run is short, and
  // path arithmetic and a string per name showed in its cost.
  std::string p;
  p.reserve(std::max(working_dir.native().size() + 21, ecg_path.size() + 8));
  if (!working_dir.empty()) {
    p = working_dir.native();
    if (p.back() != '/') p += '/';
    p += "thresholdmethod.info";
    ::unlink(p.c_str());
  }
  if (auto s = remove_if_present(out_path); !s) return s;
  if (auto s = remove_if_present(highpass_path); !s) return s;
  constexpr std::string_view kEcg = ".ecg";
  if (!ecg_path.ends_with(kEcg)) return {};
  const std::string_view base = std::string_view(ecg_path).substr(0, ecg_path.size() - kEcg.size());
  for (const auto ext : kOutputExtensions) {
    p.assign(base);
    p += ext;
    if (p == out_path || p == highpass_path) continue;
    if (auto s = remove_if_present(p); !s) return s;
  }
  return {};
}

base::Status write_ecg_file(const std::string& path, const std::vector<std::int32_t>& samples) {
  // A fresh file rather than the old one truncated: ext4 flushes a file
  // truncated and rewritten in place when it is closed, which costs more than
  // the whole filter run. Whatever stops the removal (a folder of that name,
  // say) stops the open below too, with the error that counts.
  ::unlink(path.c_str());
  // O_NOFOLLOW: a link planted under the name after the removal is not
  // written through.
  base::FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd.get() < 0) return base::fail("Error creating file: " + base::system_error_text(errno));
  const auto bytes = ecg_to_bytes(samples);
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  int error_number = base::write_all(fd.get(), text);
  // A delayed write error (a full disk over NFS, say) surfaces at close.
  if (error_number == 0) error_number = fd.close();
  if (error_number != 0)
    return base::fail("Error writing ecg data to file: " + base::system_error_text(error_number));
  return {};
}

// The program's result file, word by word (the layout of its result record).
enum Word : std::size_t {
  kBpm = 0,
  kQi = 1,
  kUseTemplateMatch = 2,
  kPeakCount = 3,
  kFirstPeak = 4,
  kHighThreshold = 32,
  kLowThreshold = 33,
  kHighBucketLow = 35,
  kHighBucketHigh = 36,
  kLowBucketLow = 37,
  kLowBucketHigh = 38,
  kMiddleBucketLow = 39,
  kMiddleBucketHigh = 40,
};
constexpr std::size_t kMaxPeaks = 25;
// The program always writes 43 words; the buckets' high words end at word 40.
constexpr std::size_t kMinOutputWords = 41;

// A missing word (a result file of 41 or 42 words) reads as 0.
std::uint16_t word(const std::vector<std::uint16_t>& w, std::size_t i) {
  return i < w.size() ? w[i] : 0;
}

void store_peaks(record::Record& r, const std::vector<std::uint16_t>& w) {
  r.R_locations_pc.clear();
  r.R_locations_pc_rejects.clear();
  const std::size_t count = std::min<std::size_t>(word(w, kPeakCount), kMaxPeaks);
  const bool by_bucket = word(w, kUseTemplateMatch) != 0;
  const std::string middle = bucket_mask_to_string(word(w, kMiddleBucketLow), word(w, kMiddleBucketHigh));
  const std::string low = bucket_mask_to_string(word(w, kLowBucketLow), word(w, kLowBucketHigh));
  const std::string high = bucket_mask_to_string(word(w, kHighBucketLow), word(w, kHighBucketHigh));
  for (std::size_t k = 0; k < count; ++k) {
    // Sample index plus 1, as the program reports it; a location past the
    // record's samples names none of them.
    const std::int32_t location = word(w, kFirstPeak + k);
    if (static_cast<std::size_t>(location) >= r.ECG.size()) continue;
    if (!by_bucket) {
      r.R_locations_pc.push_back(location);
    } else if (middle[k] == '1' || low[k] == '1') {
      r.R_locations_pc_rejects.push_back(location);
    } else if (high[k] == '1') {
      r.R_locations_pc.push_back(location);
    }
  }
}

// RR intervals in seconds, in list order.
std::vector<float> rr_intervals(std::span<const std::int32_t> locations, float period) {
  std::vector<float> rr;
  rr.reserve(locations.size());
  for (std::size_t i = 0; i + 1 < locations.size(); ++i) {
    const auto diff = static_cast<std::int64_t>(locations[i + 1]) - static_cast<std::int64_t>(locations[i]);
    rr.push_back(static_cast<float>(diff) * period);
  }
  return rr;
}

}  // namespace

FilterCommand prepare_filter_command(const std::filesystem::path& program, const std::string& filter_path,
                                     const std::string& input_path, const std::string& filter_dir) {
  FilterCommand c;
  c.program = program;
  c.args = {filter_path, input_path, "127", "1", "2", "2", "4"};
  c.working_dir = filter_dir;
  return c;
}

base::Result<record::Record> run_filter_program(record::Record record, const commands::Filter& filter,
                                                const std::string& ecg_path, const std::string& highpass_path,
                                                const std::string& out_path, const FilterCommand& command) {
  if (auto s = run_filter_program_in_place(record, filter, ecg_path, highpass_path, out_path, command); !s) {
    return base::fail(s.error());
  }
  return record;
}

base::Status run_filter_program_in_place(record::Record& record, const commands::Filter& filter,
                                         const std::string& ecg_path, const std::string& highpass_path,
                                         const std::string& out_path, const FilterCommand& command,
                                         const std::function<void()>& while_running) {
  const std::lock_guard lock(filter_run_mutex());

  if (auto s = write_ecg_file(ecg_path, record.ECG); !s) return s;
  if (auto s = remove_old_outputs(ecg_path, highpass_path, out_path, command.working_dir); !s) return s;

  auto ended = framework::process::run(command, command.timeout, while_running);
  if (!ended) return base::fail("Error running filter executable: " + ended.error());
  if (!ended->has_value()) return base::fail("Filter executable failed with exit code: None");
  if (**ended != 0) {
    return base::fail("Filter executable failed with exit code: Some(" + std::to_string(**ended) + ")");
  }

  auto highpass = read_u16_file(highpass_path);
  if (!highpass) return base::fail("Error reading highpass file: " + highpass.error());
  auto out = read_u16_file(out_path);
  if (!out) return base::fail("Error reading filter output file: " + out.error());
  const std::vector<std::uint16_t>& w = *out;
  if (w.size() < kMinOutputWords) return base::fail("Filter output does not contain enough data");

  // Every step went well: only now does the record change.
  record.Filter_period = bytes_to_float(filter.Period, 24);
  record.Filter_ID = filter.ID;
  record.Highpass.assign(highpass->begin(), highpass->end());
  record.BPM_pc = w[kBpm];
  record.QI_pc = w[kQi];
  record.HLT = w[kHighThreshold];
  record.LLT = w[kLowThreshold];
  store_peaks(record, w);
  record.HRV_SDNN_pc = calculate_sdnn(record.R_locations_pc, record.Filter_period);
  record.HRV_RMSSD_pc = calculate_rmssd(record.R_locations_pc, record.Filter_period);
  return {};
}

std::vector<std::uint8_t> ecg_to_bytes(std::span<const std::int32_t> samples) {
  // Sized first and filled by index: a loop the compiler vectorises, where
  // a push_back per byte cost more than the file's own write.
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto u = static_cast<std::uint32_t>(samples[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(u & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>((u >> 8) & 0xFF);
  }
  return bytes;
}

std::vector<std::uint16_t> bytes_to_u16_le(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint16_t> words(bytes.size() / 2);
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return words;
}

base::Result<std::vector<std::uint16_t>> read_u16_file(const std::string& path) {
  const auto open_failed = [&path](std::string_view cause) {
    return base::fail("Failed to open file " + path + ": " + std::string(cause));
  };
  if (auto usable = base::usable_path(path); !usable) return open_failed(usable.error());
  // As base::open_for_reading opens, in fewer calls: two of these files are
  // read for every record. Without blocking, so a FIFO put in the place of
  // one does not hold the run; a socket or a device without its driver
  // fails with ENXIO. The flag stays set, which a regular file's reads
  // ignore.
  base::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0)
    return open_failed(errno == ENXIO ? base::kNotRegularFile : base::system_error_text(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return open_failed(base::system_error_text(errno));
  // A folder gets through to its read, which names it.
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return open_failed(base::kNotRegularFile);
  // One byte beyond the size taken: a file of that size ends in a short
  // read and an empty one, and what grew since is read too.
  std::string bytes((S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0) + 1, '\0');
  std::size_t got = 0;
  for (;;) {
    if (got == bytes.size()) bytes.resize(2 * bytes.size());
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::fail("Failed to read file " + path + ": " + base::system_error_text(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  if (got % 2 != 0) return base::fail("File size is not a multiple of 2 bytes, cannot convert to u16.");
  return bytes_to_u16_le({reinterpret_cast<const std::uint8_t*>(bytes.data()), got});
}

float bytes_to_float(std::span<const std::uint8_t> bytes, int width_bits) {
  if (width_bits == 24) {
    if (bytes.size() < 3) return 0.0f;
    const unsigned b0 = bytes[0], b1 = bytes[1], b2 = bytes[2];
    const int e = static_cast<int>(((b2 & 0x7Fu) << 1) | (b1 >> 7));
    // Here exponent 0 is zero; the filter program reads it as 2^-127 * (1 + m/32768).
    if (e == 0) return 0.0f;
    const unsigned m = ((b1 & 0x7Fu) << 8) | b0;
    const float value = std::ldexp(1.0f + static_cast<float>(m) / 32768.0f, e - 127);
    return (b2 & 0x80u) ? -value : value;
  }
  if (width_bits == 32) {
    if (bytes.size() < 4) return 0.0f;
    const std::uint32_t bits =
        static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
        (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  return 0.0f;
}

std::string bucket_mask_to_string(std::uint16_t low, std::uint16_t high) {
  const std::uint32_t mask = static_cast<std::uint32_t>(low) | (static_cast<std::uint32_t>(high) << 16);
  std::string text(32, '0');
  for (int i = 0; i < 32; ++i) {
    if (mask & (1u << i)) text[static_cast<std::size_t>(i)] = '1';
  }
  return text;
}

float calculate_sdnn(std::span<const std::int32_t> locations, float period) {
  if (locations.size() < 3) return -1.0f;
  const std::vector<float> rr = rr_intervals(locations, period);
  const auto n = static_cast<float>(rr.size());
  float sum = 0.0f;
  for (const float x : rr) sum += x;
  const float mean = sum / n;
  float squares = 0.0f;
  for (const float x : rr) squares += (x - mean) * (x - mean);
  return std::sqrt(squares / (n - 1.0f)) * 1000.0f;
}

float calculate_rmssd(std::span<const std::int32_t> locations, float period) {
  if (locations.size() < 3) return -1.0f;
  const std::vector<float> rr = rr_intervals(locations, period);
  const auto n = static_cast<float>(rr.size());
  float squares = 0.0f;
  for (std::size_t i = 0; i + 1 < rr.size(); ++i) {
    const float d = rr[i + 1] - rr[i];
    squares += d * d;
  }
  return std::sqrt(squares / (n - 1.0f)) * 1000.0f;
}

}  // namespace commands
