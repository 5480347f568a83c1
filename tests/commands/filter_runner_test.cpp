// Tests of the filter-program runner: its byte and number helpers, SDNN and
// RMSSD, the peak and bucket rules, every error text (against a fake program
// that fails on purpose), and whole runs of the real filter program.
#include "commands/filter_runner.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands/ecg_signal.h"
#include "commands/page_fixtures.h"
#include "record/codec.h"
#include "recorder/recorder_fixtures.h"

namespace {

namespace fs = std::filesystem;
using commands::bytes_to_float;

// QV_BIN_DIR is set by the build. The real program is run for its signal results, the fake one for
// chosen results and failures.
const fs::path kRealProgram = fs::path(QV_BIN_DIR) / "qv_jvx_filters_tarn";
const fs::path kFakeProgram = fs::path(QV_BIN_DIR) / "fake_filter";

// Reads a file whole. A file that cannot be opened gives an empty vector, so a size check on it
// fails without a separate error.
std::vector<std::uint8_t> file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---------------------------------------------------------------------------
// Byte and number helpers

TEST(EcgToBytes, EachSampleIsItsLow16BitsLowByteFirst) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> samples;
    std::vector<std::uint8_t> expected;
  };
  // Worked example: 70000 is 0x11170, its low 16 bits are 0x1170, and the low byte first gives
  // 0x70, 0x11. Likewise -1 keeps 0xFFFF.
  const Case cases[] = {
      {"empty record", {}, {}},
      {"small and two-byte samples", {1, 0x1234, 0}, {1, 0, 0x34, 0x12, 0, 0}},
      {"negative sample keeps its low 16 bits", {-1}, {0xFF, 0xFF}},
      {"sample above 16 bits is cut", {70000}, {0x70, 0x11}},
      {"10-bit maximum", {1023}, {0xFF, 0x03}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commands::ecg_to_bytes(c.samples), c.expected);
  }
}

TEST(BytesToU16Le, PairsBecomeWordsLowByteFirst) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> expected;
  };
  // The lone last byte 0x07 is dropped without an error. This differs from read_u16_file, which
  // refuses a file of odd size.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"one pair", {0x01, 0x02}, {0x0201}},
      {"high values", {0xFF, 0xFF, 0x00, 0x80}, {0xFFFF, 0x8000}},
      {"odd last byte is not read", {0x34, 0x12, 0x07}, {0x1234}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commands::bytes_to_u16_le(c.bytes), c.expected);
  }
}

TEST(ReadU16File, ReadsWholeFilesAndNamesEachFailure) {
  fixtures::TempDir dir;
  fs::create_directory(dir.path("folder"));
  struct Case {
    const char* name;
    std::string path;
    bool ok;
    std::vector<std::uint16_t> words;
    std::string error;
  };
  const std::string big(20000, '\x02');  // more than one read buffer
  // The two-word row gives its length of 4, because a plain literal would end at its first zero
  // byte. A missing file fails on opening and a folder on reading, so the two texts differ in
  // their first words and both name the path.
  const Case cases[] = {
      {"empty file gives no words", dir.write("empty", ""), true, {}, ""},
      {"two words", dir.write("two", std::string("\x01\x00\xff\x03", 4)), true, {1, 0x03FF}, ""},
      {"large file", dir.write("big", big), true, std::vector<std::uint16_t>(10000, 0x0202), ""},
      {"odd size",
       dir.write("odd", std::string(85, 'a')),
       false,
       {},
       "File size is not a multiple of 2 bytes, cannot convert to u16."},
      {"missing file",
       dir.path("missing"),
       false,
       {},
       "Failed to open file " + dir.path("missing") + ": No such file or directory"},
      {"folder",
       dir.path("folder"),
       false,
       {},
       "Failed to read file " + dir.path("folder") + ": Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = commands::read_u16_file(c.path);
    // Fatal on purpose: the lines below take the value or the error, and each is there in one
    // outcome only.
    ASSERT_EQ(r.ok(), c.ok) << (r.ok() ? "" : r.error());
    if (c.ok) {
      EXPECT_EQ(*r, c.words);
    } else {
      EXPECT_EQ(r.error(), c.error);
    }
  }
  EXPECT_EQ(std::string("File size is not a multiple of 2 bytes, cannot convert to u16.").size(), 62u);
}

TEST(BytesToFloat, Float24AndSingleFormsAndTheirZeroCases) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int width;
    float expected;
  };
  // With width 24 the three bytes are the upper bytes of a single, low byte first: 0x00, 0x80,
  // 0x3F stand for 0x3F800000, which is 1.0. The bytes 215, 35, 60 stand for 0x3C23D700, just
  // under 0.01, whose own single ends in 0x0A. An exponent of 0 gives zero even with mantissa bits
  // set, and too few bytes or another width give zero as well.
  const Case cases[] = {
      {"one", {0x00, 0x80, 0x3F}, 24, 1.0f},
      {"two", {0x00, 0x00, 0x40}, 24, 2.0f},
      {"a hundredth as stored", {215, 35, 60}, 24, 0.009999990463256836f},
      {"negative coefficient", {234, 43, 192}, 24, -2.6861572265625f},
      {"exponent 0 is zero on this side", {0, 0, 0}, 24, 0.0f},
      {"exponent 0 with mantissa is still zero", {0x12, 0x34, 0x00}, 24, 0.0f},
      {"exponent 0 negative is zero", {0, 0, 0x80}, 24, 0.0f},
      {"only the first three bytes count", {0x00, 0x80, 0x3F, 0x99}, 24, 1.0f},
      {"two bytes are too few", {0x00, 0x80}, 24, 0.0f},
      {"no bytes", {}, 24, 0.0f},
      {"single one", {0x00, 0x00, 0x80, 0x3F}, 32, 1.0f},
      {"single with low byte", {0x01, 0x00, 0x80, 0x3F}, 32, std::nextafter(1.0f, 2.0f)},
      {"three bytes too few for a single", {0x00, 0x80, 0x3F}, 32, 0.0f},
      {"other width", {0x00, 0x00, 0x80, 0x3F}, 16, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const float got = bytes_to_float(c.bytes, c.width);
    EXPECT_EQ(got, c.expected);
    // Needed beside the comparison above, because 0.0f equals -0.0f. It pins that the negative
    // zero pattern comes back as plain zero.
    EXPECT_EQ(std::signbit(got), std::signbit(c.expected));
  }
  // The bytes stand for 0x7F800000. The largest exponent keeps its IEEE meaning of infinity,
  // unlike exponent 0.
  EXPECT_TRUE(std::isinf(bytes_to_float(std::vector<std::uint8_t>{0, 0x80, 0x7F}, 24)));
}

