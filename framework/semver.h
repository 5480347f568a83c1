// Semantic versions: the updater compares the manifest's version with the
// running one, and the launcher a per-user version with the packaged one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace framework::updater {

// A semantic version: MAJOR.MINOR.PATCH, an optional "-" pre-release and an
// optional "+" build part, numbers without leading zeros.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::string build;
};
base::Result<Version> parse_version(std::string_view text);
// Precedence by the semantic-versioning rules: a pre-release sorts before
// its release, build parts do not count. Negative, zero or positive.
int compare(const Version& a, const Version& b);

}  // namespace framework::updater
