// The EDF writer: byte layout, validity rules, failures, and every file read
// back by an independent EDF reader (EDFlib).
#include "exports/edf_writer.h"

#include <edflib.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exports/edf_readback.h"
#include "support/file_size_limit.h"

namespace {

namespace fs = std::filesystem;
using fixtures::Edf;
using fixtures::trim_right;

// Gives every test a folder of its own and small helpers to fill and read files in it. The folder
// is created before the test body and removed after it, also when an assertion ends the body
// early.
class EdfWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name together keep tests apart when several run at once, in one
    // process or in many.
    dir_ = fs::temp_directory_path() / ("qv_edf_" + std::to_string(::getpid()) + "_" + info->name());
    // A crashed run may have left a folder under the same name, as process ids are used again. Old
    // files in it could make a check pass or fail wrongly.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Builds the path only; neither the file nor any folder in the name is created.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Reads all bytes unchanged. A file that can't be opened gives an empty string, so a comparison
  // with empty text does not prove that the file exists.
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Replaces any earlier content. The stream is a temporary that closes at the end of the
  // statement, so the bytes are in the file before the next call looks at it.
  static void put(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }

  fs::path dir_;
};

// A 10-bit recorder's samples: a sawtooth over 0..1023 with a stride that
// gives neighbouring samples different bytes.
std::vector<std::int16_t> make_samples(std::size_t n) {
  std::vector<std::int16_t> s(n);
  // Sample 1 is 37, sample 27 is 999, and sample 28 would be 1036 and wraps to 12. All values stay
  // within 0 to 1023, so an EDF reader returns them without clipping.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>((i * 37) % 1024);
  return s;
}

// The whole 16-bit range, for the byte layout (EDF readers clip values
// outside the declared digital range 0..1023 when they read them).
std::vector<std::int16_t> make_signed_samples(std::size_t n) {
  std::vector<std::int16_t> s(n);
  // The product is cut to 16 bits and then read as signed: sample 1 is 40503, which becomes
  // -25033, and sample 2 is 81006, cut to 15470. Both signs and both bytes are thus exercised.
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(i * 40503u));
  return s;
}

// Checks the raw bytes without any EDF reader: each header field at its fixed place, then every
// sample.
TEST_F(EdfWriterTest, HeaderFieldsStandAtTheirOffsets) {
  const auto samples = make_signed_samples(600 * 5);
  const std::string out = path("five.edf");
  ASSERT_TRUE(
      exports::write_edf_file(samples, "24.12.23", "08.15.30", "Logger 7", 5, 600, 600.0 / 120.0, out).ok());
  const std::string bytes = slurp(out);
  // The header is 256 bytes for the file plus 256 for its one signal. 3000 samples of two bytes
  // follow, so the file has 6512 bytes.
  ASSERT_EQ(bytes.size(), 512u + 2u * samples.size());

  struct Case {
    const char* name;
    std::size_t offset;
    std::size_t width;
    // The text without its padding; the loop fills it with spaces up to the width.
    std::string value;
  };
  const Case cases[] = {
      {"version", 0, 8, "0"},
      {"patient", 8, 80, "Logger 7"},
      {"recording", 88, 80, ""},
      {"start date", 168, 8, "24.12.23"},
      {"start time", 176, 8, "08.15.30"},
      {"header bytes", 184, 8, "512"},
      {"reserved", 192, 44, ""},
      {"data records", 236, 8, "5"},
      {"duration", 244, 8, "5"},
      {"signals", 252, 4, "1"},
      {"label", 256, 16, "ECG"},
      {"transducer", 272, 80, "ecg_td"},
      {"dimension", 352, 8, "mV"},
      {"physical minimum", 360, 8, "0"},
      {"physical maximum", 368, 8, "1023"},
      {"digital minimum", 376, 8, "0"},
      {"digital maximum", 384, 8, "1023"},
      {"prefiltering", 392, 80, ""},
      {"samples per record", 472, 8, "600"},
      {"reserved signal part", 480, 32, ""},
  };
  // Holds the end of the previous field. It proves that the table itself covers the header without
  // gaps or overlaps, so no byte of it goes unchecked.
  std::size_t next = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For example the patient field starts at 8 and is 80 wide, so the recording field has to
    // start at 88.
    EXPECT_EQ(c.offset, next) << "fields must follow each other without gaps";
    std::string expected = c.value;
    expected.resize(c.width, ' ');
    EXPECT_EQ(bytes.substr(c.offset, c.width), expected);
    next = c.offset + c.width;
    // The field that ends at 256 must be the signal count (252 + 4), because the fields after it
    // are counted per signal.
    if (c.offset + c.width == 256) {
      EXPECT_STREQ(c.name, "signals") << "the general part ends at 256";
    }
  }
  EXPECT_EQ(next, 512u);

  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Samples are stored low byte first, so -25033, or 0x9E37, stands as 37 9E. The casts to
    // unsigned char matter: where char is signed, a byte such as 0x9E would be extended with one
    // bits and spoil the combined value.
    const auto lo = static_cast<unsigned char>(bytes[512 + 2 * i]);
    const auto hi = static_cast<unsigned char>(bytes[512 + 2 * i + 1]);
    ASSERT_EQ(static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8))), samples[i])
        << "sample " << i;
  }
}