TEST(BytesToFloat, Float24IsTheSingleWithItsLowByteDropped) {
  // Every exponent 1..254, both signs, mantissas spread over the range: the
  // three bytes are the upper bytes of an IEEE single, so the single with a
  // zero low byte is the expected value.
  std::mt19937 gen(7);
  // Exponent 0 is left out because it is forced to zero, and 255 because it holds infinity and
  // NaN, and NaN compares unequal to itself.
  for (std::uint32_t e = 1; e <= 254; ++e) {
    for (int k = 0; k < 8; ++k) {
      // The mask clears the sign, the exponent and the low byte, so dropping that byte loses
      // nothing and the comparison can be exact.
      const std::uint32_t mantissa = gen() & 0x7FFF00u;
      const std::uint32_t sign = (k & 1) ? 0x80000000u : 0;
      const std::uint32_t bits = sign | (e << 23) | mantissa;
      float expected;
      // Copies the bit pattern into the float unchanged; an assignment would convert the integer's
      // value instead.
      std::memcpy(&expected, &bits, sizeof expected);
      const std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(bits >> 8),
                                               static_cast<std::uint8_t>(bits >> 16),
                                               static_cast<std::uint8_t>(bits >> 24)};
      ASSERT_EQ(bytes_to_float(bytes, 24), expected) << "exponent " << e << " bits " << std::hex << bits;
    }
  }
}

