// The enhanced DAT export: golden files of the fixture recording, the lock-step
// match of records and rows, the chosen heart rate and QI, number and time
// stamp forms, and the failures.
#include "commands/enhanced_dat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/export_fixture.h"
#include "recorder/recorder_fixtures.h"
#include "support/file_size_limit.h"

namespace {

namespace fs = std::filesystem;
using export_fixture::golden;
using export_fixture::slurp;

// The header of the golden fixture: CR LF line ends, decimal point ",", date
// and time in one column.
constexpr const char* kFixtureHeader =
    "#1\tRecorder:\tJVX 12-0345 Test\r\n"
    "#2\tDate & Time:\t1\r\n"
    "#3\tDate def.:\tdd.mm.yyyy\t.\r\n"
    "#4\tTime def.:\t:\r\n"
    "#5\tDecimal point:\t,\r\n"
    "#6\tSeries\t0\tTemp(C)\r\n"
    "#7\tSeries\t1\tHeart rate(bpm)\r\n"
    "#8\tSeries\t2\tQI\r\n";

// Rows 1, 2 and 4 belong to records of the fixture recording; 3 has no
// record, and 5 comes after record 4, where the position waits at record
// 1234567, which has no row.
constexpr const char* kFixtureRows =
    "1\t17.03.2023 10:15:22,000\t36,4\t72\t1\r\n"
    "2\t17.03.2023 10:20:00,000\t36,6\t66\t0\r\n"
    "3\t17.03.2023 10:25:00,000\t36,7\t67\t2\r\n"
    "4\t18.03.2023 00:00:05,000\t37,1\t88\t2\r\n"
    "5\t18.03.2023 00:05:00,500\t37,2\t89\t3\r\n";

// Splits at LF and leaves a CR in place, so CR LF files give lines ending in CR. A closing LF adds
// no empty line: a, LF, b, LF gives the two lines a and b, and empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl - start));
    // On a last line without LF, npos - start is longer than what is left and substr stops at the
    // end. Going on would set start to npos + 1, which is 0, and repeat forever.
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Unlike lines_of, this keeps an empty last piece: a line ending in a tab gives an empty last
// field and an empty line gives one empty field, so the field count is the number of tabs plus
// one.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// A plain DAT file: decimal point ".", one time column, rows with the given
// ids; row id i carries temperature 30.0, heart rate 60 + i and QI 3.
std::string plain_dat(const std::vector<std::int32_t>& row_ids, std::string_view decimal_point = ".") {
  // The decimal point goes into the #5 line only. The rows below write 30.0 with a point even when
  // the header names a comma, so a comma in the output's temperature must have come from the
  // export.
  std::string text =
      "#1\tRecorder:\tX\n#2\tDate & Time:\t1\n#3\tDate def.:\tdd.mm.yyyy\t.\n#4\tTime def.:\t:\n"
      "#5\tDecimal point:\t" +
      std::string(decimal_point) +
      "\n#6\tSeries\t0\tTemp(C)\n#7\tSeries\t1\tHeart rate(bpm)\n#8\tSeries\t2\tQI\n";
  for (const std::int32_t id : row_ids) {
    // Row 1 has heart rate 61 where the record from rated has 101, so the heart rate alone shows
    // whether a row was matched.
    text += std::to_string(id) + "\t17.03.2023 10:00:00\t30.0\t" + std::to_string(60 + id) + "\t3\n";
  }
  return text;
}

// Record id i with the user's heart rate 100 + i and QI 1.
record::Record rated(std::int32_t id) {
  // No ECG samples: the tests built on this look at ids, heart rate, QI, temperature and time
  // stamp.
  record::Record r = export_fixture::untouched(id, "17.03.23 10:00:00", {});
  r.BPM_human = 100 + id;
  r.QI_human = 1;
  r.Temperature = 36.0f;
  return r;
}

// The data rows of an enhanced file (header lines dropped).
std::vector<std::vector<std::string>> data_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& line : lines_of(text)) {
    // Rows start with their id, so the # is enough to tell header lines from them. The last field
    // keeps a CR if there is one, since neither splitter removes it.
    if (!line.starts_with("#")) rows.push_back(fields_of(line));
  }
  return rows;
}

