// DAT reader: header phase, series columns, data lines and the JSON forms,
// on files the tests write themselves.
#include "recorder/dat_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "recorder_fixtures.h"

namespace {

using Values = std::vector<std::string>;
using recorder::DatRecord;

recorder::SeriesColumns standard_series() {
  return {{"Temp(C)", 0}, {"Heart rate(bpm)", 1}, {"QI", 2}};
}

TEST(DatLine, Values) {
  struct Case {
    const char* name;
    std::vector<std::string_view> pieces;
    bool two_column_time;
    DatRecord expected;
  };
  const Case cases[] = {
      {"plain row",
       {"7", "17.03.23 10:15:22", "36.5", "72", "0"},
       false,
       {7, "17.03.23 10:15:22", 36.5f, 72, 0}},
      {"comma decimal temperature", {"7", "t", "36,5", "72", "1"}, false, {7, "t", 36.5f, 72, 1}},
      {"temperature not a number", {"7", "t", "abc", "72", "1"}, false, {7, "t", 0.0f, 72, 1}},
      {"temperature with a space", {"7", "t", "36.5 ", "72", "1"}, false, {7, "t", 0.0f, 72, 1}},
      {"negative temperature with exponent", {"7", "t", "-1,5e1", "72", "1"}, false, {7, "t", -15.0f, 72, 1}},
      {"underscore heart rate", {"7", "t", "36.5", "_", "1"}, false, {7, "t", 36.5f, -1, 1}},
      {"underscore inside", {"7", "t", "36.5", "7_2", "1"}, false, {7, "t", 36.5f, -1, 1}},
      {"empty heart rate", {"7", "t", "36.5", "", "1"}, false, {7, "t", 36.5f, -1, 1}},
      {"text quality", {"7", "t", "36.5", "72", "n/a"}, false, {7, "t", 36.5f, 72, -1}},
      {"quality with a trailing space", {"7", "t", "36.5", "72", "3 "}, false, {7, "t", 36.5f, 72, -1}},
      {"line ends before the quality", {"7", "t", "36.5", "72"}, false, {7, "t", 36.5f, 72, -1}},
      {"line ends before every series", {"7", "t"}, false, {7, "t", 0.0f, -1, -1}},
      {"id not a number reads 0", {"x", "t", "36.5", "72", "1"}, false, {0, "t", 36.5f, 72, 1}},
      {"time stamp kept whole", {"7", "10:15:22.123", "1", "2", "3"}, false, {7, "10:15:22.123", 1.0f, 2, 3}},
      {"two-column time joins date and time",
       {"7", "17.03.23", "10:15:22", "36.5", "72", "2"},
       true,
       {7, "17.03.23 10:15:22", 36.5f, 72, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto row =
        recorder::parse_dat_line(c.pieces, standard_series(), c.two_column_time ? 3 : 2, c.two_column_time);
    ASSERT_TRUE(row.ok()) << row.error();
    EXPECT_EQ(*row, c.expected);
  }
}

TEST(DatLine, Failures) {
  struct Case {
    const char* name;
    recorder::SeriesColumns series;
    std::vector<std::string_view> pieces;
    bool two_column_time;
    std::string error;
  };
  const std::uint64_t huge = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {"no temperature series",
       {{"Heart rate(bpm)", 1}, {"QI", 2}},
       {"7", "t"},
       false,
       "Temperature column not found"},
      {"title Temp( alone is a temperature",
       {{"Temp(", 0}, {"QI", 2}},
       {"7", "t"},
       false,
       "Heart rate(bpm) column not found"},
      {"temperature title case counts",
       {{"temp(C)", 0}, {"Heart rate(bpm)", 1}, {"QI", 2}},
       {"7", "t"},
       false,
       "Temperature column not found"},
      {"no quality series",
       {{"Temp(C)", 0}, {"Heart rate(bpm)", 1}},
       {"7", "t"},
       false,
       "QI column not found"},
      {"series checked before the line", {{"QI", 2}}, {"7"}, false, "Temperature column not found"},
      {"no time stamp piece", standard_series(), {"7"}, false, "Data line has no time stamp piece"},
      {"no time piece with two-column time",
       standard_series(),
       {"7", "17.03.23"},
       true,
       "Data line has no date and time pieces"},
      {"series number overflows the column",
       {{"Temp(C)", 0}, {"Heart rate(bpm)", 1}, {"QI", huge}},
       {"7", "t", "1", "2", "3"},
       false,
       "Column of series \"QI\" out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto row = recorder::parse_dat_line(c.pieces, c.series, c.two_column_time ? 3 : 2, c.two_column_time);
    ASSERT_FALSE(row.ok());
    EXPECT_EQ(row.error(), c.error);
  }
  // The largest number that still fits only names a piece that is not there.
  auto far = recorder::parse_dat_line(std::vector<std::string_view>{"7", "t", "1", "2", "3"},
                                      {{"Temp(C)", 0}, {"Heart rate(bpm)", 1}, {"QI", huge - 2}}, 2, false);
  ASSERT_TRUE(far.ok()) << far.error();
  EXPECT_EQ(far->qi, -1);
}

TEST(DatLine, LeftmostTemperatureSeriesIsTaken) {
  const recorder::SeriesColumns series = {{"Temp(C)", 3}, {"Temp(F)", 0}, {"Heart rate(bpm)", 1}, {"QI", 2}};
  auto row = recorder::parse_dat_line(std::vector<std::string_view>{"7", "t", "97.7", "72", "1", "36.5"},
                                      series, 2, false);
  ASSERT_TRUE(row.ok());
  EXPECT_FLOAT_EQ(row->temperature, 97.7f);
}

std::string dat_with(const std::vector<std::string>& header, const std::string& data,
                     const char* eol = "\n") {
  std::string text;
  for (const auto& l : header) text += l + eol;
  return text + data;
}

TEST(DatFile, GeneratedFileReadsBack) {
  fixtures::TempDir dir;
  for (const bool crlf : {false, true}) {
    for (const bool two_columns : {false, true}) {
      SCOPED_TRACE(std::string(crlf ? "crlf" : "lf") + (two_columns ? ", two-column time" : ", one column"));
      fixtures::DatFixture f;
      f.two_column_time = two_columns;
      f.header_lines = fixtures::dat_header_lines(two_columns);
      f.rows = fixtures::generated_rows(fixtures::generated_records(5, 1));
      f.crlf = crlf;
      auto file = recorder::read_dat_file(dir.write("rec.DAT", fixtures::dat_text(f)));
      ASSERT_TRUE(file.ok()) << file.error();
      ASSERT_EQ(file->records.size(), 5u);
      for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(file->records[i].id, std::stoi(f.rows[i].id));
        EXPECT_EQ(file->records[i].timestamp, f.rows[i].timestamp);
        EXPECT_FLOAT_EQ(file->records[i].temperature, 36.5f);
        EXPECT_EQ(file->records[i].bpm, 60 + static_cast<int>(i));
        EXPECT_EQ(file->records[i].qi, static_cast<int>(i % 4));
      }
      std::string raw;
      for (const auto& l : f.header_lines) raw += l + (crlf ? "\r\n" : "\n");
      EXPECT_EQ(file->raw_header, raw);
      EXPECT_EQ(file->header.at("Date def.:"), (Values{"dd.mm.yyyy", "."}));
      EXPECT_EQ(file->header.at("Date & Time:"), (Values{two_columns ? "0" : "1"}));
      EXPECT_EQ(file->header.at("Series"), (Values{"2", "QI"})) << "only the last Series line stays";
    }
  }
}

TEST(DatFile, Reading) {
  const auto header = fixtures::dat_header_lines(false);
  auto without = [&](const std::string& title) {
    std::vector<std::string> lines;
    for (const auto& l : header) {
      if (!l.ends_with(title)) lines.push_back(l);
    }
    return lines;
  };
  auto plus = [&](std::vector<std::string> lines, const std::string& extra) {
    lines.push_back(extra);
    return lines;
  };
  struct Case {
    const char* name;
    std::string text;
    std::vector<DatRecord> expected;
    std::string error;  // non-empty: the read fails with it
  };
  const Case cases[] = {
      {"no temperature series",
       dat_with(without("Temp(C)"), "7\tt\t36.5\t72\t1\n"),
       {},
       "Error parsing data line: Temperature column not found"},
      {"no heart-rate series",
       dat_with(without("Heart rate(bpm)"), "7\tt\t36.5\t72\t1\n"),
       {},
       "Error parsing data line: Heart rate(bpm) column not found"},
      {"no quality series",
       dat_with(without("QI"), "7\tt\t36.5\t72\t1\n"),
       {},
       "Error parsing data line: QI column not found"},
      {"no series and no data lines", dat_with(without("Temp(C)"), ""), {}, ""},
      {"header only without final line end", "#1\tRecorder:\tX", {}, ""},
      {"empty file", "", {}, ""},
      {"first id not a number stays as 0",
       dat_with(header, "x\tt\t36.5\t72\t1\n8\tu\t37\t70\t2\n"),
       {{0, "t", 36.5f, 72, 1}, {8, "u", 37.0f, 70, 2}},
       ""},
      {"later line with a text id is skipped",
       dat_with(header, "7\tt\t36.5\t72\t1\nx\tt\t1\t2\t3\n"),
       {{7, "t", 36.5f, 72, 1}},
       ""},
      {"first line trimmed as a whole, later ones not",
       dat_with(header, "7\tt\t36.5\t72\t3 \n8\tt\t36.5\t72\t3 \n"),
       {{7, "t", 36.5f, 72, 3}, {8, "t", 36.5f, 72, -1}},
       ""},
      {"later hash, empty and text lines are skipped",
       dat_with(header, "7\tt\t1\t2\t3\n#9\tNote\n\nsome text\n8\tu\t4\t5\t6\n"),
       {{7, "t", 1.0f, 2, 3}, {8, "u", 4.0f, 5, 6}},
       ""},
      {"blank line between header and data is skipped",
       dat_with(header, "  \t \r\n7\tt\t1\t2\t3\n"),
       {{7, "t", 1.0f, 2, 3}},
       ""},
      {"empty line between header and data is skipped",
       dat_with(header, "\n\n7\tt\t1\t2\t3\n"),
       {{7, "t", 1.0f, 2, 3}},
       ""},
      {"invalid utf-8 data line is skipped",
       dat_with(header, "7\tt\t1\t2\t3\n8\t\xFF\t1\t2\t3\n"),
       {{7, "t", 1.0f, 2, 3}},
       ""},
      {"two-column time after #2 with 0",
       dat_with(plus(header, "#2\tDate & Time:\t0"), "7\t17.03.23\t10:15:22\t36.5\t72\t1\n"),
       {{7, "17.03.23 10:15:22", 36.5f, 72, 1}},
       ""},
      {"#2 with another value changes nothing",
       dat_with(plus(header, "#2\tDate & Time:\t1"), "7\tt\t36.5\t72\t1\n"),
       {{7, "t", 36.5f, 72, 1}},
       ""},
      {"another tag with 0 changes nothing",
       dat_with(plus(header, "#3\tDate & Time:\t0"), "7\tt\t36.5\t72\t1\n"),
       {{7, "t", 36.5f, 72, 1}},
       ""},
      {"series number with a plus sign",
       dat_with(plus(without("QI"), "#9\tSeries\t+2\tQI"), "7\tt\t1\t2\t3\n"),
       {{7, "t", 1.0f, 2, 3}},
       ""},
      {"negative series number adds no series",
       dat_with(plus(without("QI"), "#9\tSeries\t-2\tQI"), "7\tt\t1\t2\t3\n"),
       {},
       "Error parsing data line: QI column not found"},
      {"a series declared again takes its last number",
       dat_with(plus(header, "#9\tSeries\t0\tQI"), "7\tt\t1\t2\t3\n"),
       {{7, "t", 1.0f, 2, 1}},
       ""},
      {"series beyond the line",
       dat_with(plus(header, "#9\tSeries\t40\tQI"), "7\tt\t1\t2\t3\n"),
       {{7, "t", 1.0f, 2, -1}},
       ""},
      {"series number that overflows the column fails the read",
       dat_with(plus(header, "#9\tSeries\t18446744073709551615\tQI"), "7\tt\t1\t2\t3\n"),
       {},
       "Error parsing data line: Column of series \"QI\" out of range"},
      {"a rejected later line drops the rows before it",
       dat_with(header, "7\tt\t1\t2\t3\n8\n"),
       {},
       "Error parsing data line: Data line has no time stamp piece"},
  };
  fixtures::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = recorder::read_dat_file(dir.write("rec.DAT", c.text));
    if (!c.error.empty()) {
      ASSERT_FALSE(file.ok());
      EXPECT_EQ(file.error(), c.error);
      continue;
    }
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(file->records, c.expected);
  }
}

TEST(DatFile, HeaderPhaseKeepsRawLines) {
  fixtures::TempDir dir;
  const std::string text =
      "  #1\tRecorder:\t A \t B\r\n"
      "#2\tDate & Time:\t1\n"
      "#3\tLogger:\tcaf\xE9\n"
      "#4\tShort\n"
      "#6\tSeries\t0\tTemp(C)\n"
      "#7\tSeries\t1\tHeart rate(bpm)\n"
      "#8\tSeries\t2\tQI\n"
      "7\tt\t1\t2\t3\n";
  auto file = recorder::read_dat_file(dir.write("rec.DAT", text));
  ASSERT_TRUE(file.ok()) << file.error();
  const std::string replaced = "#3\tLogger:\tcaf\xEF\xBF\xBD\n";
  EXPECT_EQ(file->raw_header,
            "  #1\tRecorder:\t A \t B\r\n#2\tDate & Time:\t1\n" + replaced +
                "#4\tShort\n#6\tSeries\t0\tTemp(C)\n#7\tSeries\t1\tHeart rate(bpm)\n#8\tSeries\t2\tQI\n");
  EXPECT_EQ(file->header.at("Recorder:"), (Values{" A ", " B"})) << "the line is trimmed, its pieces are not";
  EXPECT_EQ(file->header.at("Logger:"), (Values{"caf\xEF\xBF\xBD"}));
  EXPECT_EQ(file->header.count("Short"), 0u);
  EXPECT_EQ(file->header.at("Series"), (Values{"2", "QI"}));
  EXPECT_EQ(file->records, (std::vector<DatRecord>{{7, "t", 1.0f, 2, 3}}));
}

TEST(DatFile, MissingFileGivesTheSystemText) {
  fixtures::TempDir dir;
  auto file = recorder::read_dat_file(dir.path("missing.DAT"));
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error(), "No such file or directory");
}

