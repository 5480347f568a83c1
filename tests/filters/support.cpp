// Shared helpers of the filter program's tests (see support.h).
#include "filters/support.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <stdexcept>

#include "GenericTypeDefs.h"
#include "QV_DataStructures.h"
#include "QV_Filters.h"
#include "QV_Library_Configuration.h"
#include "c_helpers.h"

// Gives the tests two ways to exercise the filter code. One starts the built program in a
// directory and exchanges files with it: words_to_bytes and write_file prepare the input,
// run_program returns the exit code and printed text, and read_file and bytes_to_words fetch
// results. The other works inside the test process on global variables: reset_globals comes first,
// because it clears what set_constants and load_record store, and buffer_samples reads the packed
// buffer back. rate_set_a_block and synthetic_ecg supply constants and signals for either way.
extern char** environ;

namespace filters_test {

// mkdtemp replaces the six X characters in place, so the pattern has to be a writable array, and
// path_ is taken from it only afterwards.
TempDir::TempDir() {
  char pattern[] = "/tmp/qv_filters_test_XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// The error_code overload reports a failed removal through ignored instead of throwing out of a
// destructor.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ScopedWorkDir::ScopedWorkDir() {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) throw std::runtime_error("getcwd failed");
  previous_ = buffer;
  if (chdir(dir_.path().c_str()) != 0) throw std::runtime_error("chdir failed");
}

// The body runs before the member dir_ is destroyed, so the process changes back while that
// directory still exists. A failure is only printed, because an exception leaving a destructor
// would end the test program.
ScopedWorkDir::~ScopedWorkDir() {
  if (chdir(previous_.c_str()) != 0) std::perror("chdir back");
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A missing file throws, whereas an empty one gives an empty vector. Stream buffer iterators read
// raw characters, so whitespace bytes are kept.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// lstat does not follow links, so a symbolic link counts as existing even when its target does
// not.
bool file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path))
    names.push_back(entry.path().filename());
  // Directory iteration has no defined order; sorting gives callers a stable list to compare.
  std::sort(names.begin(), names.end());
  return names;
}

// Shifts and masks put the low byte first on any host: 437 (0x01B5) becomes B5 01.
std::vector<uint8_t> words_to_bytes(const std::vector<uint16_t>& words) {
  std::vector<uint8_t> bytes;
  for (uint16_t w : words) {
    bytes.push_back(static_cast<uint8_t>(w & 0xFF));
    bytes.push_back(static_cast<uint8_t>(w >> 8));
  }
  return bytes;
}

