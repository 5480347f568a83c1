// Division of a text into views at every occurrence of a separator: the data
// lines of the recorder files, their dates and times, and time stamps.
#pragma once

#include <string_view>
#include <vector>

namespace base {

namespace split_detail {

template <class Separator>
void split_at(std::string_view text, Separator separator, std::size_t width,
              std::vector<std::string_view>& pieces) {
  pieces.clear();
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + width;
  }
}

}  // namespace split_detail

// The pieces between the occurrences of `separator`, one more than there are
// occurrences: an empty text is one empty piece. `pieces` is cleared first,
// so one vector can serve line after line without allocating.
inline void split_at(std::string_view text, char separator, std::vector<std::string_view>& pieces) {
  split_detail::split_at(text, separator, 1, pieces);
}

// The same at a separator text; an empty separator divides nothing (the
// whole text is the one piece).
inline void split_at(std::string_view text, std::string_view separator,
                     std::vector<std::string_view>& pieces) {
  if (separator.empty()) {
    pieces.assign(1, text);
    return;
  }
  split_detail::split_at(text, separator, separator.size(), pieces);
}

inline std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  split_at(text, separator, pieces);
  return pieces;
}

inline std::vector<std::string_view> split_at(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  split_at(text, separator, pieces);
  return pieces;
}

}  // namespace base
