// HAT header derivation, the sample-line reader and the header's JSON form,
// on files the tests write themselves.
#include "recorder/hat_file.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "recorder/dat_file.h"
#include "recorder_fixtures.h"

namespace {

using Values = std::vector<std::string>;

// The fixture header with some keys given other values and some dropped.
std::vector<std::string> header_with(const std::map<std::string, Values>& changed,
                                     const std::set<std::string>& dropped = {}) {
  // The order here is the order of the header lines, which HeaderLineRules relies on when it
  // overwrites element 0 as the recorder line. The values are codes the readers accept: date order
  // 0 reads as dd_mm, date separator 0 as a point, time code 0 as a colon, and decimal code 1 as a
  // point. A test case therefore names only the keys it is about.
  const std::vector<std::pair<std::string, Values>> base = {
      {"Recorder:", {"JVX 12-0345 Test"}},
      {"Field separation:", {"0"}},
      {"Frequency Hz", {"600"}},
      {"Decimal point:", {"1"}},
      {"Date def.:", {"0", "0"}},
      {"Time def.:", {"0"}},
      {"Date & Time:", {"1"}},
  };
  std::vector<std::string> lines;
  // Tags count the lines written, not the keys in the table: a dropped key is passed over before
  // the increment, so the remaining lines are numbered from #1 without a gap.
  int tag = 1;
  for (const auto& [key, values] : base) {
    // The loop runs over the fixture's own keys, so a key in `changed` or `dropped` that is
    // misspelt or not in the table has no effect and the case silently tests the plain header. A
    // key in both is dropped.
    if (dropped.count(key)) continue;
    const auto it = changed.find(key);
    // A changed key has its whole value list replaced, not merged. Giving "Date def.:" the single
    // value "0" thus writes a line with no second value, which one of the failure cases needs.
    lines.push_back(
        fixtures::header_line("#" + std::to_string(tag++), key, it != changed.end() ? it->second : values));
  }
  return lines;
}

// Writes the lines with CRLF ends and returns what `dir.write` gives back, which the tests hand to
// the readers as the path. The file name matters: the readers take the extension from it to decide
// how the date and time flag is found.
std::string header_file(const fixtures::TempDir& dir, const std::string& name,
                        const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  // One sample line without a leading # ends the header run, so the header is read from a file
  // that goes on after it. It is also a valid data line, so when `read_hat_file` fails on such a
  // file the cause is the header or the name.
  text += "1\t17.03.23 10:15:22.000\t512\r\n";
  return dir.write(name, text);
}

TEST(HatHeader, DateAndTimeFormats) {
  struct Case {
    const char* name;
    std::map<std::string, Values> changed;
    // Codes 0 and 1 are expected here as dd_mm and mm_dd. A value written out as a pattern is
    // expected back exactly as written, even where the format string below replaces its
    // underscores.
    std::string date_month;
    std::string date_separator;
    std::string time_separator;
    // Built from the date part, a space, the time part with the time separator between its fields,
    // then the decimal mark and f. Time code 1 with decimal code 0 gives "HH.MM.SS,f".
    std::string date_time_format;
  };
  // The date part follows from the form of the order value. An order without a year gets the
  // separator in place of the underscore and a two-digit year: dd_mm with / gives dd/mm/yy. A
  // pattern ending in yy has its underscores replaced too, so mm_dd_yy with - gives mm-dd-yy. A
  // pattern with yyyy is copied as it stands: dd_mm_yyyy keeps its underscores although the
  // separator is a point.
  const Case cases[] = {
      {"codes 0 and . give dd.mm.yy", {{"Date def.:", {"0", "."}}}, "dd_mm", ".", ":", "dd.mm.yy HH:MM:SS.f"},
      {"codes 1 and 2 give mm-dd-yy", {{"Date def.:", {"1", "2"}}}, "mm_dd", "-", ":", "mm-dd-yy HH:MM:SS.f"},
      {"separator code 1 is a slash", {{"Date def.:", {"0", "1"}}}, "dd_mm", "/", ":", "dd/mm/yy HH:MM:SS.f"},
      {"written order is taken unchanged",
       {{"Date def.:", {"dd_mm", "/"}}},
       "dd_mm",
       "/",
       ":",
       "dd/mm/yy HH:MM:SS.f"},
      {"four-digit pattern is the date part",
       {{"Date def.:", {"dd.mm.yyyy", "."}}},
       "dd.mm.yyyy",
       ".",
       ":",
       "dd.mm.yyyy HH:MM:SS.f"},
      {"four-digit pattern keeps its underscores",
       {{"Date def.:", {"dd_mm_yyyy", "."}}},
       "dd_mm_yyyy",
       ".",
       ":",
       "dd_mm_yyyy HH:MM:SS.f"},
      {"two-digit pattern is the date part",
       {{"Date def.:", {"dd.mm.yy", "."}}},
       "dd.mm.yy",
       ".",
       ":",
       "dd.mm.yy HH:MM:SS.f"},
      {"two-digit pattern takes the separator for underscores",
       {{"Date def.:", {"mm_dd_yy", "-"}}},
       "mm_dd_yy",
       "-",
       ":",
       "mm-dd-yy HH:MM:SS.f"},
      {"decimal point code 0 is a comma",
       {{"Decimal point:", {"0"}}},
       "dd_mm",
       ".",
       ":",
       "dd.mm.yy HH:MM:SS,f"},
      {"decimal point written as comma",
       {{"Decimal point:", {","}}},
       "dd_mm",
       ".",
       ":",
       "dd.mm.yy HH:MM:SS,f"},
      {"decimal point written as point",
       {{"Decimal point:", {"."}}},
       "dd_mm",
       ".",
       ":",
       "dd.mm.yy HH:MM:SS.f"},
      {"time code 1 is a point",
       {{"Time def.:", {"1"}}, {"Decimal point:", {"0"}}},
       "dd_mm",
       ".",
       ".",
       "dd.mm.yy HH.MM.SS,f"},
      {"time separator written out", {{"Time def.:", {"."}}}, "dd_mm", ".", ".", "dd.mm.yy HH.MM.SS.f"},
  };
  fixtures::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = recorder::read_hat_header(header_file(dir, "rec.HAT", header_with(c.changed)));
    // ASSERT rather than EXPECT, because the lines below reach into the header, which is there
    // only on success. It leaves the test function, so a failure here also ends the cases that
    // follow.
    ASSERT_TRUE(header.ok()) << header.error();
    EXPECT_EQ(header->date_month, c.date_month);
    EXPECT_EQ(header->date_separator, c.date_separator);
    EXPECT_EQ(header->time_separator, c.time_separator);
    EXPECT_EQ(header->date_time_format, c.date_time_format);
    // No case changes these two keys, so they show that the altered lines leave the rest of the
    // header alone.
    EXPECT_EQ(header->recorder, "JVX 12-0345 Test");
    EXPECT_EQ(header->frequency, 600);
  }
}