TEST(BucketMaskToString, CharacterIIsBitIOfTheTwoWords) {
  struct Case {
    const char* name;
    std::uint16_t low, high;
    std::vector<int> ones;
  };
  // `ones` lists positions worked out by hand. For 0x0005 and 0x0001 the joined mask is
  // 0x00010005, so characters 0, 2 and 16 are '1'. The "all set" row leaves the list empty and
  // relies on the loop over all 32 characters.
  const Case cases[] = {
      {"empty mask", 0, 0, {}},
      {"bits 0, 2 and 16", 0x0005, 0x0001, {0, 2, 16}},
      {"top bits of both words", 0x8000, 0x8000, {15, 31}},
      {"all set", 0xFFFF, 0xFFFF, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string s = commands::bucket_mask_to_string(c.low, c.high);
    // Fatal, since the loops below index up to character 31.
    ASSERT_EQ(s.size(), 32u);
    const std::uint32_t mask = c.low | (static_cast<std::uint32_t>(c.high) << 16);
    for (int i = 0; i < 32; ++i) {
      EXPECT_EQ(s[static_cast<std::size_t>(i)], ((mask >> i) & 1) ? '1' : '0') << "character " << i;
    }
    for (int i : c.ones) EXPECT_EQ(s[static_cast<std::size_t>(i)], '1');
  }
}

// SDNN and RMSSD in double precision, written from their definitions, to
// compare the single-precision results with.
double sdnn_reference(const std::vector<std::int32_t>& loc, double period) {
  std::vector<double> rr;
  // Distances between neighbouring peaks, in seconds. Writing the bound as i + 1 < size keeps an
  // empty list from wrapping the unsigned size.
  for (std::size_t i = 0; i + 1 < loc.size(); ++i) rr.push_back((loc[i + 1] - loc[i]) * period);
  double mean = 0;
  for (double x : rr) mean += x / static_cast<double>(rr.size());
  double ss = 0;
  for (double x : rr) ss += (x - mean) * (x - mean);
  // Divides by one less than the number of intervals, so at least three peaks are needed. Peaks
  // 100, 200, 350 at 0.01 s give 1.0 and 1.5 s, mean 1.25, squares summing to 0.125, and 353.55
  // ms.
  return std::sqrt(ss / static_cast<double>(rr.size() - 1)) * 1000.0;
}
double rmssd_reference(const std::vector<std::int32_t>& loc, double period) {
  std::vector<double> rr;
  for (std::size_t i = 0; i + 1 < loc.size(); ++i) rr.push_back((loc[i + 1] - loc[i]) * period);
  double ss = 0;
  for (std::size_t i = 0; i + 1 < rr.size(); ++i) ss += (rr[i + 1] - rr[i]) * (rr[i + 1] - rr[i]);
  // Here size - 1 is the plain count of successive differences, not a correction. Intervals of 1.0
  // and 1.5 s have one difference of 0.5 s, which gives 500 ms.
  return std::sqrt(ss / static_cast<double>(rr.size() - 1)) * 1000.0;
}

TEST(HeartRateVariability, SdnnAndRmssdOfPeakLocations) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> locations;
    float period;
    float sdnn, rmssd;
    float tolerance;
  };
  // Fewer than three peaks give the marker -1, which differs from the true 0 of an even rhythm. A
  // period of zero also gives 0, as there are enough peaks and every interval is zero. A tolerance
  // of 0 asks for the exact value.
  const Case cases[] = {
      {"no peaks", {}, 0.01f, -1.0f, -1.0f, 0.0f},
      {"two peaks are too few", {100, 200}, 0.01f, -1.0f, -1.0f, 0.0f},
      {"even rhythm", {100, 200, 300}, 0.01f, 0.0f, 0.0f, 0.0f},
      {"one and one and a half seconds", {100, 200, 350}, 0.01f, 353.5534f, 500.0f, 0.05f},
      {"period zero", {10, 50, 300, 310}, 0.0f, 0.0f, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(commands::calculate_sdnn(c.locations, c.period), c.sdnn, c.tolerance);
    EXPECT_NEAR(commands::calculate_rmssd(c.locations, c.period), c.rmssd, c.tolerance);
  }
}

TEST(HeartRateVariability, AgreesWithADoublePrecisionReference) {
  std::mt19937 gen(11);
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<std::int32_t> loc;
    std::int32_t at = static_cast<std::int32_t>(gen() % 50);
    // Between 3 and 22 peaks, so the references always have at least two intervals and do not
    // divide by zero.
    const int n = 3 + static_cast<int>(gen() % 20);
    for (int i = 0; i < n; ++i) {
      loc.push_back(at);
      // Gaps of 60 to 119 samples keep the locations strictly rising.
      at += 60 + static_cast<std::int32_t>(gen() % 60);
    }
    const float period = 1.0f / static_cast<float>(80 + gen() % 720);
    const double sdnn = sdnn_reference(loc, period), rmssd = rmssd_reference(loc, period);
    // The allowance is a thousandth of the value plus a small fixed part. The fixed part keeps the
    // bound above rounding error when the result itself is close to zero.
    EXPECT_NEAR(commands::calculate_sdnn(loc, period), sdnn, 1e-3 * sdnn + 1e-3) << "trial " << trial;
    EXPECT_NEAR(commands::calculate_rmssd(loc, period), rmssd, 1e-3 * rmssd + 1e-3) << "trial " << trial;
  }
}

// ---------------------------------------------------------------------------
// Runs against the fake program

// A filter folder as the page leaves it, and the runner's paths in it.
class FilterFolder {
 public:
  // Writes the filter's constants file into a fresh folder. A test can pass a filter of its own,
  // such as one whose constants are too short.
  explicit FilterFolder(const commands::Filter& filter = fixtures::tzk_600_filter())
      : filter_(filter), dir_(fixtures::write_filter_constants_file(data_.root(), filter)) {}

  const std::string& dir() const { return dir_; }
  std::string file(const std::string& name) const { return (fs::path(dir_) / name).string(); }
  const commands::Filter& filter() const { return filter_; }

  // Passes the two names without an extension. The program adds its own, so "input" here must
  // agree with the "input.*" paths that run() hands to the runner.
  commands::FilterCommand command(const fs::path& program) const {
    return commands::prepare_filter_command(program, file("filter"), file("input"), dir_);
  }

