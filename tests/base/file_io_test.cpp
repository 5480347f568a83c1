// Whole-file reads and the atomic file writer: modes, symbolic links, and
// failures that leave the old file and no temporary file behind.
#include "base/file_io.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "util/recorder_fixtures.h"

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
      {"executable", true, 0755, 0755},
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
  struct sigaction ignore {}, previous {};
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

}  // namespace
