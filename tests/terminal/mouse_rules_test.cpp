// The pure rules of pointer input: report encodings, the cell under the
// pointer, the edge auto-scroll speed, the wheel's remainder and the arrow
// keys of alternate scroll.

#include <gtest/gtest.h>

#include "terminal/mod/mouse.hpp"

namespace zelta::terminal {
namespace {

ui::Modifiers mods(bool shift, bool alt, bool control) { return {control, alt, shift, false, false}; }

std::string legacy(int code, int col, int row) {
  return std::string("\x1b[M") + static_cast<char>(code) + static_cast<char>(col) + static_cast<char>(row);
}

TEST(MouseReportTest, SgrAndLegacyEncodings) {
  struct Case {
    std::uint8_t button;
    std::uint64_t col, row;
    bool pressed;
    ui::Modifiers m;
    bool sgr;
    std::string bytes;
  };
  const Case cases[] = {
      {button_left, 0, 0, true, {}, true, "\x1b[<0;1;1M"},
      {button_left, 0, 0, false, {}, true, "\x1b[<0;1;1m"},
      {button_left, 3, 2, true, {}, true, "\x1b[<0;4;3M"},
      {button_wheel_down, 0, 0, true, mods(false, false, true), true, "\x1b[<81;1;1M"},
      {button_left_drag, 9, 4, true, mods(true, true, false), true, "\x1b[<44;10;5M"},
      {button_left, 500, 300, true, {}, true, "\x1b[<0;501;301M"},  // SGR has no limit
      {button_left, 10, 5, true, {}, false, legacy(32, 43, 38)},
      {button_left, 10, 5, false, mods(true, false, true), false, legacy(35, 43, 38)},  // a release carries no button
      {button_middle, 0, 0, true, mods(false, true, false), false, legacy(41, 33, 33)},
      {button_left, 222, 222, true, {}, false, legacy(32, 255, 255)},
      {button_left, 223, 0, true, {}, false, ""},
      {button_left, 0, 223, true, {}, false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mouse_report_bytes(c.button, c.col, c.row, c.pressed, c.m, c.sgr), c.bytes)
        << int(c.button) << " at " << c.col << "," << c.row;
  }
}

TEST(PointerCellTest, CellsSidesAndClamping) {
  const GridLayout layout{{{100, 50}, {800, 400}}, 0, 10.0f, 20.0f};
  const config::Padding padding{12.0f, 8.0f};
  struct Case {
    ui::Point at;
    PointerCell cell;
  };
  const Case cases[] = {
      {{112, 58}, {0, 0, vt::Side::Left}},
      {{116.9f, 77}, {0, 0, vt::Side::Left}},
      {{117, 78}, {0, 1, vt::Side::Right}},
      {{147, 108}, {3, 2, vt::Side::Right}},
      {{0, 0}, {0, 0, vt::Side::Left}},            // above and left of the grid
      {{5000, 5000}, {79, 23, vt::Side::Right}},  // clamped into 80 x 24; the side of column 488.8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pointer_cell(c.at, layout, padding, 80, 24), c.cell) << c.at.x << "," << c.at.y;
  }
}

TEST(AutoscrollSpeedTest, EdgeBandsAndDistancePastTheEdge) {
  // Grid from y 100 to 500, cells 20 high, padding 8: the top band ends at
  // 128, the bottom band starts at 472.
  const GridLayout layout{{{0, 100}, {800, 400}}, 0, 10.0f, 20.0f};
  struct Case {
    float y, press_y;
    int speed;
  };
  const Case cases[] = {
      {300, 300, 0},   {120, 300, 1},    {99.9f, 300, 1}, {80, 300, 2},   {79.9f, 300, 2},
      {60, 300, 3},    {-40, 300, 8},    {-1000, 300, 8}, {480, 300, -1}, {501, 300, -1},
      {540.5f, 300, -3}, {5000, 300, -8},
      {120, 110, 0},   // pressed in the top row: no scrolling while inside
      {480, 490, 0},   // the same at the bottom
      {90, 110, 1},    // until the pointer leaves the pane
      {128, 300, 0},   // the top band ends before 128
  };
  for (const Case& c : cases) {
    EXPECT_EQ(autoscroll_speed(c.y, c.press_y, layout, 8.0f), c.speed) << c.y << " pressed at " << c.press_y;
  }
}

TEST(WheelStepTest, FractionsCarryOverAndWholeLinesGo) {
  WheelStep s{0, 0.0f};
  s = wheel_step(s.remainder, 0.4f);
  EXPECT_EQ(s.lines, 0);
  s = wheel_step(s.remainder, 0.4f);
  EXPECT_EQ(s.lines, 0);
  s = wheel_step(s.remainder, 0.4f);
  EXPECT_EQ(s.lines, 1);
  EXPECT_NEAR(s.remainder, 0.2f, 1e-5);
  s = wheel_step(0.2f, -1.5f);  // towards 0: -1.3 gives one line down and keeps -0.3
  EXPECT_EQ(s.lines, -1);
  EXPECT_NEAR(s.remainder, -0.3f, 1e-5);
  s = wheel_step(0.0f, 3.0f);
  EXPECT_EQ(s.lines, 3);
  EXPECT_EQ(s.remainder, 0.0f);
}

TEST(AlternateScrollTest, ArrowKeysInTheCursorKeyMode) {
  EXPECT_EQ(alternate_scroll_bytes(3, false), "\x1b[A\x1b[A\x1b[A");
  EXPECT_EQ(alternate_scroll_bytes(-2, true), "\x1bOB\x1bOB");
  EXPECT_EQ(alternate_scroll_bytes(1, true), "\x1bOA");
  EXPECT_EQ(alternate_scroll_bytes(-1, false), "\x1b[B");
}

}  // namespace
}  // namespace zelta::terminal