  // What the fake program is to do on its next runs.
  void control(const std::string& text) const { std::ofstream(file("input.fake"), std::ios::trunc) << text; }

  // Takes a prepared command, so a test can change it first, for example to shorten its time
  // limit. The record goes in as const and the result is a new one.
  base::Result<record::Record> run(const record::Record& r, const commands::FilterCommand& c) const {
    return commands::run_filter_program(r, filter_, file("input.ecg"), file("input.highpass"),
                                        file("input.out"), c);
  }
  base::Result<record::Record> run(const record::Record& r, const fs::path& program) const {
    return run(r, command(program));
  }

 private:
  commands::Filter filter_;
  // Must stay above `dir_`: members are initialised in the order of their declaration, and `dir_`
  // is made from this folder's root.
  fixtures::TempDir data_;
  std::string dir_;
};

record::Record record_of(std::vector<std::int32_t> samples) {
  record::Record r;
  r.ID = 17;
  r.Timestamp = "17.03.23 10:00:00";
  r.ECG = std::move(samples);
  return r;
}

// Builds the fake program's "out" control line. Fewer words than 43 make a shorter result file, as
// the fake writes just the words it is given.
std::string out_line(const std::vector<std::uint16_t>& words) {
  std::string s = "out";
  for (auto w : words) s += " " + std::to_string(w);
  return s + "\n";
}

TEST(RunFilterProgram, EveryFailureHasItsText) {
  FilterFolder folder;
  const record::Record r = record_of(std::vector<std::int32_t>(600, 500));
  struct Case {
    const char* name;
    std::string control;
    std::string expected;
  };
  // A program killed by a signal has no exit code, hence "None". The 40-word row has a good
  // high-pass file, so the length check on the results is what fails. With no outputs at all, the
  // text names the high-pass file, which shows that it is read before the result file.
  const Case cases[] = {
      {"exit code 1", "mode exit\ncode 1\n", "Filter executable failed with exit code: Some(1)"},
      {"other exit code", "mode exit\ncode 3\n", "Filter executable failed with exit code: Some(3)"},
      {"killed by a signal", "mode signal\n", "Filter executable failed with exit code: None"},
      {"result file of 40 words", "mode short_out\n", "Filter output does not contain enough data"},
      {"result file of odd size", "mode odd_out\n",
       "Error reading filter output file: File size is not a multiple of 2 bytes, cannot convert to u16."},
      {"high-pass file of odd size", "mode odd_highpass\n",
       "Error reading highpass file: File size is not a multiple of 2 bytes, cannot convert to u16."},
      {"exit 0 without outputs", "mode no_outputs\n",
       "Error reading highpass file: Failed to open file " + folder.file("input.highpass") +
           ": No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder.control(c.control);
    auto got = folder.run(r, kFakeProgram);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), c.expected);
  }
}

// A run in the record's own place gives what a run on a copy gives: the same
// text for every failure, before and after the program, and the record then
// exactly as it was; on success the very record a run on a copy returns.
TEST(RunFilterProgram, InPlaceAFailureLeavesTheRecordAndASuccessMatchesTheCopy) {
  FilterFolder folder;
  record::Record before = record_of(std::vector<std::int32_t>(600, 480));
  // Values of an earlier run, which a failure must not touch.
  before.Highpass = {1, 2, 3};
  // The fake's default result puts the first sample, 480, into this field, so a success visibly
  // replaces the 7.
  before.BPM_pc = 7;
  before.R_locations_pc = {10, 20};
  before.R_locations_pc_rejects = {15};
  before.Filter_ID = 5;
  before.HRV_SDNN_pc = 1.5f;
  struct Case {
    const char* name;
    std::string control;
    bool ok;
  };
  const Case cases[] = {
      {"success", "", true},
      {"exit code 1", "mode exit\ncode 1\n", false},
      {"killed by a signal", "mode signal\n", false},
      {"result file of 40 words", "mode short_out\n", false},
      {"result file of odd size", "mode odd_out\n", false},
      {"high-pass file of odd size", "mode odd_highpass\n", false},
      {"exit 0 without outputs", "mode no_outputs\n", false},
  };
  // One command serves both runs of each row, so a difference between them can only come from the
  // way they treat the record.
  const auto command = folder.command(kFakeProgram);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder.control(c.control);
    const auto on_copy = folder.run(before, command);
    record::Record in_place = before;
    const auto status = commands::run_filter_program_in_place(
        in_place, folder.filter(), folder.file("input.ecg"), folder.file("input.highpass"),
        folder.file("input.out"), command);
    ASSERT_EQ(status.ok(), c.ok) << (status.ok() ? "" : status.error());
    ASSERT_EQ(on_copy.ok(), c.ok);
    if (c.ok) {
      EXPECT_TRUE(record::equal(in_place, *on_copy));
      // Guards against an in-place run that does nothing and still reports success.
      EXPECT_FALSE(record::equal(in_place, before));
    } else {
      EXPECT_EQ(status.error(), on_copy.error());
      // A partial update would show here. The failures include an unreadable result file after a
      // good high-pass file, so the record must not be changed as soon as the first file is read.
      EXPECT_TRUE(record::equal(in_place, before));
    }
  }
}

