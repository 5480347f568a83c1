// The EDF export: files read back with an independent EDF reader (EDFlib),
// start date and time from the first record, 16-bit samples, a filled last
// data record, and the refused recordings.
#include "commands/edf_export.h"

#include <edflib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/export_fixture.h"
#include "exports/edf_readback.h"
#include "recorder/recorder_fixtures.h"

namespace {

namespace fs = std::filesystem;
using export_fixture::slurp;
using fixtures::Edf;
using fixtures::trim_right;

// Record id i: samples (id * 100 + k) % 1024 for k < count.
record::Record numbered(std::int32_t id, std::size_t count, std::string timestamp = "24.12.2023 08:15:30") {
  // The values stay between 0 and 1023, and neighbouring ids start 100 apart, so a misplaced
  // record shows at its first sample. Record 5 starts at 500 and wraps to 0 at sample 524.
  std::vector<std::int32_t> ecg;
  for (std::size_t k = 0; k < count; ++k) ecg.push_back(static_cast<std::int32_t>((id * 100 + k) % 1024));
  return export_fixture::untouched(id, std::move(timestamp), std::move(ecg));
}

// Reads what follows the first 512 bytes as little-endian 16-bit values without going through
// EDFlib. For one signal the EDF header takes 256 bytes plus 256 for the signal, so the samples
// start there. A shorter file gives an empty list, and an odd last byte is dropped by the loop's i
// + 1 test.
std::vector<std::int16_t> samples_at_512(const std::string& bytes) {
  std::vector<std::int16_t> out;
  for (std::size_t i = 512; i + 1 < bytes.size(); i += 2) {
    // Where char is signed, a byte of 0xFF would become -1 and fill the high bits in the OR below.
    // Read as unsigned, FF 7F gives 255 | 127 << 8 = 32767.
    const auto lo = static_cast<unsigned char>(bytes[i]);
    const auto hi = static_cast<unsigned char>(bytes[i + 1]);
    out.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8))));
  }
  return out;
}

TEST(EdfExport, ReaderSeesTheRecordsInIdOrder) {
  fixtures::TempDir dir;
  state::AppState state;
  state.ecg.list.Logger = "JVX 12-0345 Test";
  state.ecg.list.Fs = 120;
  for (const std::int32_t id : {3, 1, 5, 2, 4}) state.ecg.list.Records.push_back(numbered(id, 600));
  const std::string out = dir.path("rec.edf");

  auto result = commands::export_to_edf(state, true, ".", ":", out);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, "success");
  // The export sorts the records in the state it was given, not just in the file, so callers see
  // the new order afterwards.
  EXPECT_EQ(export_fixture::ids(state), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  // Five records of 600 samples at two bytes each follow the 512 header bytes, 6512 in all.
  EXPECT_EQ(fs::file_size(out), 512u + 2u * 3000u);

  Edf edf;
  ASSERT_EQ(edfopen_file_readonly(out.c_str(), edf.hdr.get(), EDFLIB_DO_NOT_READ_ANNOTATIONS), 0)
      << "EDFlib error " << edf.hdr->filetype;
  edf.open = true;
  const auto& h = *edf.hdr;
  EXPECT_EQ(h.filetype, EDFLIB_FILETYPE_EDF);
  EXPECT_EQ(h.edfsignals, 1);
  // One data record per recorder record: the first one's 600 samples set the size, and 600 at 120
  // per second gives the 5 s checked below.
  EXPECT_EQ(h.datarecords_in_file, 5);
  EXPECT_EQ(h.datarecord_duration, 50'000'000);  // 5 s in units of 100 ns
  EXPECT_EQ(h.startdate_day, 24);
  EXPECT_EQ(h.startdate_month, 12);
  EXPECT_EQ(h.startdate_year, 2023);
  EXPECT_EQ(h.starttime_hour, 8);
  EXPECT_EQ(h.starttime_minute, 15);
  EXPECT_EQ(h.starttime_second, 30);
  EXPECT_EQ(trim_right(h.patient), "JVX 12-0345 Test");
  EXPECT_EQ(h.signalparam[0].smp_in_datarecord, 600);
  ASSERT_EQ(h.signalparam[0].smp_in_file, 3000);

  std::vector<int> read(3000);
  ASSERT_EQ(edfread_digital_samples(h.handle, 0, 3000, read.data()), 3000);
  for (std::int32_t id = 1; id <= 5; ++id) {
    for (std::size_t k = 0; k < 600; ++k) {
      // Record 2 sample 0 sits at index 600 and must be 200. ASSERT stops at the first wrong
      // sample, where EXPECT could print thousands of failures.
      ASSERT_EQ(read[static_cast<std::size_t>(id - 1) * 600 + k], (id * 100 + static_cast<int>(k)) % 1024)
          << "record " << id << " sample " << k;
    }
  }
}

