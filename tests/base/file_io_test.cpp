// Whole-file reads, the atomic file writer and the folder maker: modes,
// symbolic links, failures that leave the old file and no temporary file
// behind, and paths holding a NUL, which no opener or writer takes.
#include "base/file_io.h"
#include "base/line_reader.h"
#include "base/regular_file.h"
#include "base/system_error.h"
#include "base/write_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "recorder/recorder_fixtures.h"
#include "support/resolution_ways.h"

namespace {

namespace fs = std::filesystem;

TEST(RecorderText, ReadFileBytes) {
  fixtures::TempDir dir;
  const std::string bytes("a\0b\r\n\xFF", 6);
  auto got = base::read_file_bytes(dir.write("raw.bin", bytes));
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, bytes);
  auto folder = base::read_file_bytes(dir.root().string());
  EXPECT_FALSE(folder.ok()) << "a folder is no file";
  auto missing = base::read_file_bytes(dir.path("nothing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
}

// A descriptor is read from where it stands to its end or to the limit,
// whether or not the file tells its size, and more than one read holds.
TEST(ReadFdBytes, ReadsToTheEndOrTheLimit) {
  fixtures::TempDir dir;
  std::string big(200'000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  const std::string path = dir.write("big.bin", big);
  struct Case {
    const char* name;
    off_t start;
    std::size_t limit;
    std::string expected;
  };
  const Case cases[] = {
      {"whole file", 0, SIZE_MAX, big},
      {"first bytes", 0, 4096, big.substr(0, 4096)},
      {"limit past the end", 0, big.size() + 1, big},
      {"limit at the end", 0, big.size(), big},
      {"from where the descriptor stands", 150'000, SIZE_MAX, big.substr(150'000)},
      {"from the middle, bounded", 150'000, 70'000, big.substr(150'000)},
      {"no bytes asked", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fd = base::open_for_reading(path);
    ASSERT_TRUE(fd.ok()) << fd.error();
    ASSERT_EQ(::lseek(fd->get(), c.start, SEEK_SET), c.start);
    auto got = base::read_fd_bytes(fd->get(), c.limit);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, c.expected);
  }

  // A pipe tells no size: what it carries comes through the spare buffer.
  for (const std::size_t limit : {SIZE_MAX, std::size_t{100'000}}) {
    SCOPED_TRACE("pipe, limit " + std::to_string(limit));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::thread writer([&] {
      for (std::size_t done = 0; done < big.size();) {
        const ssize_t n = ::write(ends[1], big.data() + done, big.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      ::close(ends[1]);
    });
    auto got = base::read_fd_bytes(ends[0], limit);
    // The rest is drained, so the writer ends without a broken pipe.
    auto rest = base::read_fd_bytes(ends[0]);
    ::close(ends[0]);
    writer.join();
    ASSERT_TRUE(rest.ok()) << rest.error();
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, big.substr(0, std::min(limit, big.size())));
  }

  auto folder = base::open_for_reading(dir.root().string());
  ASSERT_TRUE(folder.ok());
  auto failed = base::read_fd_bytes(folder->get());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Is a directory");
}

// Every layer's texts after a failed system call are these words.
// More than a pipe holds at once: the writer goes on after each part the
// reader takes, and every byte arrives in order. A descriptor not open for
// writing answers the write's errno.
TEST(WriteAll, WritesEveryByteOrAnswersTheErrno) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::string bytes(1 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  std::string got;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  });
  EXPECT_EQ(base::write_all(ends[1], bytes), 0);
  ::close(ends[1]);
  reader.join();
  ::close(ends[0]);
  EXPECT_TRUE(got == bytes) << got.size() << " of " << bytes.size() << " bytes";

  fixtures::TempDir dir;
  const base::FileDescriptor read_only(::open(dir.write("r.txt", "x").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(read_only.get(), 0);
  EXPECT_EQ(base::write_all(read_only.get(), "more"), EBADF);
  EXPECT_EQ(base::write_all(read_only.get(), ""), 0);
}

TEST(SystemErrorText, GivesTheWordsOfStrerror) {
  for (const int e : {ENOENT, EACCES, EISDIR, ENOMEM, ELOOP, EAGAIN, 0, 9999}) {
    SCOPED_TRACE(e);
    // Copied first: glibc frees the text of an unknown value at the next call.
    const std::string expected = std::strerror(e);
    EXPECT_EQ(base::system_error_text(e), expected);
  }
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names in a folder, sorted: a temporary file left behind shows here.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t mode_of(const fs::path& p) {
  struct stat info {};
  if (::stat(p.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

constexpr base::ReplaceTexts kTexts{"create: ", "write: "};

TEST(ReplaceFile, KeepsTheModeOfTheFileItReplaces) {
  struct Case {
    const char* name;
    bool exists;
    mode_t old_mode;
    mode_t expected;
  };
  const Case cases[] = {
      {"a new file is 0644 whatever the umask", false, 0, 0644},
      {"owner only", true, 0600, 0600},
      {"group readable", true, 0640, 0640},
      {"a program loses its execute bits", true, 0755, 0644},
      {"group-writable program", true, 0775, 0664},
      {"set-user program", true, 04755, 0644},
  };
  // A strict umask would give a new file 0600 if the writer left the mode to it.
  const mode_t saved_umask = ::umask(077);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    const fs::path p = dir.path("settings.json");
    if (c.exists) {
      dir.write("settings.json", "a longer old content");
      ::chmod(p.c_str(), c.old_mode);
    }
    auto st = base::replace_file(p.string(), "new", kTexts);
    ASSERT_TRUE(st.ok()) << st.error();
    EXPECT_EQ(slurp(p), "new") << "nothing of the longer old file is left";
    EXPECT_EQ(mode_of(p), c.expected);
    EXPECT_EQ(listing(dir.root()), std::vector<std::string>{"settings.json"});
  }
  ::umask(saved_umask);
}

// The descriptors this process has open, by number.
std::vector<std::string> open_descriptors() {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A large file replaced is held open across the rename and closed on a
// thread of its own: each replace leaves the new bytes in place, a reader
// of the old file keeps what it opened, and every descriptor the writer
// took is closed in the end (waited for, as the closing threads run late).
TEST(ReplaceFile, ALargeReplacedFileIsClosedElsewhereAndNothingStaysOpen) {
  fixtures::TempDir dir;
  const fs::path p = dir.path("list.protobuf");
  const std::string large(3u << 20, 'a');
  dir.write("list.protobuf", large);
  std::ifstream old_reader(p, std::ios::binary);
  const auto before = open_descriptors();
  std::string last;
  for (int i = 0; i < 20; ++i) {
    last = std::string((1u << 20) + static_cast<std::size_t>(i), static_cast<char>('b' + i));
    auto st = base::replace_file(p.string(), last, kTexts);
    ASSERT_TRUE(st.ok()) << st.error();
    ASSERT_EQ(slurp(p), last);
  }
  EXPECT_EQ(listing(dir.root()), std::vector<std::string>{"list.protobuf"});
  std::string kept((std::istreambuf_iterator<char>(old_reader)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(kept == large) << "an open reader keeps the bytes it opened";
  for (int waited_ms = 0; open_descriptors() != before && waited_ms < 60000; ++waited_ms)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(open_descriptors(), before);
}

// The link stays where it is and names what it named; the file it leads to
// gets the bytes, in its own folder.
TEST(ReplaceFile, WritesThroughSymbolicLinks) {
  struct Case {
    const char* name;
    bool target_exists;
    // Links in the working folder, the first is written: {name, what it names}.
    // "@" stands for the storage folder's absolute path.
    std::vector<std::pair<std::string, std::string>> links;
  };
  const Case cases[] = {
      {"absolute link to other storage", true, {{"R.protobuf", "@/R.protobuf"}}},
      {"relative link", true, {{"R.protobuf", "../storage/R.protobuf"}}},
      {"chain of links", true, {{"R.protobuf", "hop"}, {"hop", "../storage/R.protobuf"}}},
      {"dangling link creates its target", false, {{"R.protobuf", "@/R.protobuf"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    const fs::path work = dir.root() / "work";
    const fs::path storage = dir.root() / "storage";
    fs::create_directories(work);
    fs::create_directories(storage);
    const fs::path target = storage / "R.protobuf";
    if (c.target_exists) {
      std::ofstream(target, std::ios::binary) << "old content";
      ::chmod(target.c_str(), 0600);
    }
    std::vector<std::string> work_names;
    for (const auto& [name, to] : c.links) {
      const std::string named = to.starts_with('@') ? storage.string() + to.substr(1) : to;
      fs::create_symlink(named, work / name);
      work_names.push_back(name);
    }
    std::sort(work_names.begin(), work_names.end());

    const fs::path link = work / c.links.front().first;
    const fs::path link_names = fs::read_symlink(link);
    auto st = base::replace_file(link.string(), "new", kTexts);
    ASSERT_TRUE(st.ok()) << st.error();
    EXPECT_TRUE(fs::is_symlink(link)) << "the link stays a link";
    EXPECT_EQ(fs::read_symlink(link), link_names);
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(mode_of(target), c.target_exists ? 0600 : 0644);
    EXPECT_EQ(listing(work), work_names);
    EXPECT_EQ(listing(storage), std::vector<std::string>{"R.protobuf"});
  }
}

// Both writers (the atomic one and the in-place one) ask the same write
// guard: a link in the last place is followed only to a file of its own
// kind, and nothing lands in a guarded folder of programs, by path or by a
// link on the way. A refusal leaves every file as it was.
TEST(WriteGuard, BothWritersRefuseLinksToOtherKindsAndProgramFolders) {
  struct Case {
    const char* name;
    std::string path;   // below the test's folder
    std::string error;  // empty: written
    std::string lands;  // the file that gets the bytes when written
  };
  const Case cases[] = {
      {"link named like an export to a shell start-up file", "work/x.edf",
       std::string(base::kLinkToOtherKind), ""},
      {"link named like a table to a text file", "work/x.ZEV", std::string(base::kLinkToOtherKind), ""},
      {"link without an extension", "work/plain", std::string(base::kLinkToOtherKind), ""},
      {"link to a file of the same kind, case aside", "work/y.EDF", "", "storage/y.edf"},
      {"a file in the versions folder", "versions/3.0.0/qv-jvx-analyzer", std::string(base::kProgramFolder),
       ""},
      {"a new file in the versions folder", "versions/3.0.0/new.ZEV", std::string(base::kProgramFolder), ""},
      {"a folder link into the versions folder", "work/into/3.0.0/new.ZEV", std::string(base::kProgramFolder),
       ""},
      {"a file link into the versions folder", "work/prog.edf", std::string(base::kProgramFolder), ""},
      {"the versions folder by .. steps", "work/../versions/3.0.0/r.protobuf",
       std::string(base::kProgramFolder), ""},
      {"an ordinary new file", "work/new.ZEV", "", "work/new.ZEV"},
  };
  using Writer = base::Status (*)(const std::string&, std::string_view);
  const std::pair<const char*, Writer> writers[] = {
      {"atomic writer", [](const std::string& p, std::string_view b) { return base::replace_file(p, b); }},
      {"in-place writer",
       [](const std::string& p, std::string_view b) -> base::Status {
         auto fd = base::open_for_writing(p);
         if (!fd) return base::fail(fd.error());
         if (::write(fd->get(), b.data(), b.size()) != static_cast<ssize_t>(b.size()))
           return base::fail("short");
         return {};
       }},
  };
  for (const auto& [writer_name, write] : writers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(writer_name) + ": " + c.name);
      fixtures::TempDir dir;
      const fs::path root = dir.root();
      fs::create_directories(root / "work");
      fs::create_directories(root / "storage");
      fs::create_directories(root / "versions" / "3.0.0");
      const std::string bashrc = dir.write("storage/.bashrc", "# shell start-up\n");
      dir.write("storage/notes.txt", "notes");
      dir.write("storage/y.edf", "old edf");
      const std::string program = dir.write("versions/3.0.0/qv-jvx-analyzer", "#!program");
      ::chmod(program.c_str(), 0755);
      dir.write("versions/3.0.0/prog.edf", "shipped");
      fs::create_symlink(bashrc, root / "work" / "x.edf");
      fs::create_symlink("../storage/notes.txt", root / "work" / "x.ZEV");
      fs::create_symlink("../storage/notes.txt", root / "work" / "plain");
      fs::create_symlink("../storage/y.edf", root / "work" / "y.EDF");
      fs::create_symlink(root / "versions", root / "work" / "into");
      fs::create_symlink(root / "versions" / "3.0.0" / "prog.edf", root / "work" / "prog.edf");
      base::set_guarded_folders({root / "versions"});
      const auto versions_before = listing(root / "versions" / "3.0.0");

      auto st = write(dir.path(c.path), "new bytes");
      base::set_guarded_folders({});
      if (c.error.empty()) {
        ASSERT_TRUE(st.ok()) << st.error();
        EXPECT_EQ(slurp(root / c.lands), "new bytes");
      } else {
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error(), c.error);
      }
      EXPECT_EQ(slurp(bashrc), "# shell start-up\n");
      EXPECT_EQ(slurp(root / "storage" / "notes.txt"), "notes");
      EXPECT_EQ(slurp(program), "#!program");
      EXPECT_EQ(mode_of(program), 0755);
      EXPECT_EQ(slurp(root / "versions" / "3.0.0" / "prog.edf"), "shipped");
      EXPECT_EQ(listing(root / "versions" / "3.0.0"), versions_before);
      EXPECT_TRUE(fs::is_symlink(root / "work" / "x.edf"));
    }
  }
}

using Writer = base::Status (*)(const std::string&, std::string_view);

// The two writers every command writes through, behind one signature.
const std::pair<const char*, Writer> kWriters[] = {
    {"atomic writer", [](const std::string& p, std::string_view b) { return base::replace_file(p, b); }},
    {"in-place writer",
     [](const std::string& p, std::string_view b) -> base::Status {
       auto fd = base::open_for_writing(p);
       if (!fd) return base::fail(fd.error());
       if (::write(fd->get(), b.data(), b.size()) != static_cast<ssize_t>(b.size()))
         return base::fail("short");
       return {};
     }},
};

// No write lands in a hidden place of the home folder (a name starting with
// "." on the way down from it), however the path reaches it, except in the
// application's own data folder; the home's ordinary folders, its own
// files and hidden names elsewhere are written as before.
TEST(WriteGuard, BothWritersKeepOutOfTheHomesHiddenPlaces) {
  struct Case {
    const char* name;
    std::string path;  // below the test's folder
    bool refused;
  };
  const Case cases[] = {
      {"the shell's start-up file", "home/.bashrc", true},
      {"a new file in a folder the shell sources whole", "home/.bashrc.d/R0101-comments.txt", true},
      {"an autostart entry", "home/.config/autostart/R0101.ZEV", true},
      {"a key folder", "home/.ssh/authorized_keys", true},
      {"a program folder on the user's path", "home/.local/bin/R0101.edf", true},
      {"a hidden folder deeper down", "home/work/.git/hooks/R0101.ZEV", true},
      {"a working folder linked to the home, a hidden name in it", "tmp/home-link/.profile", true},
      {"a working folder linked to a key folder", "tmp/ssh-link/R0101.ZEV", true},
      {"the home by .. steps", "home/work/../.bashrc", true},
      {"a file link into a hidden folder", "tmp/keys.ZEV", true},
      {"the data folder in ~/.local/share", "home/.local/share/QV-JVX-Analyzer/settings.json", false},
      {"a file of the data folder's own folder", "home/.local/share/QV-JVX-Analyzer/filter_files/input.ecg",
       false},
      {"an ordinary file in the home", "home/R0101.ZEV", false},
      {"an ordinary folder of the home", "home/work/R0101.ZEV", false},
      {"a working folder linked to the home, an ordinary name", "tmp/home-link/R0101.ZEV", false},
      {"a hidden name outside the home", "tmp/.cache/R0101.ZEV", false},
      // Ways realpath cannot resolve, which the kernel follows all the same.
      {"a file link past PATH_MAX into a hidden folder", "far-keys.ZEV", true},
      {"a folder link past PATH_MAX to a key folder", "far-ssh/R0101.ZEV", true},
      {"39 links to a file in a hidden folder", "chain.ZEV", true},
      {"a folder link past PATH_MAX to an ordinary folder", "far-work/R0101.ZEV", false},
  };
  for (const auto& [writer_name, write] : kWriters) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(writer_name) + ": " + c.name);
      fixtures::TempDir dir;
      const fs::path root = dir.root();
      const fs::path home = root / "home";
      for (const char* folder :
           {"home/.bashrc.d", "home/.config/autostart", "home/.ssh", "home/.local/bin",
            "home/work/.git/hooks", "home/.local/share/QV-JVX-Analyzer/filter_files", "tmp/.cache"})
        fs::create_directories(root / folder);
      dir.write("home/.bashrc", "# shell start-up\n");
      dir.write("home/.ssh/keys.ZEV", "key\n");
      const fixtures::ResolutionWays ways(root);
      ways.beyond_path_max("far-keys.ZEV", "home/.ssh/keys.ZEV");
      ways.beyond_path_max("far-ssh", "home/.ssh");
      ways.beyond_path_max("far-work", "home/work");
      ways.chain("chain.ZEV", "home/.ssh/keys.ZEV");
      fs::create_directory_symlink(home, root / "tmp" / "home-link");
      fs::create_directory_symlink(home / ".ssh", root / "tmp" / "ssh-link");
      fs::create_symlink(home / ".ssh" / "keys.ZEV", root / "tmp" / "keys.ZEV");
      base::set_home_folders(home, {home / ".local" / "share" / "QV-JVX-Analyzer"});

      auto st = write(dir.path(c.path), "new bytes");
      base::set_home_folders({}, {});
      if (c.refused) {
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error(), base::kHiddenInHome);
      } else {
        ASSERT_TRUE(st.ok()) << st.error();
        EXPECT_EQ(slurp(root / c.path), "new bytes");
      }
      EXPECT_EQ(slurp(home / ".bashrc"), "# shell start-up\n");
      EXPECT_EQ(slurp(home / ".ssh" / "keys.ZEV"), "key\n");
      for (const char* folder :
           {"home/.bashrc.d", "home/.config/autostart", "home/.local/bin", "home/work/.git/hooks"})
        EXPECT_TRUE(listing(root / folder).empty()) << folder;
    }
  }
}

// Where the kernel cannot report a path's real location (its folder's real
// path is longer than a page), no writer lets the write through on a guess
// made from the text.
TEST(WriteGuard, BothWritersRefuseAPathWhoseRealLocationCannotBeTold) {
  for (const auto& [writer_name, write] : kWriters) {
    SCOPED_TRACE(writer_name);
    fixtures::TempDir dir;
    const fs::path root = dir.root();
    fs::create_directories(root / "home");
    const fixtures::ResolutionWays ways(root);
    base::set_home_folders(root / "home", {});
    auto st = write((root / "L1/L2/R0101.ZEV").string(), "new bytes");
    base::set_home_folders({}, {});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), std::string(base::kUnknownLocation) + ": File name too long");
    EXPECT_FALSE(fs::exists(root / "L1/L2/R0101.ZEV"));
  }
}

// A path holding a NUL is refused by every opener, writer and the folder
// maker with the one text, before a file is touched: the system calls would
// read the path only up to the NUL, so "victim.txt" NUL ".HAT" would open,
// truncate or replace "victim.txt", and ".bash_profile" NUL "/.." would pass
// every check as the folder above and make ".bash_profile" itself.
TEST(NulInPath, EveryOpenerWriterAndTheFolderMakerRefusesIt) {
  using Use = std::function<base::Status(const std::string&)>;
  const auto status_of = [](auto result) -> base::Status {
    if (!result) return base::fail(result.error());
    return {};
  };
  const std::pair<const char*, Use> uses[] = {
      {"open_for_reading", [&](const std::string& p) { return status_of(base::open_for_reading(p)); }},
      {"open_stream_for_reading",
       [&](const std::string& p) { return status_of(base::open_stream_for_reading(p)); }},
      {"read_file_bytes", [&](const std::string& p) { return status_of(base::read_file_bytes(p)); }},
      {"the line reader", [&](const std::string& p) { return status_of(base::LineReader::open(p)); }},
      {"open_for_writing", [&](const std::string& p) { return status_of(base::open_for_writing(p)); }},
      {"open_stream_for_writing",
       [&](const std::string& p) { return status_of(base::open_stream_for_writing(p)); }},
      {"replace_file", [](const std::string& p) { return base::replace_file(p, "new bytes"); }},
      {"write_target", [&](const std::string& p) { return status_of(base::write_target(p)); }},
      {"make_folder", [](const std::string& p) { return base::make_folder(p); }},
  };
  const auto nul = [](std::string_view before, std::string_view after) {
    std::string path(before);
    path.push_back('\0');
    return path.append(after);
  };
  for (const auto& [name, use] : uses) {
    fixtures::TempDir dir;
    const fs::path home = dir.root() / "home";
    fs::create_directories(home / "work");
    dir.write("home/.bash_profile", "# login shell\n");
    dir.write("home/work/R0101.HAT", "#1\tRecorder:\tX\n");
    base::set_home_folders(home, {});
    const std::string cases[] = {
        nul((home / "work" / "R0101.HAT").string(), ".txt"),
        nul((home / "work" / "R0101.HAT").string(), "/../R0102.HAT"),
        nul((home / ".bash_profile").string(), "/.."),
        nul((home / "work" / "new").string(), ""),
    };
    for (const std::string& path : cases) {
      SCOPED_TRACE(std::string(name) + " on " + path.substr(path.find('\0') - 4));
      const base::Status status = use(path);
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error(), base::kNulInPath);
    }
    base::set_home_folders({}, {});
    EXPECT_EQ(slurp(home / "work" / "R0101.HAT"), "#1\tRecorder:\tX\n");
    EXPECT_TRUE(fs::is_regular_file(home / ".bash_profile"));
    EXPECT_EQ(listing(home / "work"), std::vector<std::string>{"R0101.HAT"});
    EXPECT_EQ(listing(home), (std::vector<std::string>{".bash_profile", "work"}));
  }
}

// The folder maker makes one level where a write may go, and nowhere in a
// folder of programs (the guarded ones or the caller's) or in a hidden
// place of the home folder, by the folder's real place.
TEST(MakeFolder, MakesOneLevelWhereAWriteMayGo) {
  fixtures::TempDir dir;
  const fs::path root = dir.root();
  const fs::path home = root / "home";
  for (const char* folder : {"home/work", "home/.config", "versions", "tools"})
    fs::create_directories(root / folder);
  fs::create_directory_symlink(home, root / "home-link");
  base::set_guarded_folders({root / "versions"});
  base::set_home_folders(home, {});
  struct Case {
    const char* name;
    fs::path path;
    std::string error;  // empty: made
    fs::path made;
  };
  const Case cases[] = {
      {"an ordinary folder", home / "work" / "edf", "", home / "work" / "edf"},
      {"with a trailing /", home / "work" / "zev/", "", home / "work" / "zev"},
      {"a hidden folder of the home", home / ".bashrc.d", std::string(base::kHiddenInHome),
       home / ".bashrc.d"},
      {"in one, through a link", root / "home-link" / ".config" / "autostart",
       std::string(base::kHiddenInHome), home / ".config" / "autostart"},
      {"a guarded folder's own folder", root / "versions" / "2.1.0", std::string(base::kProgramFolder),
       root / "versions" / "2.1.0"},
      {"a folder of the caller's programs", root / "tools" / "bin", std::string(base::kProgramFolder),
       root / "tools" / "bin"},
      {"the parent missing", home / "work" / "a" / "b", base::system_error_text(ENOENT), home / "work" / "a"},
      {"there already", home / "work", base::system_error_text(EEXIST), home / "work"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const base::Status status = base::make_folder(c.path.string(), {root / "tools"});
    if (c.error.empty()) {
      ASSERT_TRUE(status.ok()) << status.error();
      EXPECT_TRUE(fs::is_directory(c.made));
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.error(), c.error);
      EXPECT_EQ(fs::exists(c.made), std::string_view(c.name) == "there already");
    }
  }
  base::set_guarded_folders({});
  base::set_home_folders({}, {});
}

// A file its owner made read-only is kept by both writers, with the
// system's own text for it; even as root, who may write any file, a file
// without its owner's write bit is not written. The atomic writer would
// otherwise replace it by rename whatever its mode.
TEST(WriteGuard, BothWritersKeepAFileItsOwnerMadeReadOnly) {
  struct Case {
    const char* name;
    mode_t mode;
    bool refused;
  };
  const Case cases[] = {
      {"read-only for everyone", 0444, true},
      {"readable by the owner alone", 0400, true},
      {"writable by the group, not the owner", 0464, true},
      {"no bits at all", 0000, true},
      {"writable by the owner", 0644, false},
      {"writable by the owner alone, not readable", 0200, false},
  };
  for (const auto& [writer_name, write] : kWriters) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(writer_name) + ": " + c.name);
      fixtures::TempDir dir;
      const fs::path p = dir.write("R0101.ZEV", "old table");
      ASSERT_EQ(::chmod(p.c_str(), c.mode), 0);
      auto st = write(p.string(), "new table");
      if (c.refused) {
        ASSERT_FALSE(st.ok());
        EXPECT_EQ(st.error(), "Permission denied");
        ::chmod(p.c_str(), 0600);  // to look at it without root
        EXPECT_EQ(slurp(p), "old table");
        ::chmod(p.c_str(), c.mode);
      } else {
        ASSERT_TRUE(st.ok()) << st.error();
        ::chmod(p.c_str(), 0600);
        EXPECT_EQ(slurp(p), "new table");
      }
      EXPECT_EQ(listing(dir.root()), std::vector<std::string>{"R0101.ZEV"});
    }
  }
  // The atomic writer reports it with its own text first.
  fixtures::TempDir dir;
  const fs::path p = dir.write("R0101.edf", "old");
  ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
  auto st = base::replace_file(p.string(), "new", kTexts);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "create: Permission denied");
}

// A second name of a file (a hard link in the working folder to a shell
// start-up file or a program) would get an in-place write's text too: the
// in-place writer refuses such a file before it truncates it; the atomic
// writer replaces the name it was given and the other name keeps the old
// content.
TEST(WriteGuard, NoWriterRewritesTheOtherNameOfAHardLinkedFile) {
  struct Case {
    const char* writer;
    Writer write;
    bool refused;
  };
  const Case cases[] = {
      {kWriters[0].first, kWriters[0].second, false},
      {kWriters[1].first, kWriters[1].second, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.writer);
    fixtures::TempDir dir;
    fs::create_directories(dir.root() / "home");
    fs::create_directories(dir.root() / "work");
    const fs::path other = dir.write("home/start-up.sh", "# the user's own\n");
    const fs::path named = dir.root() / "work" / "R0101-comments.txt";
    fs::create_hard_link(other, named);
    auto st = c.write(named.string(), "ok\nid > \"$HOME/PWNED\" #\n");
    if (c.refused) {
      ASSERT_FALSE(st.ok());
      EXPECT_EQ(st.error(), base::kOtherLinks);
      EXPECT_EQ(fs::hard_link_count(named), 2u);
    } else {
      ASSERT_TRUE(st.ok()) << st.error();
      EXPECT_EQ(slurp(named), "ok\nid > \"$HOME/PWNED\" #\n");
      EXPECT_EQ(fs::hard_link_count(named), 1u);
    }
    EXPECT_EQ(slurp(other), "# the user's own\n");
  }
}

TEST(ReplaceFile, FailuresLeaveTheOldFileAndNoTemporaryFile) {
  struct Case {
    const char* name;
    std::string target;  // below the test's folder
    std::string error;
  };
  const Case cases[] = {
      // Running as root, a read-only folder would not stop us; these stop everyone.
      {"folder does not exist", "missing/old.txt", "create: No such file or directory"},
      {"parent is a file", "old.txt/inner.txt", "create: Not a directory"},
      {"target is a folder", "folder", "create: Is a directory"},
      {"link that names itself", "loop", "create: Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    dir.write("old.txt", "old");
    fs::create_directory(dir.root() / "folder");
    fs::create_symlink("loop", dir.root() / "loop");
    const auto before = listing(dir.root());
    auto st = base::replace_file(dir.path(c.target), "new", kTexts);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), c.error);
    EXPECT_EQ(slurp(dir.root() / "old.txt"), "old");
    EXPECT_TRUE(fs::is_directory(dir.root() / "folder"));
    EXPECT_EQ(listing(dir.root()), before);
  }
}

// A file-size limit makes the write of the bytes fail part-way, as a full
// disk would.
TEST(ReplaceFile, AWriteErrorPartWayKeepsTheOldFile) {
  fixtures::TempDir dir;
  const std::string p = dir.write("old.txt", "old");
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto with_texts = base::replace_file(p, std::string(10000, 'x'), kTexts);
  auto without_texts = base::replace_file(p, std::string(10000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &previous, nullptr);

  ASSERT_FALSE(with_texts.ok());
  EXPECT_EQ(with_texts.error(), "write: File too large");
  ASSERT_FALSE(without_texts.ok());
  EXPECT_EQ(without_texts.error(), "File too large") << "no texts: the system's description alone";
  EXPECT_EQ(slurp(p), "old");
  EXPECT_EQ(listing(dir.root()), std::vector<std::string>{"old.txt"});
}

// What a writer leaves in a slot of the target's temporary names, and
// whether the next write must clear it.
enum class Leftover { stale, live, killed_writer, fifo, link };

TEST(ReplaceFile, RemovesTemporaryFilesOfKilledWritersOnly) {
  struct Case {
    const char* name;
    std::vector<Leftover> slots;  // slot i holds slots[i]
    std::vector<bool> stays;      // whether slot i is still there after the write
  };
  const Case cases[] = {
      {"one left by a killed writer", {Leftover::stale}, {false}},
      {"every slot stale", std::vector<Leftover>(base::kTemporarySlots, Leftover::stale),
       std::vector<bool>(base::kTemporarySlots, false)},
      {"a writer at work keeps its file", {Leftover::live, Leftover::stale}, {true, false}},
      {"the lock of a killed process is gone", {Leftover::killed_writer}, {false}},
      {"what no writer makes stays", {Leftover::fifo, Leftover::link, Leftover::stale}, {true, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    const fs::path target = dir.write("many.protobuf", "old");
    std::vector<int> held;
    std::vector<std::string> expected{"many.protobuf"};
    for (std::size_t i = 0; i < c.slots.size(); ++i) {
      const std::string temp = base::temporary_name("many.protobuf", static_cast<int>(i));
      const fs::path p = dir.root() / temp;
      switch (c.slots[i]) {
        case Leftover::stale:
          dir.write(temp, std::string(4096, 'x'));
          break;
        case Leftover::live: {
          dir.write(temp, "half");
          const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
          ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
          held.push_back(fd);
          break;
        }
        case Leftover::killed_writer: {
          const pid_t child = ::fork();
          ASSERT_GE(child, 0);
          if (child == 0) {
            const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(fd, "half", 4) != 4) ::_exit(1);
            ::raise(SIGKILL);
          }
          int status = 0;
          ASSERT_EQ(::waitpid(child, &status, 0), child);
          ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was killed with its file open";
          ASSERT_TRUE(fs::exists(p));
          break;
        }
        case Leftover::fifo:
          ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
          break;
        case Leftover::link:
          fs::create_symlink("many.protobuf", p);
          break;
      }
      if (c.stays[i]) expected.push_back(temp);
    }
    std::sort(expected.begin(), expected.end());

    auto st = base::replace_file(target.string(), "new", kTexts);
    ASSERT_TRUE(st.ok()) << st.error();
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(listing(dir.root()), expected);
    for (int fd : held) ::close(fd);
  }
}

std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A record file is named after its HAT file: a HAT name of 239 to 246
// characters gives a record-file name of 248 to 255 bytes, which the system
// takes; its temporary name must be taken too.
TEST(ReplaceFile, TemporaryNamesFitWhereverTheTargetFits) {
  struct Case {
    const char* name;
    std::string target;
  };
  std::vector<Case> cases;
  for (std::size_t length = 239; length <= 246; ++length)
    cases.push_back({"long HAT name", std::string(length - 4, 'h') + ".HAT.protobuf"});
  cases.push_back({"two-byte characters up to the limit", repeated("\xC3\xA9", 123) + ".protobuf"});
  cases.push_back({"four-byte characters", repeated("\xF0\x9F\x92\x93", 61) + ".protobuf"});
  cases.push_back({"short name", std::string("R.protobuf")});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(c.target.size()) + " bytes");
    std::vector<std::string> seen;
    for (int slot = 0; slot < base::kTemporarySlots; ++slot) {
      const std::string temp = base::temporary_name(c.target, slot);
      EXPECT_TRUE(temp.starts_with('.')) << "hidden from folder listings";
      if (c.target.size() > 100) {
        EXPECT_LE(temp.size(), c.target.size());
        EXPECT_LE(code_points(temp), code_points(c.target));
      }
      EXPECT_EQ(std::find(seen.begin(), seen.end(), temp), seen.end()) << "each slot has its own name";
      seen.push_back(temp);
    }
    fixtures::TempDir dir;
    const fs::path target = dir.root() / c.target;
    auto first = base::replace_file(target.string(), "first", kTexts);
    ASSERT_TRUE(first.ok()) << first.error();
    // A stale temporary file in the first slot: the next write takes
    // another name of the same form or clears it.
    dir.write(base::temporary_name(c.target, 0), "left over");
    auto second = base::replace_file(target.string(), "second", kTexts);
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(slurp(target), "second");
    EXPECT_EQ(listing(dir.root()), std::vector<std::string>{c.target});
  }
  EXPECT_NE(base::temporary_name(std::string(200, 'a') + "1.protobuf", 0),
            base::temporary_name(std::string(200, 'a') + "2.protobuf", 0))
      << "long names that differ only at their end get their own temporary names";
}

}  // namespace