TEST(RunFilterProgram, FailuresBeforeTheProgramRuns) {
  FilterFolder folder;
  const record::Record r = record_of(std::vector<std::int32_t>(600, 500));
  {
    SCOPED_TRACE("missing program");
    const fs::path missing = fs::path(folder.dir()) / "no_such_program";
    auto got = folder.run(r, missing);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "Error running filter executable: cannot start " + missing.string() +
                               ": No such file or directory");
  }
  {
    SCOPED_TRACE("missing filter folder");
    // The command itself is good. The sample file's folder is missing, so the run fails before the
    // program is started.
    auto c = folder.command(kFakeProgram);
    const std::string gone = folder.file("gone");
    auto got = commands::run_filter_program(r, folder.filter(), gone + "/input.ecg", gone + "/input.highpass",
                                            gone + "/input.out", c);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "Error creating file: No such file or directory");
  }
  {
    SCOPED_TRACE("sample file path is a folder");
    // An earlier run may have left a sample file here, and create_directory cannot make a folder
    // over a file. Removing a path that is absent does no harm.
    fs::remove(folder.file("input.ecg"));
    fs::create_directory(folder.file("input.ecg"));
    auto got = folder.run(r, kFakeProgram);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "Error creating file: Is a directory");
    // Clears the way for the next block, which has to get past writing the samples.
    fs::remove(folder.file("input.ecg"));
  }
  {
    SCOPED_TRACE("an old output that cannot be removed");
    fs::create_directory(folder.file("input.out"));
    // The file inside matters: an empty folder could be removed like a file, and the run would go
    // on.
    std::ofstream(folder.file("input.out") + "/keep") << "x";
    auto got = folder.run(r, kFakeProgram);
    ASSERT_FALSE(got.ok());
    // Compares the start alone, since the rest is the system's wording. Searching backwards from
    // position 0 can match only at the very beginning.
    EXPECT_EQ(got.error().rfind("Error removing old filter output: " + folder.file("input.out") + ": ", 0),
              0u)
        << got.error();
    fs::remove_all(folder.file("input.out"));
  }
}

// The start the processing commands take bounds the run: a program that
// outlives the bound is killed and its record fails, rather than holding the
// state, and every command after it, for ever. The bound is shortened here,
// the rest of the start kept, so that the test does not wait out the
// processing commands' own; the runs of the other tests finish within it.
TEST(RunFilterProgram, AHangingProgramIsKilledAtTheBoundOfItsStart) {
  FilterFolder folder;
  // The fake then waits without end, so nothing but the runner can finish the run.
  folder.control("mode hang\n");
  auto c = folder.command(kFakeProgram);
  // Checks the limit set by prepare_filter_command before it is replaced; otherwise the shortened
  // one below would hide a start without any limit.
  ASSERT_TRUE(c.timeout.has_value()) << "the processing commands' start has no bound";
  c.timeout = std::chrono::milliseconds(300);
  auto got = folder.run(record_of(std::vector<std::int32_t>(600, 500)), c);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "Error running filter executable: timed out");
}

TEST(RunFilterProgram, AMegabyteOnStandardOutputDoesNotStopTheRun) {
  FilterFolder folder;
  // 1024 lines of 1024 bytes. If the runner gave the program a pipe and did not drain it, the pipe
  // would fill and the program would block in its write.
  folder.control("mode spew\n");
  auto got = folder.run(record_of(std::vector<std::int32_t>(600, 321)), kFakeProgram);
  ASSERT_TRUE(got.ok()) << got.error();
  // The fake returns the first sample as word 0, so 321 proves that the run went on to its
  // results.
  EXPECT_EQ(got->BPM_pc, 321);
}

TEST(RunFilterProgram, StaleOutputsAreNeverReadAsThisRecords) {
  FilterFolder folder;
  folder.control("");
  // This good run leaves result files behind. The second record uses 401, so its data differs from
  // theirs.
  auto first = folder.run(record_of(std::vector<std::int32_t>(600, 400)), kFakeProgram);
  ASSERT_TRUE(first.ok()) << first.error();
  // Old stage files of every kind, as a real run leaves them.
  for (const char* ext : {".lowpass", ".derivative", ".square", ".average"}) {
    std::ofstream(folder.file(std::string("input") + ext)) << "old";
  }
  // Now a program that exits 0 but writes nothing: the old result must not
  // pass for this record's.
  folder.control("mode no_outputs\n");
  auto second = folder.run(record_of(std::vector<std::int32_t>(600, 401)), kFakeProgram);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Error reading highpass file: Failed to open file " +
                                folder.file("input.highpass") + ": No such file or directory");
  // The error above names the high-pass file alone. This loop shows that the other outputs of the
  // earlier run are gone as well, the stage files included.
  for (const char* ext : {".out", ".highpass", ".lowpass", ".derivative", ".square", ".average"}) {
    EXPECT_FALSE(fs::exists(folder.file(std::string("input") + ext))) << ext;
  }
}

