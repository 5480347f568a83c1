// The filter program's command-line contract, run as the built program: exit
// codes, usage and version bytes, input sizes, which files a run writes, the
// diagnostics at each log level and the unsafe inputs it must survive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "filters/support.h"

namespace ft = filters_test;

namespace {

// Compared with the whole output, so the blanks before the line ends are part of the contract. An
// editor that strips trailing spaces would not touch them inside the quotes, but retyping a line
// easily loses one.
const char kUsage[] =
    "qv_filter_PC Version 0.2.0\n"
    "Takes arguments in the following order\n"
    "\t1: Filter Constants binary file \n"
    "\t2: ECG Record in binary file  \n"
    "\t3: Filter Mask  \n"
    "\t4: Peak Detection Method  \n"
    "\t5: Beat Classification Method  \n"
    "\t6: Derivative Order  \n"
    "\t7: Log Level \n";

// There is no line end here, and the version test compares the complete output, so an added
// newline would fail it.
const char kVersion[] = "qv_filter_PC Version 0.2.0";

// The order matters: MaskSelectsTheFilesWritten uses the index as the mask bit, so ".lowpass"
// belongs to bit 0 and ".average" to bit 4.
const char* const kStages[] = {".lowpass", ".highpass", ".derivative", ".square", ".average"};

// The application's arguments, with the log level of a quiet run.
std::vector<std::string> app_args(const std::string& log_level = "4") {
  // The values stand in the order the usage text lists them. The first two are base names to which
  // the program adds its own extensions, and 127 sets the low seven mask bits, which turns on the
  // five stages, the peak step and the heart-rate step.
  return {"filter", "rec", "127", "1", "2", "2", log_level};
}

// GoogleTest builds a new fixture object for each test, so each one starts with its own folder.
// Tests that loop over cases and look at written files create a further folder per case, since
// output left by one case could otherwise satisfy the next.
class FiltersCli : public ::testing::Test {
 protected:
  // Writes the two files that the base names "filter" and "rec" lead to. A sample takes two bytes,
  // so the default of 1500 samples gives a 3000-byte record.
  void write_inputs(size_t samples = 1500) {
    ft::write_file(dir_.file("filter.jvx.filters.v1"), ft::rate_set_a_block(150));
    ft::write_file(dir_.file("rec.ecg"), ft::words_to_bytes(ft::synthetic_ecg(samples, 150.0, 72.0, 11)));
  }
  ft::RunResult run(const std::vector<std::string>& args) { return ft::run_program(dir_.path(), args); }
  std::vector<std::string> files() { return ft::list_dir(dir_.path()); }
  size_t size_of(const std::string& name) { return ft::read_file(dir_.file(name)).size(); }

  ft::TempDir dir_;
};

TEST_F(FiltersCli, UsageWithoutArguments) {
  // Calling the program with nothing is a request for help, not an error, hence exit code 0. A
  // single argument that is no version switch fails instead.
  const auto r = run({});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kUsage);
  EXPECT_TRUE(files().empty());
}