TEST(DatJson, Records) {
  struct Case {
    const char* name;
    DatRecord record;
    std::string expected;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"plain",
       {7, "17.03.23 10:15:22", 36.5f, 72, 0},
       R"({"id":7,"timestamp":"17.03.23 10:15:22","temperature":36.5,"bpm":72,"qi":0})"},
      {"shortest float digits, not the widened double",
       {1, "t", 36.6f, -1, -1},
       R"({"id":1,"timestamp":"t","temperature":36.6,"bpm":-1,"qi":-1})"},
      {"zero keeps a decimal point",
       {0, "", 0.0f, 1, 2},
       R"({"id":0,"timestamp":"","temperature":0.0,"bpm":1,"qi":2})"},
      {"whole value", {2, "t", 37.0f, 1, 1}, R"({"id":2,"timestamp":"t","temperature":37.0,"bpm":1,"qi":1})"},
      {"tiny value in exponent form",
       {2, "t", -1e-7f, 1, 1},
       R"({"id":2,"timestamp":"t","temperature":-1e-7,"bpm":1,"qi":1})"},
      {"large value in exponent form",
       {2, "t", 1e20f, 1, 1},
       R"({"id":2,"timestamp":"t","temperature":1e20,"bpm":1,"qi":1})"},
      {"infinity is null",
       {2, "t", inf, 1, 1},
       R"({"id":2,"timestamp":"t","temperature":null,"bpm":1,"qi":1})"},
      {"nan is null",
       {2, "t", std::nanf(""), 1, 1},
       R"({"id":2,"timestamp":"t","temperature":null,"bpm":1,"qi":1})"},
      {"escapes in the time stamp",
       {2, "a\tb\"", 1.5f, 1, 1},
       R"({"id":2,"timestamp":"a\tb\"","temperature":1.5,"bpm":1,"qi":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recorder::dat_record_to_json(c.record), c.expected);
  }
}

TEST(DatJson, File) {
  recorder::DatFile file;
  file.header["Date def.:"] = {"dd.mm.yyyy", "."};
  file.header["Series"] = {"2", "QI"};
  file.raw_header = "#3\tDate def.:\tdd.mm.yyyy\t.\r\n";
  file.records = {{7, "t", 36.5f, 72, 1}, {8, "u", 0.0f, -1, -1}};
  EXPECT_EQ(recorder::dat_file_to_json(file),
            R"({"header":{"Date def.:":["dd.mm.yyyy","."],"Series":["2","QI"]},)"
            R"("raw_header":"#3\tDate def.:\tdd.mm.yyyy\t.\r\n",)"
            R"("records":[{"id":7,"timestamp":"t","temperature":36.5,"bpm":72,"qi":1},)"
            R"({"id":8,"timestamp":"u","temperature":0.0,"bpm":-1,"qi":-1}]})");
  EXPECT_EQ(recorder::dat_file_to_json(recorder::DatFile{}), R"({"header":{},"raw_header":"","records":[]})");
}

}  // namespace