TEST(EnhancedDat, GoldenFilesOfBothSides) {
  fixtures::TempDir dir;
  const std::string dat = dir.write("rec.DAT", std::string(kFixtureHeader) + kFixtureRows);
  // A folder apart from the DAT file's own, so the test shows that the output goes where the last
  // argument says and takes only the stem rec from the DAT path.
  const fs::path work = dir.root() / "work";
  fs::create_directories(work);
  struct Case {
    const char* side;
    const char* file;
  };
  for (const Case c : {Case{"user", "rec-uenhanced.DAT"}, Case{"pc", "rec-cenhanced.DAT"}}) {
    SCOPED_TRACE(c.side);
    // Built anew for each side, because the export sorts the records in the state; the second run
    // must not start from the first one's result.
    state::AppState state = export_fixture::recording();
    auto result = commands::write_to_enhanced_dat(state, c.side, dat, work.string());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, "success");
    EXPECT_EQ(slurp(work / c.file), slurp(golden(std::string("enhanced_dat/") + c.file)));
    // Record 1234567 has no row in the file but must stay in the list.
    EXPECT_EQ(export_fixture::ids(state), (std::vector<std::int32_t>{1, 2, 4, 1234567}));
  }
}

// Only one record is compared at a time: a row with its id takes the record and moves on to the
// next, and other rows are written from their own values. Sorting the records first is what makes
// this work for rows in ascending order.
TEST(EnhancedDat, RecordsAndRowsMatchInLockStep) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> records;  // in load order
    std::vector<std::int32_t> rows;
    std::vector<std::string> heart_rates;  // per row: 100 + id matched, 60 + id not
  };
  // In the out-of-order case row 2 meets record 1 and stays unmatched with 62; row 1 then takes
  // record 1, and the next rows 2 and 3 take theirs. With records 1, 2, 3 and rows 1, 3 the
  // position waits at record 2, so row 3 keeps 63 although record 3 exists.
  const Case cases[] = {
      {"every row matched, the last one included", {1, 2, 3}, {1, 2, 3}, {"101", "102", "103"}},
      {"a record without a row holds the position", {1, 2, 3}, {1, 3}, {"101", "63"}},
      {"a row without a record stays unmatched", {2, 3}, {1, 2, 3}, {"61", "102", "103"}},
      {"records are sorted before matching", {3, 1, 2}, {1, 2, 3}, {"101", "102", "103"}},
      {"no records", {}, {1, 2}, {"61", "62"}},
      {"rows out of order match only in step", {1, 2, 3}, {2, 1, 2, 3}, {"62", "101", "102", "103"}},
      {"equal ids take one row each", {5, 5}, {5, 5, 5}, {"105", "105", "65"}},
      {"no rows", {1, 2}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    const std::string dat = dir.write("m.DAT", plain_dat(c.rows));
    state::AppState state;
    for (const std::int32_t id : c.records) state.ecg.list.Records.push_back(rated(id));
    auto result = commands::write_to_enhanced_dat(state, "user", dat, dir.root().string());
    ASSERT_TRUE(result.ok()) << result.error();
    const auto rows = data_rows(slurp(dir.root() / "m-uenhanced.DAT"));
    ASSERT_EQ(rows.size(), c.heart_rates.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(i);
      ASSERT_EQ(rows[i].size(), 5u);
      EXPECT_EQ(rows[i][0], std::to_string(c.rows[i]));
      EXPECT_EQ(rows[i][3], c.heart_rates[i]);
    }
    std::vector<std::int32_t> sorted = c.records;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(export_fixture::ids(state), sorted);
  }
}

