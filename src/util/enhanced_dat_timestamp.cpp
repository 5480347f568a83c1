// Time stamp rewriting for the enhanced DAT export; a pure text operation.
#include "util/enhanced_dat_timestamp.h"

#include <vector>

namespace util {
namespace {

// Rewrites a time stamp into the notation that a recorder header asks for. value_of first fetches
// four settings from the header, so a missing key or value ends the call with its error text
// before the stamp is touched. split then cuts the stamp at spaces and the date at the header's
// date separator, and the pieces are joined again. Settings and pieces are views into the header
// and the caller's text, valid only while those live.
Result<std::string_view> value_of(const HeaderFields& header, std::string_view key, std::size_t index) {
  const auto it = header.find(key);
  if (it == header.end()) return fail("Missing header key \"" + std::string(key) + "\"");
  if (index >= it->second.size()) {
    return fail("Header key \"" + std::string(key) + "\" has no " + (index == 0 ? "value" : "second value"));
  }
  return std::string_view(it->second[index]);
}

// Each separator found ends a part, so n of them give n + 1 parts, empty ones included. Text
// without one comes back whole, so the result holds at least one part.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  // An empty separator occurs at the very end too, so the last part is
  // empty and no year is widened.
  if (separator.empty()) {
    parts.push_back(text);
    parts.emplace_back();
    return parts;
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

}  // namespace

Result<std::string> enhanced_dat_timestamp(std::string_view timestamp, const HeaderFields& header) {
  auto date_format = value_of(header, "Date def.:", 0);
  if (!date_format) return fail(date_format.error());
  auto date_separator = value_of(header, "Date def.:", 1);
  if (!date_separator) return fail(date_separator.error());
  auto time_separator = value_of(header, "Time def.:", 0);
  if (!time_separator) return fail(time_separator.error());
  auto combined = value_of(header, "Date & Time:", 0);
  if (!combined) return fail(combined.error());

  std::vector<std::string_view> pieces = split(timestamp, " ");
  for (auto& piece : pieces) piece = recorder::trim_white_space(piece);
  const std::string_view midnight = "00:00:00";  // in a Timestamp's own notation
  const std::string_view date_piece = pieces[0];
  // A stamp without a space has a single piece, and midnight then stands in for the time.
  const std::string_view time_piece = pieces.size() > 1 ? pieces[1] : midnight;

  std::vector<std::string_view> parts = split(date_piece, *date_separator);
  const bool four_digit_year = date_format->ends_with("yyyy");
  std::string date;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) date += *date_separator;
    // Only the last part can gain a century: with "yyyy" and ".", "01.02.24" becomes "01.02.2024",
    // while "01.02.2024" stays as it is.
    if (i + 1 == parts.size() && four_digit_year && parts[i].size() == 2) date += "20";
    date += parts[i];
  }

  std::string out = std::move(date);
  out += *combined == "1" ? ' ' : '\t';
  for (char c : time_piece) {
    if (c == ':') {
      out += *time_separator;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace util
