// The layer table and the include rule (see include_check.h).
#include "layers/include_check.h"

#include <set>

namespace layers {

const std::vector<Layer>& table() {
  // Mirrors the README's layer table; a new folder, or a layer that starts
  // using another, is one row or one name here.
  static const std::vector<Layer> layers = {
      {"base", "base/", "base/", {}},
      // The child-process layer stands apart from the rest of the framework:
      // the filter-program runner of the commands uses it alone.
      {"framework/process", "framework/process.", "framework/process.", {"base"}},
      // The text of a wrong argument is the same in the framework's services
      // and in the commands, which take it from here alone.
      {"framework/invalid_args", "framework/invalid_args.", "framework/invalid_args.", {}},
      {"framework", "framework/", "framework/", {"base", "framework/process", "framework/invalid_args"}},
      {"record", "src/record/", "record/", {"base"}},
      {"act_record", "src/act_record/", "act_record/", {"record"}},
      {"recorder", "src/recorder/", "recorder/", {"base"}},
      {"record_file", "src/record_file/", "record_file/", {"record", "act_record"}},
      {"exports", "src/exports/", "exports/", {"recorder"}},
      {"state", "src/state/", "state/", {"record_file"}},
      // What both kinds of command take: the argument readers, the load of
      // a recording and the save of a reviewed record.
      {"commands_common",
       "src/commands_common/",
       "commands_common/",
       {"record_file", "recorder", "framework/invalid_args"}},
      {"commands",
       "src/commands/",
       "commands/",
       {"state", "recorder", "exports", "commands_common", "framework/process"}},
      {"act_commands",
       "src/act_commands/",
       "act_commands/",
       {"state", "recorder", "exports", "commands_common"}},
      {"shell", "src/shell/", "shell/", {"commands", "act_commands", "framework"}},
      {"main", "src/main.cpp", "", {"shell"}},
      {"launcher", "packaging/launcher/", "packaging/launcher/", {"framework"}},
      {"tools", "tools/", "", {"shell", "framework"}},
  };
  return layers;
}

namespace {

const Layer* find(std::string_view name) {
  for (const Layer& l : table()) {
    if (l.name == name) return &l;
  }
  return nullptr;
}

template <class Prefix>
const Layer* longest_match(std::string_view path, Prefix prefix) {
  const Layer* best = nullptr;
  for (const Layer& l : table()) {
    const std::string_view p = prefix(l);
    if (p.empty() || !path.starts_with(p)) continue;
    if (!best || p.size() > prefix(*best).size()) best = &l;
  }
  return best;
}

void collect(const Layer& layer, std::set<std::string_view>& seen) {
  if (!seen.insert(layer.name).second) return;
  for (std::string_view u : layer.uses) {
    // A name without a row is a fault of the table itself; the table test
    // reports it, and here it simply adds nothing.
    if (const Layer* next = find(u)) collect(*next, seen);
  }
}

}  // namespace

const Layer* layer_of_source(std::string_view path) {
  return longest_match(path, [](const Layer& l) { return l.sources; });
}

const Layer* layer_of_include(std::string_view include) {
  return longest_match(include, [](const Layer& l) { return l.included_as; });
}

bool may_include(const Layer& from, const Layer& to) {
  std::set<std::string_view> reach;
  collect(from, reach);
  return reach.contains(to.name);
}

std::vector<Include> includes_of(std::string_view text) {
  std::vector<Include> out;
  int number = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    // "#", blanks allowed around it, then "include": the preprocessor's own
    // spelling. A commented-out include starts with "//" and is skipped.
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string_view::npos || line[i] != '#') continue;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string_view::npos || line.substr(i, 7) != "include") continue;
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string_view::npos) continue;
    const char open = line[i];
    if (open != '"' && open != '<') continue;
    const std::size_t close = line.find(open == '"' ? '"' : '>', i + 1);
    if (close == std::string_view::npos) continue;
    out.push_back({number, std::string(line.substr(i + 1, close - i - 1)), open == '"'});
  }
  return out;
}

std::optional<std::string> check(std::string_view path, const Include& include) {
  const Layer* from = layer_of_source(path);
  if (!from) return std::string(path) + " lies in no layer of the table";
  const Layer* to = layer_of_include(include.path);
  if (!to) {
    if (!include.quoted) return std::nullopt;  // a system or library header
    return std::string(path) + ":" + std::to_string(include.line) + ": \"" + include.path +
           "\" names no layer of the table";
  }
  if (may_include(*from, *to)) return std::nullopt;
  return std::string(path) + ":" + std::to_string(include.line) + ": " + std::string(from->name) +
         " includes \"" + include.path + "\" of " + std::string(to->name) + ", which it does not build on";
}

}  // namespace layers
