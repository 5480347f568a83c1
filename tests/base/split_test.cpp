// Splitting into views: piece counts at the edges, separator texts, and one
// vector reused from line to line.
#include "base/split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Pieces = std::vector<std::string_view>;

TEST(SplitAt, Cases) {
  struct Case {
    const char* name;
    std::string text;
    std::string separator;
    Pieces expected;
  };
  // In "1---2" the first match takes the dashes at offsets 1 and 2 and the search goes on at
  // offset 3, so the third dash finds no partner and stays in the piece "-2".
  const Case cases[] = {
      {"no separator in the text", "abc", "\t", {"abc"}},
      {"empty text is one empty piece", "", "\t", {""}},
      {"separators at both ends give empty pieces", "\ta\t", "\t", {"", "a", ""}},
      {"neighbouring separators give an empty piece", "a\t\tb", "\t", {"a", "", "b"}},
      {"a longer separator", "1--2--3", "--", {"1", "2", "3"}},
      {"a longer separator is not found inside itself twice", "1---2", "--", {"1", "-2"}},
      {"an empty separator text divides nothing", "a b", "", {"a b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(base::split_at(c.text, std::string_view(c.separator)), c.expected);
    // The char overload can only stand for a one-byte separator, so the "--" and empty cases go
    // through the string_view overload alone.
    if (c.separator.size() == 1) {
      EXPECT_EQ(base::split_at(c.text, c.separator[0]), c.expected);
    }
  }
}

// The vector still holds four pieces when the second line is split into it; appending instead of
// replacing would leave six.
TEST(SplitAt, AReusedVectorHoldsOnlyTheLastLine) {
  Pieces pieces;
  base::split_at("a\tb\tc\td", '\t', pieces);
  base::split_at("x\ty", '\t', pieces);
  EXPECT_EQ(pieces, (Pieces{"x", "y"}));
  base::split_at("only", std::string_view("--"), pieces);
  EXPECT_EQ(pieces, (Pieces{"only"}));
  base::split_at("p q", std::string_view(), pieces);
  EXPECT_EQ(pieces, (Pieces{"p q"}));
}

}  // namespace
