// Tests of the ACT header reader: derivation of every field from the header
// keys, the column marker lines, the two diagnostic lines, and the JSON form.
#include "recorder/act_header.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recorder/act_fixtures.h"

namespace {

using act_fixtures::default_keys;
using act_fixtures::header_text;
using act_fixtures::Key;
using act_fixtures::with;
using act_fixtures::without;
using recorder::ActHeader;

// The header of default_keys() as the reader must derive it.
ActHeader default_header() {
  // Several fields are derived from one key or from two together, so a changed key can alter more
  // than one of these lines.
  ActHeader h;
  // The name in the "Recorder:" line is not taken over; the field holds "NaN" whether or not that
  // key is present.
  h.recorder = "NaN";
  h.time_separator = ":";
  h.date_separator = ".";
  // The day and month order is reduced to this short form, while date_format keeps the written-out
  // pattern with its four-digit year.
  h.date_month = "dd_mm";
  h.date_format = "dd.mm.yyyy";
  // Combines the time separator with the decimal point, which stands before the fraction: ":" and
  // "," give "HH:MM:SS,f".
  h.time_format = "HH:MM:SS,f";
  // Field separation code 0 stands for a TAB.
  h.parsed_field_separator = "\t";
  // In an ACT file this comes from "Date & Time:", where 1 means one shared field.
  h.date_time_combined = true;
  h.decimal_point = ",";
  // Each column is the marker number plus 2, because the id and the time stamp come first: markers
  // 0 to 4 give columns 2 to 6.
  h.x_col = 2;
  h.y_col = 3;
  h.z_col = 4;
  h.var_col = 5;
  h.act_col = 6;
  return h;
}

// Returns the default header after `edit` has changed it by reference. A table row then names only
// the fields that differ, yet the comparison still covers the rest, so an unintended change
// elsewhere in the header shows up too.
template <class Edit>
ActHeader edited(Edit edit) {
  ActHeader h = default_header();
  edit(h);
  return h;
}

// `file_name` comes last and has a default, so rows that do not depend on the extension can leave
// it out.
struct Case {
  const char* name;
  std::vector<Key> keys;
  ActHeader expected;
  std::string file_name = "REC01.ACT";
};

// Each row changes a few keys and states the complete header that must result.
TEST(ReadActHeader, DerivesEveryField) {
  // Starting without markers lets a row declare single columns and check that the others stay -1.
  const std::vector<Key> no_markers = without(default_keys(), "Series");
  // The table pairs literal values with their numeric codes, since the reader accepts either form
  // for the decimal point, the time separator and the date definition.
  const Case cases[] = {
      {"the logger's header", default_keys(), default_header()},
      {"no marker lines leave every column -1", no_markers,
       edited([](ActHeader& h) { h.x_col = h.y_col = h.z_col = h.var_col = h.act_col = -1; })},
      {"marker 1 is column 3, marker -3 is -1", with(with(no_markers, "X", {"1", "Xn"}), "Y", {"-3", "Yn"}),
       edited([](ActHeader& h) {
         // 1 + 2 = 3, and -3 + 2 = -1 for y, which cannot be told apart from a column that was not
         // declared.
         h.x_col = 3;
         h.y_col = -1;
         h.z_col = h.var_col = h.act_col = -1;
       })},
      {"a signed marker number and one below -3",
       with(with(no_markers, "X", {"+4", "Xn"}), "Z", {"-10", "Zn"}), edited([](ActHeader& h) {
         // A plus sign is accepted, so "+4" gives 6. For z, -10 + 2 = -8 is stored as it is: this
         // reader does not check whether a column can exist, and read_act_file refuses such a
         // column when it reaches a data line.
         h.x_col = 6;
         h.z_col = -8;
         h.y_col = h.var_col = h.act_col = -1;
       })},
      {"a later marker for a column replaces the earlier",
       with(with(default_keys(), "Again", {"9", "Xn"}), "Later", {"7", "ACT"}), edited([](ActHeader& h) {
         // Both keys are appended after the default markers, so 9 + 2 = 11 replaces column 2 and 7
         // + 2 = 9 replaces column 6.
         h.x_col = 11;
         h.act_col = 9;
       })},
      {"markers compare case-sensitively", with(no_markers, "X", {"1", "xn"}),
       edited([](ActHeader& h) { h.x_col = h.y_col = h.z_col = h.var_col = h.act_col = -1; })},
      {"decimal point and time separator as codes 0 and 0",
       with(with(default_keys(), "Decimal point:", {"0"}), "Time def.:", {"0"}), default_header()},
      {"decimal point and time separator as codes 1 and 1",
       with(with(default_keys(), "Decimal point:", {"1"}), "Time def.:", {"1"}), edited([](ActHeader& h) {
         // Code 1 means "." for both keys, and time_format changes with them.
         h.decimal_point = ".";
         h.time_separator = ".";
         h.time_format = "HH.MM.SS.f";
       })},
      {"date order and separator as codes 0 and 1", with(default_keys(), "Date def.:", {"0", "1"}),
       edited([](ActHeader& h) {
         // A date order given as a code yields a two-digit year, so the default's "yyyy" becomes
         // "yy".
         h.date_month = "dd_mm";
         h.date_separator = "/";
         h.date_format = "dd/mm/yy";
       })},
      {"date order code 1 with separator code 2", with(default_keys(), "Date def.:", {"1", "2"}),
       edited([](ActHeader& h) {
         // Code 1 puts the month first and separator code 2 is "-", so the format becomes
         // "mm-dd-yy".
         h.date_month = "mm_dd";
         h.date_separator = "-";
         h.date_format = "mm-dd-yy";
       })},
      {"dd_mm takes the separator and a two-digit year", with(default_keys(), "Date def.:", {"dd_mm", "."}),
       edited([](ActHeader& h) { h.date_format = "dd.mm.yy"; })},
      {"dd.mm gets a two-digit year", with(default_keys(), "Date def.:", {"dd.mm", "."}),
       edited([](ActHeader& h) { h.date_format = "dd.mm.yy"; })},
      {"mm.dd.yyyy is month first", with(default_keys(), "Date def.:", {"mm.dd.yyyy", "."}),
       edited([](ActHeader& h) {
         // Only this dotted pattern's order is shortened to "mm_dd"; its four-digit year stays in
         // the format.
         h.date_month = "mm_dd";
         h.date_format = "mm.dd.yyyy";
       })},
      {"a written-out pattern with slashes stays as it is",
       with(default_keys(), "Date def.:", {"dd/mm/yyyy", "/"}), edited([](ActHeader& h) {
         // This pattern is not reduced to "dd_mm": the order field receives the whole text.
         h.date_month = "dd/mm/yyyy";
         h.date_separator = "/";
         h.date_format = "dd/mm/yyyy";
       })},
      {"a two-digit-year pattern fills its placeholders",
       with(default_keys(), "Date def.:", {"dd_mm_yy", "-"}), edited([](ActHeader& h) {
         // Underscores are placeholders for the separator, so "dd_mm_yy" with "-" becomes
         // "dd-mm-yy", while the order field keeps the underscores.
         h.date_month = "dd_mm_yy";
         h.date_separator = "-";
         h.date_format = "dd-mm-yy";
       })},
      {"ACT file: Date & Time 0 means two fields", with(default_keys(), "Date & Time:", {"0"}),
       edited([](ActHeader& h) { h.date_time_combined = false; })},
      {"HAT file: the flag comes from Field separation",
       without(with(default_keys(), "Date & Time:", {"0"}), "Date & Time:"), default_header(), "REC01.HAT"},
      {"HAT file: Field separation 1 gives two fields and a space",
       with(default_keys(), "Field separation:", {"1"}), edited([](ActHeader& h) {
         // In a HAT file one code decides two fields: 1 selects the space and also means separate
         // date and time, overriding the "Date & Time:" value of 1. The next row shows that this
         // depends on the upper-case extension: with ".hat" only the separator changes.
         h.date_time_combined = false;
         h.parsed_field_separator = " ";
       }),
       "REC01.HAT"},
      {"a lower-case hat extension reads Date & Time", with(default_keys(), "Field separation:", {"1"}),
       edited([](ActHeader& h) { h.parsed_field_separator = " "; }), "REC01.hat"},
      {"a later line with the same key replaces the earlier",
       [] {
         // Appended directly because with() would replace the existing entry, and the row needs
         // two lines with one key.
         auto keys = default_keys();
         keys.push_back({"Decimal point:", {"."}});
         return keys;
       }(),
       edited([](ActHeader& h) {
         // The later decimal point must also reach the time format, not just its own field.
         h.decimal_point = ".";
         h.time_format = "HH:MM:SS.f";
       })},
      {"recorder and frequency keys are not needed", without(default_keys(), "Recorder:"), default_header()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    act_fixtures::TempDir dir;
    // A data line follows the header, so the reader also has to find where the header ends.
    const std::string path =
        dir.write(c.file_name, header_text(c.keys) + "1\t01.02.2023 10:00:00,000\t1\t2\t3\n");
    // The reader prints its column lines on each read; capturing them keeps the test output
    // readable.
    testing::internal::CaptureStdout();
    auto header = recorder::read_act_header(path);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(header.ok()) << header.error();
    // Compares the whole header, so a row also fails on a field it did not mean to change.
    EXPECT_EQ(*header, c.expected);
  }
}

TEST(ReadActHeader, IgnoresShortLinesAndStopsAtTheFirstDataLine) {
  act_fixtures::TempDir dir;
  // "#x\tDecimal point:" has two fields and adds nothing; the '#' line after
  // the first data line is not header any more.
  const std::string text = "#x\tDecimal point:\n" + header_text(without(default_keys(), "Decimal point:")) +
                           "1\t01.02.2023 10:00:00,000\t1\t2\t3\n" + "#9\tDecimal point:\t.\n";
  const std::string path = dir.write("REC01.ACT", text);
  testing::internal::CaptureStdout();
  auto header = recorder::read_act_header(path);
  testing::internal::GetCapturedStdout();
  ASSERT_FALSE(header.ok());
  // Had the line after the data been accepted, "." would have supplied the key and the read would
  // have succeeded.
  EXPECT_EQ(header.error(), "Missing header key \"Decimal point:\"");
}

// If the carriage return stayed on the last value, a code such as "0" would arrive as "0\r" and
// match no table entry.
TEST(ReadActHeader, HeaderWithCrlfLineEnds) {
  act_fixtures::TempDir dir;
  std::string text = header_text(default_keys());
  std::string crlf;
  for (char ch : text) {
    if (ch == '\n') crlf += '\r';
    crlf += ch;
  }
  const std::string path = dir.write("REC01.ACT", crlf);
  testing::internal::CaptureStdout();
  auto header = recorder::read_act_header(path);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(header.ok()) << header.error();
  EXPECT_EQ(*header, default_header());
}

// As in the table of good headers, the file name defaults to an ACT file and is set only where the
// extension matters.
struct FailCase {
  const char* name;
  std::string text;
  std::string error;
  std::string file_name = "REC01.ACT";
};

// Missing keys, missing second values, unknown codes and unusable marker numbers each have their
// own text, which repeats the offending value.
TEST(ReadActHeader, FailuresAndTheirTexts) {
  // Codes are compared as text, so "00" and "+1" are unknown, although a marker number may carry a
  // plus sign. An empty first line ends the header before it begins, which is why the first
  // required key is reported missing. Marker 9223372036854775806 fits 64 bits by itself, but
  // adding 2 would overflow, so the sum has to be guarded and not only the parsing.
  const FailCase cases[] = {
      {"no header lines", "1\t01.02.2023 10:00:00,000\t1\t2\t3\n", "Missing header key \"Decimal point:\""},
      {"first line empty", "\n" + header_text(default_keys()), "Missing header key \"Decimal point:\""},
      {"empty file", "", "Missing header key \"Decimal point:\""},
      {"decimal point outside its table", header_text(with(default_keys(), "Decimal point:", {"2"})),
       "Unknown code \"2\" for \"Decimal point:\""},
      {"no Date def.", header_text(without(default_keys(), "Date def.:")),
       "Missing header key \"Date def.:\""},
      {"Date def. with one value", header_text(with(default_keys(), "Date def.:", {"0"})),
       "Header key \"Date def.:\" has no second value"},
      {"date order 00 is not a code", header_text(with(default_keys(), "Date def.:", {"00", "0"})),
       "Unknown code \"00\" for \"Date def.:\""},
      {"date order +1 is not a code", header_text(with(default_keys(), "Date def.:", {"+1", "0"})),
       "Unknown code \"+1\" for \"Date def.:\""},
      {"date separator outside its table", header_text(with(default_keys(), "Date def.:", {"0", "3"})),
       "Unknown code \"3\" for \"Date def.:\""},
      {"no Time def.", header_text(without(default_keys(), "Time def.:")),
       "Missing header key \"Time def.:\""},
      {"time separator outside its table", header_text(with(default_keys(), "Time def.:", {"-"})),
       "Unknown code \"-\" for \"Time def.:\""},
      {"no Date & Time in an ACT file", header_text(without(default_keys(), "Date & Time:")),
       "Missing header key \"Date & Time:\""},
      {"Date & Time outside its table", header_text(with(default_keys(), "Date & Time:", {"2"})),
       "Unknown code \"2\" for \"Date & Time:\""},
      {"no Field separation", header_text(without(default_keys(), "Field separation:")),
       "Missing header key \"Field separation:\""},
      {"no Field separation in a HAT file", header_text(without(default_keys(), "Field separation:")),
       "Missing header key \"Field separation:\"", "REC01.HAT"},
      {"a literal field separator", header_text(with(default_keys(), "Field separation:", {","})),
       "Unknown code \",\" for \"Field separation:\""},
      {"a path without an extension", header_text(default_keys()), "File name has no extension", "REC01"},
      {"a marker number that is no number", header_text(with(default_keys(), "X", {"1a", "Xn"})),
       "Invalid column number \"1a\" for \"Xn\""},
      {"an empty marker number", header_text(with(default_keys(), "X", {"", "ACT"})),
       "Invalid column number \"\" for \"ACT\""},
      {"a marker number beyond 64 bits",
       header_text(with(default_keys(), "X", {"9223372036854775808", "Yn"})),
       "Invalid column number \"9223372036854775808\" for \"Yn\""},
      {"a marker number whose column overflows",
       header_text(with(default_keys(), "X", {"9223372036854775806", "Zn"})),
       "Invalid column number \"9223372036854775806\" for \"Zn\""},
  };
  // Each row gets its own folder, so a file written for one row cannot affect the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    act_fixtures::TempDir dir;
    const std::string path = dir.write(c.file_name, c.text);
    testing::internal::CaptureStdout();
    auto header = recorder::read_act_header(path);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(header.ok());
    EXPECT_EQ(header.error(), c.error);
  }
}

// The counterpart of the overflow row: 9223372036854775805 + 2 is exactly INT64_MAX and must be
// accepted. The key is appended, so it replaces the default activity column 6.
TEST(ReadActHeader, LargestMarkerNumberThatFits) {
  act_fixtures::TempDir dir;
  const std::string path =
      dir.write("REC01.ACT", header_text(with(default_keys(), "X", {"9223372036854775805", "ACT"})));
  testing::internal::CaptureStdout();
  auto header = recorder::read_act_header(path);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(header.ok()) << header.error();
  EXPECT_EQ(header->act_col, INT64_MAX);
  // The printed line shows the full 64-bit value, so the number must not be narrowed on its way to
  // the output.
  EXPECT_EQ(out, "VAR column: 5\nACT column: 9223372036854775807\n");
}

TEST(ReadActHeader, UnopenableFileGivesTheSystemText) {
  act_fixtures::TempDir dir;
  testing::internal::CaptureStdout();
  auto header = recorder::read_act_header(dir.path("missing.ACT"));
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(header.ok());
  // The system's text comes back without a prefix; read_act_file adds its own in front of it.
  EXPECT_EQ(header.error(), "No such file or directory");
  // Nothing is printed when the file cannot be opened, in contrast to an empty file, which prints
  // both lines with -1.
  EXPECT_EQ(out, "");
}

// `ok` is kept beside `printed` because the output is expected for failing headers too.
struct PrintCase {
  const char* name;
  std::string text;
  bool ok;
  std::string printed;
};

// The columns are worked out and printed before the required keys are checked, so a header without
// "Decimal point:" still reports them.
TEST(ReadActHeader, PrintsTheTwoColumnLinesOnEveryRead) {
  // In the last row 7 + 2 = 9 is stored first, then the number "q" stops the marker scan. The
  // activity marker after it is not reached, so its column is printed as -1.
  const PrintCase cases[] = {
      {"a complete header", header_text(default_keys()), true, "VAR column: 5\nACT column: 6\n"},
      {"no header at all", "", false, "VAR column: -1\nACT column: -1\n"},
      {"a header that then lacks a key",
       header_text(without(without(default_keys(), "Decimal point:"), "Series", "ACT")), false,
       "VAR column: 5\nACT column: -1\n"},
      {"a bad marker number stops the columns where it stands",
       header_text(with(without(default_keys(), "Series"), "V", {"7", "VAR(Minute)"})) + "#20\tX\tq\tXn\n" +
           "#21\tA\t1\tACT\n",
       false, "VAR column: 9\nACT column: -1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    act_fixtures::TempDir dir;
    const std::string path = dir.write("REC01.ACT", c.text);
    testing::internal::CaptureStdout();
    auto header = recorder::read_act_header(path);
    const std::string out = testing::internal::GetCapturedStdout();
    // Only success or failure is compared here; the failure texts have their own table.
    EXPECT_EQ(header.ok(), c.ok);
    EXPECT_EQ(out, c.printed);
  }
}

// Covers both kinds of JSON value that are easy to get wrong: text that needs escaping, and
// booleans and numbers, which must stand without quotes. The members follow a fixed order, so the
// output can be compared as plain text.
TEST(SerializeActHeader, CompactMembersInDeclarationOrder) {
  EXPECT_EQ(
      recorder::serialize_act_header(default_header()),
      R"({"recorder":"NaN","time_separator":":","date_separator":".","date_month":"dd_mm",)"
      R"("date_format":"dd.mm.yyyy","time_format":"HH:MM:SS,f","parsed_field_separator":"\t",)"
      R"("date_time_combined":true,"decimal_point":",","x_col":2,"y_col":3,"z_col":4,"var_col":5,"act_col":6})");
  // The second header turns the flag to false and the columns to -1, showing that undeclared
  // columns are written as numbers and not left out.
  ActHeader none = default_header();
  none.x_col = none.y_col = none.z_col = none.var_col = none.act_col = -1;
  none.date_time_combined = false;
  none.parsed_field_separator = " ";
  // The value holds a bare quotation mark; the raw string below expects a backslash before it,
  // without which the JSON string would end early.
  none.date_month = "a\"b";
  EXPECT_EQ(
      recorder::serialize_act_header(none),
      R"({"recorder":"NaN","time_separator":":","date_separator":".","date_month":"a\"b",)"
      R"("date_format":"dd.mm.yyyy","time_format":"HH:MM:SS,f","parsed_field_separator":" ",)"
      R"("date_time_combined":false,"decimal_point":",","x_col":-1,"y_col":-1,"z_col":-1,"var_col":-1,"act_col":-1})");
}

}  // namespace
