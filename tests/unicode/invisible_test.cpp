#include "unicode/invisible.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(StandIns, ControlsBecomePicturesAndTheRestStays) {
  struct Case {
    std::string_view name, input, shown;
  };
  const Case cases[] = {
      {"LineFeed", "a\nb", "a\u240ab"},
      {"Escape", "x\x1b]0;t\a", "x\u241b]0;t\u2407"},
      {"Nul", std::string_view("\0z", 2), "\u2400z"},
      {"Delete", "a\x7f", "a\u2421"},
      {"UnitSeparator", "\x1f", "\u241f"},
      {"PrintableAndWide", "é 漢 ~", "é 漢 ~"},
      {"InvalidUtf8", "a\xff", "a\ufffd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unicode::with_stand_ins(c.input, false), c.shown);
  }
}

}  // namespace
