// Semantic versions: parsing with the numbers' rules and precedence.
#include "framework/semver.h"

#include <limits>

namespace framework::updater {

namespace {

// False for empty text, so an empty part never passes as a number. version_number and
// compare_identifiers both rely on this.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool identifier_chars(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Keeps empty parts: "1..2" gives "1", "" and "2", and empty text gives one empty part, so the
// callers' checks catch stray dots. The views point into the caller's text, which must outlive
// them.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (true) {
    std::size_t dot = text.find('.', pos);
    parts.push_back(text.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos));
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return parts;
}

base::Result<std::uint64_t> version_number(std::string_view text, std::string_view what) {
  if (!all_digits(text)) return base::fail(std::string(what) + " is not a number");
  if (text.size() > 1 && text.front() == '0') return base::fail(std::string(what) + " has a leading zero");
  std::uint64_t value = 0;
  for (char c : text) {
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, since unsigned overflow would wrap silently. With value at
    // 1844674407370955161, a next digit of 5 just fits the 64-bit maximum, while 6 lowers the
    // quotient to 1844674407370955160 and is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      return base::fail(std::string(what) + " is too large");
    value = value * 10 + digit;
  }
  return value;
}

// Numbers are compared as text, never converted, so a pre-release number of any length is ordered
// without overflow. This holds only because parse_version refuses leading zeros.
int compare_identifiers(std::string_view a, std::string_view b) {
  const bool a_number = all_digits(a);
  const bool b_number = all_digits(b);
  if (a_number && b_number) {
    // No leading zeros, so the longer number is the larger one.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
  }
  // A numeric identifier sorts before one with letters or hyphens: "99" comes before "a".
  if (a_number != b_number) return a_number ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

base::Result<Version> parse_version(std::string_view text) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  Version version;
  std::string_view rest = text;
  // The build part goes first because it may hold hyphens: in "1.0.0+a-b" the hyphen must not
  // start a pre-release.
  if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    version.build = std::string(rest.substr(plus + 1));
    for (std::string_view part : split_dots(version.build))
      if (!identifier_chars(part)) return base::fail("Invalid version " + quoted + ": bad build part");
    rest = rest.substr(0, plus);
  }
  // Only the first hyphen separates; later ones belong to the identifiers, so "1.0.0-a-b" has the
  // single pre-release identifier "a-b".
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    for (std::string_view part : split_dots(rest.substr(dash + 1))) {
      if (!identifier_chars(part)) return base::fail("Invalid version " + quoted + ": bad pre-release part");
      if (all_digits(part) && part.size() > 1 && part.front() == '0')
        return base::fail("Invalid version " + quoted + ": pre-release number with a leading zero");
      version.pre_release.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split_dots(rest);
  if (core.size() != 3) return base::fail("Invalid version " + quoted + ": expected MAJOR.MINOR.PATCH");
  const char* names[] = {"major", "minor", "patch"};
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto number = version_number(core[i], names[i]);
    if (!number) return base::fail("Invalid version " + quoted + ": " + number.error());
    *fields[i] = *number;
  }
  return version;
}

int compare(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // With equal numbers, the side without a pre-release is the release and ranks higher.
  if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
  for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i)
    if (int order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0) return order;
  // All shared identifiers are equal here, so the longer list ranks higher: 1.0.0-alpha comes
  // before 1.0.0-alpha.1.
  if (a.pre_release.size() != b.pre_release.size())
    return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
  return 0;
}

}  // namespace framework::updater
