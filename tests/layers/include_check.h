// The layer table of the native code and the check of one #include against
// it: a file may include its own layer and the layers it builds on, directly
// or through others, and nothing above.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace layers {

struct Layer {
  std::string_view name;
  // Where its files lie, from the top of the tree: a folder ("base/") or the
  // start of file names ("framework/process." holds process.h and .cpp).
  std::string_view sources;
  // How other files include its headers ("recorder/" for src/recorder); empty when
  // nothing includes it.
  std::string_view included_as;
  // The layers it builds on directly; their own come with them.
  std::vector<std::string_view> uses;
};

// The layers of base/, framework/, src/, packaging/ and tools/ as the README
// draws them and the link lines follow them.
const std::vector<Layer>& table();

// The layer that holds the file at `path` (from the top of the tree), the
// longest matching `sources` winning; none when no layer holds it.
const Layer* layer_of_source(std::string_view path);
// The layer that an include path names, the longest matching `included_as`
// winning; none when it names no layer.
const Layer* layer_of_include(std::string_view include);

// Whether `from` may include `to`: the same layer, or one `from` builds on.
bool may_include(const Layer& from, const Layer& to);

// One #include of a file, as written: its path and whether it was quoted.
struct Include {
  int line = 0;
  std::string path;
  bool quoted = false;
};
std::vector<Include> includes_of(std::string_view text);

// Why the include `include` of the file at `path` breaks the table, or
// nothing when it keeps to it. Quoted includes must name a layer; an
// include in angle brackets is checked only when it names one.
std::optional<std::string> check(std::string_view path, const Include& include);

}  // namespace layers
