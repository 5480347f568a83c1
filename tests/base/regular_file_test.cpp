// Opening inputs and in-place outputs: regular files (and, for reading,
// folders) open; FIFOs, devices and sockets are refused without blocking and
// without a byte read or written. That every reader and writer of the native
// side goes through the check is tested in tests/commands.
#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "recorder/recorder_fixtures.h"
#include "support/watchdog.h"

namespace {

using fixtures::returns;

// A folder with a FIFO, a listening UNIX socket, a regular file and a
// subfolder in it.
struct SpecialFiles {
  fixtures::TempDir dir;
  std::string fifo = dir.path("pipe.HAT");
  std::string socket_path = dir.path("socket.HAT");
  std::string regular = dir.write("R0101.HAT", "some bytes\n");
  std::string folder = dir.path("folder");
  int socket_fd = -1;

  SpecialFiles() {
    if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    std::filesystem::create_directory(folder);
    socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    if (socket_fd < 0 || ::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_fd, 1) != 0) {
      throw std::runtime_error("cannot make a socket");
    }
  }
  ~SpecialFiles() { ::close(socket_fd); }
};

// The FIFO's far end, opened without blocking: as a writer with bytes waiting
// (needs a reader first, so one is held for the while) or as a reader.
struct FifoEnd {
  int fd = -1;
  int keeper = -1;
  ~FifoEnd() {
    if (fd >= 0) ::close(fd);
    if (keeper >= 0) ::close(keeper);
  }
};

FifoEnd writer_with_bytes(const std::string& fifo) {
  FifoEnd end;
  end.keeper = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  end.fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  EXPECT_GE(end.fd, 0) << std::strerror(errno);
  EXPECT_EQ(::write(end.fd, "abc", 3), 3);
  ::close(end.keeper);
  end.keeper = -1;
  return end;
}

FifoEnd reader_of(const std::string& fifo) {
  FifoEnd end;
  end.fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  EXPECT_GE(end.fd, 0) << std::strerror(errno);
  return end;
}

std::string error_of_reading(const std::string& path) {
  auto fd = returns("open_for_reading " + path, [&] { return base::open_for_reading(path); });
  return fd ? std::string("<opened>") : fd.error();
}

std::string error_of_writing(const std::string& path) {
  auto fd = returns("open_for_writing " + path, [&] { return base::open_for_writing(path); });
  return fd ? std::string("<opened>") : fd.error();
}

TEST(RegularFile, OpensForReadingOnlyWhatCanBeRead) {
  SpecialFiles f;
  const auto writer = writer_with_bytes(f.fifo);
  struct Case {
    const char* name;
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"a regular file", f.regular, "<opened>"},
      {"a folder (its first read fails)", f.folder, "<opened>"},
      {"a missing file", f.dir.path("missing"), "No such file or directory"},
      {"a FIFO with bytes waiting", f.fifo, "not a regular file"},
      {"/dev/zero", "/dev/zero", "not a regular file"},
      {"/dev/null", "/dev/null", "not a regular file"},
      {"a socket", f.socket_path, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of_reading(c.path), c.error);
  }
  // The refusal read nothing: the FIFO's bytes are still there.
  const auto reader = reader_of(f.fifo);
  char buf[8];
  EXPECT_EQ(::read(reader.fd, buf, sizeof buf), 3);

  // What opens reads in blocking mode, as any file does.
  auto fd = base::open_for_reading(f.regular);
  ASSERT_TRUE(fd) << fd.error();
  EXPECT_EQ(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(::read(fd->get(), buf, 4), 4);
}

TEST(RegularFile, OpensForWritingOnlyRegularFiles) {
  SpecialFiles f;
  const std::string old_file = f.dir.write("old.txt", "old content");
  struct Case {
    const char* name;
    std::string path;
    std::string error;
  };
  const Case refusals[] = {
      {"a FIFO nobody reads", f.fifo, "not a regular file"},
      {"a folder", f.folder, "Is a directory"},
      {"a missing folder", f.dir.path("missing/out.txt"), "No such file or directory"},
      {"/dev/null", "/dev/null", "not a regular file"},
      {"a socket", f.socket_path, "not a regular file"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of_writing(c.path), c.error);
  }
  {
    // With a reader the open itself would succeed; the check refuses it and
    // the reader receives nothing, not even the end of a writer.
    const auto reader = reader_of(f.fifo);
    EXPECT_EQ(error_of_writing(f.fifo), "not a regular file");
    char buf[8];
    errno = 0;
    EXPECT_LE(::read(reader.fd, buf, sizeof buf), 0);
  }
  EXPECT_TRUE(std::filesystem::is_fifo(f.fifo));

  // A regular file is truncated, a missing one created; both block as usual.
  for (const std::string& path : {old_file, f.dir.path("new.txt")}) {
    SCOPED_TRACE(path);
    auto fd = base::open_for_writing(path);
    ASSERT_TRUE(fd) << fd.error();
    EXPECT_EQ(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_EQ(::write(fd->get(), "new", 3), 3);
  }
  EXPECT_EQ(std::filesystem::file_size(old_file), 3u);
}

}  // namespace