// Two results with different sources. The separator comes from "Field separation:" under each
// extension tried, 0 for a tab and 1 for a space. The combined flag comes from that same key only
// when the extension is exactly HAT in capitals; otherwise "Date & Time:" decides, with 1 for
// combined.
TEST(HatHeader, CombinedFlagAndFieldSeparator) {
  struct Case {
    const char* name;
    std::string file_name;
    std::map<std::string, Values> changed;
    std::set<std::string> dropped;
    bool combined;
    std::string separator;
  };
  // Several cases set the two keys against each other so that reading the wrong one shows. In
  // "a.HAT.txt" the field separation stays 0, which would give combined under HAT rules; the
  // expected split can come only from "Date & Time:" 0, so the extension used must be txt.
  const Case cases[] = {
      {"HAT with 0 is combined and tab", "a.HAT", {{"Field separation:", {"0"}}}, {}, true, "\t"},
      {"HAT with 1 is split and space", "a.HAT", {{"Field separation:", {"1"}}}, {}, false, " "},
      {"HAT needs no Date & Time", "a.HAT", {}, {"Date & Time:"}, true, "\t"},
      {"HAT ignores Date & Time", "a.HAT", {{"Date & Time:", {"0"}}}, {}, true, "\t"},
      {"lower-case hat reads Date & Time 0 as split", "a.hat", {{"Date & Time:", {"0"}}}, {}, false, "\t"},
      {"lower-case hat reads Date & Time 1 as combined", "a.hat", {{"Date & Time:", {"1"}}}, {}, true, "\t"},
      {"DAT takes Date & Time, not Field separation",
       "a.DAT",
       {{"Date & Time:", {"1"}}, {"Field separation:", {"1"}}},
       {},
       true,
       " "},
      {"last extension counts", "a.HAT.txt", {{"Date & Time:", {"0"}}}, {}, false, "\t"},
  };
  fixtures::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = recorder::read_hat_header(header_file(dir, c.file_name, header_with(c.changed, c.dropped)));
    ASSERT_TRUE(header.ok()) << header.error();
    EXPECT_EQ(header->date_time_combined, c.combined);
    EXPECT_EQ(header->parsed_field_separator, c.separator);
  }
}

