// A FIFO or a device where a command expects a file, through the dispatcher:
// every command that reads a file answers its own open-failure text with the
// cause "not a regular file" instead of blocking for good (a FIFO) or reading
// without end (/dev/zero), and the exports refuse such an output without
// writing to it. A watchdog only keeps a broken build from hanging the test.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "commands/ecg_fixtures.h"
#include "shell/app_handle_impl.h"
#include "shell/shell.h"
#include "shell/shell_answer.h"
#include "support/watchdog.h"

namespace {

using fixtures::PendingCall;
using nlohmann::json;

using fixtures::answer;
using fixtures::Outcome;

class SpecialFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(work);
    shell.setup();
  }

  fixtures::TempDir dir;
  std::string fifo = dir.path("pipe.HAT");
  std::string work = dir.path("empty-work");
  shell::Shell shell{std::make_shared<shell::ShellAppHandle>(nullptr, "/nonexistent/qv_jvx_filters_tarn")};
};

TEST_F(SpecialFilesTest, EveryReadingCommandRefusesAFifoAndADevice) {
  struct Case {
    const char* command;
    std::string key;
    std::string error;
  };
  const std::string refused = "not a regular file";
  const Case cases[] = {
      {"get_header", "filePath", "Error reading hat file"},
      {"get_dat_data", "filePath", "Error reading dat file: " + refused},
      {"get_dat_header_raw", "file", "Failed to open file: " + refused},
      {"get_ids_from_hat", "filePath", "Failed to open file"},
      {"get_ids_from_act", "filePath", "Failed to open file: " + refused},
      {"get_ecg_protobuf", "filePath", "Could not open file: " + refused},
      {"get_act_header", "filePath", "Failed to read ACT file header: " + refused},
      {"get_ecg_from_file", "hatFile",
       "Error reading HAT file: Failed to read HAT file header: Failed to open file: " + refused},
      {"get_act_from_file", "actFile", "Failed to read ACT file: Failed to read ACT file: " + refused},
  };
  for (const std::string& path : {fifo, std::string("/dev/zero")}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.command) + " on " + path);
      json args = {{c.key, path}};
      if (c.key == "hatFile" || c.key == "actFile") args["workingDir"] = work;
      const Outcome o = answer(shell, c.command, args);
      EXPECT_FALSE(o.ok);
      EXPECT_EQ(o.payload, c.error);
    }
  }
  // Nothing was created on the way: no record file of "pipe" or "zero".
  EXPECT_TRUE(std::filesystem::is_empty(work));
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

TEST_F(SpecialFilesTest, ARecordFileThatIsAFifoIsRefused) {
  fixtures::EcgRecordingSpec plan;
  plan.records = fixtures::records_with_ids({1, 2});
  const auto rec = fixtures::write_ecg_recording(dir, plan);
  ASSERT_EQ(::mkfifo(rec.record.c_str(), 0600), 0);
  const Outcome o = answer(shell, "get_ecg_from_file", {{"hatFile", rec.hat}, {"workingDir", rec.work}});
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.payload, "Error reading protobuf: Could not open file: not a regular file");
  EXPECT_TRUE(std::filesystem::is_fifo(rec.record));
}

// The EDF export and the text exports: a FIFO at their path, read or not,
// receives nothing, and a device (here behind a link) is refused as well.
TEST_F(SpecialFilesTest, ExportsRefuseAFifoOrADeviceAsTheirOutput) {
  fixtures::EcgRecordingSpec plan;
  plan.records = fixtures::records_with_ids({1, 2});
  const auto rec = fixtures::write_ecg_recording(dir, plan);
  ASSERT_TRUE(answer(shell, "get_ecg_from_file", {{"hatFile", rec.hat}, {"workingDir", rec.work}}).ok);
  const auto edf = [](const std::string& out) {
    return json{{"isDdMm", true}, {"dateSep", "."}, {"timeSep", ":"}, {"outputFilePath", out}};
  };
  const std::string edf_refused = "Error writing to .edf file: Error creating .edf file: not a regular file";
  // The export writes only a name ending in ".edf": the FIFO and the device
  // are met under such a name.
  const std::string edf_fifo = rec.work + "/pipe.edf";
  ASSERT_EQ(::mkfifo(edf_fifo.c_str(), 0600), 0);
  const std::string device = rec.work + "/device.edf";
  std::filesystem::create_symlink("/dev/null", device);

  EXPECT_EQ(answer(shell, "export_to_edf", edf(edf_fifo)).payload, edf_refused);
  EXPECT_EQ(answer(shell, "export_to_edf", edf(device)).payload, edf_refused);
  {
    const int reader = ::open(edf_fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(answer(shell, "export_to_edf", edf(edf_fifo)).payload, edf_refused);
    char byte;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
  }

  const std::string zev = rec.work + "/R0101.ZEV";
  ASSERT_EQ(::mkfifo(zev.c_str(), 0600), 0);
  const Outcome text = answer(shell, "write_to_zev_hrv_cqi",
                              {{"filename", "R0101"},
                               {"workingDir", rec.work},
                               {"userOrPc", "user"},
                               {"datetimeFormat", "dd.mm.yy HH:MM:SS"},
                               {"pcPointOffset", -14}});
  EXPECT_FALSE(text.ok);
  EXPECT_EQ(text.payload, "Error writing to ZEV file: not a regular file\n");
  EXPECT_TRUE(std::filesystem::is_fifo(zev));
  EXPECT_TRUE(std::filesystem::is_fifo(edf_fifo));
  EXPECT_TRUE(std::filesystem::is_symlink(device));
}

}  // namespace
