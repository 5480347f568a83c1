// Tests of the ACT data-line reader (records, samples, dropped lines, read
// failures), the record id lister and the JSON form of one measurement.
#include "recorder/act_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "recorder/act_fixtures.h"

namespace {

using act_fixtures::default_keys;
using act_fixtures::header_text;
using act_fixtures::row;
using act_fixtures::with;
using act_fixtures::without;
using recorder::ActFileRecord;
using recorder::ActMeasurement;

// Each test composes ACT text from header keys and TAB-joined rows, writes it to a temporary
// folder and compares what the recorder functions return with literal records, ids or failure
// texts. The record reader turns lines into numbers and groups them by id, while the id lister
// compares only the raw text before the first TAB and counts runs, so the same line can be treated
// differently by the two. The shared header has 11 lines, which makes 12 the first data line in
// the failure texts.
const std::string kHeader = header_text(default_keys());
// The reader hands time stamps on as text, so these strings appear unchanged in the expected
// records.
const std::string kT0 = "01.02.2023 10:00:00,000";
const std::string kT1 = "01.02.2023 10:00:00,250";
const std::string kT2 = "01.02.2023 10:00:00,500";

// Writes the text to a folder that is gone when this returns, so callers can look only at the
// returned result. Output is captured and dropped because reading a header prints two column
// lines; each capture has to be ended before the next begins, as gtest allows one at a time.
base::Result<recorder::ActFile> read(const std::string& text, const std::string& name = "REC01.ACT") {
  act_fixtures::TempDir dir;
  const std::string path = dir.write(name, text);
  testing::internal::CaptureStdout();
  auto file = recorder::read_act_file(path);
  testing::internal::GetCapturedStdout();
  return file;
}

// Builds an expected record whose own time stamp is that of its first measurement. `m` must hold
// at least one entry, since front() of an empty vector is undefined.
ActFileRecord record(std::int32_t id, std::vector<ActMeasurement> m, float variance, std::int32_t act) {
  ActFileRecord r;
  r.id = id;
  // This has to come before the move below, which leaves `m` without its measurements.
  r.timestamp = m.front().timestamp;
  r.measurements = std::move(m);
  r.variance = variance;
  r.act = act;
  return r;
}

struct Case {
  const char* name;
  std::string text;
  std::vector<ActFileRecord> expected;
};

// A record collects the kept lines of one id, and takes its variance and activity from the first
// kept line alone.
TEST(ReadActFile, GroupsLinesIntoRecords) {
  // Date and time in two fields move the five columns one to the right.
  std::vector<act_fixtures::Key> shifted = with(without(default_keys(), "Series"), "Date & Time:", {"0"});
  // Built before the five markers are appended, so this header declares x and leaves y and z at
  // -1.
  const std::string shifted_header_x_only = header_text(with(shifted, "X", {"1", "Xn"}));
  // A column is its marker number plus 2, so markers 1 to 5 give columns 3 to 7; columns 0 to 2
  // hold the id, the date and the time.
  shifted.push_back({"S", {"1", "Xn"}});
  shifted.push_back({"S", {"2", "Yn"}});
  shifted.push_back({"S", {"3", "Zn"}});
  shifted.push_back({"S", {"4", "VAR(Minute)"}});
  shifted.push_back({"S", {"5", "ACT"}});
  const std::string shifted_header = header_text(shifted);
  // In the first row, record 5 keeps 0.25 and 7 from its opening line, and the 9 and 9 of its
  // second line are ignored. In the empty-z row the line with "0,75" is dropped, so the next one
  // opens record 3; its "abc" and empty activity both become -1. An unreadable axis costs the
  // whole line, whereas an unreadable variance or activity costs only that value. Integers must
  // fill their field and fit 32 bits: " 1" and 2147483648 are refused as x, "+8" is accepted as y.
  const Case cases[] = {
      {"records of several lines, in order of first appearance",
       kHeader + row({"5", kT0, "1", "2", "3", "0,25", "7"}) + row({"5", kT1, "4", "5", "6", "9", "9"}) +
           row({"2", kT2, "-7", "+8", "9", "1.5", "3"}),
       {record(5, {{kT0, 1, 2, 3}, {kT1, 4, 5, 6}}, 0.25f, 7), record(2, {{kT2, -7, 8, 9}}, 1.5f, 3)}},
      {"lines of one id need not follow each other",
       kHeader + row({"5", kT0, "1", "1", "1", "0", "0"}) + row({"6", kT1, "2", "2", "2", "0", "0"}) +
           row({"5", kT2, "3", "3", "3", "0", "0"}),
       {record(5, {{kT0, 1, 1, 1}, {kT2, 3, 3, 3}}, 0.0f, 0), record(6, {{kT1, 2, 2, 2}}, 0.0f, 0)}},
      {"a '#' line between data lines is skipped",
       kHeader + row({"1", kT0, "1", "2", "3", "0", "0"}) + "#note\tanything\n" + row({"1", kT1, "4", "5", "6", "0", "0"}),
       {record(1, {{kT0, 1, 2, 3}, {kT1, 4, 5, 6}}, 0.0f, 0)}},
      {"a line with an empty z is dropped; the next line opens the record",
       kHeader + row({"3", kT0, "1", "2", "", "0,75", "1"}) + row({"3", kT1, "4", "5", "6", "abc", ""}) +
           row({"3", kT2, "7", "8", "9", "2", "2"}),
       {record(3, {{kT1, 4, 5, 6}, {kT2, 7, 8, 9}}, -1.0f, -1)}},
      {"bad x and y values drop their lines silently",
       kHeader + row({"1", kT0, "x", "2", "3", "0", "0"}) + row({"1", kT0, "1", "-", "3", "0", "0"}) +
           row({"1", kT0, "2147483648", "2", "3", "0", "0"}) + row({"1", kT0, " 1", "2", "3", "0", "0"}) +
           row({"1", kT1, "-2147483648", "2147483647", "0", "0", "0"}),
       {record(1, {{kT1, INT32_MIN, INT32_MAX, 0}}, 0.0f, 0)}},
      {"variance with a decimal comma, exponent or nothing readable",
       kHeader + row({"1", kT0, "1", "1", "1", "0,25", "5"}) + row({"2", kT0, "1", "1", "1", "-2.5e1", "-5"}) +
           row({"3", kT0, "1", "1", "1", "1,5,0", "x"}) + row({"4", kT0, "1", "1", "1", "", "2147483648"}) +
           row({"5", kT0, "1", "1", "1", "nan", "+6"}),
       {record(1, {{kT0, 1, 1, 1}}, 0.25f, 5), record(2, {{kT0, 1, 1, 1}}, -25.0f, -5),
        record(3, {{kT0, 1, 1, 1}}, -1.0f, -1), record(4, {{kT0, 1, 1, 1}}, -1.0f, -1),
        record(5, {{kT0, 1, 1, 1}}, -1.0f, 6)}},
      {"later lines of a record need no variance or activity field",
       kHeader + row({"1", kT0, "1", "2", "3", "4", "5"}) + row({"1", kT1, "6", "7", "8"}),
       {record(1, {{kT0, 1, 2, 3}, {kT1, 6, 7, 8}}, 4.0f, 5)}},
      {"without VAR and ACT markers the record holds -1 and -1",
       header_text(without(without(default_keys(), "Series", "VAR(Minute)"), "Series", "ACT")) +
           row({"1", kT0, "1", "2", "3"}),
       {record(1, {{kT0, 1, 2, 3}}, -1.0f, -1)}},
      {"date and time in two fields are joined by one space",
       shifted_header + row({"1", "01.02.23", "10:00:00.000", "1", "2", "3", "0,5", "4"}),
       {record(1, {{"01.02.23 10:00:00.000", 1, 2, 3}}, 0.5f, 4)}},
      {"a header with only an x column drops every line", shifted_header_x_only + row({"1", "d", "t", "42"}), {}},
      {"no Xn marker drops every line", header_text(without(default_keys(), "Series", "Xn")) +
                                            row({"1", kT0, "1", "2", "3", "0", "0"}),
       {}},
      {"a header without data", kHeader, {}},
      {"crlf line ends and no final line end",
       [] {
         // The header gets CRLF ends as well, so both the header keys and the data fields are read
         // with a carriage return before each line feed.
         std::string t = kHeader + row({"1", kT0, "1", "2", "3", "0", "0"}) + row({"1", kT1, "4", "5", "6", "0", "0"});
         std::string out;
         for (char ch : t) {
           if (ch == '\n') out += '\r';
           out += ch;
         }
         // Cuts the last "\r\n", so the final line has to be taken at the end of the file without
         // any terminator.
         out.resize(out.size() - 2);
         return out;
       }(),
       {record(1, {{kT0, 1, 2, 3}, {kT1, 4, 5, 6}}, 0.0f, 0)}},
      {"a line that is not UTF-8 is skipped",
       kHeader + row({"1", kT0, "1", "2", "3", "0", "0"}) + "\xff\xfe\n" + row({"1", kT1, "4", "5", "6", "0", "0"}),
       {record(1, {{kT0, 1, 2, 3}, {kT1, 4, 5, 6}}, 0.0f, 0)}},
  };
  // A failed ASSERT leaves the whole test, so later rows are not run; the trace names the row that
  // failed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = read(c.text);
    ASSERT_TRUE(file.ok()) << file.error();
    EXPECT_EQ(file->records, c.expected);
  }
}