TEST(EnhancedDat, ChosenHeartRateAndQi) {
  // On the user side a pair counts when either value is not 0, tried in the order user, computer,
  // logger: 0 and 3 is taken, and so is the computer's 0 and -1. On the computer side 0 and -1
  // means untouched and gives way to the logger's 77 and 2, while 0 and 0 is taken as it is.
  struct Case {
    const char* name;
    // Only the exact lower-case user selects the user side; PC, User and an empty string give the
    // computer side and its file name.
    std::string side;
    std::int32_t bpm_human, qi_human, bpm_pc, qi_pc;
    const char* bpm;
    const char* qi;
    const char* file;
  };
  // The logger's pair is 77 and 2 throughout.
  const Case cases[] = {
      {"user rated, QI 0", "user", 80, 0, 70, 1, "80", "0", "-uenhanced.DAT"},
      {"user QI only", "user", 0, 3, 70, 1, "0", "3", "-uenhanced.DAT"},
      {"user side takes an untouched computer pair", "user", 0, 0, 0, -1, "0", "-1", "-uenhanced.DAT"},
      {"user side falls back to the computer", "user", 0, 0, 70, 1, "70", "1", "-uenhanced.DAT"},
      {"user side falls back to the logger", "user", 0, 0, 0, 0, "77", "2", "-uenhanced.DAT"},
      {"computer processed", "pc", 80, 1, 70, 1, "70", "1", "-cenhanced.DAT"},
      {"computer untouched falls back to the logger", "pc", 80, 1, 0, -1, "77", "2", "-cenhanced.DAT"},
      {"computer QI 0 counts", "pc", 80, 1, 0, 0, "0", "0", "-cenhanced.DAT"},
      {"negative values stay signed", "pc", 0, 0, -5, -2, "-5", "-2", "-cenhanced.DAT"},
      {"upper case is the computer side", "PC", 80, 1, 70, 1, "70", "1", "-cenhanced.DAT"},
      {"capitalised User is the computer side", "User", 80, 1, 70, 1, "70", "1", "-cenhanced.DAT"},
      {"empty side is the computer side", "", 80, 1, 0, -1, "77", "2", "-cenhanced.DAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    // The row itself has 61 and 3, which no case expects as a pair, so falling back to the row
    // would be noticed.
    const std::string dat = dir.write("p.DAT", plain_dat({1}));
    state::AppState state;
    record::Record r = export_fixture::untouched(1, "17.03.23 10:00:00", {});
    r.BPM_human = c.bpm_human;
    r.QI_human = c.qi_human;
    r.BPM_pc = c.bpm_pc;
    r.QI_pc = c.qi_pc;
    r.BPM_logger = 77;
    r.QI_logger = 2;
    state.ecg.list.Records.push_back(r);
    auto result = commands::write_to_enhanced_dat(state, c.side, dat, dir.root().string());
    ASSERT_TRUE(result.ok()) << result.error();
    const fs::path out = dir.root() / (std::string("p") + c.file);
    ASSERT_TRUE(fs::exists(out));
    const auto rows = data_rows(slurp(out));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][3], c.bpm);
    EXPECT_EQ(rows[0][4], c.qi);
  }
}