TEST(HatHeader, Failures) {
  struct Case {
    const char* name;
    std::string file_name;
    std::map<std::string, Values> changed;
    std::set<std::string> dropped;
    // The bare text from the header reader. The file reader is expected to give the same text
    // behind its own prefix, so each case checks both from one string.
    std::string error;
  };
  // Codes are matched as text, not as numbers: "00" and "+1" would parse to the valid codes 0 and
  // 1, yet both are refused. The frequency is a number, but must fill the whole value, so "600Hz"
  // fails, and must fit a 32-bit signed integer: 2147483648 is one more than the largest. The last
  // two cases have a good header and fail on the name alone; a dot that starts the name does not
  // begin an extension.
  const Case cases[] = {
      {"no decimal point", "a.HAT", {}, {"Decimal point:"}, "Missing header key \"Decimal point:\""},
      {"no date def", "a.HAT", {}, {"Date def.:"}, "Missing header key \"Date def.:\""},
      {"no time def", "a.HAT", {}, {"Time def.:"}, "Missing header key \"Time def.:\""},
      {"no field separation", "a.HAT", {}, {"Field separation:"}, "Missing header key \"Field separation:\""},
      {"no recorder", "a.HAT", {}, {"Recorder:"}, "Missing header key \"Recorder:\""},
      {"no frequency", "a.HAT", {}, {"Frequency Hz"}, "Missing header key \"Frequency Hz\""},
      {"no date and time for other extensions",
       "a.hat",
       {},
       {"Date & Time:"},
       "Missing header key \"Date & Time:\""},
      {"date def with one value",
       "a.HAT",
       {{"Date def.:", {"0"}}},
       {},
       "Header key \"Date def.:\" has no second value"},
      {"decimal code 2",
       "a.HAT",
       {{"Decimal point:", {"2"}}},
       {},
       "Unknown code \"2\" for \"Decimal point:\""},
      {"date order 00", "a.HAT", {{"Date def.:", {"00", "."}}}, {}, "Unknown code \"00\" for \"Date def.:\""},
      {"date order +1", "a.HAT", {{"Date def.:", {"+1", "."}}}, {}, "Unknown code \"+1\" for \"Date def.:\""},
      {"date separator code 3",
       "a.HAT",
       {{"Date def.:", {"0", "3"}}},
       {},
       "Unknown code \"3\" for \"Date def.:\""},
      {"time code 2", "a.HAT", {{"Time def.:", {"2"}}}, {}, "Unknown code \"2\" for \"Time def.:\""},
      {"field separation written out",
       "a.HAT",
       {{"Field separation:", {","}}},
       {},
       "Unknown code \",\" for \"Field separation:\""},
      {"date and time code 2",
       "a.DAT",
       {{"Date & Time:", {"2"}}},
       {},
       "Unknown code \"2\" for \"Date & Time:\""},
      {"frequency not a number",
       "a.HAT",
       {{"Frequency Hz", {"600Hz"}}},
       {},
       "Invalid value \"600Hz\" for \"Frequency Hz\""},
      {"frequency out of range",
       "a.HAT",
       {{"Frequency Hz", {"2147483648"}}},
       {},
       "Invalid value \"2147483648\" for \"Frequency Hz\""},
      {"no extension", "rec", {}, {}, "File name has no extension"},
      {"name with a leading dot only", ".HAT", {}, {}, "File name has no extension"},
  };
  fixtures::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = header_file(dir, c.file_name, header_with(c.changed, c.dropped));
    auto header = recorder::read_hat_header(path);
    ASSERT_FALSE(header.ok());
    EXPECT_EQ(header.error(), c.error);
    // The same path goes through the whole-file reader, which must stop at the header error even
    // though a good sample line follows.
    auto file = recorder::read_hat_file(path);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error(), "Failed to read HAT file header: " + c.error);
  }
  auto missing = recorder::read_hat_header(dir.path("missing.HAT"));
  ASSERT_FALSE(missing.ok());
  // The tail is the system's message for ENOENT on POSIX platforms, so this expectation depends on
  // the C library's wording.
  EXPECT_EQ(missing.error(), "Failed to open file: No such file or directory");
}

