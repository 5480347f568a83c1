// Every error text of the loading, record view, saving and direct commands in
// one table, each row from a small tree of its own. Paths with a NUL name an
// existing file up to the NUL, so a command that handed the text to the
// system unchecked would read that file instead of failing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "commands/direct_commands.h"
#include "commands/ecg_fixtures.h"
#include "commands/load_recording.h"
#include "commands/record_save.h"
#include "commands/record_view.h"
#include "record/codec.h"

namespace {

namespace fs = std::filesystem;

// A loaded recording R0101 of records 1 and 2 (HAT file of records 1 to 3),
// and a few odd files beside it.
struct Env {
  // A row reaches its files through this folder and the paths in `rec`. Rows delete files and put
  // folders in their place, so an Env is not fit for use by a second row.
  fixtures::TempDir dir;
  fixtures::EcgRecording rec;
  state::AppState state;
  std::string missing;
  std::string folder;

  // Writes the recording twice. The load in between sees records 1 and 2, and the second write
  // adds record 3 to the HAT file alone. The state then lists 1 and 2 while the HAT file knows 3,
  // which is what the extension rows of get_record need.
  Env() {
    fixtures::EcgRecordingSpec plan;
    plan.records = fixtures::records_with_ids({1, 2});
    rec = fixtures::write_ecg_recording(dir, plan);
    // A constructor cannot use the fatal ASSERT macros, as they return from the function, so a
    // failed load throws. Without this stop the rows would go on with an empty state and fail with
    // misleading texts.
    if (!commands::get_ecg_from_file(state, rec.hat, rec.work).ok()) throw std::runtime_error("fixture load");
    plan.records = fixtures::records_with_ids({1, 2, 3});
    rec = fixtures::write_ecg_recording(dir, plan);
    missing = dir.path("missing.HAT");
    // A path that exists but is no file. Rows use it to get past the "No such file" answer and
    // reach the errors of reading a folder.
    folder = dir.path("work");
  }
  // The path with a NUL and more text after it.
  static std::string nul(const std::string& p) { return p + std::string("\0.x", 3); }
};

// Turns the outcome of a command into one comparable string, whatever its value type. A command
// that succeeds by mistake gives "<ok>", which matches no expected text, so the row fails with a
// readable difference and error() is not called on a success.
template <class R>
std::string error_of(const R& r) {
  return r.ok() ? std::string("<ok>") : r.error();
}

// The least a save row needs: one peak, the other fields at their defaults. The content does not
// matter, because each save row expects a refusal or a failed write.
commands::SaveData some_save() {
  commands::SaveData d;
  d.peaks = {4};
  return d;
}

TEST(ErrorTexts, EveryCommandFailure) {
  struct Case {
    const char* name;
    // Both functions get the same Env, `run` first. An expected text can therefore name paths
    // inside the row's own folder, which are not known when the table is built.
    std::function<std::string(Env&)> run;
    std::function<std::string(Env&)> expected;
    // Set where the text ends in a detail this test does not fix. The row then checks the start
    // and that something follows it.
    bool prefix_only = false;
  };
  // Wraps a fixed text as a function of Env. The text is captured by copy, since the function is
  // called long after the argument is gone.
  auto text = [](std::string t) { return [t](Env&) { return t; }; };
  // The system's own wording for a missing file. Commands that append the system error are checked
  // against it in full, while others, such as get_header, give a text without it.
  const std::string no_file = "No such file or directory";
  const Case cases[] = {
      // get_ids_from_hat
      {"ids: missing file", [](Env& e) { return error_of(commands::get_ids_from_hat(e.missing)); },
       text("Failed to open file")},
      {"ids: NUL in path", [](Env& e) { return error_of(commands::get_ids_from_hat(Env::nul(e.rec.hat))); },
       text("Failed to open file")},
      // get_header
      {"header: missing file", [](Env& e) { return error_of(commands::get_header(e.missing)); },
       text("Error reading hat file")},
      {"header: no Recorder line",
       [](Env& e) { return error_of(commands::get_header(e.dir.write("N.HAT", "#2\tFrequency Hz\t600\n"))); },
       text("Error reading hat file")},
      {"header: folder", [](Env& e) { return error_of(commands::get_header(e.folder)); },
       text("Error reading hat file")},
      {"header: NUL in path", [](Env& e) { return error_of(commands::get_header(Env::nul(e.rec.hat))); },
       text("Error reading hat file")},
      // get_dat_data
      {"dat: missing file", [](Env& e) { return error_of(commands::get_dat_data(e.missing)); },
       text("Error reading dat file: " + no_file)},
      {"dat: NUL in path", [](Env& e) { return error_of(commands::get_dat_data(Env::nul(e.rec.dat))); },
       text("Error reading dat file: path contains a NUL character")},
      // get_dat_header_raw
      {"raw header: missing file", [](Env& e) { return error_of(commands::get_dat_header_raw(e.missing)); },
       text("Failed to open file: " + no_file)},
      {"raw header: a folder fails on reading, no prefix",
       [](Env& e) { return error_of(commands::get_dat_header_raw(e.folder)); }, text("Is a directory")},
      {"raw header: NUL in path",
       [](Env& e) { return error_of(commands::get_dat_header_raw(Env::nul(e.rec.dat))); },
       text("Failed to open file: path contains a NUL character")},
      // get_duration_of_record
      {"duration: start",
       [](Env&) {
         // The end time is valid here, so the bad start alone can cause the error.
         return error_of(commands::get_duration_of_record("x", "17.03.2023 10:00", "dd.mm.yyyy HH:MM"));
       },
       text("Failed to parse start time: input contains invalid characters")},
      {"duration: end",
       [](Env&) {
         // The start parses in full. The end stops after the date, so the input runs out while the
         // pattern still wants the time.
         return error_of(
             commands::get_duration_of_record("17.03.2023 10:00", "17.03.2023", "dd.mm.yyyy HH:MM"));
       },
       text("Failed to parse end time: premature end of input")},
      {"duration: identical",
       [](Env&) {
         // Both stamps parse, so the failure comes from their difference of zero, by which no
         // frequency can be formed.
         return error_of(
             commands::get_duration_of_record("01.01.70 00:00", "01.01.70 00:00", "dd.mm.yy HH:MM"));
       },
       text("Timestamps are identical; frequency is undefined")},
      // get_ecg_protobuf
      {"protobuf: missing file", [](Env& e) { return error_of(commands::get_ecg_protobuf(e.missing)); },
       text("Could not open file: " + no_file)},
      {"protobuf: folder", [](Env& e) { return error_of(commands::get_ecg_protobuf(e.folder)); },
       text("Could not open file: Is a directory")},
      {"protobuf: undecodable",
       [](Env& e) {
         // The second byte announces five bytes but one follows, so decoding must fail. The
         // literal is split because "\x05A" would be read as the single escape 0x5A, A being a hex
         // digit.
         return error_of(commands::get_ecg_protobuf(e.dir.write("bad.protobuf",
                                                                "\x0a\x05"
                                                                "A")));
       },
       text("Error reading .protobuf file: "), true},
      {"protobuf: NUL in path",
       [](Env& e) { return error_of(commands::get_ecg_protobuf(Env::nul(e.rec.record))); },
       text("Could not open file: path contains a NUL character")},
      // get_ecg_from_file
      {"load: record file unreadable",
       [](Env& e) {
         // A folder takes the place of the record file, so the path still exists and the loader
         // tries to read it. The expected text is the get_ecg_protobuf error with the loader's
         // prefix before it.
         fs::remove(e.rec.record);
         fs::create_directory(e.rec.record);
         return error_of(commands::get_ecg_from_file(e.state, e.rec.hat, e.rec.work));
       },
       text("Error reading protobuf: Could not open file: Is a directory")},
      {"load: HAT header unreadable beside a record file",
       [](Env& e) {
         // The record file stays, and the bare open error comes back. The next row removes both
         // files and gets the same error behind two more prefixes, so the two ways of loading stay
         // distinguishable.
         fs::remove(e.rec.hat);
         return error_of(commands::get_ecg_from_file(e.state, e.rec.hat, e.rec.work));
       },
       text("Failed to open file: " + no_file)},
      {"load: HAT file unreadable",
       [](Env& e) {
         fs::remove(e.rec.record);
         fs::remove(e.rec.hat);
         return error_of(commands::get_ecg_from_file(e.state, e.rec.hat, e.rec.work));
       },
       text("Error reading HAT file: Failed to read HAT file header: Failed to open file: " + no_file)},
      {"load: DAT file unreadable",
       [](Env& e) {
         // The record file has to go first, or the loader would not need the DAT file. The folder
         // put in its place then fails on reading.
         fs::remove(e.rec.record);
         fs::remove(e.rec.dat);
         fs::create_directory(e.rec.dat);
         return error_of(commands::get_ecg_from_file(e.state, e.rec.hat, e.rec.work));
       },
       text("Error reading DAT file: Is a directory")},
      {"load: record file not created",
       [](Env& e) {
         // HAT and DAT are readable, but the folder "nowhere" does not exist, so the load gets as
         // far as creating the record file.
         return error_of(commands::get_ecg_from_file(e.state, e.rec.hat, e.dir.path("nowhere")));
       },
       [no_file](Env& e) {
         return "Error creating protobuf for " + e.rec.hat + ": Failed to create .protobuf file: " + no_file;
       }},
      {"load: NUL in the record file's name",
       [](Env& e) { return error_of(commands::get_ecg_from_file(e.state, Env::nul(e.rec.hat), e.rec.work)); },
       text("Error reading protobuf: Could not open file: path contains a NUL character")},
      // get_record
      {"record: position past the end",
       [](Env& e) { return error_of(commands::get_record(e.state, 1, 2, e.rec.hat, e.rec.work)); },
       text("Could not locate record")},
      {"record: ID in neither list nor HAT file",
       [](Env& e) { return error_of(commands::get_record(e.state, 8, -1, e.rec.hat, e.rec.work)); },
       text("Could not locate record")},
      {"record: extension cannot read the HAT file",
       [](Env& e) {
         // Record 3 is missing from the loaded list, so the command must turn to the HAT file. Its
         // absence is reported as a record not found, with no file error.
         fs::remove(e.rec.hat);
         return error_of(commands::get_record(e.state, 3, -1, e.rec.hat, e.rec.work));
       },
       text("Could not locate record")},
      {"record: extension into another recording's file",
       [](Env& e) {
         // R0202 holds a record 3 of its own, so a lookup by ID alone would succeed. The command
         // must refuse it, because the state still holds R0101.
         fixtures::EcgRecordingSpec other;
         other.name = "R0202";
         other.records = fixtures::records_with_ids({3});
         const auto b = fixtures::write_ecg_recording(e.dir, other);
         return error_of(commands::get_record(e.state, 3, -1, b.hat, b.work));
       },
       [](Env& e) {
         return "Record file does not match the loaded recording: " + e.dir.path("work/R0202.protobuf");
       }},
      {"record: extension with nothing loaded",
       [](Env& e) {
         // The HAT file does have record 3, yet a state with nothing loaded belongs to no record
         // file and must not be extended.
         state::AppState empty;
         return error_of(commands::get_record(empty, 3, -1, e.rec.hat, e.rec.work));
       },
       [](Env& e) { return "Record file does not match the loaded recording: " + e.rec.record; }},
      // save_record
      {"save: unknown record",
       [](Env& e) { return error_of(commands::save_record(e.state, e.rec.record, 9, some_save())); },
       text("Could not locate record in protobuf")},
      {"save: record file not writable",
       [](Env& e) {
         // Makes a folder with a child at the record file's path. It can neither be opened for
         // writing nor be replaced by a renamed file, and a plain remove fails on it too.
         fs::remove(e.rec.record);
         fs::create_directories(fs::path(e.rec.record) / "x");
         return error_of(commands::save_record(e.state, e.rec.record, 1, some_save()));
       },
       text("Error writing data to protobuf file")},
      {"save: another record file",
       [](Env& e) {
         // No R0202 file was written in this tree. The mismatch text, in place of a write error,
         // shows that the save is refused for naming another recording.
         return error_of(commands::save_record(e.state, e.dir.path("work/R0202.protobuf"), 1, some_save()));
       },
       [](Env& e) {
         return "Record file does not match the loaded recording: " + e.dir.path("work/R0202.protobuf");
       }},
      {"save: NUL in path",
       [](Env& e) {
         // Record 1 exists, so the path alone is at fault. The result is the write error, not the
         // mismatch text of the row above.
         return error_of(commands::save_record(e.state, Env::nul(e.rec.record), 1, some_save()));
       },
       text("Error writing data to protobuf file")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new tree and state for each row, as many rows destroy what they use.
    Env env;
    const std::string error = c.run(env);
    const std::string expected = c.expected(env);
    if (c.prefix_only) {
      EXPECT_TRUE(error.starts_with(expected)) << error;
      // The prefix alone would also pass the check above; this one demands that a cause follows
      // it.
      EXPECT_GT(error.size(), expected.size());
    } else {
      EXPECT_EQ(error, expected);
    }
  }
}

}  // namespace