// Several axes may point at one field, and the header travels with the records in the result.
TEST(ReadActFile, SharedColumnsAndTheHeaderComeThrough) {
  // All three axes on one column: x = y = z.
  std::vector<act_fixtures::Key> keys = without(default_keys(), "Series");
  // The second value, "Xn", selects the axis; the key text "A" plays no part. Number 0 gives
  // column 2 for all three axes, so a row of three fields is enough. With no variance or activity
  // marker, those columns stay -1 and are not looked up in the row.
  keys.push_back({"A", {"0", "Xn"}});
  keys.push_back({"B", {"0", "Yn"}});
  keys.push_back({"C", {"0", "Zn"}});
  auto file = read(header_text(keys) + row({"9", kT0, "42"}));
  ASSERT_TRUE(file.ok()) << file.error();
  ASSERT_EQ(file->records.size(), 1u);
  // The single field "42" is read once for each axis.
  EXPECT_EQ(file->records[0].measurements, (std::vector<ActMeasurement>{{kT0, 42, 42, 42}}));
  EXPECT_EQ(file->header.x_col, 2);
  EXPECT_EQ(file->header.date_format, "dd.mm.yyyy");
  EXPECT_EQ(file->header.time_format, "HH:MM:SS,f");
}

// `error` is the complete text, so a changed prefix or line number fails the row.
struct FailCase {
  const char* name;
  std::string text;
  std::string error;
};