TEST(EnhancedDat, TemperaturesAndTimeStampsInTheFilesNotation) {
  struct Case {
    const char* name;
    std::string decimal_point;
    bool matched;
    float record_temperature;
    std::string dat_stamp;
    std::string temperature;
    std::string stamp;
  };
  // Temperatures get two decimals, with the header's text in place of the point: with 1 as decimal
  // point, 36.5 becomes 36150. An unmatched stamp loses one ending made of the decimal point and
  // 000, so ,000 stays when the header names a point.
  const Case cases[] = {
      {"comma", ",", true, 36.5f, "17.03.2023 10:00:00", "36,50", "17.03.2023 10:00:00"},
      {"negative with a comma", ",", true, -0.25f, "17.03.2023 10:00:00", "-0,25", "17.03.2023 10:00:00"},
      {"point", ".", true, 36.5f, "17.03.2023 10:00:00", "36.50", "17.03.2023 10:00:00"},
      {"written as in the header, not decoded", "1", true, 36.5f, "17.03.2023 10:00:00", "36150",
       "17.03.2023 10:00:00"},
      {"unmatched row keeps its own temperature", ",", false, 0.0f, "17.03.2023 10:25:00", "30,00",
       "17.03.2023 10:25:00"},
      {"unmatched ,000 goes with a comma", ",", false, 0.0f, "17.03.2023 10:25:00,000", "30,00",
       "17.03.2023 10:25:00"},
      {"unmatched ,000 stays with a point", ".", false, 0.0f, "17.03.2023 10:25:00,000", "30.00",
       "17.03.2023 10:25:00,000"},
      {"unmatched .000 goes with a point", ".", false, 0.0f, "17.03.2023 10:25:00.000", "30.00",
       "17.03.2023 10:25:00"},
      {"only one copy goes", ".", false, 0.0f, "17.03.2023 10:25:00.000.000", "30.00",
       "17.03.2023 10:25:00.000"},
      {"another fraction stays", ",", false, 0.0f, "17.03.2023 10:25:00,500", "30,00",
       "17.03.2023 10:25:00,500"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    std::string text = plain_dat({}, c.decimal_point);
    text += "1\t" + c.dat_stamp + "\t30.0\t61\t3\n";
    const std::string dat = dir.write("t.DAT", text);
    state::AppState state;
    // Without a record the list stays empty, so the row is written from its own time stamp and
    // temperature.
    if (c.matched) {
      record::Record r = rated(1);
      r.Timestamp = "17.03.23 10:00:00";
      r.Temperature = c.record_temperature;
      state.ecg.list.Records.push_back(r);
    }
    auto result = commands::write_to_enhanced_dat(state, "user", dat, dir.root().string());
    ASSERT_TRUE(result.ok()) << result.error();
    const auto rows = data_rows(slurp(dir.root() / "t-uenhanced.DAT"));
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 5u);
    EXPECT_EQ(rows[0][1], c.stamp);
    EXPECT_EQ(rows[0][2], c.temperature);
  }
}

// With "Date & Time:" other than "1" (the "#2" line "0" also moves the
// series one column right), a matched row has date and time in two fields;
// an unmatched row carries the reader's time stamp, date and time joined by
// a space.
TEST(EnhancedDat, TwoTimeColumns) {
  fixtures::TempDir dir;
  fixtures::DatFixture f;
  f.two_column_time = true;
  f.header_lines = fixtures::dat_header_lines(true);
  f.rows = {{"1", "17.03.2023 10:15:22", "36.5", "72", "1"}, {"2", "17.03.2023 10:20:00", "36.6", "66", "0"}};
  const std::string dat = dir.write("two.DAT", fixtures::dat_text(f));
  state::AppState state;
  // Only row 1 gets a record, so the file holds both forms: six fields from the record with 36.00
  // and 101, and five fields from the row with 36.60 and 66.
  state.ecg.list.Records.push_back(rated(1));
  state.ecg.list.Records[0].Timestamp = "17.03.23 10:15:22";
  auto result = commands::write_to_enhanced_dat(state, "user", dat, dir.root().string());
  ASSERT_TRUE(result.ok()) << result.error();
  const std::string text = slurp(dir.root() / "two-uenhanced.DAT");
  EXPECT_TRUE(
      text.ends_with("1\t17.03.2023\t10:15:22\t36.00\t101\t1\n"
                     "2\t17.03.2023 10:20:00\t36.60\t66\t0\n"))
      << text;
}

