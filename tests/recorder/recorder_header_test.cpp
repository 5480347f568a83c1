// Recorder header grammar: splitting, the key/values map, the code tables and
// the text helpers beneath them.
#include "recorder/recorder_header.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "recorder_fixtures.h"

namespace {

using Pieces = std::vector<std::string>;

// Follows a header from its lines to the values taken from them: a line is split at TABs into
// trimmed pieces, the pieces enter a map from key to values, and the shared readers look a value
// up there and translate it through a code table. The later tests run the line and header readers
// on real files in a TempDir. Splitting keeps empty pieces because the other steps go by position:
// in "#1", "", "", "x" the "x" has to stay the fourth piece.
TEST(RecorderHeader, SplitHeaderLine) {
  struct Case {
    const char* name;
    std::string line;
    Pieces expected;
  };
  const Case cases[] = {
      {"key and two values", "#5\tDate def.:\t0\t.", {"#5", "Date def.:", "0", "."}},
      {"pieces are trimmed", "#1\t Recorder: \t  A  ", {"#1", "Recorder:", "A"}},
      {"empty pieces count", "#1\t\t\tx", {"#1", "", "", "x"}},
      {"no tab is one piece", "#8 Comment:", {"#8 Comment:"}},
      {"empty line is one empty piece", "", {""}},
      {"trailing tab gives an empty last piece",
       "#3\tFrequency Hz\t600\t",
       {"#3", "Frequency Hz", "600", ""}},
      {"unicode white space is trimmed",
       "#1\t\xC2\xA0Recorder:\xE3\x80\x80\tA\xE2\x80\x8A",
       {"#1", "Recorder:", "A"}},
      {"a carriage return inside is trimmed", "#1\tRecorder:\tA\r", {"#1", "Recorder:", "A"}},
      {"other bytes stay", "#1\tK\t\xC3\xA9t\xC3\xA9", {"#1", "K", "\xC3\xA9t\xC3\xA9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recorder::split_header_line(c.line), c.expected);
  }
}

TEST(RecorderHeader, EnterHeaderPieces) {
  recorder::HeaderFields fields;
  // The tag "#7" is not stored, the second piece becomes the key and at most two values are kept,
  // so the "C" of this line is lost.
  recorder::enter_header_pieces(fields, recorder::split_header_line("#7\tRecorder:\tA\tB\tC"));
  EXPECT_EQ(fields.at("Recorder:"), (Pieces{"A", "B"}));
  // A key without a value piece makes no entry at all. A reader asked for it would therefore
  // report a missing key, not a key without a value.
  recorder::enter_header_pieces(fields, recorder::split_header_line("#8\tComment:"));
  EXPECT_EQ(fields.count("Comment:"), 0u);
  // The whole entry is replaced, not merged: {"A", "B"} becomes {"Z"}, with no "B" left over as a
  // second value.
  recorder::enter_header_pieces(fields, recorder::split_header_line("#9\tRecorder:\tZ"));
  EXPECT_EQ(fields.at("Recorder:"), (Pieces{"Z"})) << "a key that comes again replaces the entry";
  // The spaces around the key are gone after the split, so the entry is found under the bare
  // "Frequency Hz".
  recorder::enter_header_pieces(fields, recorder::split_header_line("#1\t Frequency Hz \t600"));
  EXPECT_EQ(fields.at("Frequency Hz"), (Pieces{"600"}));
  recorder::enter_header_pieces(fields, recorder::split_header_line("#1\trecorder:\tlower"));
  EXPECT_EQ(fields.at("Recorder:"), (Pieces{"Z"})) << "keys compare byte for byte";
  // The three keys are "Recorder:", "Frequency Hz" and the lower-case "recorder:"; the "Comment:"
  // line added nothing.
  EXPECT_EQ(fields.size(), 3u);
}

// A code is matched as text and not as a number: "00" and "+1" find nothing, although they would
// read as 0 and 1. The symbols themselves are no codes either, so "," is not found among the
// decimal points.
TEST(RecorderHeader, CodeTables) {
  struct Case {
    const char* name;
    std::optional<std::string_view> got;
    std::optional<std::string_view> expected;
  };
  const Case cases[] = {
      {"field separator 0", recorder::field_separator_codes.find("0"), "\t"},
      {"field separator 1", recorder::field_separator_codes.find("1"), " "},
      {"field separator 2", recorder::field_separator_codes.find("2"), std::nullopt},
      {"decimal point 0", recorder::decimal_point_codes.find("0"), ","},
      {"decimal point 1", recorder::decimal_point_codes.find("1"), "."},
      {"decimal point literal", recorder::decimal_point_codes.find(","), std::nullopt},
      {"date order 0", recorder::date_order_codes.find("0"), "dd_mm"},
      {"date order 1", recorder::date_order_codes.find("1"), "mm_dd"},
      {"date order 00", recorder::date_order_codes.find("00"), std::nullopt},
      {"date order +1", recorder::date_order_codes.find("+1"), std::nullopt},
      {"date separator 0", recorder::date_separator_codes.find("0"), "."},
      {"date separator 1", recorder::date_separator_codes.find("1"), "/"},
      {"date separator 2", recorder::date_separator_codes.find("2"), "-"},
      {"date separator 3", recorder::date_separator_codes.find("3"), std::nullopt},
      {"time separator 0", recorder::time_separator_codes.find("0"), ":"},
      {"time separator 1", recorder::time_separator_codes.find("1"), "."},
      {"time separator empty", recorder::time_separator_codes.find(""), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.expected);
  }
  // This table gives a bool instead of a symbol, and "0" is the code that means true. It is
  // checked apart from the others because its results do not fit the string column.
  EXPECT_EQ(recorder::combined_codes.find("0"), true);
  EXPECT_EQ(recorder::combined_codes.find("1"), false);
  EXPECT_EQ(recorder::combined_codes.find("2"), std::nullopt);
}

TEST(RecorderHeader, SerializeDateTimeCombined) {
  for (const bool combined : {true, false}) {
    // The object already holds a member when the function is called, so the expected text also
    // shows that the new member is set off by a comma and that the function leaves opening and
    // closing the object to its caller.
    base::json::Writer w;
    w.begin_object().key("a").value(1);
    recorder::serialize_date_time_combined(w, combined);
    w.end_object();
    EXPECT_EQ(w.take(),
              combined ? R"({"a":1,"date_time_combined":true})" : R"({"a":1,"date_time_combined":false})");
  }
}

TEST(RecorderHeader, SharedKeyReaders) {
  // The map is written by hand so that it can hold "Empty:" with no values, an entry that a header
  // line with a key alone does not produce.
  const recorder::HeaderFields fields{
      {"Decimal point:", {"1"}},    {"Date def.:", {"0", "/"}}, {"Time def.:", {":"}},
      {"Field separation:", {"1"}}, {"Date & Time:", {"1"}},    {"Empty:", {}},
      {"Bad code:", {"7"}},
  };
  struct Case {
    const char* name;
    base::Result<std::string> got;
    std::string expected;  // the value, or the error text
  };
  // Turns a bool result into a text result and passes an error on unchanged, so that both kinds of
  // reader fit into one table.
  const auto shown = [](const base::Result<bool>& r) -> base::Result<std::string> {
    if (!r) return base::fail(r.error());
    return std::string(*r ? "true" : "false");
  };
  // "Field separation:" and "Date & Time:" both hold "1" here, so the file extension alone decides
  // the answer about combined date and time: the .HAT path reads the first key and gets false, the
  // .ACT path reads the second and gets true. A symbol written out is accepted only if the table
  // asked for has it, which is why ":" counts as an unknown code among the date separators.
  const Case cases[] = {
      {"symbol by code", recorder::header_symbol(fields, "Decimal point:", 0, recorder::decimal_point_codes),
       "."},
      {"symbol written out", recorder::header_symbol(fields, "Date def.:", 1, recorder::date_separator_codes),
       "/"},
      {"written-out symbol of another table is a code",
       recorder::header_symbol(fields, "Time def.:", 0, recorder::date_separator_codes),
       "Unknown code \":\" for \"Time def.:\""},
      {"unknown code", recorder::header_symbol(fields, "Bad code:", 0, recorder::decimal_point_codes),
       "Unknown code \"7\" for \"Bad code:\""},
      {"missing key", recorder::header_symbol(fields, "Nope:", 0, recorder::decimal_point_codes),
       "Missing header key \"Nope:\""},
      {"no value", recorder::header_symbol(fields, "Empty:", 0, recorder::decimal_point_codes),
       "Header key \"Empty:\" has no value"},
      {"no second value", recorder::header_symbol(fields, "Time def.:", 1, recorder::time_separator_codes),
       "Header key \"Time def.:\" has no second value"},
      {"field separator", recorder::header_field_separator(fields), " "},
      {"HAT files read Field separation:", shown(recorder::header_date_time_combined(fields, "/d/a.HAT")),
       "false"},
      {"other files read Date & Time: the other way",
       shown(recorder::header_date_time_combined(fields, "a.ACT")), "true"},
      {"no extension", shown(recorder::header_date_time_combined(fields, "/d/a")),
       "File name has no extension"},
      {"placeholders filled", base::Result<std::string>(recorder::fill_date_separator("dd_mm_yy", "-")),
       "dd-mm-yy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got ? *c.got : c.got.error(), c.expected);
  }
}

// Only the last component of the path counts, and a dot that opens it starts no extension. No
// extension and an empty one are different answers: "/data/rec" gives nullopt, "rec." gives "". In
// "/data/rec.HAT/.." the last component is "..", so the HAT before it is not looked at.
TEST(RecorderText, FileExtension) {
  struct Case {
    const char* name;
    // The paths are string literals, which live as long as the program, so a result that is a view
    // into its path can still be compared afterwards.
    const char* path;
    std::optional<std::string_view> expected;
  };
  const Case cases[] = {
      {"plain", "/data/rec.HAT", "HAT"},
      {"last dot counts", "/data/rec.v1.HAT", "HAT"},
      {"lower case kept", "rec.hat", "hat"},
      {"no dot", "/data/rec", std::nullopt},
      {"dot only first", "/data/.HAT", std::nullopt},
      {"dot at end gives empty extension", "rec.", ""},
      {"dot in folder name does not count", "/data.d/rec", std::nullopt},
      {"trailing slash is skipped", "/data/rec.HAT/", "HAT"},
      {"trailing dot component is skipped", "/data/rec.HAT/.", "HAT"},
      {"parent component has none", "/data/rec.HAT/..", std::nullopt},
      {"root has none", "/", std::nullopt},
      {"empty has none", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recorder::file_extension(c.path), c.expected);
  }
}

// Reads a file to its end through LineReader and returns the lines it hands out. It uses EXPECT
// and not ASSERT because a fatal assertion can stand only in a function that returns void.
std::vector<std::string> all_lines(const std::string& path) {
  auto file = base::LineReader::open(path);
  EXPECT_TRUE(file.ok());
  std::vector<std::string> lines;
  base::Line line;
  while (true) {
    auto more = file->next_text(line);
    EXPECT_TRUE(more.ok());
    // A failed read has to end the loop as well as the end of the file; otherwise the loop would
    // go on, and *more would be read without a value.
    if (!more.ok() || !*more) break;
    // The text is copied into a string of its own because the next call fills the same Line again.
    lines.emplace_back(line.text);
  }
  return lines;
}

// A carriage return is removed only as part of a CRLF: in "a\rb\nc\r" both stay, the last one
// because no LF follows it. A line of invalid UTF-8 is left out without ending the reading, so the
// result can hold fewer lines than the file.
TEST(RecorderText, TextLines) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"lf", "a\nb\n", {"a", "b"}},
      {"crlf", "a\r\nb\r\n", {"a", "b"}},
      {"last line without end", "a\nb", {"a", "b"}},
      {"empty lines count", "a\n\n\r\nb", {"a", "", "", "b"}},
      {"a carriage return not before lf stays", "a\rb\nc\r", {"a\rb", "c\r"}},
      {"invalid utf-8 line is skipped", "a\n\xFF\xFE\nb\n", {"a", "b"}},
      {"empty file", "", {}},
  };
  fixtures::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes the same file name again; the helper truncates the file, so nothing of a
    // longer earlier case is left behind.
    const std::string path = dir.write("lines.txt", c.bytes);
    EXPECT_EQ(all_lines(path), c.expected);
  }
}

