// Record files: path rules, reading, and replacing them without ever leaving
// a half-written file behind.
#include "record_file/record_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "act_record/codec.h"
#include "record/codec.h"
#include "record/wire_bytes.h"

namespace {

namespace fs = std::filesystem;

// Runs the record file functions against real files, mostly in a fresh folder for each test. The
// usual path is to build a list with sample_list, write it, and compare the bytes on disk with the
// plain encoding or the list read back with a copy; failure cases also compare the exact error
// text and check that the old file stays. The stamp tests depend on order: a write or read fills
// the stamp, something else touches the file, and the guarded replacement then decides. The path
// rules checked first need no files at all.
TEST(RecordFilePath, StemAndJoinRules) {
  struct Case {
    const char* name;
    std::string data_file;
    std::string working_dir;
    std::string record_file;
    std::string dat_file;
  };
  // Both results share one stem, cut at the last dot of the file name: a.b.HAT gives a.b, hence
  // W/a.b.protobuf and a.b.DAT. The record file moves to the working folder, while the DAT file
  // stays beside the data file. Where there is no stem, the DAT path is the input unchanged and
  // the record path is the bare extension.
  const Case cases[] = {
      {"upper-case extension", "/data/R0101.HAT", "W", "W/R0101.protobuf", "/data/R0101.DAT"},
      {"lower-case extension, DAT always upper", "r0101.hat", "W", "W/r0101.protobuf", "r0101.DAT"},
      {"no extension", "in/R0101", "W", "W/R0101.protobuf", "in/R0101.DAT"},
      {"two dots: only the last extension goes", "a.b.HAT", "W", "W/a.b.protobuf", "a.b.DAT"},
      {"any last extension", "x/a.b.c", "W", "W/a.b.protobuf", "x/a.b.DAT"},
      {"leading dot only: its own stem", "d/.HAT", "W", "W/.HAT.protobuf", "d/.HAT.DAT"},
      {"trailing separators do not count", "d/R0101.HAT//", "W", "W/R0101.protobuf", "d/R0101.DAT"},
      {"dot in a folder name is not an extension", "d.x/R0101", "W", "W/R0101.protobuf", "d.x/R0101.DAT"},
      {"bare root has no stem", "/", "W", "W/.protobuf", "/"},
      {"empty path has no stem", "", "W", "W/.protobuf", ""},
      {"dot-dot has no stem", "d/..", "W", "W/.protobuf", "d/.."},
      {"single dot is its own stem", "d/.", "W", "W/..protobuf", "d/..DAT"},
      {"working folder ending in a separator", "R0101.HAT", "W/", "W/R0101.protobuf", "R0101.DAT"},
      {"working folder is the root", "R0101.HAT", "/", "/R0101.protobuf", "R0101.DAT"},
      {"empty working folder gives the name alone", "R0101.HAT", "", "R0101.protobuf", "R0101.DAT"},
      {"absolute working folder", "/src/R0202.HAT", "/work/out", "/work/out/R0202.protobuf",
       "/src/R0202.DAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(record_file::record_file_path(c.data_file, c.working_dir), c.record_file);
    EXPECT_EQ(record_file::dat_file_path(c.data_file), c.dat_file);
  }
}

// Gives each test an empty folder and helpers that work on raw bytes, so that what the code under
// test wrote is judged without going through its own reader.
class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test's name keep test processes running side by side out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / ("qv_rf_" + std::to_string(::getpid()) + "_" + info->name());
    // Process ids come round again, so a run that was cut short may have left this folder behind.
    // Tests compare the whole listing, and one stale file would fail them.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Entries can only be removed from a folder its owner may write and search, so those rights
    // are put back before the removal.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // A file that cannot be opened gives an empty string, the same as a zero-byte file. Tests for
  // which the difference matters ask fs::exists as well.
  static std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Truncates and rewrites the file in place, following a link, unlike a replacement by rename.
  // The temporary stream closes at the end of the statement, so the bytes can be read back as soon
  // as put returns.
  static void put(const std::string& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // Directory order is unspecified; sorting lets a test compare against a fixed list of names.
    // Each entry is included, so a forgotten temporary file shows up as an extra name.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// The same arguments give the same list, so two calls can stand for the same content. The fields
// are given negative, fractional, non-ASCII and limit values, so that a codec mistake in one of
// them breaks the round trip.
record::RecordList sample_list(int records, int samples) {
  record::RecordList list;
  list.Logger = "JVX Logger 7";
  list.Logger_ID = 7;
  list.Sequence_ID = -3;
  list.Fs = 120;
  list.UserAnnotated = 1;
  list.PcAnnotated = 2;
  list.Recorder = "Recorder\t7 \xc3\xa9";
  list.TimeZoneLabel = "Europe/Berlin";
  list.TimeZoneHours = 1.5f;
  for (int i = 0; i < records; ++i) {
    record::Record r;
    // IDs count down, 3, 2, 1 for three records, so file order and ID order differ and a round
    // trip that sorted by ID would be noticed.
    r.ID = records - i;
    r.Timestamp = "01.02.2023 12:34:5" + std::to_string(i % 10);
    r.Temperature = 36.6f + static_cast<float>(i);
    r.BPM_logger = 60 + i;
    r.QI_logger = -1;
    // Samples stay within 0 to 1023: in the first record, sample 28 is 28 * 37 = 1036, which wraps
    // to 12. At the largest count used here, 2,160,000, the product is about 80 million and still
    // fits an int.
    for (int s = 0; s < samples; ++s) r.ECG.push_back((s * 37 + i) % 1024);
    r.QI_pc = -1;
    r.HRV_SDNN_pc = -1.0f;
    r.HRV_RMSSD_pc = 12.25f;
    r.R_locations_human = {10, 200, -5};
    r.R_locations_pc = {11, 201};
    r.Highpass = {-300, 0, 300};
    r.HLT = 900;
    // The smallest int32. The subtraction is needed because the literal 2147483648 does not fit an
    // int.
    r.LLT = -2147483647 - 1;
    r.R_locations_pc_rejects = {2147483647};
    r.Filter_ID = 4;
    r.Filter_period = 1.0f / 120.0f;
    // Odd-numbered records have an empty comment and even ones a quoted text. The stamp tests rely
    // on record 0 having exactly this text.
    r.Comment = i % 2 ? "" : "noisy \"start\"";
    list.Records.push_back(r);
  }
  return list;
}

TEST_F(RecordFileTest, RecordListRoundTrips) {
  struct Case {
    const char* name;
    int records;
    int samples;
  };
  const Case cases[] = {{"no records", 0, 0}, {"one record", 1, 600}, {"many long records", 40, 1500}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = path("R0101.protobuf");
    record::RecordList list = sample_list(c.records, c.samples);
    // The writer takes the list by non-const reference, so the comparison needs a copy made before
    // the call.
    const record::RecordList original = list;
    ASSERT_TRUE(record_file::write_protobuf_file(list, p).ok());
    EXPECT_TRUE(record::equal(list, original)) << "writing changes nothing but cached sizes";
    EXPECT_EQ(slurp(p), record::encode_record_list(list)) << "the file is the plain encoding";
    // Reading back comes after the byte comparison: a reader and writer that shared one mistake
    // could agree with each other and still leave a file that differs from the plain encoding.
    auto back = record_file::read_protobuf_file<record::RecordList>(p);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_TRUE(record::equal(*back, original));
    EXPECT_EQ(listing(), std::vector<std::string>{"R0101.protobuf"}) << "no temporary file is left";
  }
}

TEST_F(RecordFileTest, NanSurvivesTheRoundTrip) {
  record::RecordList list = sample_list(1, 3);
  list.Records[0].Temperature = std::numeric_limits<float>::quiet_NaN();
  ASSERT_TRUE(record_file::write_protobuf_file(list, path("nan.protobuf")).ok());
  auto back = record_file::read_protobuf_file<record::RecordList>(path("nan.protobuf"));
  ASSERT_TRUE(back.ok()) << back.error();
  ASSERT_EQ(back->Records.size(), 1u);
  // NaN is unequal to itself, so it is tested with isnan. The samples are compared separately to
  // show that the field next to it did not disturb them.
  EXPECT_TRUE(std::isnan(back->Records[0].Temperature));
  EXPECT_EQ(back->Records[0].ECG, list.Records[0].ECG);
}

// The activity lists go through the same two templates with their own message types, so this shows
// that nothing in the file handling is tied to RecordList.
TEST_F(RecordFileTest, ActRecordListRoundTrips) {
  act_record::ActRecordList list;
  list.Logger = "ACT 3";
  list.UserAnnotated = 1;
  list.TimeZoneLabel = "UTC";
  list.TimeZoneHours = -2.5f;
  for (int i = 0; i < 3; ++i) {
    act_record::ActRecord r;
    r.ID = i + 1;
    r.Timestamp = "01.02.2023 10:00:0" + std::to_string(i);
    r.Frequency = 25;
    r.BPM_user = 12.5f;
    r.Variance = 0.75f;
    r.ACT = -i;
    r.Peaks_user = {1, 5, 9};
    // The braces follow the declaration order of the struct: for s = 2 the entry starts "t2", 2,
    // -2, 200. Four different values make a swap of two fields visible.
    for (int s = 0; s < 4; ++s) r.Measurements.push_back({"t" + std::to_string(s), s, -s, s * 100, {}, 0});
    list.Records.push_back(r);
  }
  const act_record::ActRecordList original = list;
  ASSERT_TRUE(record_file::write_protobuf_file(list, path("A.protobuf")).ok());
  auto back = record_file::read_protobuf_file<act_record::ActRecordList>(path("A.protobuf"));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(act_record::equal(*back, original));
}

// An encoding leaves out fields at their default, so no bytes at all is a valid encoding of an
// all-default list. Reading must return that list rather than report a damaged file.
TEST_F(RecordFileTest, ZeroByteFileIsAnEmptyRecording) {
  const std::string p = path("empty.protobuf");
  put(p, "");
  auto list = record_file::read_protobuf_file<record::RecordList>(p);
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_TRUE(record::equal(*list, record::RecordList{}));
  EXPECT_TRUE(list->Records.empty());
  auto act = record_file::read_protobuf_file<act_record::ActRecordList>(p);
  ASSERT_TRUE(act.ok()) << act.error();
  EXPECT_TRUE(act->Records.empty());

  // And an all-default list writes a zero-byte file.
  record::RecordList defaults;
  ASSERT_TRUE(record_file::write_protobuf_file(defaults, path("defaults.protobuf")).ok());
  EXPECT_EQ(fs::file_size(path("defaults.protobuf")), 0u);
}

TEST_F(RecordFileTest, ReadFailuresNameTheirCause) {
  // The text fails as an encoding from its first characters on being taken as tags: '#' is 0x23,
  // which is 4 * 8 + 3 and so opens a group for field 4.
  const std::string hat_text =
      "#Recorder:\tJVX 7 #12\n#Frequency:\t120\n1\t01.02.2023 12:34:56.000\t512\t513\t514\n";
  put(path("R0101.HAT.protobuf"), hat_text);
  fs::create_directory(path("folder.protobuf"));
  // The decoder's message is taken from a direct call instead of being written out, so the case
  // checks that the reader passes it on behind its own prefix and survives a rewording in the
  // decoder.
  const auto decode_error = record::decode_record_list(hat_text);
  ASSERT_FALSE(decode_error.ok()) << "the fixture must not decode";

  struct Case {
    const char* name;
    std::string file;
    std::string error;
  };
  // The words after the colon are the system's texts for the error codes. On Linux a folder can be
  // opened for reading, so its case depends on the reader noticing afterwards what it opened.
  const Case cases[] = {
      {"HAT text is not an encoding", path("R0101.HAT.protobuf"),
       "Error reading .protobuf file: " + decode_error.error()},
      {"missing file", path("missing.protobuf"), "Could not open file: No such file or directory"},
      {"a folder of that name", path("folder.protobuf"), "Could not open file: Is a directory"},
      {"parent is a file", path("R0101.HAT.protobuf") + "/x.protobuf",
       "Could not open file: Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = record_file::read_protobuf_file<record::RecordList>(c.file);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

using testwire::varint;

// Record files crafted to claim more than a logger writes: a few bytes
// written, then a hole to 2 GiB (ftruncate: the test takes no disk). Each
// is refused by the reader with the decoder's text behind its own.
TEST_F(RecordFileTest, CraftedFilesAreRefusedByTheirBounds) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  struct Case {
    const char* name;
    // Chooses the list type to read. Field numbers mean different things in the two, so the same
    // bytes can meet another bound.
    bool activity;
    std::string head;
    std::string error;
  };
  // A tag is the field number times 8 plus the wire type: 0x0A is field 1 and 0x2A field 5, both
  // with a length, 0x0B opens a group for field 1, and C2 02 is 66 + 2 * 128 = 322, field 40 with
  // a length. The outer claim of 1 GiB + 8 leaves room for the inner tag and its five-byte length,
  // so the inner field fits its record and is refused for its bound alone.
  const Case cases[] = {
      {"a name field claiming 1 GiB", false, "\x0A" + varint(kGiB),
       "Field longer than a record file holds: field 1 claims 1073741824 bytes, at most 16777216"},
      {"a record's samples claiming 1 GiB", false, "\x2A" + varint(kGiB + 8) + "\x2A" + varint(kGiB),
       "Field longer than a record file holds: field 5 claims 1073741824 bytes, at most 167772160"},
      {"an unknown field claiming 1 GiB", false, "\xC2\x02" + varint(kGiB),
       "Field longer than a record file holds: field 40 claims 1073741824 bytes, at most 167772160"},
      {"an unknown field of 1 GiB inside a group", false, "\x0B\xC2\x02" + varint(kGiB),
       "Field longer than a record file holds: field 40 claims 1073741824 bytes, at most 167772160"},
      {"a start-group tag, then the hole", false, "\x0B", "Incorrect tag"},
      {"a name claiming more than the file holds", false, "\x0A" + varint(3 * kGiB),
       "Length-delimited field runs past the end of the input"},
      {"an activity record's time stamp claiming 1 GiB", true,
       "\x2A" + varint(kGiB + 8) + "\x12" + varint(kGiB),
       "Field longer than a record file holds: field 2 claims 1073741824 bytes, at most 16777216"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string p = path("crafted.protobuf");
    put(p, c.head);
    // At 2 GiB the claims of 1 GiB lie inside the file, so the bound refuses them and not the end
    // of input; only the 3 GiB claim runs past the end. The hole reads as zeros, which is why the
    // lone group start ends in "Incorrect tag": a zero tag names field 0, which is not valid.
    fs::resize_file(p, 2 * kGiB);
    std::string error;
    if (c.activity) {
      auto r = record_file::read_protobuf_file<act_record::ActRecordList>(p);
      ASSERT_FALSE(r.ok());
      error = r.error();
    } else {
      auto r = record_file::read_protobuf_file<record::RecordList>(p);
      ASSERT_FALSE(r.ok());
      error = r.error();
    }
    EXPECT_EQ(error, "Error reading .protobuf file: " + c.error);
    fs::remove(p);
  }
}

// A list holding what the reader would refuse is not written (it would not
// load again); at the bounds it is written and reads back.
TEST_F(RecordFileTest, WhatWouldNotReadIsNotWritten) {
  // 2^24 is 16777216, the figure in the expected messages. It limits the bytes of a text here and
  // the number of values in a list below.
  constexpr std::size_t kTextBound = std::size_t{1} << 24;
  constexpr std::size_t kValuesBound = std::size_t{1} << 24;
  const std::string p = path("R0101.protobuf");
  record::RecordList old_list = sample_list(1, 3);
  ASSERT_TRUE(record_file::write_protobuf_file(old_list, p).ok());
  const std::string old_bytes = slurp(p);
  struct Case {
    const char* name;
    std::function<void(record::RecordList&)> change;
    std::string error;  // empty: written
  };
  // The case that is written has to stay last. The refused ones compare the file with old_bytes,
  // and a successful write before them would have replaced it.
  const Case cases[] = {
      {"a comment one byte over the text bound",
       [&](auto& l) { l.Records[0].Comment.assign(kTextBound + 1, 'c'); },
       "Failed to write data to .protobuf file: Field longer than a record file holds: field 32 claims "
       "16777217 "
       "bytes, at most 16777216"},
      {"a logger name one byte over", [&](auto& l) { l.Logger.assign(kTextBound + 1, 'n'); },
       "Failed to write data to .protobuf file: Field longer than a record file holds: field 1 claims "
       "16777217 "
       "bytes, at most 16777216"},
      {"samples one over the count bound", [&](auto& l) { l.Records[0].ECG.assign(kValuesBound + 1, 1); },
       "Failed to write data to .protobuf file: More values than a record file holds: field 5 passes "
       "16777216"},
      {"a comment at the bound", [&](auto& l) { l.Records[0].Comment.assign(kTextBound, 'c'); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new list for each case, so that an oversized field from one case cannot be what refuses
    // the next.
    record::RecordList list = sample_list(1, 3);
    c.change(list);
    const auto written = record_file::write_protobuf_file(list, p);
    if (!c.error.empty()) {
      ASSERT_FALSE(written.ok());
      EXPECT_EQ(written.error(), c.error);
      EXPECT_EQ(slurp(p), old_bytes) << "the old file stays";
      continue;
    }
    ASSERT_TRUE(written.ok()) << written.error();
    auto back = record_file::read_protobuf_file<record::RecordList>(p);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_TRUE(record::equal(*back, list));
  }
  act_record::ActRecordList act;
  // Field 2 of an activity record is its time stamp, and it meets the same text bound as the texts
  // of a RecordList.
  act.Records.emplace_back().Timestamp.assign(kTextBound + 1, 't');
  const auto act_written = record_file::write_protobuf_file(act, path("A.protobuf"));
  ASSERT_FALSE(act_written.ok());
  EXPECT_EQ(act_written.error(),
            "Failed to write data to .protobuf file: Field longer than a record file holds: field 2 claims "
            "16777217 "
            "bytes, at most 16777216");
  // No file was there before, so a refusal must not leave an empty or partial one either.
  EXPECT_FALSE(fs::exists(path("A.protobuf")));
}

// The longest record the project draws (an hour at 600 Hz) with a signed
// trace of the same length, through a file and back.
TEST_F(RecordFileTest, AnHourLongRecordRoundTrips) {
  // 3600 seconds at 600 samples each are 2,160,000 samples, well under the bound of 16,777,216
  // values.
  record::RecordList list = sample_list(1, 2'160'000);
  // A negative int32 takes ten bytes on the wire, so this trace alone is about 21.6 MB. The byte
  // limit for such a field therefore has to allow for ten bytes per value, not for the one or two
  // of ordinary samples.
  list.Records[0].Highpass.assign(2'160'000, -300);
  const record::RecordList original = list;
  ASSERT_TRUE(record_file::write_protobuf_file(list, path("long.protobuf")).ok());
  auto back = record_file::read_protobuf_file<record::RecordList>(path("long.protobuf"));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_TRUE(record::equal(*back, original));
}

TEST_F(RecordFileTest, FailedWritesLeaveTheOldFileIntact) {
  record::RecordList old_list = sample_list(2, 10);
  const std::string old_bytes = record::encode_record_list(old_list);
  const std::string record_file = path("R0101.protobuf");
  // A folder under the target's name: the write must fail there and leave the folder in place.
  fs::create_directory(path("taken.protobuf"));

  struct Case {
    const char* name;
    std::string target;
    std::string error;
  };
  const Case cases[] = {
      // Running as root, a read-only folder would not stop us; a parent
      // that is a file stops everyone.
      {"parent of the target is a record file", record_file + "/inner.protobuf",
       "Failed to create .protobuf file: Not a directory"},
      {"target is a folder", path("taken.protobuf"), "Failed to create .protobuf file: Is a directory"},
      {"folder does not exist", path("nowhere/R0101.protobuf"),
       "Failed to create .protobuf file: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restored for each case, so damage done by one is reported there and does not carry over into
    // the next.
    put(record_file, old_bytes);
    record::RecordList list = sample_list(3, 20);
    auto st = record_file::write_protobuf_file(list, c.target);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), c.error);
    EXPECT_EQ(slurp(record_file), old_bytes);
    EXPECT_TRUE(fs::is_directory(path("taken.protobuf")));
    // Rules out both a leftover temporary file and a missing folder created along the way.
    EXPECT_EQ(listing(), (std::vector<std::string>{"R0101.protobuf", "taken.protobuf"}));
  }
}

// A file-size limit makes the write of the bytes fail part-way, as a full
// disk would.
TEST_F(RecordFileTest, WriteErrorPartWayKeepsTheOldFileAndRemovesTheTemporary) {
  const std::string p = path("R0101.protobuf");
  record::RecordList old_list = sample_list(1, 10);
  const std::string old_bytes = record::encode_record_list(old_list);
  put(p, old_bytes);
  // Ten records of 1500 samples take at least 15,000 bytes, since each sample needs one or more.
  // That is well past the limit of 4096 set below, so the write has to break off.
  record::RecordList big = sample_list(10, 1500);

  struct sigaction ignore {
  }, previous{};
  // By default SIGXFSZ ends the process. With the signal ignored, the write that passes the limit
  // returns EFBIG instead, which is the "File too large" expected below.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again without special rights.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is only kept here and checked after the limit and the signal handler are restored.
  // A failing ASSERT in between would return early and leave both in force for the tests that
  // follow.
  auto st = record_file::write_protobuf_file(big, p);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);

  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Failed to open .protobuf file: File too large");
  EXPECT_EQ(slurp(p), old_bytes);
  EXPECT_EQ(listing(), std::vector<std::string>{"R0101.protobuf"});
}

TEST_F(RecordFileTest, ReplacementIsWholeAndKeepsPermissions) {
  const std::string p = path("R0101.protobuf");
  record::RecordList big = sample_list(20, 1500);
  ASSERT_TRUE(record_file::write_protobuf_file(big, p).ok());
  // Mode 0640 differs from the 0644 a new file gets under the common umask of 022, so a
  // replacement that kept its own default mode would be noticed.
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  record::RecordList small = sample_list(1, 5);
  ASSERT_TRUE(record_file::write_protobuf_file(small, p).ok());
  // The second list is much shorter than the first, so writing over the old bytes without cutting
  // the file would leave a tail behind.
  EXPECT_EQ(slurp(p), record::encode_record_list(small)) << "nothing of the longer file is left";
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A record file kept on other storage and linked into the working folder
// stays that file: the save lands there and the link stays a link.
TEST_F(RecordFileTest, LinkedRecordFileIsWrittenWhereTheLinkLeads) {
  fs::create_directory(path("storage"));
  const std::string stored = path("storage/R0101.protobuf");
  const std::string linked = path("R0101.protobuf");
  put(stored, "old");
  // A relative target is resolved from the folder of the link, not from the current directory of
  // the process, so the writer has to do the same to find the stored file.
  fs::create_symlink("storage/R0101.protobuf", linked);
  record::RecordList list = sample_list(2, 10);
  ASSERT_TRUE(record_file::write_protobuf_file(list, linked).ok());
  EXPECT_TRUE(fs::is_symlink(linked));
  // The link's text must also be unchanged: a link made anew with an absolute path would still
  // lead to the file but would break when the folders are moved.
  EXPECT_EQ(fs::read_symlink(linked), "storage/R0101.protobuf");
  EXPECT_EQ(slurp(stored), record::encode_record_list(list));
  EXPECT_EQ(listing(), (std::vector<std::string>{"R0101.protobuf", "storage"}));
  // Counts the entries of the storage folder, where a temporary file for this write could have
  // been left without showing in the listing above.
  EXPECT_EQ(std::distance(fs::directory_iterator(path("storage")), fs::directory_iterator()), 1);
}

// Also as root, who may write any file: the owner's missing write bit counts.
TEST_F(RecordFileTest, ReadOnlyTargetIsNotReplaced) {
  const std::string p = path("R0101.protobuf");
  put(p, "old");
  // Replaces the whole mode, leaving 0400. A rename over the file needs rights on the folder only
  // and would succeed, so the refusal depends on the writer looking at the file's own mode.
  fs::permissions(p, fs::perms::owner_read);
  record::RecordList list = sample_list(1, 5);
  auto st = record_file::write_protobuf_file(list, p);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Failed to create .protobuf file: Permission denied");
  EXPECT_EQ(slurp(p), "old");
}

// The stamp of what this program last read or wrote: its own writes never
// count as a change, anything another writer leaves in the file does.
TEST_F(RecordFileTest, ALoadedFileIsReplacedOnlyWhileUnchanged) {
  const std::string p = path("R0101.protobuf");
  record::RecordList first = sample_list(2, 10);
  record::RecordList other = sample_list(2, 10);
  // Both texts have 13 characters, so the encodings differ in content but not in size, and only a
  // comparison of the bytes or their hash can tell them apart. The ASSERT below guards this in
  // case sample_list is changed.
  other.Records[0].Comment = "NOISY \"START\"";  // same length, other bytes
  record::RecordList longer = sample_list(3, 10);
  ASSERT_EQ(record::encode_record_list(first).size(), record::encode_record_list(other).size());
  const std::string changed = std::string(record_file::kRecordFileChanged) + p;

  struct Case {
    const char* name;
    // What happens to the file after our stamped write of `first`.
    std::function<void()> meanwhile;
    std::string error;  // empty: the replacement goes ahead
  };
  // Content decides, not time: writing the same bytes again is no change, though the file is
  // newer. A removed file is let through because there are no saves in it to overwrite, while an
  // emptied one counts as changed.
  const Case cases[] = {
      {"nothing: our own write does not count", [] {}, ""},
      {"the same bytes written again", [&] { put(p, record::encode_record_list(first)); }, ""},
      {"another writer, same length", [&] { put(p, record::encode_record_list(other)); }, changed},
      {"another writer, longer", [&] { put(p, record::encode_record_list(longer)); }, changed},
      {"emptied", [&] { put(p, ""); }, changed},
      {"removed: nothing there to lose", [&] { fs::remove(p); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    record_file::RecordFileStamp stamp;
    ASSERT_TRUE(record_file::write_protobuf_file(first, p, &stamp).ok());
    EXPECT_TRUE(stamp.known);
    c.meanwhile();
    // Asked separately because slurp gives an empty string both for the emptied and for the
    // removed file.
    const bool existed = fs::exists(p);
    const std::string before = existed ? slurp(p) : std::string();
    record::RecordList mine = sample_list(4, 10);
    auto st = record_file::replace_loaded_record_file(mine, p, &stamp);
    if (c.error.empty()) {
      ASSERT_TRUE(st.ok()) << st.error();
      EXPECT_EQ(slurp(p), record::encode_record_list(mine));
      // And the next save of the same list goes ahead too.
      mine.Records[1].Comment = "saved again";
      // Works only if the replacement before it moved the stamp on to the bytes it wrote. With the
      // old stamp, the program's own save would look like another writer's.
      ASSERT_TRUE(record_file::replace_loaded_record_file(mine, p, &stamp).ok());
    } else {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error(), c.error);
      EXPECT_EQ(slurp(p), before) << "nothing is written";
      // A refusal must not take over the stamp of the file it found, or simply saving a second
      // time would overwrite the other writer's work.
      EXPECT_FALSE(record_file::replace_loaded_record_file(mine, p, &stamp).ok())
          << "until the file is read again";
    }
  }

  // A read stamps the bytes read; with no stamp at all there is nothing to
  // compare and the write goes ahead.
  put(p, record::encode_record_list(first));
  // This stamp comes from a read instead of a write. The same-length change made below shows that
  // it covers the content too.
  record_file::RecordFileStamp read_stamp;
  ASSERT_TRUE(record_file::read_protobuf_file<record::RecordList>(p, &read_stamp).ok());
  EXPECT_TRUE(record_file::check_record_file_unchanged(p, read_stamp).ok());
  put(p, record::encode_record_list(other));
  EXPECT_EQ(record_file::check_record_file_unchanged(p, read_stamp).error(), changed);
  EXPECT_TRUE(record_file::check_record_file_unchanged(p, record_file::RecordFileStamp{}).ok());

  // A failed write leaves the stamp as it was.
  record_file::RecordFileStamp kept = read_stamp;
  record::RecordList nowhere = sample_list(1, 1);
  // The target's folder does not exist, so nothing is placed. Had the stamp moved on to the
  // unwritten list, the next save would wrongly report the file as changed.
  EXPECT_FALSE(record_file::write_protobuf_file(nowhere, path("missing/R.protobuf"), &kept).ok());
  EXPECT_EQ(kept.size, read_stamp.size);
  EXPECT_EQ(kept.hash, read_stamp.hash);
}

// A long file's bytes are stamped a piece at a time: the same bytes give
// the same stamp, and one byte changed anywhere (either side of a piece's
// edge, the first, the last) gives another, which the check then tells.
TEST_F(RecordFileTest, ALongFilesStampTellsAnyChangedByte) {
  // 7 * 2^19 + 123 is 3,670,139 bytes, three and a half MiB and a bit, so the data does not end on
  // a MiB boundary.
  std::string bytes((7u << 19) + 123, '\0');
  // The pattern repeats every 251 bytes, which does not divide 1 MiB: byte 0 is 0 while byte 2^20
  // is 39. Stretches of 1 MiB therefore differ, and a hash that confused them could not pass
  // unnoticed for having equal input.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  const auto stamp = record_file::RecordFileStamp::of(bytes);
  // Hashes a copy at another address, so the stamp must depend on the bytes and not on the buffer
  // holding them.
  EXPECT_EQ(record_file::RecordFileStamp::of(std::string(bytes)).hash, stamp.hash);
  for (const std::size_t at : {std::size_t{0}, std::size_t{(1u << 20) - 1}, std::size_t{1u << 20},
                               std::size_t{(2u << 20) + 5}, bytes.size() - 1}) {
    SCOPED_TRACE(at);
    std::string changed = bytes;
    // Flipping one bit changes the byte whatever it held; a fixed character could happen to equal
    // it.
    changed[at] = static_cast<char>(changed[at] ^ 1);
    EXPECT_NE(record_file::RecordFileStamp::of(changed).hash, stamp.hash);
  }
  const std::string p = path("R0101.protobuf");
  put(p, bytes);
  EXPECT_TRUE(record_file::check_record_file_unchanged(p, stamp).ok());
  std::string changed = bytes;
  // The pattern has 46 here and 'x' is 120, so this is a real change, and the size stays the same.
  changed[(1u << 20) + 1] = 'x';
  put(p, changed);
  EXPECT_EQ(record_file::check_record_file_unchanged(p, stamp).error(),
            std::string(record_file::kRecordFileChanged) + p);
}

// The form that runs other work beside the write answers as the plain form
// does, in every outcome, and runs that work once the list passed its
// checks: not when the write is refused before, still when the bytes cannot
// be placed.
TEST_F(RecordFileTest, WorkBesideAWriteRunsOnceTheListPassedItsChecks) {
  const std::string p = path("R0101.protobuf");
  struct Case {
    const char* name;
    std::string target;
    // What happens to the file after our stamped write.
    std::function<void()> meanwhile;
    // False only for the case refused before the write; a failure to place the bytes comes after
    // the work was started.
    bool beside_runs;
  };
  // In the last case the stamp belongs to p while the target has no file. That passes the check as
  // a removed file does, so the failure comes only when the bytes are to be placed.
  const Case cases[] = {
      {"unchanged: written", p, [] {}, true},
      {"changed by another writer: refused", p, [&] { put(p, "theirs"); }, false},
      {"a folder that is not there: the bytes go nowhere", path("missing/R.protobuf"), [] {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct Outcome {
      bool ok;
      std::string error;
      std::string file;
      std::uint64_t stamp_size;
    };
    // Goes through the whole sequence from the first write on, so the plain and the combined form
    // start from the same file and the same stamp, and their outcomes can be compared field by
    // field.
    const auto attempt = [&](bool with_beside, int& runs) {
      record::RecordList first = sample_list(2, 10);
      record_file::RecordFileStamp stamp;
      // EXPECT instead of ASSERT, since a fatal assertion returns without a value and this lambda
      // returns an Outcome.
      EXPECT_TRUE(record_file::write_protobuf_file(first, p, &stamp).ok());
      c.meanwhile();
      record::RecordList mine = sample_list(4, 10);
      mine.Records[1].Comment = "mine";
      base::Status st;
      if (with_beside) {
        st = record_file::replace_loaded_record_file(mine, c.target, &stamp,
                                                     [&](const record::RecordList& seen) {
                                                       ++runs;
                                                       // The work is handed the caller's own list, not a
                                                       // copy, so it must treat the list as shared with the
                                                       // write.
                                                       EXPECT_EQ(&seen, &mine);
                                                       EXPECT_EQ(seen.Records[1].Comment, "mine");
                                                     });
      } else {
        st = record_file::replace_loaded_record_file(mine, c.target, &stamp);
      }
      if (st.ok()) EXPECT_EQ(slurp(c.target), record::encode_record_list(mine));
      return Outcome{st.ok(), st.ok() ? std::string() : st.error(), slurp(p), stamp.size};
    };
    int runs = 0;
    const Outcome plain = attempt(false, runs);
    const Outcome beside = attempt(true, runs);
    // The plain attempt leaves the counter alone, so it holds the runs of the second attempt only.
    // It is read after that call returned, which requires the work to be finished by then.
    EXPECT_EQ(runs, c.beside_runs ? 1 : 0);
    EXPECT_EQ(beside.ok, plain.ok);
    EXPECT_EQ(beside.error, plain.error);
    EXPECT_EQ(beside.file, plain.file);
    EXPECT_EQ(beside.stamp_size, plain.stamp_size);
    fs::remove(p);
  }
}

// A load that found no record file creates it only while still nothing is
// there: whatever appeared meanwhile (another window's file with its saves)
// is not written over.
TEST_F(RecordFileTest, ACreationIsRefusedWhereAFileAppeared) {
  const std::string p = path("R0101.protobuf");
  const std::string changed = std::string(record_file::kRecordFileChanged) + p;
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    std::string error;  // empty: the file is created
  };
  const Case cases[] = {
      {"still nothing", [] {}, ""},
      {"another window's file", [&] { put(p, "theirs"); }, changed},
      {"an empty file", [&] { put(p, ""); }, changed},
      {"a link that leads nowhere", [&] { fs::create_symlink("elsewhere.protobuf", p); }, changed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes a link itself and not what it leads to, and does not mind a missing file, so each
    // case starts with the name free.
    fs::remove(p);
    c.meanwhile();
    // fs::exists follows links and answers false for one that leads nowhere, so the link has to be
    // asked about by itself.
    const bool existed = fs::is_symlink(p) || fs::exists(p);
    const std::string before = fs::exists(p) ? slurp(p) : std::string();
    // This is not the same as a default stamp, which has nothing to compare and lets a write go
    // ahead over whatever is there. Here the absence of the file is itself the state that must
    // still hold.
    record_file::RecordFileStamp stamp = record_file::RecordFileStamp::nothing();
    record::RecordList list = sample_list(2, 4);
    auto st = record_file::replace_loaded_record_file(list, p, &stamp);
    if (c.error.empty()) {
      ASSERT_TRUE(st.ok()) << st.error();
      EXPECT_EQ(slurp(p), record::encode_record_list(list));
      // The stamp now is that of the file written: the next save goes ahead.
      EXPECT_FALSE(stamp.absent);
      list.Records[0].Comment = "saved";
      EXPECT_TRUE(record_file::replace_loaded_record_file(list, p, &stamp).ok());
    } else {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error(), c.error);
      // For the dangling link this checks that the link was not removed or replaced; there is no
      // content to compare in that case.
      EXPECT_EQ(fs::is_symlink(p) || fs::exists(p), existed);
      if (fs::exists(p)) {
        EXPECT_EQ(slurp(p), before);
      }
    }
  }
}

// While a writer holds a record file's lock, another process cannot lock the
// folder the file is replaced in (flock on a descriptor of one's own is what
// another process's writer does); once it lets go, it can. A linked record
// file is replaced where the link leads, so that folder is the one locked.
TEST_F(RecordFileTest, TheLockKeepsOtherProcessesOutOfTheFolderOfTheRename) {
  fs::create_directory(path("work"));
  fs::create_directory(path("storage"));
  put(path("storage/L.protobuf"), "stored");
  // The target is relative to the work folder, where the link lies, hence the leading "..".
  fs::create_symlink("../storage/L.protobuf", path("work/L.protobuf"));
  struct Case {
    const char* name;
    std::string record_file;
    std::string locked;  // the folder held
    std::string free;    // a folder not held
  };
  const Case cases[] = {
      {"a file in the working folder", path("work/R.protobuf"), path("work"), path("storage")},
      {"the same file spelled with . and ..", path("storage/../work/./R.protobuf"), path("work"),
       path("storage")},
      {"a linked file: where the link leads", path("work/L.protobuf"), path("storage"), path("work")},
  };
  // Tells whether a folder is free at this moment without waiting. An flock belongs to the opened
  // descriptor, so a second open conflicts with the lock even within one process, and no child
  // process is needed.
  const auto lockable = [](const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + folder);
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of blocking the test. A lock
    // gained here goes with the close below, so probing leaves the folder free.
    const bool got = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Saved first, because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    // Any other error says nothing about who holds the lock, so it stops the test instead of
    // passing for "held".
    if (!got && error != EWOULDBLOCK) throw std::runtime_error("flock failed on " + folder);
    return got;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Lives to the end of the inner block only, so the check after it sees the folder once the
      // destructor has run.
      const record_file::RecordFileLock lock(c.record_file);
      ASSERT_TRUE(lock.between_processes());
      // The lock gives back the path as it was spelled by the caller, although the folder it holds
      // is the resolved one.
      EXPECT_EQ(lock.path(), c.record_file);
      EXPECT_FALSE(lockable(c.locked));
      // Shows that the lock is no wider than needed: for the linked file, the folder of the link
      // itself stays open to others.
      EXPECT_TRUE(lockable(c.free));
    }
    EXPECT_TRUE(lockable(c.locked)) << "let go";
  }
  // A folder that does not exist has nothing to lock: only this process's
  // writers are kept apart, and the write fails as it would.
  const record_file::RecordFileLock nowhere(path("missing/R.protobuf"));
  EXPECT_FALSE(nowhere.between_processes());
  record::RecordList list = sample_list(1, 1);
  // Passes the lock in place of a path. The missing folder must come back as a failed status, as
  // it does for a plain path.
  EXPECT_FALSE(record_file::write_protobuf_file(list, nowhere).ok());
}

}  // namespace