TEST(HatHeader, HeaderLineRules) {
  fixtures::TempDir dir;
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string recorder;  // empty: the read fails for want of "Recorder:"
  };
  std::vector<std::string> five_pieces = header_with({});
  // Replaces the first line, which is the recorder line in the fixture. Split at tabs it has five
  // pieces: tag, key, A, B and C. The value is the third piece, and the others after it are
  // ignored.
  five_pieces[0] = "#7\tRecorder:\tA\tB\tC";
  std::vector<std::string> repeated = header_with({});
  repeated.push_back("#9\tRecorder:\tSecond");
  // The fixture's own recorder line is dropped, so the name can come only from the padded line.
  // Finding it at all proves that the key is trimmed before it is looked up, not just the value.
  std::vector<std::string> padded = header_with({}, {"Recorder:"});
  padded.push_back("#1\t Recorder: \t  Padded  ");
  // Dropping the recorder key makes the outcome plain: if reading went on past the empty line the
  // header would succeed with "Late", so the missing key error shows that it stopped.
  std::vector<std::string> after_blank = header_with({}, {"Recorder:"});
  after_blank.push_back("");
  after_blank.push_back("#1\tRecorder:\tLate");
  std::vector<std::string> invalid_utf8 = header_with({});
  // Placed after the good recorder line on purpose. A later line for the same key replaces an
  // earlier one, so if this line were not skipped its bytes would take the place of the good name.
  // 0xFF and 0xFE cannot occur in UTF-8.
  invalid_utf8.insert(invalid_utf8.begin() + 1, "#0\tRecorder:\t\xFF\xFE");
  std::vector<std::string> comment = header_with({});
  // A tag and a key with no value piece. Such a line must neither fail the read nor end it.
  comment.push_back("#8\tComment:");
  const Case cases[] = {
      {"five pieces keep the first value", five_pieces, "A"},
      {"a second line replaces the first", repeated, "Second"},
      {"key and value pieces are trimmed", padded, "Padded"},
      {"keys after an empty line are not read", after_blank, ""},
      {"a line that is not UTF-8 is skipped", invalid_utf8, "JVX 12-0345 Test"},
      {"a two-piece line is ignored", comment, "JVX 12-0345 Test"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = recorder::read_hat_header(header_file(dir, "rec.HAT", c.lines));
    // An empty expected name stands for failure, so this table cannot express a header that is
    // read successfully with an empty recorder name.
    if (c.recorder.empty()) {
      ASSERT_FALSE(header.ok());
      EXPECT_EQ(header.error(), "Missing header key \"Recorder:\"");
    } else {
      ASSERT_TRUE(header.ok()) << header.error();
      EXPECT_EQ(header->recorder, c.recorder);
    }
  }
}

TEST(HatHeader, Json) {
  // Filled by hand rather than read from a file, so the writer is tested without the reader. The
  // recorder name has quotes and the separator is a tab, the two values here that need escaping in
  // JSON.
  recorder::HatHeader header;
  header.recorder = "JVX \"12\"";
  header.frequency = 600;
  header.time_separator = ":";
  header.date_separator = ".";
  header.date_month = "dd_mm";
  header.date_time_format = "dd.mm.yy HH:MM:SS.f";
  header.parsed_field_separator = "\t";
  header.date_time_combined = true;
  // The comparison is of the exact text, so key order and the absence of spaces are part of what
  // is fixed. The pieces are raw string literals that the compiler joins: \" and \t in them are a
  // backslash and a letter or quote in the output, not the characters themselves.
  EXPECT_EQ(recorder::hat_header_to_json(header),
            R"({"recorder":"JVX \"12\"","frequency":600,"time_separator":":","date_separator":".",)"
            R"("date_month":"dd_mm","date_time_format":"dd.mm.yy HH:MM:SS.f","parsed_field_separator":"\t",)"
            R"("date_time_combined":true})");
  header.date_time_combined = false;
  header.parsed_field_separator = " ";
  // The second pass covers what the first cannot: a negative number, a separator that needs no
  // escape, and false.
  header.frequency = -1;
  const std::string json = recorder::hat_header_to_json(header);
  EXPECT_NE(json.find(R"("frequency":-1,)"), std::string::npos);
  // The closing brace is part of the searched text, so the flag must be the last member of the
  // object.
  EXPECT_NE(json.find(R"("parsed_field_separator":" ","date_time_combined":false})"), std::string::npos);
}

