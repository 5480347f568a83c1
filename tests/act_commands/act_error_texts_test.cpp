// Every error text of the activity commands and the ACT reader, in one
// table: each row builds its own files, makes one call and names the text
// the caller must see.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "act_commands/act_load.h"
#include "act_commands/act_record_list.h"
#include "act_commands/act_save.h"
#include "act_commands/bpm_export.h"
#include "recorder/act_file.h"
#include "recorder/act_fixtures.h"

namespace {

using act_fixtures::default_keys;
using act_fixtures::header_text;
using act_fixtures::record_rows;
using act_fixtures::TempDir;
using act_fixtures::with;
using act_fixtures::without;

// Feeds broken files, paths and ids to the activity commands and the ACT reader and compares the
// returned text in full, prefixes included. Each Case pairs a call with a function giving the
// expected text, and the loop at the end hands both the same Scene, made anew for that row. The
// call runs first and prepares its own files; the expected text may then name paths in the Scene's
// folder. A row therefore depends on no other row.
const std::string kHeader = header_text(default_keys());
const std::string kGood = kHeader + record_rows(1, 3) + record_rows(2, 3);

// The folder of one row: the test folder itself, "work" inside it, and the
// state the row's call receives.
struct Scene {
  TempDir dir;
  // Members are initialised in the order they are declared, so `dir` must stay above `work`, whose
  // path is made from it.
  std::string work = dir.path("work");
  state::AppState state;

  Scene() { std::filesystem::create_directory(work); }

  std::string act(const std::string& text, const std::string& name = "REC01.ACT") {
    return dir.write(name, text);
  }