TEST_F(FiltersCli, VersionSwitchTouchesNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  // The last case puts the switch in front of arguments that could not work, showing that it is
  // acted on before they are used.
  const Case cases[] = {
      {"long switch", {"--version"}},
      {"capital V", {"-V"}},
      {"small v", {"-v"}},
      {"other arguments missing or wrong", {"-V", "no-such-record", "junk", "-5"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run(c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kVersion);
    EXPECT_TRUE(files().empty());
  }
}

TEST_F(FiltersCli, NearMissesOfTheVersionSwitchAreBasePaths) {
  // The switch must match exactly. These words are taken as the base path of the constants file,
  // and the run fails because no such file exists.
  for (const char* arg : {"--Version", "-version", "V"}) {
    SCOPED_TRACE(arg);
    const auto r = run({arg});
    EXPECT_EQ(r.exit_code, 1);
    // rfind with position 0 can only match at the start, so this asks whether the output begins
    // with the text. The count is 2 because the program's own name is included.
    EXPECT_EQ(r.out.rfind("main invoked with 2 arguments:\t", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Error in reading filter input, read 0\n"), std::string::npos) << r.out;
  }
}

TEST_F(FiltersCli, SampleFileSizes) {
  struct Case {
    const char* name;
    long bytes;  // -1: no file at all
    int exit_code;
    const char* message;
    size_t samples;
  };
  // Only two lengths are accepted: 600 samples (1200 bytes) and 1500 samples (3000 bytes). A size
  // in between is refused, not cut down to the short one, except for a single odd byte: 1201 bytes
  // still read as 600 samples. The message counts whole samples, so 1199 bytes report 599.
  const Case cases[] = {
      {"missing", -1, 1, "Error in reading record input, read 0\n", 0},
      {"empty", 0, 1, "Error in reading record input, read 0\n", 0},
      {"one sample short of a short record", 1199, 1, "Error in reading record input, read 599\n", 0},
      {"short record", 1200, 0, nullptr, 600},
      {"short record and an odd byte", 1201, 0, nullptr, 600},
      {"1000 samples", 2000, 1, "Error in reading record input, read 1000\n", 0},
      {"one sample short of a long record", 2998, 1, "Error in reading record input, read 1499\n", 0},
      {"long record", 3000, 0, nullptr, 1500},
      {"longer than a long record", 4000, 0, nullptr, 1500},
  };
  // 2000 samples are 4000 bytes, enough for the largest case; each case takes its first bytes from
  // this one block.
  const auto samples = ft::words_to_bytes(ft::synthetic_ecg(2000, 150.0, 72.0, 5));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ft::TempDir dir;
    ft::write_file(dir.file("filter.jvx.filters.v1"), ft::rate_set_a_block(150));
    if (c.bytes >= 0)
      ft::write_file(dir.file("rec.ecg"), std::vector<uint8_t>(samples.begin(), samples.begin() + c.bytes));
    const auto r = ft::run_program(dir.path(), app_args());
    EXPECT_EQ(r.exit_code, c.exit_code);
    // The names are listed in the order in which they are compared with the folder's content, and
    // "rec.ecg" belongs there only if the case wrote one.
    std::vector<std::string> inputs = {"filter.jvx.filters.v1"};
    if (c.bytes >= 0) inputs.push_back("rec.ecg");
    if (c.message != nullptr) {
      EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
      EXPECT_EQ(ft::list_dir(dir.path()), inputs) << "a failed read writes no file";
      continue;
    }
    // 86 bytes are the 43 words of the result file. The stage files below hold two bytes per
    // accepted sample, and the 28 bytes of the last file are 14 words.
    EXPECT_EQ(ft::read_file(dir.file("rec.out")).size(), 86u);
    for (const char* ext : kStages)
      EXPECT_EQ(ft::read_file(dir.file(std::string("rec") + ext)).size(), 2 * c.samples) << ext;
    EXPECT_EQ(ft::read_file(dir.file("thresholdmethod.info")).size(), 28u);
  }
}

// Samples after the 1500th and a trailing odd byte do not reach the chain.
TEST_F(FiltersCli, ExtraInputBytesAreIgnored) {
  struct Case {
    const char* name;
    size_t samples;
    size_t extra_bytes;
  };
  const Case cases[] = {
      {"500 more samples", 1500, 1000}, {"an odd byte", 600, 1}, {"an odd byte after 1500", 1500, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto record = ft::words_to_bytes(ft::synthetic_ecg(c.samples, 150.0, 80.0, 9));
    auto longer = record;
    // The cast keeps the low eight bits, so the filler runs on past 0xFF: i = 91 gives 0x00.
    for (size_t i = 0; i < c.extra_bytes; i++) longer.push_back(static_cast<uint8_t>(0xA5 + i));
    std::vector<std::vector<uint8_t>> outputs;
    // Both contents run in folders of their own with the same constants, so the added bytes are
    // the only difference between the two outputs.
    for (const auto& content : {record, longer}) {
      ft::TempDir dir;
      ft::write_file(dir.file("filter.jvx.filters.v1"), ft::rate_set_a_block(150));
      ft::write_file(dir.file("rec.ecg"), content);
      ASSERT_EQ(ft::run_program(dir.path(), app_args()).exit_code, 0);
      auto out = ft::read_file(dir.file("rec.out"));
      auto hp = ft::read_file(dir.file("rec.highpass"));
      // The high-pass file is appended because it has one word per sample, so it can reveal a
      // change that the short summary in the result file might hide.
      out.insert(out.end(), hp.begin(), hp.end());
      outputs.push_back(out);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
  }
}

TEST_F(FiltersCli, ConstantsFileSizes) {
  struct Case {
    const char* name;
    long bytes;
    int exit_code;
    const char* message;
  };
  const Case cases[] = {
      {"missing", -1, 1, "Error in reading filter input, read 0\n"},
      {"empty", 0, 1, "Error in reading filter input, read 0\n"},
      {"30 bytes", 30, 1, "Error in reading filter input, read 30\n"},
      {"31 bytes", 31, 0, nullptr},
      {"40 bytes, the last 9 ignored", 40, 0, nullptr},
  };
  std::vector<uint8_t> block = ft::rate_set_a_block(150);
  // Nine more bytes bring the block to the 40 that the longest case cuts from it; without them
  // that slice would run past the end of the vector.
  for (int i = 0; i < 9; i++) block.push_back(0xEE);
  const auto samples = ft::words_to_bytes(ft::synthetic_ecg(1500, 150.0, 72.0, 5));
  std::vector<uint8_t> reference_out;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ft::TempDir dir;
    if (c.bytes >= 0)
      ft::write_file(dir.file("filter.jvx.filters.v1"),
                     std::vector<uint8_t>(block.begin(), block.begin() + c.bytes));
    ft::write_file(dir.file("rec.ecg"), samples);
    const auto before = ft::list_dir(dir.path());
    const auto r = ft::run_program(dir.path(), app_args());
    EXPECT_EQ(r.exit_code, c.exit_code);
    if (c.message != nullptr) {
      EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
      // When the constants cannot be read in full, the run must end before it creates a file, even
      // though a good record is present.
      EXPECT_EQ(ft::list_dir(dir.path()), before);
      continue;
    }
    const auto out = ft::read_file(dir.file("rec.out"));
    // The first successful case, with exactly 31 bytes, supplies the reference. It therefore has
    // to stand before the 40-byte case in the table.
    if (reference_out.empty()) {
      reference_out = out;
    } else {
      EXPECT_EQ(out, reference_out) << "bytes after the 31st change nothing";
    }
  }
}

// The constants file exists here, so the run fails for the missing second argument alone. The
// message must name it, and the folder must stay unchanged.
TEST_F(FiltersCli, FirstArgumentAloneEndsWithAMessage) {
  write_inputs();
  const auto before = files();
  const auto r = run({"filter"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("argument 2"), std::string::npos) << r.out;
  EXPECT_EQ(files(), before);
}

// A stage that does not run leaves its file as it was; the result file is
// always 43 words.
TEST_F(FiltersCli, MaskSelectsTheFilesWritten) {
  struct Case {
    const char* name;
    const char* mask;
    int stage_bits;  // which of the five stage files are written
    bool heart_rate;
  };
  // Bits 0 to 4 select the five stages, bit 5 the peak step and bit 6 the heart-rate step. So 126
  // clears only the low-pass bit, and 96 (0x60) runs the last two steps without writing a stage
  // file.
  const Case cases[] = {
      {"everything", "127", 0x1F, true},
      {"no low-pass", "126", 0x1E, true},
      {"no high-pass", "125", 0x1D, true},
      {"nothing at all", "0", 0, false},
      {"peaks and heart rate only", "96", 0, true},
      {"heart rate only", "64", 0, true},
      {"filters only", "31", 0x1F, false},
      {"bit 7 has no step", "128", 0, false},
      {"a mask beyond 8 bits keeps its low 8", "351", 0x1F, true},  // 0x15F: 0x5F, no peak step
  };
  // Each stage file exists before the run with these nine bytes. A skipped stage must leave them
  // alone; a file that was truncated, removed or rewritten would no longer match.
  const std::vector<uint8_t> marker = {'u', 'n', 't', 'o', 'u', 'c', 'h', 'e', 'd'};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ft::TempDir dir;
    ft::write_file(dir.file("filter.jvx.filters.v1"), ft::rate_set_a_block(150));
    ft::write_file(dir.file("rec.ecg"), ft::words_to_bytes(ft::synthetic_ecg(1500, 150.0, 72.0, 3)));
    for (const char* ext : kStages) ft::write_file(dir.file(std::string("rec") + ext), marker);
    const auto r = ft::run_program(dir.path(), {"filter", "rec", c.mask, "1", "2", "2", "0"});
    EXPECT_EQ(r.exit_code, 0);
    for (int bit = 0; bit < 5; bit++) {
      const auto content = ft::read_file(dir.file(std::string("rec") + kStages[bit]));
      if (c.stage_bits & (1 << bit)) {
        EXPECT_EQ(content.size(), 3000u) << kStages[bit];
      } else {
        EXPECT_EQ(content, marker) << kStages[bit];
      }
    }
    const auto out = ft::bytes_to_words(ft::read_file(dir.file("rec.out")));
    ASSERT_EQ(out.size(), 43u);
    EXPECT_EQ(ft::file_exists(dir.file("thresholdmethod.info")), c.heart_rate);
    // Without the heart-rate step the first two result words stay 0, though the result file is
    // still written at full length.
    if (!c.heart_rate) {
      EXPECT_EQ(out[0], 0);
      EXPECT_EQ(out[1], 0);
    }
    // Tests the peak bit in the mask as given. For 351 (0x15F) bit 5 is clear, so that case
    // belongs here together with 64. The heart-rate step then runs without any peaks and reports 3
    // in word 1.
    if (!(std::stoi(c.mask) & 0x20)) {
      EXPECT_EQ(out[3], 0) << "no peak step, no peaks";
      if (c.heart_rate) {
        EXPECT_EQ(out[1], 3) << "the heart-rate step saw no peaks";
      }
    }
  }
}

struct ResultFile {
  std::vector<uint16_t> w;
  // Joins two 16-bit words, low word first: the words 1 and 2 give 0x00020001, or 131073. The cast
  // comes before the shift so that a high word from 0x8000 up is not shifted into the sign of an
  // int. The index i + 1 must lie inside the vector.
  uint32_t pair(int i) const { return w[i] | (static_cast<uint32_t>(w[i + 1]) << 16); }
};

TEST_F(FiltersCli, ResultFileOfARegularRecord) {
  struct Case {
    const char* name;
    int nominal;
    double fs, bpm;
    size_t samples;
  };
  // The nominal rate chooses the filter constants, while fs is the rate at which the record is
  // generated. They differ in the last two cases, for example 200 and 201.
  const Case cases[] = {
      {"72 per minute at 150 Hz, long record", 150, 150.0, 72.0, 1500},
      {"72 per minute at 150 Hz, short record", 150, 150.0, 72.0, 600},
      {"120 per minute at 201 Hz", 200, 201.0, 120.0, 1500},
      {"300 per minute at 590 Hz", 600, 590.0, 300.0, 1500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ft::TempDir dir;
    ft::write_file(dir.file("filter.jvx.filters.v1"), ft::rate_set_a_block(c.nominal));
    ft::write_file(dir.file("rec.ecg"),
                   ft::words_to_bytes(ft::synthetic_ecg(c.samples, c.fs, c.bpm, 21, 20.0)));
    const auto r = ft::run_program(dir.path(), app_args("0"));
    ASSERT_EQ(r.exit_code, 0) << r.out;
    ResultFile res{ft::bytes_to_words(ft::read_file(dir.file("rec.out")))};
    ASSERT_EQ(res.w.size(), 43u);
    // Word 0 is the heart rate and may be off by one; word 1 must be exactly 0 for a regular
    // record. The program prints the same two numbers, as checked below.
    EXPECT_NEAR(res.w[0], c.bpm, 1.0);
    EXPECT_EQ(res.w[1], 0);
    const std::string printed =
        "BPM: " + std::to_string(res.w[0]) + " \t\t QI: " + std::to_string(res.w[1]) + " \n";
    EXPECT_NE(r.out.find(printed), std::string::npos) << r.out;
    // Beats from 0.3 s on, one per 60 / bpm seconds.
    const int expected_beats = static_cast<int>((c.samples / c.fs - 0.3) / (60.0 / c.bpm)) + 1;
    // One beat more or less is accepted, since a beat close to either end of the record may be
    // missed or counted.
    EXPECT_NEAR(res.w[3], expected_beats, 1);
    // Word 3 is the number of peaks, but only 25 locations have room, in words 4 to 28. The limit
    // keeps the loop from running into the statistics that start at word 29.
    const int count = std::min<int>(res.w[3], 25);
    for (int i = 0; i < count; i++) {
      EXPECT_GT(res.w[4 + i], 0) << "location " << i;
      if (i > 0) {
        // Locations must rise strictly, so one beat cannot be listed twice.
        EXPECT_GT(res.w[4 + i], res.w[3 + i]) << "location " << i;
      }
    }
    // Zeros are required only from count + 1 on; the slot right after the last counted location is
    // not checked. With 12 peaks, word 16 is left open and words 17 to 28 must be 0.
    for (int i = count + 1; i < 25; i++) EXPECT_EQ(res.w[4 + i], 0) << "location " << i;
    // The statistics words are "thresholdmethod.info" word for word.
    const auto info = ft::bytes_to_words(ft::read_file(dir.file("thresholdmethod.info")));
    ASSERT_EQ(info.size(), 14u);
    // The 14 words fill the result file from word 29 to its last one, word 42.
    for (int i = 0; i < 14; i++) EXPECT_EQ(res.w[29 + i], info[i]) << "word " << 29 + i;
    EXPECT_GT(res.pair(41), 0u) << "sum of the final buffer";
    EXPECT_GE(res.w[30], res.w[31]) << "MaxPeak >= MinPeak";
  }
}

TEST_F(FiltersCli, FlatRecordHasNoPeaks) {
  ft::write_file(dir_.file("filter.jvx.filters.v1"), ft::rate_set_a_block(150));
  // A record of equal samples has nothing to detect. That is a valid outcome and not a failure, so
  // the exit code stays 0, and the 3 in word 1 marks the missing rate.
  ft::write_file(dir_.file("rec.ecg"), ft::words_to_bytes(std::vector<uint16_t>(1500, 512)));
  const auto r = run(app_args());
  EXPECT_EQ(r.exit_code, 0);
  ResultFile res{ft::bytes_to_words(ft::read_file(dir_.file("rec.out")))};
  ASSERT_EQ(res.w.size(), 43u);
  EXPECT_EQ(res.w[0], 0);
  EXPECT_EQ(res.w[1], 3);
  EXPECT_EQ(res.w[3], 0);
  EXPECT_NE(r.out.find("Found no peaks"), std::string::npos);
  // The high-pass stage turns the constant 512 into a constant 500 from the first sample on, with
  // no settling at the start of the file.
  EXPECT_EQ(ft::bytes_to_words(ft::read_file(dir_.file("rec.highpass"))), std::vector<uint16_t>(1500, 500));
}

TEST_F(FiltersCli, PrintedProtocol) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // The program echoes its own name as the first argument, so the expected line needs the path it
  // was started with.
  const std::string prog = ft::program_path();
  // The first case passes "%s%n%x" and expects it back unchanged, so arguments must be printed as
  // data and not used as a format. The number cases show 16-bit reduction: -1 reads as 65535 and
  // 65536 as 0. In the traces of level 3 the columns are item size, item count and file name, so 2
  // and 1500 stand for a 3000-byte file. The period 0.006667 is 1/150 of a second.
  const Case cases[] = {
      {"arguments echoed with tabs",
       {"filter", "rec", "127", "1", "2", "2", "0", "extra", "%s%n%x"},
       {"main invoked with 10 arguments:\t" + prog + "\tfilter\trec\t127\t1\t2\t2\t0\textra\t%s%n%x\t\n"},
       {}},
      {"defaults",
       {"filter", "rec"},
       {"filterMask is 127\n", "peakDetection is Variable threshold\n", "beatMethod is 1\n",
        "Using 2 point derivative\n", "Running with LogLevel 0\n"},
       {"Reading "}},
      {"mask -1 reads as 65535", {"filter", "rec", "-1"}, {"filterMask is 65535\n"}, {}},
      {"peak detection 2 prints variable",
       {"filter", "rec", "127", "2"},
       {"peakDetection is Variable threshold\n"},
       {}},
      {"peak detection 0 prints absolute",
       {"filter", "rec", "127", "0"},
       {"peakDetection is Absolute threshold\n"},
       {}},
      {"peak detection 65536 is 0",
       {"filter", "rec", "127", "65536"},
       {"peakDetection is Absolute threshold\n"},
       {}},
      {"derivative 3 becomes 2", {"filter", "rec", "127", "1", "2", "3"}, {"Using 2 point derivative\n"}, {}},
      {"derivative 5", {"filter", "rec", "127", "1", "2", "5"}, {"Using 5 point derivative\n"}, {}},
      {"beat method printed whole", {"filter", "rec", "127", "1", "10"}, {"beatMethod is 10\n"}, {}},
      {"log level 2 stays quiet",
       {"filter", "rec", "127", "1", "2", "2", "2"},
       {"Running with LogLevel 2\n"},
       {"Reading ", "Writing ", "Peaks found", "Before Lowpass"}},
      {"log level 3 traces files and peaks",
       {"filter", "rec", "127", "1", "2", "2", "3"},
       {"\t1\t31\tfilter.jvx.filters.v1\n", "\t2\t1500\trec.ecg\n", "\t2\t1500\trec.lowpass\n",
        "\t2\t43\trec.out\n", "\t1\t28\tthresholdmethod.info\n", "Peaks found ",
        "More than 3 peaks, using average interval"},
       {"Before Lowpass", "Result is "}},
      {"log level 4 shows the filters",
       {"filter", "rec", "127", "1", "2", "2", "4"},
       {"Before Lowpass: Min: ", "In LowPassFilter: Median is ", "LPF is:  PS:32, ", "a[0]:  -1, a[1]:   3, ",
        "a[4]:  25, \n", "Calculated BPM 72 using a period of 0.006667\n", "Result is 72 stored at "},
       {}},
  };
  // All cases share one pair of inputs and one folder. Later runs overwrite the outputs of earlier
  // ones, which does no harm because only the printed text is examined.
  write_inputs();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run(c.args);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    for (const auto& text : c.present)
      EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    for (const auto& text : c.absent) EXPECT_EQ(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
}

// Arguments that only change the printed text, not the run, and those that
// do change it.
TEST_F(FiltersCli, ArgumentsReachTheChainByTheirRules) {
  struct Case {
    const char* name;
    std::vector<std::string> a, b;
    const char* file;
    bool same;
  };
  // Each case runs the program twice and compares one file. The derivative cases look at the stage
  // file that the option affects directly, and the "5 differs" case shows that this comparison can
  // tell two settings apart. Method 10 acts as method 2 although PrintedProtocol expects it to be
  // printed as 10. Mask 383 is 256 + 127, so its low eight bits are those of 127.
  const Case cases[] = {
      {"derivative 3 runs the 2-point derivative",
       {"127", "1", "2", "3"},
       {"127", "1", "2", "2"},
       "rec.derivative",
       true},
      {"derivative 5 differs", {"127", "1", "2", "5"}, {"127", "1", "2", "2"}, "rec.derivative", false},
      {"peak detection 2 uses the fixed threshold",
       {"127", "2", "2", "2"},
       {"127", "0", "2", "2"},
       "rec.out",
       true},
      {"beat method 10 is method 2", {"127", "1", "10", "2"}, {"127", "1", "2", "2"}, "rec.out", true},
      {"mask 383 is mask 127", {"383", "1", "2", "2"}, {"127", "1", "2", "2"}, "rec.out", true},
  };
  // An irregular record: two rates back to back, so that the methods decide.
  auto samples = ft::synthetic_ecg(750, 150.0, 60.0, 4);
  // Two halves of 750 samples make 1500, the length of one long record; any other total between
  // the two accepted sizes would be refused.
  const auto fast = ft::synthetic_ecg(750, 150.0, 110.0, 5);
  samples.insert(samples.end(), fast.begin(), fast.end());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<uint8_t>> results;
    for (const auto& tail : {c.a, c.b}) {
      ft::TempDir dir;
      ft::write_file(dir.file("filter.jvx.filters.v1"), ft::rate_set_a_block(150));
      ft::write_file(dir.file("rec.ecg"), ft::words_to_bytes(samples));
      // The case supplies the values from the mask onwards. Its four values end with the
      // derivative order, so the log level is left at its default.
      std::vector<std::string> args = {"filter", "rec"};
      args.insert(args.end(), tail.begin(), tail.end());
      ASSERT_EQ(ft::run_program(dir.path(), args).exit_code, 0);
      results.push_back(ft::read_file(dir.file(c.file)));
    }
    EXPECT_EQ(results[0] == results[1], c.same);
  }
}

TEST_F(FiltersCli, NamesThatDoNotFitCannotBeOpened) {
  write_inputs();
  const std::string long_name(5000, 'a');
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  // A base path of 5000 characters is too long for either file, and 300 characters exceed the
  // usual limit of 255 for one file name. Each must end like a missing file, with 0 items read,
  // and not be shortened to a name that might exist.
  const Case cases[] = {
      {"constants base path", {long_name, "rec"}, "Error in reading filter input, read 0\n"},
      {"record base path", {"filter", long_name}, "Error in reading record input, read 0\n"},
      {"record path below the limit but too long for the system",
       {"filter", std::string(300, 'r')},
       "Error in reading record input, read 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = files();
    const auto r = run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find(c.message), std::string::npos);
    EXPECT_EQ(files(), before);
  }
}

TEST_F(FiltersCli, ResultFileThatCannotBeWrittenFails) {
  write_inputs();
  // On Linux, /dev/full can be opened for writing, but each write fails as on a full disk. The
  // link therefore tests the write itself, while the next test makes the opening fail.
  ASSERT_EQ(symlink("/dev/full", dir_.file("rec.out").c_str()), 0);
  const auto r = run(app_args());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Error in writing output, wrote 0\n"), std::string::npos) << r.out;
  // The failure concerns the result file alone: the stage files and the statistics file must still
  // be there at full size.
  for (const char* ext : kStages) EXPECT_EQ(size_of(std::string("rec") + ext), 3000u) << ext;
  EXPECT_EQ(size_of("thresholdmethod.info"), 28u);
}

TEST_F(FiltersCli, ResultFileThatCannotBeCreatedFails) {
  write_inputs();
  // A folder of that name cannot be opened as a file for writing. Unlike a removed write
  // permission, this also holds when the tests run as root.
  ASSERT_EQ(mkdir(dir_.file("rec.out").c_str(), 0755), 0);
  const auto r = run(app_args());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Error in writing output, wrote 0\n"), std::string::npos) << r.out;
  EXPECT_EQ(size_of("rec.highpass"), 3000u);
}

TEST_F(FiltersCli, StageFileThatCannotBeCreatedIsSkipped) {
  write_inputs();
  // Both blocked files are side outputs, so unlike "rec.out" they must not make the run fail.
  ASSERT_EQ(mkdir(dir_.file("rec.lowpass").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir_.file("thresholdmethod.info").c_str(), 0755), 0);
  const auto r = run(app_args());
  EXPECT_EQ(r.exit_code, 0) << r.out;
  // ".lowpass" is left out because that name is a folder here. The later stages are expected at
  // full size, so the chain must go on without the low-pass file.
  for (const char* ext : {".highpass", ".derivative", ".square", ".average"})
    EXPECT_EQ(size_of(std::string("rec") + ext), 3000u) << ext;
  EXPECT_EQ(size_of("rec.out"), 86u);
}

}  // namespace
