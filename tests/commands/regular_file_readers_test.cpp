// Every reader and in-place writer of the native side goes through the
// regular-file opener (base/regular_file.h): a FIFO and /dev/zero are refused
// with the reader's own text and "not a regular file", without blocking.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/file_io.h"
#include "base/line_reader.h"
#include "commands/filter_runner.h"
#include "exports/edf_writer.h"
#include "exports/export_text.h"
#include "record_file/record_file.h"
#include "recorder/dat_file.h"
#include "recorder/hat_file.h"
#include "recorder/recorder_fixtures.h"
#include "recorder/recorder_header.h"
#include "support/watchdog.h"

namespace {

using fixtures::returns;

// Every reader of recorder, record and filter files, and every in-place
// writer, refuses a FIFO and /dev/zero with its own text and the cause.
TEST(RegularFileReaders, EveryReaderAndWriterRefusesThem) {
  fixtures::TempDir dir;
  const std::string fifo = dir.path("pipe.HAT");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  using Run = std::function<std::string(const std::string&)>;
  auto error = [](const auto& result) { return result ? std::string("<ok>") : result.error(); };
  const std::int16_t samples[] = {1, 2};
  struct Case {
    const char* name;
    Run run;
    std::string error_start;  // followed by "not a regular file"
  };
  const Case cases[] = {
      {"read_file_bytes", [&](const std::string& p) { return error(base::read_file_bytes(p)); }, ""},
      {"LineReader", [&](const std::string& p) { return error(base::LineReader::open(p)); }, ""},
      {"read_header_lines", [&](const std::string& p) { return error(recorder::read_header_lines(p)); }, ""},
      {"read_hat_file", [&](const std::string& p) { return error(recorder::read_hat_file(p)); },
       "Failed to read HAT file header: Failed to open file: "},
      {"read_dat_file", [&](const std::string& p) { return error(recorder::read_dat_file(p)); }, ""},
      {"read_protobuf_file",
       [&](const std::string& p) { return error(record_file::read_protobuf_file<record::RecordList>(p)); },
       "Could not open file: "},
      {"read_u16_file (the filter program's outputs)",
       [&](const std::string& p) { return error(commands::read_u16_file(p)); },
       "Failed to open file <path>: "},
      {"write_whole_file (the text exports)",
       [&](const std::string& p) { return error(exports::write_whole_file(p, "text")); }, ""},
      {"write_edf_file",
       [&](const std::string& p) {
         return error(exports::write_edf_file(samples, "24.12.23", "08.15.30", "JVX", 1, 2, 1.0, p));
       },
       "Error creating .edf file: "},
  };
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " on " + path);
      std::string expected = c.error_start;
      if (const auto at = expected.find("<path>"); at != std::string::npos) expected.replace(at, 6, path);
      EXPECT_EQ(returns(std::string(c.name) + " on " + path, [&] { return c.run(path); }),
                expected + "not a regular file");
    }
  }
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

}  // namespace