TEST(EnhancedDat, HeaderKeepsItsLineEndsRowsEndInLf) {
  fixtures::TempDir dir;
  fixtures::DatFixture f;
  f.crlf = true;
  f.rows = {{"1", "17.03.2023 10:15:22", "36.5", "72", "1"}};
  const std::string dat = dir.write("crlf.DAT", fixtures::dat_text(f));
  state::AppState state;
  auto result = commands::write_to_enhanced_dat(state, "pc", dat, dir.root().string());
  ASSERT_TRUE(result.ok()) << result.error();
  std::string expected_header;
  // The header is expected back with its CR LF, while the row under it ends in a bare LF although
  // the input was built with CR LF.
  for (const auto& line : f.header_lines) expected_header += line + "\r\n";
  EXPECT_EQ(slurp(dir.root() / "crlf-cenhanced.DAT"),
            expected_header + "1\t17.03.2023 10:15:22\t36.50\t72\t1\n");
}

TEST(EnhancedDat, Failures) {
  struct Case {
    const char* name;
    std::string dat_text;    // empty: no DAT file at all
    std::string dat_suffix;  // appended to the DAT path handed over
    // "dir": a folder named like the output; "device": a link to /dev/null
    // there; "full": every write fails (a size limit of 0), as on a full disk
    std::string output_entry;
    bool missing_working_folder;
    std::string folder_suffix;  // appended to the working folder handed over
    std::string error_prefix;
    std::string error_contains;
    bool output_exists;
    std::string output;  // expected content when it exists
  };
  // A missing #5 line and an empty one fail alike while the DAT file is read, before an output
  // file exists.
  const std::string no_point =
      "#1\tRecorder:\tX\n#2\tDate & Time:\t1\n#3\tDate def.:\tdd.mm.yyyy\t.\n"
      "#4\tTime def.:\t:\n#6\tSeries\t0\tTemp(C)\n#7\tSeries\t1\tHeart rate(bpm)\n"
      "#8\tSeries\t2\tQI\n1\t17.03.2023 10:00:00\t30.0\t61\t3\n";
  const std::string empty_point =
      "#1\tRecorder:\tX\n#2\tDate & Time:\t1\n#3\tDate def.:\tdd.mm.yyyy\t.\n"
      "#4\tTime def.:\t:\n#5\tDecimal point:\t\n#6\tSeries\t0\tTemp(C)\n"
      "#7\tSeries\t1\tHeart rate(bpm)\n#8\tSeries\t2\tQI\n";
  const std::string no_time_header =
      "#1\tRecorder:\tX\n#2\tDate & Time:\t1\n#3\tDate def.:\tdd.mm.yyyy\t.\n"
      "#5\tDecimal point:\t.\n#6\tSeries\t0\tTemp(C)\n"
      "#7\tSeries\t1\tHeart rate(bpm)\n#8\tSeries\t2\tQI\n";
  // Row 0 has no record and is written without the time definition. Row 1 matches record 1, needs
  // it and fails, so the output ends after row 0 and row 2 is not reached.
  const std::string no_time = no_time_header +
                              "0\t17.03.2023 09:59:00\t30.0\t60\t3\n"
                              "1\t17.03.2023 10:00:00\t30.0\t61\t3\n"
                              "2\t17.03.2023 10:01:00\t30.0\t62\t3\n";
  // The NUL suffixes pass their length, as a bare literal would end at its first character. A C
  // call given such a path would see just f.DAT or the work folder and could go ahead without an
  // error.
  const Case cases[] = {
      {"no DAT file", "", "", "", false, "", "Error reading dat file: No such file or directory", "", false,
       ""},
      {"a data line the reader rejects", "#1\tRecorder:\tX\n1\t17.03.2023\n", "", "", false, "",
       "Error reading dat file: Error parsing data line: ", "", false, ""},
      {"no decimal point", no_point, "", "", false, "", "Error reading dat file: ", "Decimal point:", false,
       ""},
      {"empty decimal point", empty_point, "", "", false, "",
       "Error reading dat file: ", "Decimal point:", false, ""},
      {"no time definition: rows before the first match are kept", no_time, "", "", false, "",
       "Error with DAT time format: ", "Time def.:", true,
       no_time_header + "0\t17.03.2023 09:59:00\t30.00\t60\t3\n"},
      {"working folder missing", plain_dat({1}), "", "", true, "",
       "Error creating enhanced DAT file: No such file or directory", "", false, ""},
      {"output name taken by a folder", plain_dat({1}), "", "dir", false, "",
       "Error creating enhanced DAT file: Is a directory", "", true, ""},
      {"output name taken by a device", plain_dat({1}), "", "device", false, "",
       "Error creating enhanced DAT file: not a regular file", "", true, ""},
      {"disk full", plain_dat({1}), "", "full", false, "", "Error writing to enhanced DAT: File too large",
       "", true, ""},
      {"DAT path with a NUL", plain_dat({1}), std::string("\0.other", 7), "", false, "",
       "Error reading dat file: path contains a NUL character", "", false, ""},
      {"working folder with a NUL", plain_dat({1}), "", "", false, std::string("\0/elsewhere", 11),
       "Error creating enhanced DAT file: path contains a NUL character", "", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    const std::string dat =
        (c.dat_text.empty() ? dir.path("f.DAT") : dir.write("f.DAT", c.dat_text)) + c.dat_suffix;
    const fs::path work = dir.root() / "work";
    if (!c.missing_working_folder) fs::create_directories(work);
    const fs::path out = work / "f-uenhanced.DAT";
    if (c.output_entry == "dir") fs::create_directories(out);
    if (c.output_entry == "device") fs::create_symlink("/dev/null", out);
    state::AppState state;
    state.ecg.list.Records = {rated(2), rated(1)};
    // Optional, so that the size limit exists in the one case that asks for it. It starts after
    // the DAT file has been written, which would otherwise fail as well.
    std::optional<fixtures::FileSizeLimit> limit;
    if (c.output_entry == "full") limit.emplace(0);
    auto result = commands::write_to_enhanced_dat(state, "user", dat, work.string() + c.folder_suffix);
    // Ends the limit before the checks, so it covers the export alone.
    limit.reset();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with(c.error_prefix)) << result.error();
    // find with empty text returns 0, so cases without error_contains pass here.
    EXPECT_NE(result.error().find(c.error_contains), std::string::npos) << result.error();
    EXPECT_EQ(fs::exists(out), c.output_exists);
    // is_regular_file follows the link to /dev/null and is false for it, as it is for a folder, so
    // neither is read. In the full case the file was created before the write failed and must be
    // empty.
    if (c.output_exists && fs::is_regular_file(out)) {
      EXPECT_EQ(slurp(out), c.output);
    }
    // This holds even with no DAT file to read, so the sort has to come before the read.
    EXPECT_EQ(export_fixture::ids(state), (std::vector<std::int32_t>{1, 2})) << "sorted even on failure";
  }
}

TEST(EnhancedDat, HeaderOnlyDatFile) {
  fixtures::TempDir dir;
  const std::string text = plain_dat({});
  const std::string dat = dir.write("h.DAT", text);
  state::AppState state;
  state.ecg.list.Records.push_back(rated(1));
  auto result = commands::write_to_enhanced_dat(state, "user", dat, dir.root().string());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(*result, "success");
  // The record has no row and adds none: the output is the input byte for byte.
  EXPECT_EQ(slurp(dir.root() / "h-uenhanced.DAT"), text);
}

TEST(EnhancedDat, ExistingOutputIsReplaced) {
  fixtures::TempDir dir;
  const std::string dat = dir.write("r.DAT", plain_dat({1}));
  // Much longer than the new content, so bytes left from a write that did not truncate would show
  // at the end.
  dir.write("r-cenhanced.DAT", std::string(5000, 'x'));
  state::AppState state;
  auto result = commands::write_to_enhanced_dat(state, "pc", dat, dir.root().string());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(slurp(dir.root() / "r-cenhanced.DAT"), plain_dat({}) + "1\t17.03.2023 10:00:00\t30.00\t61\t3\n");
}

}  // namespace