// Appends the data exactly as given, adding no line end, so each case decides its own line ends,
// including a last line without one. The header lines themselves end in LF.
std::string with_header(const std::string& data_lines) {
  std::string text;
  for (const auto& l : fixtures::hat_header_lines()) text += l + "\n";
  return text + data_lines;
}

// Number of lines that `with_header` puts before the data. The bad-line test adds it to a position
// within the data to get the position in the file, so both must go on using the same header lines.
const std::size_t kHeaderLines = fixtures::hat_header_lines().size();

TEST(HatFile, DataLines) {
  struct Case {
    const char* name;
    std::string data;
    // Samples are gathered per id, and a record keeps the time stamp of the first line with its
    // id: 5/a/1 followed by 5/b/2 gives one record with stamp a and samples 1 and 2.
    std::vector<recorder::HatRecord> expected;
  };
  // The first piece is the id and the last the sample. With four pieces the second and third are
  // joined by a space as the stamp; with five only the second is taken, and with two the second
  // serves as both. A fraction is known by position: a stamp longer than four bytes with a point
  // or comma four from the end loses those four. So "1.234" becomes "1", while ".234" is too short
  // and "10:15:22.5" has its point elsewhere.
  const Case cases[] = {
      {"fraction cut from the time stamp",
       "5\t17.03.23 10:15:22.123\t512\n",
       {{5, "17.03.23 10:15:22", {512}}}},
      {"comma fraction cut too", "5\t17.03.23 10:15:22,500\t512\n", {{5, "17.03.23 10:15:22", {512}}}},
      {"date and time in two pieces", "5\t17.03.23\t10:15:22\t512\n", {{5, "17.03.23 10:15:22", {512}}}},
      {"two pieces with fraction", "5\t17.03.23\t10:15:22.250\t512\n", {{5, "17.03.23 10:15:22", {512}}}},
      {"one fraction digit stays", "5\t10:15:22.5\t512\n", {{5, "10:15:22.5", {512}}}},
      {"short stamp with a point four from the end", "5\t1.234\t7\n", {{5, "1", {7}}}},
      {"four-byte stamp stays", "5\t.234\t7\n", {{5, ".234", {7}}}},
      {"sample trimmed at both ends", "5\tt\t 512  \n", {{5, "t", {512}}}},
      {"negative sample", "5\tt\t-3\n", {{5, "t", {-3}}}},
      {"five pieces take the last as sample", "5\ta\tb\tc\t512\n", {{5, "a", {512}}}},
      {"two pieces: the stamp is the sample piece", "5\t512\n", {{5, "512", {512}}}},
      {"empty stamp", "5\t\t512\n", {{5, "", {512}}}},
      {"interleaved ids group by id", "5\ta\t1\n6\tb\t2\n5\tc\t3\n", {{5, "a", {1, 3}}, {6, "b", {2}}}},
      {"hash lines among the data are skipped", "5\ta\t1\n#9\tNote\tx\n5\tb\t2\n", {{5, "a", {1, 2}}}},
      {"blank lines are skipped", "\n5\ta\t1\n \t \n\r\n5\tb\t2\n", {{5, "a", {1, 2}}}},
      {"crlf line ends", "5\ta\t1\r\n6\tb\t2\r\n", {{5, "a", {1}}, {6, "b", {2}}}},
      {"no final line end", "5\ta\t1\n5\ta\t2", {{5, "a", {1, 2}}}},
      {"invalid utf-8 line is skipped", "5\ta\t1\n5\t\xFF\t9\n5\tb\t2\n", {{5, "a", {1, 2}}}},
      {"utf-8 text in a stamp", "5\t17.03.23 \xC3\xA9\t1\n", {{5, "17.03.23 \xC3\xA9", {1}}}},
      {"no data lines", "", {}},
  };
  fixtures::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = recorder::read_hat_file(dir.write("rec.HAT", with_header(c.data)));
    ASSERT_TRUE(file.ok()) << file.error();
    // Compares ids, stamps, samples and record order at once. With the empty data case the
    // expected list is empty: a header without samples is a successful read.
    EXPECT_EQ(file->records, c.expected);
    EXPECT_EQ(file->header.recorder, "JVX 12-0345 Test");
  }
}