// Writes each case and opens it with EDFlib, so a mistake shared by the writer and the byte table
// above would still show up.
TEST_F(EdfWriterTest, EdfReaderReadsBackWhatWasWritten) {
  struct Case {
    const char* name;
    std::vector<std::int16_t> samples;
    std::string date, time, patient;
    std::uint64_t records, per_record;
    double duration;
    // What the reader must see.
    int day, month, year, hour, minute, second;
    std::string patient_read;
    // EDFlib gives the record duration in units of 100 ns, so 5 seconds read as 50'000'000. A
    // third of a second reads as 3'333'330, because the field holds only "0.333333".
    long long duration_100ns;
  };
  // Twelve samples that run twice through the six values at the ends and in the middle of the
  // declared range.
  std::vector<std::int16_t> extremes(4 * 3);
  const std::int16_t ends[] = {0, 1023, 1, 1022, 512, 511};
  for (std::size_t i = 0; i < extremes.size(); ++i) extremes[i] = ends[i % 6];

  // Dates are read with the two-digit year rule of EDF: 85 to 99 mean 19xx and 00 to 84 mean 20xx,
  // so "31.01.99" is 1999 and "01.02.24" is 2024. Bytes outside printable ASCII are replaced one
  // by one, so a two-byte letter becomes two underscores.
  const Case cases[] = {
      {"five records of 600 at 120 Hz", make_samples(3000), "24.12.23", "08.15.30", "JVX 12", 5, 600,
       600.0 / 120, 24, 12, 2023, 8, 15, 30, "JVX 12", 50'000'000},
      {"256 Hz duration 2.34375", make_samples(1200), "01.02.24", "23.59.59", "", 2, 600, 600.0 / 256, 1, 2,
       2024, 23, 59, 59, "", 23'437'500},
      {"a third of a second is cut to 0.333333", make_samples(30), "31.01.99", "00.00.00", "p", 3, 10,
       1.0 / 3, 31, 1, 1999, 0, 0, 0, "p", 3'333'330},
      {"unpadded date and time are padded", make_samples(8), "1.2.23", "8.5.3", "x", 1, 8, 1.0, 1, 2, 2023, 8,
       5, 3, "x", 10'000'000},
      {"four-digit year keeps its last two digits", make_samples(8), "24.12.2023", "12.34.56.789", "x", 2, 4,
       0.5, 24, 12, 2023, 12, 34, 56, "x", 5'000'000},
      {"non-printable bytes become underscores", make_samples(4), "01.01.85", "01.02.03",
       "M\xc3\xbcller\tA\x7f", 1, 4, 1.0, 1, 1, 1985, 1, 2, 3, "M__ller_A_", 10'000'000},
      {"ends of the 10-bit range", extremes, "15.06.20", "10.20.30", "range", 4, 3, 0.25, 15, 6, 2020, 10, 20,
       30, "range", 2'500'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = path("readback.edf");
    auto st = exports::write_edf_file(c.samples, c.date, c.time, c.patient, c.records, c.per_record,
                                      c.duration, out);
    ASSERT_TRUE(st.ok()) << st.error();

    // Lives inside the loop so that the file is closed at the end of each case, before the next
    // case writes to the same path.
    Edf edf;
    ASSERT_EQ(edfopen_file_readonly(out.c_str(), edf.hdr.get(), EDFLIB_DO_NOT_READ_ANNOTATIONS), 0)
        << "EDFlib error " << edf.hdr->filetype;
    // Set only after the open succeeded. If the assertion above ends the test, the destructor must
    // not close a handle that EDFlib never gave out.
    edf.open = true;
    const auto& h = *edf.hdr;
    EXPECT_EQ(h.filetype, EDFLIB_FILETYPE_EDF);
    EXPECT_EQ(h.edfsignals, 1);
    EXPECT_EQ(h.datarecords_in_file, static_cast<long long>(c.records));
    EXPECT_EQ(h.datarecord_duration, c.duration_100ns);
    EXPECT_EQ(h.startdate_day, c.day);
    EXPECT_EQ(h.startdate_month, c.month);
    EXPECT_EQ(h.startdate_year, c.year);
    EXPECT_EQ(h.starttime_hour, c.hour);
    EXPECT_EQ(h.starttime_minute, c.minute);
    EXPECT_EQ(h.starttime_second, c.second);
    // EDFlib keeps the padding spaces of text fields, so they are trimmed before the comparison.
    EXPECT_EQ(trim_right(h.patient), c.patient_read);
    const auto& sig = h.signalparam[0];
    EXPECT_EQ(trim_right(sig.label), "ECG");
    EXPECT_EQ(trim_right(sig.transducer), "ecg_td");
    EXPECT_EQ(trim_right(sig.physdimension), "mV");
    EXPECT_EQ(sig.smp_in_datarecord, static_cast<int>(c.per_record));
    EXPECT_EQ(sig.smp_in_file, static_cast<long long>(c.samples.size()));
    EXPECT_EQ(sig.dig_min, 0);
    EXPECT_EQ(sig.dig_max, 1023);
    // The physical range equals the digital one, so a stored number and its physical value are the
    // same although the unit says mV.
    EXPECT_EQ(sig.phys_min, 0.0);
    EXPECT_EQ(sig.phys_max, 1023.0);

    std::vector<int> read(c.samples.size());
    // The call returns how many samples it read, so a file that ends too early fails here and not
    // in the comparison below.
    ASSERT_EQ(edfread_digital_samples(h.handle, 0, static_cast<int>(read.size()), read.data()),
              static_cast<int>(read.size()));
    for (std::size_t i = 0; i < read.size(); ++i) ASSERT_EQ(read[i], c.samples[i]) << "sample " << i;
  }
}

// Text too long for its field is cut, not refused, and the fields behind it keep their offsets.
TEST_F(EdfWriterTest, TextFieldsAreCutToTheirWidth) {
  struct Case {
    const char* name;
    std::string patient, time;
    std::string patient_field, time_field;
  };
  const std::string long_patient(100, 'p');
  // The cut counts bytes. With 79 letters before it, a two-byte character keeps only its first
  // byte in the 80-byte field, and that byte becomes one underscore. The fraction of a second has
  // to be digits but may follow a point or a comma; it is dropped by the cut to 8 bytes.
  const Case cases[] = {
      {"patient over 80 bytes", long_patient, "12.34.56", std::string(80, 'p'), "12.34.56"},
      {"empty patient is 80 spaces", "", "12.34.56", std::string(80, ' '), "12.34.56"},
      {"time with milliseconds keeps 8 bytes", "a", "12.34.56.789", "a" + std::string(79, ' '), "12.34.56"},
      {"time with comma fraction", "a", "12.34.56,789", "a" + std::string(79, ' '), "12.34.56"},
      {"two-byte character cut in the middle", std::string(79, 'q') + "\xc3\xa9", "01.02.03",
       std::string(79, 'q') + "_", "01.02.03"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = path("cut.edf");
    ASSERT_TRUE(exports::write_edf_file(make_samples(2), "01.01.23", c.time, c.patient, 1, 2, 1.0, out).ok());
    const std::string bytes = slurp(out);
    // 512 header bytes and two samples of two bytes. A field that ran over its width would make
    // the file longer.
    ASSERT_EQ(bytes.size(), 516u);
    EXPECT_EQ(bytes.substr(8, 80), c.patient_field);
    EXPECT_EQ(bytes.substr(176, 8), c.time_field);
  }
}

// The duration is written in plain decimal notation, with no exponent and no trailing zeros, and
// is then cut to the 8 bytes of its field.
TEST_F(EdfWriterTest, DurationFieldIsShortestPlainText) {
  struct Case {
    const char* name;
    double duration;
    std::string field;
  };
  // The value is cut, not rounded: 12345678.9 gives "12345678" and not "12345679". 0.0001 must
  // stay in plain form, where a general number format might choose an exponent.
  const Case cases[] = {
      {"whole value has no fraction", 5.0, "5"},
      {"exact binary fraction", 600.0 / 256, "2.34375"},
      {"long fraction cut to 8 bytes", 1.0 / 3, "0.333333"},
      {"half", 0.5, "0.5"},
      {"eight-digit integer part fits", 12345678.9, "12345678"},
      {"small but visible", 0.0001, "0.0001"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = path("duration.edf");
    ASSERT_TRUE(
        exports::write_edf_file(make_samples(1), "01.01.23", "00.00.00", "", 1, 1, c.duration, out).ok());
    std::string expected = c.field;
    expected.resize(8, ' ');
    EXPECT_EQ(slurp(out).substr(244, 8), expected);
  }
}

TEST_F(EdfWriterTest, SameCallTwiceGivesIdenticalBytesAndReplacesTheFile) {
  const std::string out = path("twice.edf");
  // The old content is longer than the new file. If the writer did not shorten the file, the
  // letters would remain behind the last sample.
  put(out, std::string(5000, 'z'));
  const auto samples = make_samples(600);
  ASSERT_TRUE(exports::write_edf_file(samples, "24.12.23", "08.15.30", "L", 1, 600, 5.0, out).ok());
  const std::string first = slurp(out);
  // 512 header bytes plus 600 samples of two bytes.
  EXPECT_EQ(first.size(), 1712u);
  ASSERT_TRUE(exports::write_edf_file(samples, "24.12.23", "08.15.30", "L", 1, 600, 5.0, out).ok());
  // Equal bytes mean that nothing in the file depends on the time of writing or on what was there
  // before.
  EXPECT_EQ(slurp(out), first);
}

// Every argument is checked before the existing file is changed, so a refused export costs the
// user nothing.
TEST_F(EdfWriterTest, RefusesWhatAnEdfReaderRejectsAndLeavesTheOldFile) {
  struct Case {
    const char* name;
    std::size_t sample_count;
    std::string date, time;
    std::uint64_t records, per_record;
    double duration;
    std::string error;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string w = "Error writing to .edf file: ";
  // Zero counts need checks of their own, because 0 samples do equal 0 records x 600. The width
  // check comes before the product: 2^40 x 2^40 would wrap to 0 in 64 bits, and 100'000'000 has
  // nine digits for a field of eight. The duration is judged by what the field can show, so 1e-9
  // is refused as it would be cut to zero.
  const Case cases[] = {
      {"zero data records", 0, "01.01.23", "00.00.00", 0, 600, 5.0, w + "no data records"},
      {"zero samples per record", 0, "01.01.23", "00.00.00", 3, 0, 5.0, w + "no samples per data record"},
      {"fewer samples than records x per record", 1199, "01.01.23", "00.00.00", 2, 600, 5.0,
       w + "sample count 1199 is not 2 data records x 600 samples"},
      {"more samples than declared", 1201, "01.01.23", "00.00.00", 2, 600, 5.0,
       w + "sample count 1201 is not 2 data records x 600 samples"},
      {"record count wider than its field", 10, "01.01.23", "00.00.00", 100'000'000, 1, 5.0,
       w + "count too large for its header field"},
      {"product would overflow", 10, "01.01.23", "00.00.00", 1ull << 40, 1ull << 40, 5.0,
       w + "count too large for its header field"},
      {"NaN duration", 4, "01.01.23", "00.00.00", 1, 4, nan,
       w + "data record duration is not a positive number that fits its field"},
      {"infinite duration (Fs 0)", 4, "01.01.23", "00.00.00", 1, 4, inf,
       w + "data record duration is not a positive number that fits its field"},
      {"zero duration", 4, "01.01.23", "00.00.00", 1, 4, 0.0,
       w + "data record duration is not a positive number that fits its field"},
      {"negative duration", 4, "01.01.23", "00.00.00", 1, 4, -5.0,
       w + "data record duration is not a positive number that fits its field"},
      {"duration cut to zero", 4, "01.01.23", "00.00.00", 1, 4, 1e-9,
       w + "data record duration is not a positive number that fits its field"},
      {"duration integer part wider than the field", 4, "01.01.23", "00.00.00", 1, 4, 123456789.0,
       w + "data record duration is not a positive number that fits its field"},
      {"date with two pieces", 4, "01.01", "00.00.00", 1, 4, 1.0,
       w + "start date is not a valid dd.mm.yy date: \"01.01\""},
      {"date with letters", 4, "aa.bb.cc", "00.00.00", 1, 4, 1.0,
       w + "start date is not a valid dd.mm.yy date: \"aa.bb.cc\""},
      {"day 32", 4, "32.01.23", "00.00.00", 1, 4, 1.0,
       w + "start date is not a valid dd.mm.yy date: \"32.01.23\""},
      {"month 0", 4, "01.00.23", "00.00.00", 1, 4, 1.0,
       w + "start date is not a valid dd.mm.yy date: \"01.00.23\""},
      {"three-digit year", 4, "24.12.023", "00.00.00", 1, 4, 1.0,
       w + "start date is not a valid dd.mm.yy date: \"24.12.023\""},
      {"empty date", 4, "", "00.00.00", 1, 4, 1.0, w + "start date is not a valid dd.mm.yy date: \"\""},
      {"hour 25", 4, "01.01.23", "25.00.00", 1, 4, 1.0,
       w + "start time is not a valid hh.mm.ss time: \"25.00.00\""},
      {"time with two pieces", 4, "01.01.23", "12.34", 1, 4, 1.0,
       w + "start time is not a valid hh.mm.ss time: \"12.34\""},
      {"time with colons", 4, "01.01.23", "12:34:56", 1, 4, 1.0,
       w + "start time is not a valid hh.mm.ss time: \"12:34:56\""},
      {"time with a letter fraction", 4, "01.01.23", "12.34.56.x", 1, 4, 1.0,
       w + "start time is not a valid hh.mm.ss time: \"12.34.56.x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = path("old.edf");
    // Written anew for each case, so damage done in one case is not carried into the next.
    put(out, "previous export");
    auto st = exports::write_edf_file(make_samples(c.sample_count), c.date, c.time, "", c.records,
                                      c.per_record, c.duration, out);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), c.error);
    EXPECT_EQ(slurp(out), "previous export");
  }
}

// Distinguishes the two stages by their wording: "creating" when the output can't be opened or is
// no regular file, "writing" when storing the bytes fails. The system's own text follows where
// there is one.
TEST_F(EdfWriterTest, SystemFailuresCarryTheSystemText) {
  struct Case {
    const char* name;
    std::string out;
    std::size_t samples;
    rlim_t size_limit;  // 0: none; else writes past it fail, as on a full disk
    std::string error;
  };
  // A plain file used as if it were a folder, which makes the system answer "Not a directory".
  const std::string blocker = path("plain_file");
  put(blocker, "x");
  // The two size cases fail at different moments. Four samples make 520 bytes, which can wait in
  // the stream's buffer until it is closed, so the result of closing must be checked too. 200'000
  // samples make over 400'000 bytes, which reach the limit of 100'000 while samples are still
  // being written.
  const Case cases[] = {
      {"parent of the output is a file", blocker + "/out.edf", 4, 0,
       "Error creating .edf file: Not a directory"},
      {"missing folder", path("no/such/dir/out.edf"), 4, 0,
       "Error creating .edf file: No such file or directory"},
      {"a device, refused untouched", "/dev/null", 4, 0, "Error creating .edf file: not a regular file"},
      {"small file fails at close", path("small.edf"), 4, 100, "Error writing to .edf file: File too large"},
      {"large file fails while writing samples", path("large.edf"), 200'000, 100'000,
       "Error writing to .edf file: File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the block, so the result outlives the limit. The limit ends with the block,
    // before the assertions run.
    base::Status st;
    {
      std::optional<fixtures::FileSizeLimit> limit;
      if (c.size_limit != 0) limit.emplace(c.size_limit);
      st = exports::write_edf_file(make_samples(c.samples), "01.01.23", "00.00.00", "", 1, c.samples, 1.0,
                                   c.out);
    }
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), c.error);
  }
}

// The helper writes exactly the given width at the stream's current position and leaves closing to
// the caller.
TEST_F(EdfWriterTest, WriteEdfFieldPadsCutsAndReportsFailure) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t width;
    std::string written;
  };
  // Replacing happens byte by byte and never changes the length. The explicit length 5 keeps the
  // NUL and what follows it in the text; those five bytes become "a_b__", and one space fills the
  // sixth place.
  const Case cases[] = {
      {"padded with spaces", "ab", 5, "ab   "},
      {"cut to the width", "abcdefgh", 3, "abc"},
      {"exact width", "abcd", 4, "abcd"},
      {"zero width writes nothing", "abc", 0, ""},
      {"control and high bytes replaced", std::string("a\0b\n\xff", 5), 6, "a_b__ "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = path("field.bin");
    std::FILE* f = std::fopen(out.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    auto st = exports::write_edf_field(f, c.text, c.width);
    // Closed before the file is read back, as the bytes may still be in the stream's buffer until
    // then.
    std::fclose(f);
    ASSERT_TRUE(st.ok()) << st.error();
    EXPECT_EQ(slurp(out), c.written);
  }

  // A stream opened for reading refuses writes.
  const std::string ro = path("read_only.bin");
  // The file has to exist, because opening for reading does not create it.
  put(ro, "");
  std::FILE* f = std::fopen(ro.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // The failure must be returned by this call itself, not only show up when the stream is closed.
  auto st = exports::write_edf_field(f, "abc", 8);
  std::fclose(f);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Error writing to .edf file: Bad file descriptor");
}

// A successful write also prints the first samples to standard output as one bracketed line, at
// most fifty of them and without a mark when more follow.
TEST_F(EdfWriterTest, DiagnosticPrintsAtMostFiftySamples) {
  struct Case {
    const char* name;
    std::size_t count;
    std::size_t printed;
  };
  const Case cases[] = {
      {"shorter signal prints what it has", 3, 3},
      {"exactly fifty", 50, 50},
      {"longer signal prints fifty", 120, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int16_t> samples(c.count);
    // The numbers start at -5, -2, 1, so three samples print as "[-5, -2, 1]". For the first one
    // the unsigned arithmetic wraps, and the cast brings it back to -5. Negative samples lie
    // outside the declared range, and the writer accepts them.
    for (std::size_t i = 0; i < c.count; ++i) samples[i] = static_cast<std::int16_t>(i * 3 - 5);
    std::string expected = "[";
    for (std::size_t i = 0; i < c.printed; ++i) expected += (i ? ", " : "") + std::to_string(samples[i]);
    expected += "]\n";
    ::testing::internal::CaptureStdout();
    auto st = exports::write_edf_file(samples, "01.01.23", "00.00.00", "", 1, c.count, 1.0, path("diag.edf"));
    // Fetched before any assertion, since this also ends the capture. An assertion that left the
    // test first would keep standard output redirected.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(st.ok()) << st.error();
    // The whole output is compared, so any further line printed by the writer would fail here.
    EXPECT_EQ(printed, expected);
  }
}

}  // namespace