TEST(RunFilterProgram, StartsTheProgramWithTheSevenArgumentsInTheFilterFolder) {
  FilterFolder folder;
  folder.control("");
  fixtures::TempDir elsewhere;
  const fs::path before = fs::current_path();
  // The working folder belongs to the whole process. It is put back right after the run and before
  // the fatal check, so a failure here cannot disturb later tests.
  fs::current_path(elsewhere.root());
  auto got = folder.run(record_of(std::vector<std::int32_t>(600, 5)), kFakeProgram);
  fs::current_path(before);
  ASSERT_TRUE(got.ok()) << got.error();

  std::ifstream in(folder.file("input.args"));
  std::vector<std::string> args;
  for (std::string line; std::getline(in, line);) args.push_back(line);
  // The fake records its arguments one to a line, without the program name. Both paths must be
  // complete, as the test was started from another folder.
  const std::vector<std::string> expected = {
      folder.file("filter"), folder.file("input"), "127", "1", "2", "2", "4"};
  EXPECT_EQ(args, expected);
  // The program's own side file lands in the filter folder, not wherever the
  // application happens to run.
  EXPECT_TRUE(fs::exists(folder.file("thresholdmethod.info")));
  // The fake writes this file by its bare name, so where it lands tells the working folder the
  // program was given.
  EXPECT_FALSE(fs::exists(elsewhere.root() / "thresholdmethod.info"));
}

// The 43 result words the fake program is to write.
struct OutWords {
  std::uint16_t bpm = 0, qi = 0, use_template = 0, count = 0;
  std::vector<std::uint16_t> peaks;
  std::uint16_t hlt = 0, llt = 0;
  std::uint32_t high = 0, low = 0, middle = 0;
  // Lays the fields out as the runner reads them. Each 32-bit mask takes two words, low half
  // first: 0x00030007 becomes 0x0007, 0x0003. The result is filled at 43 words and cut afterwards,
  // so a size of 41 still holds the last mask word at index 40.
  std::vector<std::uint16_t> words(std::size_t size = 43) const {
    std::vector<std::uint16_t> w(43, 0);
    w[0] = bpm;
    w[1] = qi;
    w[2] = use_template;
    w[3] = count;
    // Locations fill words 4 to 28 at most, whatever `count` says. This lets a row claim 30 peaks
    // while 25 are present.
    for (std::size_t k = 0; k < peaks.size() && k < 25; ++k) w[4 + k] = peaks[k];
    w[29] = 0x0400;  // the statistics' own QI, not read
    w[32] = hlt;
    w[33] = llt;
    w[35] = high & 0xFFFF;
    w[36] = high >> 16;
    w[37] = low & 0xFFFF;
    w[38] = low >> 16;
    w[39] = middle & 0xFFFF;
    w[40] = middle >> 16;
    w[41] = 0x1234;  // the buffer sum, not read
    w.resize(size);
    return w;
  }
};

std::vector<std::uint16_t> count_from(std::uint16_t first, std::uint16_t n, std::uint16_t step) {
  std::vector<std::uint16_t> v;
  for (std::uint16_t i = 0; i < n; ++i) v.push_back(static_cast<std::uint16_t>(first + i * step));
  return v;
}

