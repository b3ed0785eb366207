#include "ui/platform/x11/pointer.hpp"

#include <gtest/gtest.h>

#include "ui/platform/x11/selections.hpp"

namespace ui::x11 {
namespace {

TEST(X11Clicks, PressesAddUpWithinTimeAndDistance) {
  struct Press {
    std::uint8_t button;
    Point at;
    std::uint32_t time_ms;
    int count;
  };
  const Press presses[] = {
      {1, {10, 10}, 1000, 1},
      {1, {11, 12}, 1200, 2},
      {1, {12, 12}, 1500, 3},  // within the interval of the previous press
      {1, {12, 12}, 1950, 1},  // too late
      {1, {30, 12}, 2000, 1},  // too far
      {3, {30, 12}, 2100, 1},  // another button
      {1, {30, 12}, 2200, 1},
      {1, {30, 12}, 2300, 2},
  };
  ClickCounter clicks;
  for (const auto& p : presses) EXPECT_EQ(clicks.press(p.button, p.at, p.time_ms), p.count) << p.time_ms;

  // The server's millisecond clock wraps after 49 days.
  ClickCounter wrap;
  EXPECT_EQ(wrap.press(1, {0, 0}, 0xffffff00u), 1);
  EXPECT_EQ(wrap.press(1, {0, 0}, 0x00000010u), 2);
  wrap.reset();
  EXPECT_EQ(wrap.press(1, {0, 0}, 0x00000020u), 1);
}

TEST(X11Clicks, WheelButtons) {
  EXPECT_EQ(wheel_lines(4), (Point{0, 1}));
  EXPECT_EQ(wheel_lines(5), (Point{0, -1}));
  EXPECT_EQ(wheel_lines(6), (Point{1, 0}));
  EXPECT_EQ(wheel_lines(7), (Point{-1, 0}));
  for (std::uint8_t b : {1, 2, 3, 8, 9}) EXPECT_FALSE(wheel_lines(b));
}

TEST(X11SelectionText, Latin1TargetConversions) {
  EXPECT_EQ(latin1_to_utf8("caf\xe9 \xff"), "café ÿ");
  EXPECT_EQ(utf8_to_latin1("café ÿ"), "caf\xe9 \xff");
  // What Latin-1 lacks, and broken UTF-8, become '?' without reading past
  // the end.
  EXPECT_EQ(utf8_to_latin1("€ →x"), "? ?x");
  EXPECT_EQ(utf8_to_latin1("a\xc3"), "a?");
  EXPECT_EQ(utf8_to_latin1("\xe2\x82"), "?");
}

}  // namespace
}  // namespace ui::x11