  // The ACT file of kGood, loaded, with its record file in work.
  std::string loaded() {
    const std::string path = act(kGood);
    auto r = act_commands::get_act_from_file(state, path, work);
    // EXPECT rather than ASSERT: the fatal form returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_TRUE(r.ok()) << r.error();
    return work + "/REC01.protobuf";
  }
};

struct Case {
  const char* name;
  std::function<std::string(Scene&)> call;  // the error text, or "ok" on success
  std::function<std::string(Scene&)> expected;
};

// A call that succeeds against expectation yields "ok", so the row fails with a readable mismatch
// and error() is not asked of a success.
template <class T>
std::string error_of(const base::Result<T>& r) {
  return r.ok() ? std::string("ok") : r.error();
}

std::function<std::string(Scene&)> text(std::string t) {
  // The string is captured by copy because the row calls the function long after text() has
  // returned.
  return [t](Scene&) { return t; };
}

TEST(ActErrorTexts, EveryText) {
  const std::string missing_decimal = "Missing header key \"Decimal point:\"";
  const Case cases[] = {
      // get_act_header
      {"header: missing key",
       [](Scene& s) {
         return error_of(
             act_commands::get_act_header(s.act(header_text(without(default_keys(), "Decimal point:")))));
       },
       text("Failed to read ACT file header: " + missing_decimal)},
      {"header: no such file",
       [](Scene& s) { return error_of(act_commands::get_act_header(s.dir.path("none.ACT"))); },
       text("Failed to read ACT file header: No such file or directory")},
      {"header: NUL in the path",
       [](Scene& s) {
         // The good file exists and only the part from the NUL on is wrong. A path cut at the NUL
         // would open that file and succeed, so this row shows that the path is refused instead.
         // std::string(1, '\0') is needed because a "\0" literal converts to an empty string.
         return error_of(act_commands::get_act_header(s.act(kGood) + std::string(1, '\0') + "x"));
       },
       text("Failed to read ACT file header: path contains a NUL character")},
      // get_act_from_file
      {"load: record file does not decode",
       [](Scene& s) {
         // The one byte is an incomplete message. The ACT file beside it is good, so the error
         // also shows that an existing record file is read and not silently rebuilt.
         s.dir.write("work/REC01.protobuf", "\x08");
         return error_of(act_commands::get_act_from_file(s.state, s.act(kGood), s.work));
       },
       text("Error reading protobuf: Error reading .protobuf file: Unexpected EOF")},
      {"load: record file is a folder",
       [](Scene& s) {
         std::filesystem::create_directory(s.work + "/REC01.protobuf");
         return error_of(act_commands::get_act_from_file(s.state, s.act(kGood), s.work));
       },
       text("Error reading protobuf: Could not open file: Is a directory")},
      {"load: record file there, ACT header missing a key",
       [](Scene& s) {
         // The load leaves a good record file behind, then the ACT file is overwritten with a
         // header lacking a key. The text has the header prefix; without a record file, as in the
         // next row, it is the doubled ACT file prefix.
         s.loaded();
         s.act(header_text(without(default_keys(), "Decimal point:")));
         return error_of(act_commands::get_act_from_file(s.state, s.dir.path("REC01.ACT"), s.work));
       },
       text("Failed to read ACT file header: " + missing_decimal)},
      {"load: no record file, ACT header missing a key",
       [](Scene& s) {
         return error_of(act_commands::get_act_from_file(
             s.state, s.act(header_text(without(default_keys(), "Decimal point:"))), s.work));
       },
       text("Failed to read ACT file: Failed to read ACT file: " + missing_decimal)},
      {"load: no record file, a bad data line",
       [](Scene& s) {
         // The bad row comes straight after kHeader, so the line number in the expected text
         // depends on the length of that header.
         return error_of(act_commands::get_act_from_file(s.state, s.act(kHeader + "x\t1\n"), s.work));
       },
       text("Failed to read ACT file: Invalid record id in line 12")},
      {"load: no record file, no ACT file",
       [](Scene& s) {
         return error_of(act_commands::get_act_from_file(s.state, s.dir.path("none.ACT"), s.work));
       },
       text("Failed to read ACT file: Failed to read ACT file: No such file or directory")},
      {"load: a record without frequency",
       [](Scene& s) {
         // With a single row the first and last time stamps are the same, which leaves no time
         // span to derive a frequency from.
         return error_of(
             act_commands::get_act_from_file(s.state, s.act(kHeader + record_rows(4, 1)), s.work));
       },
       [](Scene& s) {
         return "Error creating protobuf for " + s.dir.path("REC01.ACT") +
                ": Failed to calculate duration of record: Timestamps are identical; frequency is undefined";
       }},
      {"load: time stamps not in the header's format",
       [](Scene& s) {
         // Only the header's date format is changed; the rows keep the stamps that record_rows
         // writes, so the failure comes from parsing a stamp and not from reading the header.
         return error_of(act_commands::get_act_from_file(
             s.state,
             s.act(header_text(with(default_keys(), "Date def.:", {"mm.dd.yy", "."})) + record_rows(4, 2)),
             s.work));
       },
       [](Scene& s) {
         return "Error creating protobuf for " + s.dir.path("REC01.ACT") +
                ": Failed to calculate duration of record: Failed to parse start time: input contains "
                "invalid characters";
       }},
      {"load: the working folder does not exist",
       [](Scene& s) {
         // No record file can be found in a missing folder, so the load goes on to read the good
         // ACT file and fails only when it creates the record file.
         return error_of(act_commands::get_act_from_file(s.state, s.act(kGood), s.dir.path("nowhere")));
       },
       [](Scene& s) {
         return "Error creating protobuf for " + s.dir.path("REC01.ACT") +
                ": Failed to create protobuf file: No such file or directory";
       }},
      {"load: the record file is a link that leads nowhere",
       [](Scene& s) {
         // The link itself counts as a record file although its target is missing: the load tries
         // to read it and fails, and does not build a new one from the good ACT file.
         std::filesystem::create_symlink(s.dir.path("gone"), s.work + "/REC01.protobuf");
         return error_of(act_commands::get_act_from_file(s.state, s.act(kGood), s.work));
       },
       text("Error reading protobuf: Could not open file: No such file or directory")},
      {"load: NUL in the ACT path",
       [](Scene& s) {
         // The NUL follows the extension, which is no part of the record file's name, so the
         // failure shows up at the ACT file. In the next row it is in the folder and already stops
         // the record file from being opened.
         return error_of(
             act_commands::get_act_from_file(s.state, s.act(kGood) + std::string(1, '\0'), s.work));
       },
       text("Failed to read ACT file: Failed to read ACT file: path contains a NUL character")},
      {"load: NUL in the working folder",
       [](Scene& s) {
         return error_of(
             act_commands::get_act_from_file(s.state, s.act(kGood), s.work + std::string(1, '\0')));
       },
       text("Error reading protobuf: Could not open file: path contains a NUL character")},
      // get_act_record
      {"record: no such id",
       [](Scene& s) {
         s.loaded();
         return error_of(act_commands::get_act_record(s.state, 9, -1));
       },
       text("Could not locate record")},
      {"record: index outside the list",
       [](Scene& s) {
         s.loaded();
         // Id 1 exists, but kGood holds two records, so index 2 is one past the last. The valid id
         // does not make up for the wrong index.
         return error_of(act_commands::get_act_record(s.state, 1, 2));
       },
       text("Could not locate record")},
      // save_act_record
      {"save: no such id",
       [](Scene& s) { return error_of(act_commands::save_act_record(s.state, s.loaded(), 9, {})); },
       text("Could not locate record in protobuf")},
      {"save: another recording's file",
       [](Scene& s) {
         // The loaded recording belongs to REC01.protobuf. B.protobuf does not exist either, yet
         // the text names the mismatch and not a missing file.
         s.loaded();
         return error_of(act_commands::save_act_record(s.state, s.work + "/B.protobuf", 1, {}));
       },
       [](Scene& s) { return "Record file does not match the loaded recording: " + s.work + "/B.protobuf"; }},
      {"save: the record file cannot be replaced",
       [](Scene& s) {
         const std::string path = s.loaded();
         // A folder with something in it takes the place of the record file, and a file cannot be
         // renamed over it. The check for changes on disk lets anything but a readable regular
         // file pass, so the error is the writer's own.
         std::filesystem::remove(path);
         std::filesystem::create_directory(path);
         std::filesystem::create_directory(path + "/inside");
         return error_of(act_commands::save_act_record(s.state, path, 1, {}));
       },
       text("Error writing data to protobuf file: Failed to create .protobuf file: Is a directory")},
      {"save: NUL in the path",
       [](Scene& s) {
         return error_of(act_commands::save_act_record(s.state, s.loaded() + std::string(1, '\0'), 1, {}));
       },
       text("Error writing data to protobuf file: Failed to create .protobuf file: path contains a NUL "
            "character")},
      // write_to_bpm_file
      {"bpm: a climbing file name",
       [](Scene& s) {
         return error_of(act_commands::write_to_bpm_file(s.state, "../R", s.work, "dd.mm.yyyy HH:MM:SS,f"));
       },
       text("error in file name")},
      {"bpm: the BPM file cannot be written",
       [](Scene& s) {
         return error_of(act_commands::write_to_bpm_file(s.state, "R", s.dir.path("none"), ""));
       },
       text("Error writing to BPM file: No such file or directory")},
      {"bpm: the comments file cannot be written",
       [](Scene& s) {
         // The folder blocks only the comments file; the BPM file can be written, so the text must
         // carry the comments prefix.
         std::filesystem::create_directory(s.work + "/R-comments.txt");
         return error_of(act_commands::write_to_bpm_file(s.state, "R", s.work, ""));
       },
       text("Error writing to comments file: Is a directory")},
      // get_ids_from_act
      {"ids: no such file",
       [](Scene& s) { return error_of(recorder::get_ids_from_act(s.dir.path("none.ACT"))); },
       text("Failed to open file: No such file or directory")},
      {"ids: NUL in the path",
       [](Scene& s) { return error_of(recorder::get_ids_from_act(s.act(kGood) + std::string(1, '\0'))); },
       text("Failed to open file: path contains a NUL character")},
      {"ids: a folder", [](Scene& s) { return error_of(recorder::get_ids_from_act(s.work)); },
       text("Failed to read file: Is a directory")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    // Keeps whatever a command prints out of the test's output. Each capture must be ended before
    // the next one starts, since GoogleTest allows one stdout capture at a time; the captured text
    // is dropped.
    testing::internal::CaptureStdout();
    const std::string got = c.call(scene);
    testing::internal::GetCapturedStdout();
    // EXPECT lets the remaining rows run after a mismatch, and the trace set above tells which row
    // failed.
    EXPECT_EQ(got, c.expected(scene));
  }
}

}  // namespace
