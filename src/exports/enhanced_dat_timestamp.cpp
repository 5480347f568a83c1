// Time stamp rewriting for the enhanced DAT export; a pure text operation.
#include "exports/enhanced_dat_timestamp.h"

#include <vector>

#include "base/split.h"

namespace exports {
namespace {

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts = base::split_at(text, separator);
  // An empty separator occurs at the very end too, so the last part is
  // empty and no year is widened.
  if (separator.empty()) parts.emplace_back();
  return parts;
}

}  // namespace

base::Result<std::string> enhanced_dat_timestamp(std::string_view timestamp,
                                                 const recorder::HeaderFields& header) {
  auto date_format = recorder::header_value(header, "Date def.:", 0);
  if (!date_format) return base::fail(date_format.error());
  auto date_separator = recorder::header_value(header, "Date def.:", 1);
  if (!date_separator) return base::fail(date_separator.error());
  auto time_separator = recorder::header_value(header, "Time def.:", 0);
  if (!time_separator) return base::fail(time_separator.error());
  auto combined = recorder::header_value(header, "Date & Time:", 0);
  if (!combined) return base::fail(combined.error());

  std::vector<std::string_view> pieces = split(timestamp, " ");
  for (auto& piece : pieces) piece = base::trim_white_space(piece);
  const std::string_view midnight = "00:00:00";  // in a Timestamp's own notation
  const std::string_view date_piece = pieces[0];
  const std::string_view time_piece = pieces.size() > 1 ? pieces[1] : midnight;

  std::vector<std::string_view> parts = split(date_piece, *date_separator);
  const bool four_digit_year = date_format->ends_with("yyyy");
  std::string date;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) date += *date_separator;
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

}  // namespace exports