// Two lines of 100000 characters have to come back whole. The first also needs its CRLF removed at
// the far end, and the second ends with the file instead of a line end.
TEST(RecorderText, LongLinesCrossReadChunks) {
  fixtures::TempDir dir;
  const std::string long_line(100000, 'x');
  const std::string path = dir.write("long.txt", long_line + "\r\n" + long_line);
  EXPECT_EQ(all_lines(path), (std::vector<std::string>{long_line, long_line}));
}

// The run ends for good at the first line that does not belong to it, so a "#3" after a data line
// is not collected. An empty line ends it too, while a line of invalid UTF-8 is passed over and
// the "#2" behind it still counts.
TEST(RecorderText, HeaderRun) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"stops at first data line", "#1\ta\n#2\tb\n5\tx\t1\n#3\tc\n", {"#1\ta", "#2\tb"}},
      {"stops at first empty line", "#1\ta\n\n#2\tb\n", {"#1\ta"}},
      {"crlf line ends removed", "#1\ta\r\n#2\tb\r\n", {"#1\ta", "#2\tb"}},
      {"no header", "5\tx\t1\n", {}},
      {"first line empty", "\n#1\ta\n", {}},
      {"invalid utf-8 line inside the run is skipped", "#1\ta\n#\xFF\n#2\tb\n", {"#1\ta", "#2\tb"}},
      {"header only without final line end", "#1\ta", {"#1\ta"}},
  };
  fixtures::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto lines = recorder::read_header_lines(dir.write("h.HAT", c.bytes));
    ASSERT_TRUE(lines.ok()) << lines.error();
    EXPECT_EQ(*lines, c.expected);
  }
  // path() only joins the names and creates nothing, so the open fails and the system's own text
  // is expected without a prefix.
  auto missing = recorder::read_header_lines(dir.path("missing.HAT"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

}  // namespace