// Unlike a bad axis value, which drops its line, these inputs end the read. Header failures carry
// the prefix "Failed to read ACT file: ", while failures in data lines name the line without it.
TEST(ReadActFile, FailuresAndTheirTexts) {
  // Line numbers count from the top of the file: 11 header lines put the first data line at 12,
  // and an appended "X" key moves it to 13. Four fields have indexes 0 to 3, so z column 4 is
  // outside. Marker -4 gives column -2, which is an error, while -1 means undeclared and drops the
  // line. Marker 9223372036854775805 gives the largest 64-bit index, so the range check must not
  // add to it.
  const FailCase cases[] = {
      {"a header without Decimal point", header_text(without(default_keys(), "Decimal point:")),
       "Failed to read ACT file: Missing header key \"Decimal point:\""},
      {"a blank line between header and data", kHeader + "\n" + row({"1", kT0, "1", "2", "3", "0", "0"}),
       "Invalid record id in line 12"},
      {"an id followed by a space", kHeader + row({"7 ", kT0, "1", "2", "3", "0", "0"}),
       "Invalid record id in line 12"},
      {"an id beyond 32 bits", kHeader + row({"2147483648", kT0, "1", "2", "3", "0", "0"}),
       "Invalid record id in line 12"},
      {"a line of only an id", kHeader + row({"1", kT0, "1", "2", "3", "0", "0"}) + "1\n",
       "Missing time stamp in line 13"},
      {"two-field time stamps with only one field",
       header_text(with(default_keys(), "Date & Time:", {"0"})) + "1\td\n", "Missing time stamp in line 12"},
      {"a z column beyond the line", kHeader + row({"1", kT0, "1", "2"}), "z column 4 lies outside line 12"},
      {"an x column below -1",
       header_text(with(default_keys(), "X", {"-4", "Xn"})) + row({"1", kT0, "1", "2", "3"}),
       "x column -2 lies outside line 13"},
      {"a variance column beyond the first line of a record", kHeader + row({"1", kT0, "1", "2", "3"}),
       "Variance column 5 lies outside line 12"},
      {"an activity column beyond the first line of a record", kHeader + row({"1", kT0, "1", "2", "3", "0"}),
       "Activity column 6 lies outside line 12"},
      {"a column at the largest index",
       header_text(with(default_keys(), "X", {"9223372036854775805", "Zn"})) + row({"1", kT0, "1", "2", "3"}),
       "z column 9223372036854775807 lies outside line 13"},
  };
  // The result is asserted to be a failure before its error text is read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = read(c.text);
    ASSERT_FALSE(file.ok());
    EXPECT_EQ(file.error(), c.error);
  }
}

