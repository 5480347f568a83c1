// The direct recorder-file commands: ids, header, DAT data and raw header,
// record durations and the record file as JSON. Their file errors are in
// error_texts_test.cpp with those of the other commands.
#include "commands/direct_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/json_checks.h"
#include "record/record.h"
#include "record_file/record_file.h"
#include "recorder/date_format.h"
#include "recorder/recorder_fixtures.h"

namespace {

using Ids = std::vector<std::string>;

TEST(GetIdsFromHat, ListsIdsAsWrittenWithConsecutiveRepeatsDropped) {
  struct Case {
    const char* name;
    std::string text;
    Ids expected;
  };
  const std::string header = "#1\tRecorder:\tX 1 2\n#2\tFrequency Hz\t600\n";
  // An id is compared with the one listed just before it, not with the whole list, so 5 5 6 5
  // gives 5 6 5. An empty line between records is an id of its own and splits a run of 5s, while a
  // line of invalid UTF-8 is skipped and leaves the run whole. An empty first line ends the header
  // without being listed, which turns the "#1" line after it into data.
  const Case cases[] = {
      {"two header lines, ids 5 5 6", header + "5\ta\t1\n5\ta\t2\n6\tb\t3\n", {"5", "6"}},
      {"a record of one line is listed", header + "5\ta\t1\n6\tb\t2\n6\tb\t3\n", {"5", "6"}},
      {"only consecutive repeats drop", header + "5\ta\t1\n5\ta\t2\n6\tb\t3\n5\tc\t4\n", {"5", "6", "5"}},
      {"id text untrimmed", header + " 7\ta\t1\n", {" 7"}},
      {"line without TAB is its own id", header + "5\ta\t1\nlonely\n", {"5", "lonely"}},
      {"'#' line after the data is data", header + "5\ta\t1\n#9\tnote\n", {"5", "#9"}},
      {"empty line between records", header + "5\ta\t1\n\n5\ta\t2\n", {"5", "", "5"}},
      {"header only", header, {}},
      {"first line empty: no header", "\n#1\tRecorder:\tX\n5\ta\t1\n", {"#1", "5"}},
      {"CRLF line ends", "#1\tRecorder:\tX\r\n5\ta\t1\r\n5\ta\t2\r\n6\tb\t3\r\n", {"5", "6"}},
      {"last line without line end", header + "5\ta\t1\n6\tb\t2", {"5", "6"}},
      {"invalid UTF-8 line is not there", header + "5\ta\t1\n\xff\tz\n5\ta\t2\n", {"5"}},
      {"invalid UTF-8 header line keeps the header going", "#1\tR\n\xfe\n#2\tF\n5\ta\t1\n", {"5"}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    auto ids = commands::get_ids_from_hat(dir.write("r.HAT", c.text));
    // A fatal assertion leaves the whole test, so the result is not dereferenced when it holds an
    // error; the cases after a failing one are then not run.
    ASSERT_TRUE(ids.ok()) << ids.error();
    EXPECT_EQ(*ids, c.expected);
  }
}

// A file that does not open gives the one text with no cause, whatever kept
// it from opening; a folder opens for reading and fails on its first read
// (the reader stops there, it does not retry), which says why.
TEST(GetIdsFromHat, AFileThatDoesNotOpenNamesNoCause) {
  fixtures::TempDir dir;
  const std::string loop = dir.path("loop.HAT");
  // The link names itself as its target, which need not exist when the link is made. Following it
  // never reaches a file, so the open fails.
  std::filesystem::create_symlink(loop, loop);
  const std::string fifo = dir.path("pipe.HAT");
  // Must be fatal: without the FIFO the path would be a missing file, which gives the same error
  // text, and the FIFO case would pass without testing anything.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string path;
    std::string error;
  };
  // The explicit length 6 keeps the NUL at the front of the appended text; built from the literal
  // alone, the string would end at that NUL and add nothing to the path.
  const Case cases[] = {
      {"a folder", dir.root().string(), "Failed to read file: Is a directory"},
      {"missing", dir.path("gone.HAT"), "Failed to open file"},
      {"a link to itself", loop, "Failed to open file"},
      {"a FIFO", fifo, "Failed to open file"},
      {"a path holding a NUL", dir.path("gone.HAT") + std::string("\0x.HAT", 6), "Failed to open file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ids = commands::get_ids_from_hat(c.path);
    ASSERT_FALSE(ids.ok());
    EXPECT_EQ(ids.error(), c.error);
  }
}

TEST(GetHeader, AnswersTheCompactHeaderJson) {
  fixtures::TempDir dir;
  fixtures::HatFixture hat;
  hat.records = fixtures::generated_records(2, 3);
  hat.crlf = true;
  auto json = commands::get_header(dir.write("R0101.HAT", fixtures::hat_text(hat)));
  ASSERT_TRUE(json.ok()) << json.error();
  // The comparison is on the text, so the member order and the absence of spaces count too. In the
  // raw literal the field separator is a backslash and a "t", the JSON escape of a TAB, not the
  // TAB itself.
  EXPECT_EQ(*json,
            R"({"recorder":"JVX 12-0345 Test","frequency":600,"time_separator":":","date_separator":".",)"
            R"("date_month":"dd_mm","date_time_format":"dd.mm.yy HH:MM:SS.f","parsed_field_separator":"\t",)"
            R"("date_time_combined":true})");
}

TEST(GetDatData, AnswersHeaderRawHeaderAndRowsInOrder) {
  fixtures::TempDir dir;
  fixtures::DatFixture dat;
  dat.crlf = true;
  // The ids run 3, 1 so that sorting the rows would show. The second row also carries a decimal
  // comma, which must come out as 21.25, and an empty pulse field, which must come out as -1.
  dat.rows = {{"3", "17.03.2023 10:00:00", "36.5", "61", "2"},
              {"1", "17.03.2023 10:00:10", "21,25", "", "0"}};
  const std::string text = fixtures::dat_text(dat);
  auto json = commands::get_dat_data(dir.write("R0101.DAT", text));
  ASSERT_TRUE(json.ok()) << json.error();
  EXPECT_TRUE(fixtures::is_compact_json(*json));

  // Parsed as ordered_json because plain nlohmann::json sorts its keys, and the member order
  // checked below would then be alphabetical whatever the command wrote.
  const auto doc = nlohmann::ordered_json::parse(*json);
  EXPECT_EQ(fixtures::member_order(doc), (std::vector<std::string>{"header", "raw_header", "records"}));
  // The expected raw header is everything before the first data row, cut from the same text that
  // was written to the file, so its line ends have to match as well.
  EXPECT_EQ(doc["raw_header"].get<std::string>(), text.substr(0, text.find("3\t17.03")));
  EXPECT_EQ(doc["header"]["Time def.:"], nlohmann::ordered_json::array({":"}));
  // Fatal because the rows are indexed next, and operator[] on a const JSON array does not check
  // its bounds.
  ASSERT_EQ(doc["records"].size(), 2u);
  const auto& row = doc["records"][1];
  EXPECT_EQ(fixtures::member_order(row),
            (std::vector<std::string>{"id", "timestamp", "temperature", "bpm", "qi"}));
  EXPECT_EQ(doc["records"][0]["id"], 3);
  EXPECT_EQ(row["id"], 1);
  EXPECT_EQ(row["timestamp"], "17.03.2023 10:00:10");
  EXPECT_EQ(row["bpm"], -1);
  EXPECT_EQ(row["qi"], 0);
  // The temperature is the float's own shortest form, not its widened double.
  EXPECT_NE(json->find("\"temperature\":21.25,"), std::string::npos);
  // Searched in the text since a parsed number no longer shows how it was spelled. The comma
  // closes the number, so 36.50 would not match.
  EXPECT_NE(json->find("\"temperature\":36.5,"), std::string::npos);
}

TEST(GetDatHeaderRaw, TrimmedHashLinesUntilTheFirstOther) {
  struct Case {
    const char* name;
    std::string text;
    Ids expected;
  };
  // Each line is trimmed before its first character is tested, so an indented "#2" still belongs
  // to the header, and a line of blanks ends it. In the case whose first line is blank the answer
  // is therefore empty although a "#1" line follows. Unlike the id list, which skips invalid UTF-8
  // lines, this command keeps them with U+FFFD in place of the bad byte.
  const Case cases[] = {
      {"CRLF, padded second line, data line ends it",
       "#1\tLogger\r\n  #2\tSeries\t0\tTemp(C)  \r\n5\t17.03.2023\t36.5\r\n#3\tlate\r\n",
       {"#1\tLogger", "#2\tSeries\t0\tTemp(C)"}},
      {"first line blank after trimming", " \t\r\n#1\tLogger\n", {}},
      {"last '#' line without line end", "#1\tA\n#2\tB", {"#1\tA", "#2\tB"}},
      {"invalid UTF-8 replaced, not skipped",
       "#1\t\xff"
       "x\n",
       {"#1\t\xEF\xBF\xBD"
        "x"}},
      {"Unicode white space trimmed", "\xC2\xA0#1\tA\xE2\x80\x83\n", {"#1\tA"}},
      {"empty line ends the header", "#1\tA\n\n#2\tB\n", {"#1\tA"}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    auto lines = commands::get_dat_header_raw(dir.write("r.DAT", c.text));
    ASSERT_TRUE(lines.ok()) << lines.error();
    EXPECT_EQ(*lines, c.expected);
  }
}

// The id list and the raw header stop at their bounds: a header past 1000
// lines is no recorder header, and a list past a million ids no recording's
// (a million ids still come through).
TEST(DirectCommands, HeaderRunsAndIdListsAreBounded) {
  const std::string header = "#1\tRecorder:\tX 1 2\n#2\tFrequency Hz\t600\n";
  const auto notes = [](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += "#3\tNote:\tx\n";
    return text;
  };
  // `n` ids that change on every line: "0", "1", "0", ...
  const auto alternating = [](std::size_t n) {
    // Neighbouring lines must differ, because consecutive repeats are dropped from the list; this
    // way n lines give exactly n ids. Each line is two bytes, a digit and the line end, hence the
    // reserve of 2 * n.
    std::string text;
    text.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) text += (i % 2 == 0) ? "0\n" : "1\n";
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    std::size_t ids;        // listed when the call succeeds
    std::size_t raw;        // header lines answered when it succeeds
    std::string ids_error;  // empty: listed
    std::string raw_error;  // empty: answered
  };
  // Both commands read the same text. The fixed header has two lines, so 998 notes make exactly
  // 1000 and 999 make one too many. In the million-id cases the raw header stops at the first "0"
  // line and answers two lines, even where the id list is refused. Counts beside an error text are
  // not looked at.
  const Case cases[] = {
      {"a header of 1000 lines", header + notes(998) + "5\ta\t1\n", 1, 1000, "", ""},
      {"a header of 1001 lines", header + notes(999) + "5\ta\t1\n", 0, 0,
       "Failed to read file: Header is longer than 1000 lines",
       "Failed to open file: Header is longer than 1000 lines"},
      {"a million ids", header + alternating(1'000'000), 1'000'000, 2, "", ""},
      {"a million and one ids", header + alternating(1'000'001), 0, 2,
       "Failed to read file: more than 1000000 records", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    const std::string hat = dir.write("r.HAT", c.text);
    const std::string dat = dir.write("r.DAT", c.text);
    auto ids = commands::get_ids_from_hat(hat);
    if (c.ids_error.empty()) {
      ASSERT_TRUE(ids.ok()) << ids.error();
      EXPECT_EQ(ids->size(), c.ids);
    } else {
      ASSERT_FALSE(ids.ok());
      EXPECT_EQ(ids.error(), c.ids_error);
    }
    auto raw = commands::get_dat_header_raw(dat);
    if (c.raw_error.empty()) {
      ASSERT_TRUE(raw.ok()) << raw.error();
      EXPECT_EQ(raw->size(), c.raw);
    } else {
      ASSERT_FALSE(raw.ok());
      EXPECT_EQ(raw.error(), c.raw_error);
    }
  }
}

TEST(GetDurationOfRecord, SecondsBetweenTwoStamps) {
  struct Case {
    const char* name;
    std::string format, start, end;
    double expected;
  };
  // Days from 1970-01-01 to 2070-01-01: 100 years of 365 days and 25 leap days.
  const double kCentury = (100.0 * 365 + 25) * 86400;
  // The result is end minus start. Over the leap day that is one second to midnight, the whole 29
  // February and one second more: 86402. In the pivot case "69" means 2069 and "70" means 1970, so
  // the start lies one second short of a century after the end, which gives -(kCentury - 1).
  const Case cases[] = {
      {"ninety seconds", "dd.mm.yyyy HH:MM:SS", "17.03.2023 10:15:00", "17.03.2023 10:16:30", 90},
      {"end before start is negative", "dd.mm.yyyy HH:MM:SS", "17.03.2023 10:16:30", "17.03.2023 10:15:00",
       -90},
      {"fraction kept", "dd.mm.yyyy HH:MM:SS.f", "17.03.2023 10:15:00.250", "17.03.2023 10:15:01.000", 0.75},
      {"one millisecond", "dd.mm.yyyy HH:MM:SS.f", "17.03.2023 10:15:00.999", "17.03.2023 10:15:01.000",
       0.001},
      {"across a leap day", "dd.mm.yyyy HH:MM:SS", "28.02.2024 23:59:59", "01.03.2024 00:00:01", 86400 + 2},
      {"two-digit years pivot at 70", "dd.mm.yy HH:MM:SS", "31.12.69 23:59:59", "01.01.70 00:00:00",
       -(kCentury - 1)},
      {"seconds may be left out", "dd.mm.yyyy HH:MM", "17.03.2023 10:15", "17.03.2023 11:15", 3600},
      {"month first, other separators", "mm/dd/yyyy HH.MM.SS", "03/17/2023 10.15.00", "03/18/2023 10.15.00",
       86400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The command takes the format last, while the table lists it first. All three are strings, so
    // a swapped order would still compile.
    auto seconds = commands::get_duration_of_record(c.start, c.end, c.format);
    ASSERT_TRUE(seconds.ok()) << seconds.error();
    // Compared within a few units in the last place, since a value such as 0.001 has no exact
    // binary form.
    EXPECT_DOUBLE_EQ(*seconds, c.expected);
  }
}

TEST(GetDurationOfRecord, ErrorTexts) {
  struct Case {
    const char* name;
    std::string format, start, end;
    std::string error;
  };
  const std::string f = "dd.mm.yyyy HH:MM:SS";
  const std::string ff = "dd.mm.yyyy HH:MM:SS.f";
  const std::string good = "17.03.2023 10:15:00";
  const std::string s = "Failed to parse start time: ";
  const std::string e = "Failed to parse end time: ";
  // The start is parsed first, so its error wins when both stamps are bad. A fraction has exactly
  // three digits: with two the input ends early, with four the last one is trailing input. Equal
  // stamps are an error and not a duration of 0. A day that cannot exist, such as 30 February, is
  // out of range, while two valid days that contradict each other, 17 and 18, match no possible
  // date.
  const Case cases[] = {
      {"start with other separators", f, "17/03/2023 10:15:00", "17.03.2023 10:16:30",
       s + "input contains invalid characters"},
      {"end with trailing text", f, good, "17.03.2023 10:16:30 x", e + "trailing input"},
      {"both bad: the start is reported", f, "x", "y", s + "input contains invalid characters"},
      {"identical stamps", f, good, good, "Timestamps are identical; frequency is undefined"},
      {"two fraction digits", ff, "17.03.2023 10:15:00.25", good + ".000", s + "premature end of input"},
      {"four fraction digits", ff, good + ".000", "17.03.2023 10:15:00.2500", e + "trailing input"},
      {"text ends early", f, "17.03.2023 10:15", good, s + "premature end of input"},
      {"month 13", f, "17.13.2023 10:15:00", good, s + "input is out of range"},
      {"minute 61", f, good, "17.03.2023 10:61:00", e + "input is out of range"},
      {"30 February", f, "30.02.2023 10:15:00", good, s + "input is out of range"},
      {"no time of day", "dd.mm.yyyy", "17.03.2023", "18.03.2023",
       s + "input is not enough for unique date and time"},
      {"no date", "HH:MM:SS", "10:15:00", "10:16:00", s + "input is not enough for unique date and time"},
      {"a day given twice differently", "dd.mm.yyyy HH:MM dd", "17.03.2023 10:15 18", "17.03.2023 10:15 17",
       s + "no possible date and time matching input"},
      {"unknown pattern letter", "dd.mm.yyyy HH:MM %q", "17.03.2023 10:15 x", "17.03.2023 10:16 x",
       s + "bad or unsupported format string"},
      {"pattern ends in %", "dd.mm.yyyy HH:MM%", "17.03.2023 10:15", "17.03.2023 10:16",
       s + "bad or unsupported format string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto seconds = commands::get_duration_of_record(c.start, c.end, c.format);
    ASSERT_FALSE(seconds.ok());
    EXPECT_EQ(seconds.error(), c.error);
  }
}

TEST(GetDurationOfRecord, MicrosecondParseAgreesWithTheWholeSecondParse) {
  // The fraction-keeping parse is the whole-second parse plus the fraction.
  const std::string pattern = recorder::translate_date_format("dd.mm.yyyy HH:MM:SS.f");
  for (const std::string text :
       {"01.02.2023 12:34:56.789", "31.12.1969 23:59:59.001", "29.02.2000 00:00:00.000"}) {
    SCOPED_TRACE(text);
    auto seconds = recorder::parse_date_time_to_unix(text, pattern);
    auto micros = recorder::parse_date_time_to_unix_micros(text, pattern);
    ASSERT_TRUE(seconds.ok() && micros.ok());
    const std::int64_t millis = std::stoi(text.substr(text.size() - 3));
    // The fraction is added also before 1970: 31.12.1969 23:59:59.001 is second -1, so the result
    // is -1000000 + 1000 = -999000 microseconds.
    EXPECT_EQ(*micros, *seconds * 1'000'000 + millis * 1000);
  }
}

TEST(GetEcgProtobuf, AnswersTheRecordFileAsJson) {
  fixtures::TempDir dir;
  record::RecordList list;
  list.Logger = "TZB42";
  list.Fs = 600;
  list.Records.resize(2);
  // The IDs descend, 7 then 2, so the checks on Records[0] and Records[1] also show that the
  // file's order is kept.
  list.Records[0].ID = 7;
  list.Records[0].ECG = {1, 2, 3};
  list.Records[1].ID = 2;
  const std::string path = dir.path("R.protobuf");
  ASSERT_TRUE(record_file::write_protobuf_file(list, path).ok());
  auto json = commands::get_ecg_protobuf(path);
  ASSERT_TRUE(json.ok()) << json.error();
  // Plain json is enough here, as members are looked up by name and their order is not checked.
  const auto doc = nlohmann::json::parse(*json);
  EXPECT_EQ(doc["Logger"], "TZB42");
  EXPECT_EQ(doc["Fs"], 600);
  ASSERT_EQ(doc["Records"].size(), 2u);
  EXPECT_EQ(doc["Records"][0]["ID"], 7);
  EXPECT_EQ(doc["Records"][0]["ECG"], nlohmann::json::array({1, 2, 3}));
  EXPECT_EQ(doc["Records"][1]["ID"], 2);
}

}  // namespace
