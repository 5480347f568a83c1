// Every #include of the native code keeps to the layer table: nothing
// includes a layer above its own, so the picture in the README stays true
// when a line is added.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "layers/include_check.h"

namespace {

namespace stdfs = std::filesystem;

// The folders whose code the table covers, from the top of the tree.
const char* const kScanned[] = {"base", "framework", "src", "packaging/launcher", "tools"};

// The comparison is exact, with the dot and in lower case, so a kind of source file missing from
// this set is passed over without a fault.
bool is_source(const stdfs::path& p) {
  static const std::set<std::string> kinds = {".h", ".hpp", ".c", ".cc", ".cpp"};
  return kinds.contains(p.extension().string());
}

// Binary mode hands the bytes over unchanged. A carriage return before a line's end does no harm,
// as includes_of reads no further than the closing quote or bracket.
std::string read_file(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Faults are gathered over the whole walk and reported together at the end, so one run lists each
// include that has to change.
TEST(IncludeLayers, EveryIncludeOfTheTreeKeepsToTheTable) {
  const stdfs::path top = QV_SOURCE_DIR;
  std::vector<std::string> faults;
  int files = 0;
  int project_includes = 0;
  for (const char* folder : kScanned) {
    // Stops the test with the folder's name; the iterator below would throw on a folder that does
    // not exist.
    ASSERT_TRUE(stdfs::is_directory(top / folder)) << folder;
    for (auto it = stdfs::recursive_directory_iterator(top / folder);
         it != stdfs::recursive_directory_iterator(); ++it) {
      // tools/node holds the pinned Node.js and its packages, not our code.
      if (it->is_directory() &&
          (it->path().filename() == "node" || it->path().filename() == "node_modules")) {
        // Only keeps the next increment from going down into this folder; the walk then goes on
        // with its neighbours.
        it.disable_recursion_pending();
        continue;
      }
      if (!it->is_regular_file() || !is_source(it->path())) continue;
      // The table's prefixes, such as "src/record/", are matched from the start of the path and
      // with forward slashes, so an absolute path or one with backslashes would find no layer.
      const std::string path = stdfs::relative(it->path(), top).generic_string();
      ++files;
      // Reported once per file here, since check() would repeat it for each include and say
      // nothing of a file that has none.
      if (!layers::layer_of_source(path)) {
        faults.push_back(path + " lies in no layer of the table");
        continue;
      }
      for (const layers::Include& include : layers::includes_of(read_file(it->path()))) {
        // Counts includes within a file's own layer as well; the total only serves the lower bound
        // after the walk.
        if (layers::layer_of_include(include.path)) ++project_includes;
        if (auto fault = layers::check(path, include)) faults.push_back(*fault);
      }
    }
  }
  // A scan that found nothing would pass for a clean one.
  EXPECT_GT(files, 100);
  // The file count would not notice an include reader or a layer lookup that finds nothing; this
  // one does.
  EXPECT_GT(project_includes, 250);
  std::string all;
  for (const std::string& f : faults) all += "\n  " + f;
  EXPECT_TRUE(faults.empty()) << faults.size() << " includes break the layer table:" << all;
}

TEST(IncludeLayers, TableNamesOnlyItsOwnRowsAndHasNoCycle) {
  std::set<std::string_view> names;
  // Names must be unique because the lookup by name takes the first row that matches, and the
  // `uses` of a second one would be ignored. The set is filled before the next loop, so a row may
  // name one that stands below it.
  for (const layers::Layer& l : layers::table()) EXPECT_TRUE(names.insert(l.name).second) << l.name;
  for (const layers::Layer& l : layers::table()) {
    SCOPED_TRACE(std::string(l.name));
    for (std::string_view used : l.uses) {
      // may_include passes over a name without a row, so a misspelt one would go unseen and only
      // show as includes wrongly refused.
      EXPECT_TRUE(names.contains(used)) << used;
      // A layer that something it uses may include again would be one
      // layer, not two.
      for (const layers::Layer& other : layers::table()) {
        if (other.name == used) {
          // may_include follows `uses` all the way, so longer loops are caught too: if A uses B, B
          // uses C and C uses A, then B reaches A. A row that names itself fails here as well.
          EXPECT_FALSE(layers::may_include(other, l)) << used << " reaches back";
        }
      }
    }
  }
}

TEST(IncludeLayers, RuleTellsIncludesThatRunUpFromThoseThatDoNot) {
  struct Case {
    const char* name;
    const char* file;
    const char* include;
    bool quoted;
    bool allowed;
  };
  // check() works on the strings alone, so these files need not exist. For filter_runner.cpp,
  // "framework/process.h" matches both "framework/" and the longer "framework/process.", which
  // wins and is a layer the commands use; "framework/host.h" matches only "framework/", which they
  // do not reach.
  const Case cases[] = {
      {"a command uses the record files", "src/commands/record_view.cpp", "record_file/record_file.h", true,
       true},
      {"a command takes the shared state", "src/commands/process.h", "state/app_state.h", true, true},
      {"the runner uses the child-process layer", "src/commands/filter_runner.cpp", "framework/process.h",
       true, true},
      {"an activity command uses the parts both kinds share", "src/act_commands/act_load.cpp",
       "commands_common/reviewed_save.h", true, true},
      {"the shell uses the window host", "src/shell/run.cpp", "framework/host.h", true, true},
      {"the framework uses the base", "framework/fs.cpp", "base/file_io.h", true, true},
      {"the launcher uses the framework", "packaging/launcher/main.cpp", "framework/paths.h", true, true},
      {"a tool drives the shell", "tools/invoke/main.cpp", "shell/shell.h", true, true},
      {"a system header", "base/file_io.cpp", "vector", false, true},
      {"a library's header", "framework/updater_download.cpp", "curl/curl.h", false, true},
      {"the framework reaches into the commands", "framework/fs.cpp", "commands/process.h", true, false},
      {"a command reaches into the shell", "src/commands/record_view.h", "shell/shell.h", true, false},
      {"the state reaches into the commands", "src/state/app_state.h", "commands/filter.h", true, false},
      {"the base reaches into the framework", "base/file_io.cpp", "framework/fs.h", true, false},
      {"a command reaches past the child-process layer", "src/commands/filter_runner.cpp", "framework/host.h",
       true, false},
      {"the child-process layer reaches into the rest", "framework/process.cpp", "framework/plugin.h", true,
       false},
      {"an ECG command reaches into the activity ones", "src/commands/load_recording.cpp",
       "act_commands/act_load.h", true, false},
      {"an activity command reaches into the ECG ones", "src/act_commands/act_save.cpp",
       "commands/record_view.h", true, false},
      {"angle brackets do not hide a layer", "framework/fs.cpp", "shell/shell.h", false, false},
      {"a path from the top names no layer", "framework/host.cpp", "src/shell/shell.h", true, false},
      {"a file in no layer", "src/plugins/extra.cpp", "base/result.h", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The 7 is an arbitrary line number that only appears in the message.
    const auto fault = layers::check(c.file, {7, c.include, c.quoted});
    EXPECT_EQ(!fault.has_value(), c.allowed) << fault.value_or("allowed");
  }
}

TEST(IncludeLayers, ReadsIncludesAsThePreprocessorSpellsThem) {
  const std::string text =
      "// The file.\n"
      "#include \"recorder/hat_file.h\"\n"
      "  #  include <vector>\n"
      "// #include \"shell/shell.h\"\n"
      "#include_next <stdio.h>\n"
      "#define X 1\n"
      "\t#include \"commands/filter.h\"  // why\n";
  const auto found = layers::includes_of(text);
  // An ASSERT, because the lines below index three elements.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].path, "recorder/hat_file.h");
  EXPECT_EQ(found[0].line, 2);
  EXPECT_TRUE(found[0].quoted);
  EXPECT_EQ(found[1].path, "vector");
  EXPECT_FALSE(found[1].quoted);
  EXPECT_EQ(found[2].path, "commands/filter.h");
  EXPECT_EQ(found[2].line, 7);
}

}  // namespace