TEST(RunFilterProgram, PeaksGoWhereTheResultWordsSay) {
  struct Case {
    const char* name;
    OutWords out;
    std::size_t out_size;
    // `pc` holds the accepted locations and `rejects` the refused ones. A location that appears in
    // neither list was dropped.
    std::vector<std::int32_t> pc, rejects;
  };
  const auto eighteen = count_from(20, 18, 30);  // 20, 50, ..., 530
  const auto twenty_five = count_from(1, 25, 20);
  // The last three numbers of a result are the high, low and middle masks, where bit i stands for
  // peak i. High 0x00030007 sets bits 0, 1, 2, 16 and 17, which keeps 20, 50, 80, 500 and 530; low
  // 0x8 sets bit 3 and rejects 110. In the row with 700, that location is past the end but still
  // uses up bit 0, so 50 stays on bit 1 and 60 on bit 2. Renumbering would accept both.
  const Case cases[] = {
      {"no classification: every location kept, in order",
       {120, 1, 0, 4, {10, 599, 20, 300}, 7, 3, 0, 0, 0},
       43,
       {10, 599, 20, 300},
       {}},
      {"no classification: locations at or past the record's end dropped",
       {120, 1, 0, 4, {10, 600, 700, 30}, 7, 3, 0, 0, 0},
       43,
       {10, 30},
       {}},
      {"a count above 25 reads the first 25 words only",
       {150, 0, 0, 30, twenty_five, 0, 0, 0, 0, 0},
       43,
       std::vector<std::int32_t>(twenty_five.begin(), twenty_five.end()),
       {}},
      {"a count of zero reads none", {0, 3, 0, 0, {10, 20, 30}, 0, 0, 0, 0, 0}, 43, {}, {}},
      {"classification with empty buckets drops every peak",
       {200, 2, 1, 5, {10, 20, 30, 40, 50}, 0, 0, 0, 0, 0},
       43,
       {},
       {}},
      {"high peaks kept, a low peak rejected, the rest dropped",
       {200, 0, 1, 18, eighteen, 500, 100, 0x00030007, 0x00000008, 0},
       43,
       {20, 50, 80, 500, 530},
       {110}},
      {"middle and low buckets win over high",
       {200, 0, 1, 4, {10, 20, 30, 40}, 0, 0, 0b0111, 0b0010, 0b1001},
       43,
       {30},
       {10, 20, 40}},
      {"a dropped location keeps its peak number for the buckets",
       {200, 0, 1, 3, {700, 50, 60}, 0, 0, 0b011, 0, 0b100},
       43,
       {50},
       {60}},
      {"a 41-word result file is enough", {90, 1, 1, 2, {10, 20}, 0, 0, 0b01, 0, 0b10}, 41, {10}, {20}},
  };
  FilterFolder folder;
  record::Record r = record_of(std::vector<std::int32_t>(600, 512));
  // 0x0401 cut to ten bits is 1, so a high-pass value copied from the samples instead of the
  // program's file would show.
  r.ECG[0] = 0x0401;  // the fake's high-pass keeps the low 10 bits
  r.Comment = "kept";
  r.BPM_human = 77;
  r.R_locations_human = {1, 2, 3};
  r.Lowpass = {9, 9};
  r.Filter_path = "p";
  r.HRV_SDNN_human = 12.5f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    folder.control(out_line(c.out.words(c.out_size)));
    auto got = folder.run(r, kFakeProgram);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->R_locations_pc, c.pc);
    EXPECT_EQ(got->R_locations_pc_rejects, c.rejects);
    EXPECT_EQ(got->BPM_pc, c.out.bpm);
    EXPECT_EQ(got->QI_pc, c.out.qi);
    EXPECT_EQ(got->HLT, c.out.hlt);
    EXPECT_EQ(got->LLT, c.out.llt);
    const float period = bytes_to_float(folder.filter().Period, 24);
    EXPECT_EQ(got->Filter_period, period);
    EXPECT_EQ(got->Filter_ID, 48);
    // Exact equality, because the same function gets the same input: the accepted peaks alone.
    // Rejected or dropped locations must not enter the variability.
    EXPECT_EQ(got->HRV_SDNN_pc, commands::calculate_sdnn(c.pc, period));
    EXPECT_EQ(got->HRV_RMSSD_pc, commands::calculate_rmssd(c.pc, period));
    if (c.pc.size() < 3) {
      // States the marker outright, since the comparison above would also pass if both sides were
      // wrong together.
      EXPECT_EQ(got->HRV_SDNN_pc, -1.0f);
      EXPECT_EQ(got->HRV_RMSSD_pc, -1.0f);
    }
    ASSERT_EQ(got->Highpass.size(), 600u);
    EXPECT_EQ(got->Highpass[0], 1);
    EXPECT_EQ(got->Highpass[1], 512);
    // Fields the run does not set come back as they went in.
    EXPECT_EQ(got->ID, r.ID);
    EXPECT_EQ(got->Timestamp, r.Timestamp);
    EXPECT_EQ(got->ECG, r.ECG);
    EXPECT_EQ(got->Comment, "kept");
    EXPECT_EQ(got->BPM_human, 77);
    EXPECT_EQ(got->R_locations_human, r.R_locations_human);
    EXPECT_EQ(got->Lowpass, r.Lowpass);
    EXPECT_EQ(got->Filter_path, "p");
    EXPECT_EQ(got->HRV_SDNN_human, 12.5f);
  }
}