// One bad line fails the whole read; the records gathered before it are not returned. Contrast
// this with blank lines, lines starting with # and lines that are not UTF-8, which are passed over
// without an error.
TEST(HatFile, BadDataLinesFailWithTheirLineNumber) {
  struct Case {
    const char* name;
    std::string data;
    std::string error;
    std::size_t line;  // counted from the first data line
  };
  // The id is stricter than the sample: a leading space makes it invalid, whereas a sample is
  // trimmed first. A single piece is reported as a missing stamp, since its id 5 is good; two
  // pieces would be enough to read.
  const Case cases[] = {
      {"id with a leading space", "5\ta\t1\n 5\ta\t2\n", "Invalid record id", 2},
      {"id out of range", "2147483648\ta\t1\n", "Invalid record id", 1},
      {"text line", "5\ta\t1\nEND\n", "Invalid record id", 2},
      {"one piece", "5\n", "Missing time stamp", 1},
      {"sample not a number", "5\ta\t1\n5\ta\tx\n", "Invalid sample value", 2},
      {"sample with a decimal point", "5\ta\t1.5\n", "Invalid sample value", 1},
      {"empty sample", "5\ta\t\n", "Invalid sample value", 1},
  };
  fixtures::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = recorder::read_hat_file(dir.write("rec.HAT", with_header(c.data)));
    ASSERT_FALSE(file.ok());
    // Header lines count towards the reported position: a fault in the second data line is
    // expected at `kHeaderLines` + 2.
    EXPECT_EQ(file.error(), c.error + " in line " + std::to_string(kHeaderLines + c.line));
  }
}

TEST(HatFile, HeaderRunEndsAtEmptyLineButHashLinesAreSkippedLater) {
  fixtures::TempDir dir;
  // The leading line end is the empty line that closes the run. The later # line is then neither a
  // header key, or "Later" would replace the name, nor a data line, or its tag would fail as a
  // record id.
  std::string text = with_header("\n#8\tRecorder:\tLater\n5\ta\t1\n");
  auto file = recorder::read_hat_file(dir.write("rec.HAT", text));
  ASSERT_TRUE(file.ok()) << file.error();
  EXPECT_EQ(file->header.recorder, "JVX 12-0345 Test");
  EXPECT_EQ(file->records, (std::vector<recorder::HatRecord>{{5, "a", {1}}}));
}

// read_hat_file takes the header on its way through the file; it must read
// the header exactly as read_hat_header does, and fail with its text.
TEST(HatFile, HeaderTakenOnTheWayAgreesWithTheHeaderReader) {
  // No outcome is written down for a case. The test asks only that the two readers agree, so a
  // case that changes from success to failure in both still passes here; the fixed expectations
  // are in the other tests.
  struct Case {
    const char* name;
    std::string text;
  };
  std::string header_lf;
  for (const auto& l : header_with({})) header_lf += l + "\n";
  std::string without_recorder;
  for (const auto& l : header_with({}, {"Recorder:"})) without_recorder += l + "\n";
  // The recorder line itself is made invalid. The first case using it adds a good recorder line
  // later in the run, so the header can be read only if the bad line is skipped without ending the
  // run.
  std::string invalid_utf8_header;
  for (const auto& l : header_with({{"Recorder:", {"\xFF"}}})) invalid_utf8_header += l + "\n";
  // The cases sit where the two ways of reading could part: the end of the file with LF, nothing
  // or a bare CR after the last header line, and header lines found after the run has closed. With
  // "bad" as data, the header's error must win over the invalid record id.
  const Case cases[] = {
      {"header and one data line", header_lf + "5\ta\t1\n"},
      {"header only", header_lf},
      {"header only without its last line end", header_lf.substr(0, header_lf.size() - 1)},
      {"last header line ending in a bare CR", header_lf.substr(0, header_lf.size() - 1) + "\r"},
      {"a line that is not UTF-8 is skipped in the run",
       invalid_utf8_header + "#9\tRecorder:\tFixed\n5\ta\t1\n"},
      {"keys after an empty line are not read", without_recorder + "\n#1\tRecorder:\tLate\n5\ta\t1\n"},
      {"keys after a data line are not read", without_recorder + "5\ta\t1\n#1\tRecorder:\tLate\n"},
      {"a failing header fails before a bad data line", without_recorder + "bad\n"},
      {"empty file", ""},
  };
  fixtures::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("rec.HAT", c.text);
    auto header = recorder::read_hat_header(path);
    auto file = recorder::read_hat_file(path);
    if (header.ok()) {
      ASSERT_TRUE(file.ok()) << file.error();
      // Compares the complete header, derived fields included, not just the keys that the case is
      // about.
      EXPECT_EQ(file->header, *header);
    } else {
      ASSERT_FALSE(file.ok());
      EXPECT_EQ(file.error(), "Failed to read HAT file header: " + header.error());
    }
  }
  // A folder opens but cannot be read: the header read is what fails.
  const std::string folder = dir.root().string() + "/.";
  auto folder_header = recorder::read_hat_header(folder);
  auto folder_file = recorder::read_hat_file(folder);
  // The message itself is left open; what is fixed is that both readers fail and that the file
  // reader passes on the header reader's text.
  ASSERT_FALSE(folder_header.ok());
  ASSERT_FALSE(folder_file.ok());
  EXPECT_EQ(folder_file.error(), "Failed to read HAT file header: " + folder_header.error());
}