// Inverse of words_to_bytes; an odd last byte is dropped.
std::vector<uint16_t> bytes_to_words(const std::vector<uint8_t>& bytes) {
  std::vector<uint16_t> words;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    words.push_back(static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
  return words;
}

std::string program_path() {
  return std::string(QV_BIN_DIR) + "/qv_jvx_filters_tarn";
}

// dir should be an absolute path: the child changes into it before opening out_path, which already
// starts with dir. Only standard output is captured. The exit code is set only when the program
// exits by itself, so after a fatal signal it keeps the initial value from RunResult.
RunResult run_program(const std::string& dir, const std::vector<std::string>& args) {
  RunResult result;
  const std::string out_path = dir + "/.stdout";
  const std::string program = program_path();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  // argv borrows the characters of program and args, which both outlive the call to posix_spawn.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno, so rc goes to strerror.
  if (rc != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  const auto bytes = read_file(out_path);
  result.out.assign(bytes.begin(), bytes.end());
  // The capture file is removed so that a later listing of dir shows only what else is there.
  std::remove(out_path.c_str());
  return result;
}

namespace {

// nominal is the lookup key, while frequency is what goes into the block; the two can differ, as
// 200 and 201 do.
struct RateRow {
  int nominal;
  int frequency;
  int delay;
  uint8_t period[3];
  int min_bpm;
};

// Rate set A of the built-in filter table.
const RateRow kRateSetA[] = {
    {80, 80, 180, {135, 75, 60}, 3},    {100, 100, 142, {215, 35, 60}, 4}, {125, 125, 111, {18, 3, 60}, 5},
    {150, 150, 91, {116, 218, 59}, 6},  {200, 201, 65, {5, 163, 59}, 8},   {300, 301, 40, {186, 89, 59}, 12},
    {400, 404, 27, {55, 34, 59}, 16},   {500, 495, 20, {101, 4, 59}, 20},  {600, 590, 15, {39, 222, 58}, 24},
    {700, 701, 11, {250, 186, 58}, 28}, {800, 807, 8, {107, 162, 58}, 32},
};

struct BandRow {
  int nominal;
  int max_bpm;
  uint8_t lpf[5];
  uint8_t postscale;
  uint8_t hpf_a[9];
};

// The band constants: they depend on the nominal frequency alone.
const BandRow kBands[] = {
    {80, 290, {0, 3, 251, 8, 25}, 32, {234, 43, 192, 220, 26, 64, 236, 58, 191}},
    {100, 350, {255, 3, 251, 6, 25}, 32, {237, 47, 192, 207, 33, 64, 19, 71, 191}},
    {125, 400, {255, 3, 251, 6, 25}, 32, {237, 47, 192, 207, 33, 64, 19, 71, 191}},
    {150, 450, {255, 3, 251, 6, 25}, 32, {237, 47, 192, 207, 33, 64, 19, 71, 191}},
    {200, 600, {255, 3, 251, 6, 25}, 32, {237, 47, 192, 207, 33, 64, 19, 71, 191}},
    {300, 600, {254, 5, 249, 10, 42}, 54, {154, 50, 192, 146, 38, 64, 155, 79, 191}},
    {400, 700, {3, 255, 250, 11, 25}, 39, {243, 53, 192, 172, 44, 64, 199, 90, 191}},
    {500, 750, {1, 251, 255, 15, 25}, 49, {245, 55, 192, 106, 48, 64, 196, 97, 191}},
    {600, 800, {255, 253, 1, 10, 14}, 30, {76, 57, 192, 242, 50, 64, 139, 102, 191}},
    {700, 1022, {251, 252, 6, 19, 25}, 64, {65, 58, 192, 196, 52, 64, 5, 106, 191}},
    {800, 1022, {255, 0, 2, 4, 5}, 15, {250, 58, 192, 37, 54, 64, 169, 108, 191}},
};

// Only an exact nominal value matches: 200 finds its row, but 201 throws. The returned reference
// points into the static table and stays valid.
const RateRow& rate_row(int nominal) {
  for (const auto& r : kRateSetA)
    if (r.nominal == nominal) return r;
  throw std::runtime_error("no rate row");
}

}  // namespace

int rate_set_a_frequency(int nominal_hz) {
  return rate_row(nominal_hz).frequency;
}

// Fields are packed without padding in the order of the calls below: 2+2+3+2+2+1+5+1+9+1+1+2 = 31
// bytes, exactly the size of the array, so a new field needs a larger one.
std::vector<uint8_t> rate_set_a_block(int nominal_hz) {
  const RateRow& r = rate_row(nominal_hz);
  const BandRow* band = nullptr;
  for (const auto& b : kBands)
    if (b.nominal == nominal_hz) band = &b;
  if (band == nullptr) throw std::runtime_error("no band row");
  uint8_t block[31];
  size_t at = 0;
  // Stores the low byte first, so 590 becomes 78, 2. This lambda and the next both advance the
  // shared index, which makes the order of calls the layout.
  auto u16 = [&](int x) {
    block[at++] = static_cast<uint8_t>(x & 0xFF);
    block[at++] = static_cast<uint8_t>((x >> 8) & 0xFF);
  };
  auto bytes = [&](const uint8_t* from, size_t count) {
    for (size_t i = 0; i < count; i++) block[at++] = from[i];
  };
  u16(r.frequency);
  u16(r.delay);
  bytes(r.period, 3);
  u16(band->max_bpm);
  u16(r.min_bpm);
  block[at++] = 1;  // OnePerMinute
  bytes(band->lpf, 5);
  block[at++] = band->postscale;
  bytes(band->hpf_a, 9);
  block[at++] = 1;  // HPFConstantsB
  block[at++] = 3;
  u16(0);  // ContDelayCycles
  return std::vector<uint8_t>(block, block + at);
}

// Globals outlive a single test, so values from an earlier one would leak into the next. The sizes
// return to those of a full record, not to zero.
void reset_globals() {
  SampleCount = MAX_SAMPLE_COUNT;
  BufferSize = MAX_BUFFER_SIZE;
  LogLevel = 0;
  std::memset(ECGrecord, 0, sizeof ECGrecord);
  std::memset(LargeHeartBuffer, 0, sizeof LargeHeartBuffer);
  std::memset(HeartSamplingFromFile, 0, sizeof HeartSamplingFromFile);
  HeartSampling = sampling_frequency_struct{};
  Filter = flags_filters{};
  CalcHeart_BufferLength = 0;
  CalcHeart_SampleCount = 0;
  CalcHeart_BufferMin = 0;
  CalcHeart_BufferMax = 0;
  CalcHeart_BufferMedian = 0;
  CalcHeart_BufferAmplitude = 0;
  Tegrun = 0;
  tm2 = new_tm_struct{};
  for (auto& p : Peak) p = peak_interval_struct{};
  std::memset(PeakValues, 0, sizeof PeakValues);
  std::memset(GloballyAccessibleIntervals, 0, sizeof GloballyAccessibleIntervals);
  GloballyAccessiblePeaks = 0;
  SEC_PER_MINUTE = 60;
}

// A longer block is accepted and its extra bytes are ignored. Both the raw bytes and the converted
// HeartSampling are updated, so the two stay in step.
void set_constants(const std::vector<uint8_t>& block) {
  if (block.size() < FILTER_CONSTANTS_BYTES) throw std::runtime_error("short constants block");
  std::memcpy(HeartSamplingFromFile, block.data(), FILTER_CONSTANTS_BYTES);
  hlp_convertSamplingTo64bitFloat(HeartSamplingFromFile, &HeartSampling);
}

void load_record(const std::vector<uint16_t>& samples) {
  if (samples.size() != MAX_SAMPLE_COUNT && samples.size() != SHORT_SAMPLE_COUNT)
    throw std::runtime_error("a record has 600 or 1500 samples");
  const bool full = samples.size() == MAX_SAMPLE_COUNT;
  SampleCount = full ? MAX_SAMPLE_COUNT : SHORT_SAMPLE_COUNT;
  BufferSize = full ? MAX_BUFFER_SIZE : SHORT_BUFFER_SIZE;
  CalcHeart_BufferLength = BufferSize;
  CalcHeart_SampleCount = SampleCount;
  // Clearing first leaves zeros after a 600-sample record, where samples of an earlier 1500-sample
  // record could otherwise remain.
  std::memset(ECGrecord, 0, sizeof ECGrecord);
  std::copy(samples.begin(), samples.end(), ECGrecord);
  hlp_convertUnpackedToPacked(ECGrecord, LargeHeartBuffer);
}

// The result has SampleCount entries, so it follows the length chosen by the last load_record or
// reset_globals.
std::vector<uint16_t> buffer_samples() {
  std::vector<uint16_t> out(SampleCount);
  hlp_convertPackedToUnpacked(LargeHeartBuffer, out.data());
  return out;
}

// The same arguments repeat the same signal, as the noise generator starts from seed. wander is
// the amplitude of a 0.3 Hz sine around the midline of 512, and bpm sets the beat spacing: 75
// gives 0.8 s, or 120 samples at 150 Hz.
std::vector<uint16_t> synthetic_ecg(size_t n, double fs, double bpm, unsigned seed, double wander) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> noise(-4.0, 4.0);
  const double beat = 60.0 / bpm;
  std::vector<uint16_t> out(n);
  for (size_t i = 0; i < n; i++) {
    const double t = static_cast<double>(i) / fs;
    double v = 512.0 + wander * std::sin(2.0 * std::numbers::pi * 0.3 * t) + noise(gen);
    // Beats start 0.3 s in; each beat's waves relative to its R wave.
    for (int k = -1; k <= static_cast<int>(t / beat) + 1; k++) {
      // dt is the time from the centre of beat k. At 75 bpm and t = 1.0 the loop covers centres
      // -0.5, 0.3, 1.1 and 1.9, so waves of neighbouring beats that reach into this sample are
      // included.
      const double dt = t - (0.3 + k * beat);
      v += 330.0 * std::exp(-std::pow(dt / 0.012, 2));
      v -= 50.0 * std::exp(-std::pow((dt + 0.025) / 0.01, 2));
      v -= 70.0 * std::exp(-std::pow((dt - 0.03) / 0.012, 2));
      v += 60.0 * std::exp(-std::pow((dt - 0.25) / 0.05, 2));
    }
    // Limits the result to 10 bits. With a wander of 90 the top is about 512 + 330 + 90 + 4 = 936,
    // so nothing is cut off; a much larger wander would flatten the peaks.
    out[i] = static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 1023L));
  }
  return out;
}

}  // namespace filters_test