TEST(RunFilterProgram, RunsFromTwoThreadsNeverMixTheirFiles) {
  // process_folder takes no state lock: two commands may run at once, and
  // every run uses the same file names.
  FilterFolder folder;
  folder.control("");
  // Fills each record with one number of its own. The fake returns it as word 0 and throughout the
  // high-pass data, so any file taken from the other thread's run shows in the check. Failures are
  // collected here and judged after both threads have ended.
  auto worker = [&](std::int32_t base, std::vector<std::string>& failures) {
    for (std::int32_t i = 0; i < 12; ++i) {
      const std::int32_t mark = base + i;
      auto got = folder.run(record_of(std::vector<std::int32_t>(600, mark)), kFakeProgram);
      if (!got.ok()) {
        // Looks at both ends of the high-pass data as well, because a file overwritten halfway
        // could still begin with the right value.
        failures.push_back(got.error());
      } else if (got->BPM_pc != mark || got->Highpass.front() != mark || got->Highpass.back() != mark) {
        failures.push_back("record " + std::to_string(mark) + " got " + std::to_string(got->BPM_pc));
      }
    }
  };
  std::vector<std::string> a, b;
  // The ranges 100 to 111 and 600 to 611 do not meet and stay below 1024, so the fake's cut to ten
  // bits leaves them distinct. std::ref is needed because a thread copies its arguments.
  std::thread ta(worker, 100, std::ref(a)), tb(worker, 600, std::ref(b));
  ta.join();
  tb.join();
  // front() is evaluated only when the check fails, and then the list has an entry.
  EXPECT_TRUE(a.empty()) << a.front();
  EXPECT_TRUE(b.empty()) << b.front();
}

// ---------------------------------------------------------------------------
// Runs of the real filter program

TEST(RunFilterProgramReal, RecordLengthsTheProgramTakesAndRejects) {
  struct Case {
    const char* name;
    int samples;
    bool ok;
    std::size_t highpass;
  };
  // Lengths of 600 and 1500 are taken, and a longer record is cut to its first 1500 samples. The
  // lengths 1000 and 300 make the program exit with code 1.
  const Case cases[] = {
      {"one second at 600 Hz", 600, true, 600},
      {"long record", 1500, true, 1500},
      {"longer than the program reads", 2000, true, 1500},
      {"between the two lengths", 1000, false, 0},
      {"shorter than a record", 300, false, 0},
  };
  FilterFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ecg = fixtures::synthetic_ecg(c.samples, 600.0, 360.0);
    const record::Record r = record_of(ecg.samples);
    auto got = folder.run(r, kRealProgram);
    // Checked before the outcome, as the runner writes the whole record in either case: 2000
    // samples make 4000 bytes even though the program reads 1500 of them.
    EXPECT_EQ(file_bytes(folder.file("input.ecg")).size(), static_cast<std::size_t>(c.samples) * 2);
    if (!c.ok) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), "Filter executable failed with exit code: Some(1)");
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error();
    // The record keeps its full length even when its high-pass data is shorter.
    EXPECT_EQ(got->ECG.size(), static_cast<std::size_t>(c.samples));
    ASSERT_EQ(got->Highpass.size(), c.highpass);
    for (auto v : got->Highpass) ASSERT_LE(v, 1023);
    EXPECT_EQ(got->Filter_ID, 48);
    // The program reports each R wave one past its index and 14 samples late
    // (the filters' delay, which the page takes off again).
    const std::size_t seen_beats = std::count_if(
        ecg.r_peaks.begin(), ecg.r_peaks.end(), [&](int p) { return p + 15 < static_cast<int>(c.highpass); });
    // Allows one missed beat but no extra one. Waves whose late report would fall beyond the data
    // the program read are not counted as seen.
    EXPECT_GE(got->R_locations_pc.size(), seen_beats - 1);
    EXPECT_LE(got->R_locations_pc.size(), seen_beats);
    for (std::int32_t loc : got->R_locations_pc) {
      const auto near = std::find_if(ecg.r_peaks.begin(), ecg.r_peaks.end(),
                                     [&](int p) { return std::abs(loc - 15 - p) <= 2; });
      EXPECT_NE(near, ecg.r_peaks.end()) << "location " << loc << " matches no R wave";
      EXPECT_LT(loc, c.samples);
    }
    EXPECT_NEAR(got->BPM_pc, 360, 15);
    // An even synthetic rhythm: hardly any variability.
    EXPECT_GE(got->HRV_SDNN_pc, 0.0f);
    // In milliseconds, where one sample at 600 Hz is about 1.7, so this leaves room for small
    // shifts of single peaks.
    EXPECT_LT(got->HRV_SDNN_pc, 5.0f);
  }
}

TEST(RunFilterProgramReal, AShortConstantsFileFailsEveryRecord) {
  commands::Filter shorter = fixtures::tzk_600_filter();
  // Removes the last byte of the coefficients, which leaves the block one byte short of the 31
  // that the fake program also asks for.
  shorter.Filters.pop_back();  // 30 bytes
  FilterFolder folder(shorter);
  // Makes sure that the short block reached the file; otherwise the failure below could have
  // another cause.
  EXPECT_EQ(file_bytes(folder.file("filter.jvx.filters.v1")).size(), 30u);
  auto got = folder.run(record_of(fixtures::synthetic_ecg(600, 600.0, 360.0).samples), kRealProgram);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error(), "Filter executable failed with exit code: Some(1)");
}

}  // namespace