TEST(HatFile, GeneratedRecordingReadsBack) {
  struct Case {
    const char* name;
    bool crlf;
    bool split;
    std::string fraction;
    bool final_line_end;
  };
  // The options change only how the text is written, never the expected records. A fraction of
  // .125 or ,500 must be cut again, and a stamp written in two pieces must be joined with a space,
  // for the stamps to equal those of the fixture.
  const Case cases[] = {
      {"lf, one stamp piece", false, false, "", true},
      {"crlf with fraction", true, false, ".125", true},
      {"two stamp pieces with comma fraction", false, true, ",500", false},
  };
  fixtures::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::HatFixture f;
    f.records = fixtures::generated_records(4, 600, 100);
    f.crlf = c.crlf;
    f.split_date_time = c.split;
    f.line_fraction = c.fraction;
    f.final_line_end = c.final_line_end;
    auto file = recorder::read_hat_file(dir.write("gen.HAT", fixtures::hat_text(f)));
    ASSERT_TRUE(file.ok()) << file.error();
    // The sizes must agree before the loop, which indexes both lists by the same position.
    ASSERT_EQ(file->records.size(), f.records.size());
    for (std::size_t i = 0; i < f.records.size(); ++i) {
      EXPECT_EQ(file->records[i].id, f.records[i].id);
      EXPECT_EQ(file->records[i].timestamp, f.records[i].timestamp);
      EXPECT_EQ(file->records[i].samples, f.records[i].samples);
    }
    EXPECT_EQ(file->header.frequency, 600);
    EXPECT_EQ(file->header.date_time_format, "dd.mm.yy HH:MM:SS.f");
  }
}

TEST(HatFile, LinesAcrossReadChunks) {
  fixtures::TempDir dir;
  fixtures::HatFixture f;
  // About 2 MB: lines fall across the reader's chunk boundaries.
  f.records = fixtures::generated_records(70, 1000, 1);
  f.crlf = true;
  // Each stamp is written with this fraction and compared without it, so the cut is exercised on
  // the very long stamp as well.
  f.line_fraction = ".000";
  // One record whose time stamp comes near the line bound, so that its line
  // spans read chunks.
  f.records.push_back({9999, "17.03.23 " + std::string(900 << 10, '9'), {1, 2, 3}});
  auto file = recorder::read_hat_file(dir.write("big.HAT", fixtures::hat_text(f)));
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_EQ(file->records.size(), f.records.size());
  for (std::size_t i = 0; i < f.records.size(); ++i) {
    // Names the record id rather than the index, so a failure points to the record whose lines
    // were split wrongly.
    SCOPED_TRACE(f.records[i].id);
    EXPECT_EQ(file->records[i].id, f.records[i].id);
    EXPECT_EQ(file->records[i].timestamp, f.records[i].timestamp);
    EXPECT_EQ(file->records[i].samples, f.records[i].samples);
  }
}

TEST(HatFile, MissingFile) {
  fixtures::TempDir dir;
  auto file = recorder::read_hat_file(dir.path("missing.HAT"));
  ASSERT_FALSE(file.ok());
  // Two prefixes are stacked: opening the file is already part of reading the header, so the file
  // reader has no separate message for a file that is not there.
  EXPECT_EQ(file.error(), "Failed to read HAT file header: Failed to open file: No such file or directory");
}