TEST(ReadActFile, ADroppedLineNeedsNoColumnsAfterTheDroppingOne) {
  // x is undeclared: the line is dropped before y's column (outside the
  // line) is looked at.
  auto file = read(header_text(without(default_keys(), "Series", "Xn")) + row({"1", kT0}));
  ASSERT_TRUE(file.ok()) << file.error();
  // Dropping the only line is still a successful read, with no records.
  EXPECT_TRUE(file->records.empty());
}

// The part before the NUL names a valid file that exists. A C-style open would stop there and read
// it, so the whole path has to be refused first.
TEST(ReadActFile, APathWithANulOpensNothing) {
  act_fixtures::TempDir dir;
  const std::string path = dir.write("REC01.ACT", kHeader + row({"1", kT0, "1", "2", "3", "0", "0"}));
  testing::internal::CaptureStdout();
  // The one-character string carries the NUL into the path; appending it as a literal would add
  // nothing.
  auto file = recorder::read_act_file(path + std::string(1, '\0') + ".other");
  const std::string printed = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error(), "Failed to read ACT file: path contains a NUL character");
  // Header reading prints its column lines even when keys are missing, so empty output shows that
  // no header was read.
  EXPECT_EQ(printed, "");
}

// The reader puts its own prefix before the system's text for a missing file.
TEST(ReadActFile, UnopenableFile) {
  act_fixtures::TempDir dir;
  testing::internal::CaptureStdout();
  auto file = recorder::read_act_file(dir.path("none.ACT"));
  testing::internal::GetCapturedStdout();
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.error(), "Failed to read ACT file: No such file or directory");
}

// `ids` is ordered and may repeat an id, because the lister reports runs and not distinct values.
struct IdCase {
  const char* name;
  std::string text;
  std::vector<std::string> ids;
};

// The rows stop after z: the lister looks only at the text before the first TAB, so variance and
// activity fields would change nothing.
std::string id_lines(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) out += id + "\t" + kT0 + "\t1\t2\t3\n";
  return out;
}