TEST(EdfExport, StartDateAndTimeFromTheFirstRecord) {
  struct Case {
    const char* name;
    std::string first_stamp;
    bool is_dd_mm;
    std::string date_sep, time_sep;
    std::string date_field, time_field;  // bytes 168 and 176, 8 each
  };
  // The written fields are day first, with two-digit years and points between the pieces, whatever
  // the input used. 12/24/2023 read month first becomes 24.12.23, and 1.2.23 8:5:3 is padded to
  // 01.02.23 and 08.05.03.
  const Case cases[] = {
      {"day first, four-digit year", "24.12.2023 08:15:30", true, ".", ":", "24.12.23", "08.15.30"},
      {"month first with slashes", "12/24/2023 08:15:30", false, "/", ":", "24.12.23", "08.15.30"},
      {"two-digit year stays", "17.03.23 10:15:22", true, ".", ":", "17.03.23", "10.15.22"},
      {"one-digit pieces", "1.2.23 8:5:3", true, ".", ":", "01.02.23", "08.05.03"},
      {"dashes and point time", "17-03-2023 10.15.22", true, "-", ".", "17.03.23", "10.15.22"},
      {"separator of several characters", "17--03--23 10::15::22", true, "--", "::", "17.03.23", "10.15.22"},
      {"further pieces after the time are ignored", "17.03.23 10:15:22 extra more", true, ".", ":",
       "17.03.23", "10.15.22"},
      {"fraction of a second falls away", "17.03.23 10:15:22.500", true, ".", ":", "17.03.23", "10.15.22"},
      {"extra date pieces are ignored", "17.03.23.9 10:15:22", true, ".", ":", "17.03.23", "10.15.22"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    state::AppState state;
    state.ecg.list.Fs = 120;
    // The record with id 2 comes first in the list but has another date, so a start taken before
    // sorting would give 01.01.23.
    state.ecg.list.Records = {numbered(2, 60, "01.01.23 00:00:00"), numbered(1, 60, c.first_stamp)};
    const std::string out = dir.path("d.edf");
    auto result = commands::export_to_edf(state, c.is_dd_mm, c.date_sep, c.time_sep, out);
    ASSERT_TRUE(result.ok()) << result.error();
    const std::string bytes = slurp(out);
    // substr throws when its start lies beyond the end, so a short file must end the test here.
    ASSERT_GE(bytes.size(), 512u);
    EXPECT_EQ(bytes.substr(168, 8), c.date_field);
    EXPECT_EQ(bytes.substr(176, 8), c.time_field);
  }
}

TEST(EdfExport, SamplesAreSaturatedToSixteenBits) {
  fixtures::TempDir dir;
  state::AppState state;
  // Twelve samples at 4 per second make one data record of 3 s, so no padding joins the list
  // compared below.
  state.ecg.list.Fs = 4;
  // The values include both 16-bit limits and their neighbours just beyond. Plain truncation would
  // turn 40000 into -25536 and 32768 into -32768 instead of 32767.
  record::Record r = export_fixture::untouched(
      1, "17.03.23 10:15:22",
      {40000, -40000, 32767, -32768, 32768, -32769, 0, 1023, 512, INT32_MAX, INT32_MIN, 7});
  state.ecg.list.Records.push_back(r);
  const std::string out = dir.path("s.edf");
  auto result = commands::export_to_edf(state, true, ".", ":", out);
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(samples_at_512(slurp(out)), (std::vector<std::int16_t>{32767, -32768, 32767, -32768, 32767,
                                                                   -32768, 0, 1023, 512, 32767, -32768, 7}));
}

TEST(EdfExport, RecordsOfOtherLengthsFillTheLastDataRecord) {
  struct Case {
    const char* name;
    std::vector<std::size_t> lengths;  // records 1, 2, ... in ID order
    long long data_records;
    std::size_t padding;  // copies of the last sample appended
  };
  // The first record fixes the data record size, and the total is rounded up to a multiple of it:
  // 600 + 700 = 1300 needs three data records of 600, so 500 samples are added; 4 + 3 + 0 = 7
  // needs one more to reach 8.
  const Case cases[] = {
      {"equal lengths need nothing", {600, 600, 600}, 3, 0},
      {"a short last record", {600, 600, 300}, 3, 300},
      {"a longer record", {600, 700}, 3, 500},
      {"an empty record in between", {4, 0, 4}, 2, 0},
      {"an empty last record and a short one", {4, 3, 0}, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    state::AppState state;
    state.ecg.list.Fs = 2;
    std::vector<std::int32_t> expected;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
      state.ecg.list.Records.push_back(numbered(static_cast<std::int32_t>(i + 1), c.lengths[i]));
      const auto& ecg = state.ecg.list.Records.back().ECG;
      expected.insert(expected.end(), ecg.begin(), ecg.end());
    }
    // The filler repeats the last sample there is, even when the last record is empty: with
    // lengths 4, 3 and 0 it is record 2's third sample, 202.
    expected.insert(expected.end(), c.padding, expected.back());
    const std::string out = dir.path("p.edf");
    auto result = commands::export_to_edf(state, true, ".", ":", out);
    ASSERT_TRUE(result.ok()) << result.error();

    Edf edf;
    ASSERT_EQ(edfopen_file_readonly(out.c_str(), edf.hdr.get(), EDFLIB_DO_NOT_READ_ANNOTATIONS), 0)
        << "EDFlib error " << edf.hdr->filetype;
    edf.open = true;
    EXPECT_EQ(edf.hdr->datarecords_in_file, c.data_records);
    ASSERT_EQ(edf.hdr->signalparam[0].smp_in_file, static_cast<long long>(expected.size()));
    std::vector<int> read(expected.size());
    ASSERT_EQ(edfread_digital_samples(edf.hdr->handle, 0, static_cast<int>(read.size()), read.data()),
              static_cast<int>(read.size()));
    EXPECT_EQ(read, std::vector<int>(expected.begin(), expected.end()));
  }
}

TEST(EdfExport, RefusedRecordingsWriteNothing) {
  struct Case {
    const char* name;
    std::vector<record::Record> records;
    std::int32_t fs;
    std::string date_sep;
    bool missing_folder;
    std::string error;
    std::string out_suffix = {};  // appended to the output path handed over
  };
  // Some cases expect this prefix twice in a row. The comparison is exact, so merging the two
  // would fail them.
  const std::string w = "Error writing to .edf file: ";
  // The length passed with the NUL suffix is needed, since building a string from a bare literal
  // would stop at the leading NUL and leave it empty.
  const Case cases[] = {
      {"no records", {}, 120, ".", false, w + "the recording has no records"},
      {"time stamp without a time part",
       {numbered(1, 60, "17.03.23")},
       120,
       ".",
       false,
       w + "the first record's time stamp \"17.03.23\" has no time part"},
      {"date of two pieces",
       {numbered(1, 60, "17.03 10:15:22")},
       120,
       ".",
       false,
       w + "the first record's date \"17.03\" does not split into day, month and year"},
      {"date separator that does not occur",
       {numbered(1, 60, "17.03.23 10:15:22")},
       120,
       "/",
       false,
       w + "the first record's date \"17.03.23\" does not split into day, month and year"},
      {"empty date separator",
       {numbered(1, 60, "17.03.23 10:15:22")},
       120,
       "",
       false,
       w + "the first record's date \"17.03.23\" does not split into day, month and year"},
      {"sampling frequency 0",
       {numbered(1, 60)},
       0,
       ".",
       false,
       w + "the sampling frequency is 0, not a positive number"},
      {"negative sampling frequency",
       {numbered(1, 60)},
       -120,
       ".",
       false,
       w + "the sampling frequency is -120, not a positive number"},
      {"first record without samples",
       {numbered(1, 0), numbered(2, 60)},
       120,
       ".",
       false,
       w + w + "no samples per data record"},
      {"a date the writer cannot take",
       {numbered(1, 60, "17.03.023 10:15:22")},
       120,
       ".",
       false,
       w + w + "start date is not a valid dd.mm.yy date: \"17.03.023\""},
      {"output folder missing",
       {numbered(1, 60)},
       120,
       ".",
       true,
       w + "Error creating .edf file: No such file or directory"},
      {"output path with a NUL",
       {numbered(1, 60)},
       120,
       ".",
       false,
       w + "Error creating .edf file: path contains a NUL character",
       std::string("\0.edf", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    state::AppState state;
    state.ecg.list.Fs = c.fs;
    state.ecg.list.Records = c.records;
    const std::string out = c.missing_folder ? dir.path("none/x.edf") : dir.path("x.edf");
    // For the NUL case the path is x.edf, a NUL and .edf. Passed on as a C string it would end at
    // the NUL and create x.edf, so the check below looks for the name without the suffix.
    auto result = commands::export_to_edf(state, true, c.date_sep, ":", out + c.out_suffix);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.error);
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