// A header run past 1000 lines or 256 KiB is no recorder header: the three
// readers refuse it at the bound, before gathering the rest, and read a run
// at the bound as before.
TEST(RecorderHeaderBounds, TheReadersRefuseARunPastTheBound) {
  // Adds the given number of equal note lines to a fixture header. Each is 10 bytes plus
  // `note_bytes`, without its line end. The notes use a key the readers do not need, so they
  // lengthen the run without changing what is read from it.
  const auto with_notes = [](std::vector<std::string> lines, std::size_t notes, std::size_t note_bytes) {
    const std::string note = "#99\tNote:\t" + std::string(note_bytes, 'n');
    lines.insert(lines.end(), notes, note);
    std::string text;
    for (const auto& l : lines) text.append(l).append("\n");
    return text;
  };
  // Subtracted from 1000 and 1001 below so that the run has exactly that many lines. The type is
  // unsigned, so a fixture header longer than that would wrap to a huge count.
  const std::size_t hat_lines = fixtures::hat_header_lines().size();
  const std::size_t dat_lines = fixtures::dat_header_lines().size();
  // A line without # closes the run and does not count towards it, so a header of 1000 lines
  // followed by this row is still within the bound.
  const std::string rows = "1\t17.03.23 10:00:00\t512\n";
  const std::string dat_row = "1\t17.03.2023 10:00:00\t36.5\t60\t1\n";
  const std::string lines_error = "Header is longer than 1000 lines";
  const std::string bytes_error = "Header is longer than 262144 bytes";
  struct Case {
    const char* name;
    std::string hat;  // the same run before a sample line
    std::string dat;
    std::string error;  // empty: read
  };
  // Each case crosses one bound well clear of the other. 1001 lines with short notes come to
  // roughly 15 KB, far below the byte bound. 300 notes of 1034 bytes make 310,200 bytes, over
  // 262,144 with under a third of the lines allowed, while 200 make 206,800 and pass. The run of
  // 100,000 notes exceeds both, but the line bound is reached first, so that is the error
  // expected.
  const Case cases[] = {
      {"1000 lines", with_notes(fixtures::hat_header_lines(), 1000 - hat_lines, 4) + rows,
       with_notes(fixtures::dat_header_lines(), 1000 - dat_lines, 4) + dat_row, ""},
      {"1001 lines", with_notes(fixtures::hat_header_lines(), 1001 - hat_lines, 4) + rows,
       with_notes(fixtures::dat_header_lines(), 1001 - dat_lines, 4) + dat_row, lines_error},
      {"200 lines of 1 KiB", with_notes(fixtures::hat_header_lines(), 200, 1024) + rows,
       with_notes(fixtures::dat_header_lines(), 200, 1024) + dat_row, ""},
      {"300 lines of 1 KiB", with_notes(fixtures::hat_header_lines(), 300, 1024) + rows,
       with_notes(fixtures::dat_header_lines(), 300, 1024) + dat_row, bytes_error},
      {"a run to the end of the file", with_notes(fixtures::hat_header_lines(), 100'000, 4),
       with_notes(fixtures::dat_header_lines(), 100'000, 4), lines_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    const std::string hat = dir.write("R.HAT", c.hat);
    const std::string dat = dir.write("R.DAT", c.dat);
    auto header = recorder::read_hat_header(hat);
    auto file = recorder::read_hat_file(hat);
    auto dat_file = recorder::read_dat_file(dat);
    if (c.error.empty()) {
      EXPECT_TRUE(header.ok()) << header.error();
      ASSERT_TRUE(file.ok()) << file.error();
      // Exactly one record shows that the row after a long run is still read and that no note line
      // was taken for a sample.
      EXPECT_EQ(file->records.size(), 1u);
      ASSERT_TRUE(dat_file.ok()) << dat_file.error();
      EXPECT_EQ(dat_file->records.size(), 1u);
      continue;
    }
    ASSERT_FALSE(header.ok());
    EXPECT_EQ(header.error(), c.error);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error(), "Failed to read HAT file header: " + c.error);
    ASSERT_FALSE(dat_file.ok());
    // The DAT reader gives the bare text, while the HAT file reader puts its prefix before the
    // same words.
    EXPECT_EQ(dat_file.error(), c.error);
  }
}

}  // namespace