// An id is listed when at least three neighbouring lines share its text. The count starts anew
// whenever the text changes.
TEST(GetIdsFromAct, RunsOfAtLeastThreeLines) {
  // For the texts 1, 1, #x, 1, 1, 1, #x, #x, #x the first pair is too short, so the list is "1"
  // and "#x". A '#' line after the header is therefore ordinary id text here, although the record
  // reader skips it. The three blank lines likewise form a run of empty text and list "". In the
  // "07" row, two lines of "07" are too few and four of "7" are enough; reading them as numbers
  // would have merged them.
  const IdCase cases[] = {
      {"three runs", kHeader + id_lines({"1", "1", "1", "2", "2", "2", "2", "3", "3", "3"}), {"1", "2", "3"}},
      {"runs of two count nothing", kHeader + id_lines({"1", "1", "2", "2", "2"}), {"2"}},
      {"the last run is judged at the end", kHeader + id_lines({"1", "1", "1", "2", "2"}), {"1"}},
      {"a split id is listed once per long run",
       kHeader + id_lines({"4", "4", "4", "5", "5", "5", "4", "4", "4"}),
       {"4", "5", "4"}},
      {"a blank line after the header is an id text of its own",
       kHeader + "\n\n\n" + id_lines({"1", "1", "1"}),
       {"", "1"}},
      {"a '#' line among the data ends a run",
       kHeader + id_lines({"1", "1"}) + "#x\n" + id_lines({"1", "1", "1"}) + "#x\n#x\n#x\n",
       {"1", "#x"}},
      {"id texts are not read as numbers",
       kHeader + id_lines({"07", "07", "7", "7", "7", "7"}) + "a\nb",
       {"7"}},
      {"a line without a TAB is its own id text", kHeader + "abc\nabc\nabc\n", {"abc"}},
      {"only header", kHeader, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    act_fixtures::TempDir dir;
    const std::string path = dir.write("REC01.ACT", c.text);
    auto ids = recorder::get_ids_from_act(path);
    ASSERT_TRUE(ids.ok()) << ids.error();
    EXPECT_EQ(*ids, c.ids);
  }
}

// This prefix differs from the record reader's, so a caller can see which function failed.
TEST(GetIdsFromAct, UnopenableFile) {
  act_fixtures::TempDir dir;
  auto ids = recorder::get_ids_from_act(dir.path("none.ACT"));
  ASSERT_FALSE(ids.ok());
  EXPECT_EQ(ids.error(), "Failed to open file: No such file or directory");
}

// Lines without a recorder header first are no ACT file: none of them is
// answered as an id (a key or a configuration file would be, line by line).
TEST(GetIdsFromAct, AFileWithoutAHeaderIsNoActFile) {
  act_fixtures::TempDir dir;
  // The run of three would be listed as "9" if a header came first; only the missing header makes
  // this a failure.
  auto ids = recorder::get_ids_from_act(dir.write("REC01.ACT", id_lines({"9", "9", "9"})));
  ASSERT_FALSE(ids.ok());
  EXPECT_EQ(ids.error(), "Failed to open file: not an ACT file: it does not begin with a recorder header");
}

// The id list stops at its bounds: a header run past 1000 lines is no
// recorder header, a list past a million ids (runs of three lines) no
// recording's; the header reader refuses the same run.
TEST(GetIdsFromAct, HeaderRunsAndIdListsAreBounded) {
  const std::string header = act_fixtures::header_text(act_fixtures::default_keys());
  const std::size_t header_lines = act_fixtures::default_keys().size();
  // Each note is a full header line that repeats one key, so the 1000-line bound has to count
  // lines and not distinct keys.
  const auto notes = [](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += "#99\tNote:\tx\n";
    return text;
  };
  // `n` runs of three lines whose ids change from run to run.
  const auto runs = [](std::size_t n) {
    std::string text;
    // A run is three lines of two bytes each, hence 6 bytes per run; reserving them avoids
    // regrowing a text of about 6 MB.
    text.reserve(6 * n);
    // Neighbouring runs must differ, or they would join into one longer run and be listed once.
    // Two ids suffice because repeats are listed again.
    for (std::size_t i = 0; i < n; ++i) text += (i % 2 == 0) ? "0\n0\n0\n" : "1\n1\n1\n";
    return text;
  };
  // This local type hides the file's own Case inside this test.
  struct Case {
    const char* name;
    std::string text;
    std::size_t ids;  // listed when the call succeeds
    std::string ids_error;
    std::string header_error;  // of read_act_header; empty: read
  };
  // The header has 11 lines, so 989 notes reach exactly 1000 and 990 go one past. In the last row
  // only the lister fails: read_act_header stops at the first data line and does not meet the long
  // list.
  const Case cases[] = {
      {"a header of 1000 lines", header + notes(1000 - header_lines) + runs(1), 1, "", ""},
      {"a header of 1001 lines", header + notes(1001 - header_lines) + runs(1), 0,
       "Failed to read file: Header is longer than 1000 lines", "Header is longer than 1000 lines"},
      {"a million ids", header + runs(1'000'000), 1'000'000, "", ""},
      {"a million and one ids", header + runs(1'000'001), 0, "Failed to read file: more than 1000000 records",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    act_fixtures::TempDir dir;
    const std::string act = dir.write("R.ACT", c.text);
    auto ids = recorder::get_ids_from_act(act);
    // An empty `ids_error` marks a row that must succeed; only then is `ids` compared.
    if (c.ids_error.empty()) {
      ASSERT_TRUE(ids.ok()) << ids.error();
      EXPECT_EQ(ids->size(), c.ids);
    } else {
      ASSERT_FALSE(ids.ok());
      EXPECT_EQ(ids.error(), c.ids_error);
    }
    // The same file goes to the header reader, whose text for the long header lacks the lister's
    // prefix. The local name `read` hides the helper function in this block.
    auto read = recorder::read_act_header(act);
    if (c.header_error.empty()) {
      EXPECT_TRUE(read.ok()) << read.error();
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error(), c.header_error);
    }
  }
}

// The braces fill the time stamp, x, y and z in that order, and the JSON members follow it.
TEST(SerializeActMeasurement, MembersInOrder) {
  EXPECT_EQ(recorder::serialize_act_measurement({"01.02.2023 10:00:00,000", -1, 0, 2147483647}),
            R"({"timestamp":"01.02.2023 10:00:00,000","x":-1,"y":0,"z":2147483647})");
  // The input holds a real TAB, while the raw string below expects a backslash and a "t", so the
  // text must be escaped as JSON.
  EXPECT_EQ(recorder::serialize_act_measurement({"a\tb", 1, 2, 3}),
            R"({"timestamp":"a\tb","x":1,"y":2,"z":3})");
}

}  // namespace
