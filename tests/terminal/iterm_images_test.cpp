/*
 * Checks how an iTerm2 inline image command becomes a picture in the terminal. The parsers are
 * tested alone first; the placement tests then hand arguments and base64 data to place_iterm_image
 * and read back the messages and the cursor. The transfer tests feed whole payloads, or begin,
 * part and end calls that share the state in iterm_transfer. Each test that needs a terminal
 * builds its own TermFixture, so no cursor, budget or open transfer carries over.
 */
#include "terminal/graphics/iterm.hpp"

#include <gtest/gtest.h>

#include "codec/base64.hpp"
#include "image_test_support.hpp"

namespace zelta::terminal::graphics {
namespace {

using codec::base64_encode;
using test::gif_of_size;
using test::TermFixture;
using Unit = ItermSize::Unit;

// A bare number counts cells; px or % changes the unit. Text that cannot be used gives the default
// ItermSize, the same value as auto: zero, negatives, trailing characters, hex, and 1e99, which is
// above the largest float of about 3.4e38.
TEST(ItermSizeParse, UnitsAndAuto) {
  struct Case {
    const char* text;
    ItermSize size;
  };
  const Case cases[] = {
      {"12px", {Unit::Pixels, 12}},    {"50%", {Unit::Percent, 50}}, {"2.5", {Unit::Cells, 2.5f}},
      {"+2", {Unit::Cells, 2}},        {"1e2", {Unit::Cells, 100}},  {"1.5E+1px", {Unit::Pixels, 15}},
      {".5", {Unit::Cells, 0.5f}},     {"auto", {}},                 {"0", {}},
      {"-3", {}},                      {"", {}},                     {"px", {}},
      {"%", {}},                       {"3 ", {}},                   {"1e", {}},
      {"1e99", {}},                    {"nan", {}},                  {"inf", {}},
      {"0x10", {}},                    {"10pt", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_iterm_size(c.text), c.size);
  }
}

// Values are matched exactly: inline=true does not count as 1, and preserveAspectRatio stays on
// for 00, x and an empty value. A later key overrides an earlier one, and entries without a key or
// an equals sign are skipped.
TEST(ItermArgsParse, KeysAndFlags) {
  struct Case {
    const char* args;
    bool inline_image, do_not_move, preserve;
  };
  const Case cases[] = {
      {"inline=1", true, false, true},
      {"inline=true", false, false, true},
      {"Inline=1", false, false, true},
      {"inline=1;inline=0", false, false, true},
      {"name=eA==;size=3;inline=1;doNotMoveCursor=1", true, true, true},
      {"inline=1;preserveAspectRatio=0", true, false, false},
      {"inline=1;preserveAspectRatio=", true, false, true},
      {"inline=1;preserveAspectRatio=00", true, false, true},
      {"inline=1;preserveAspectRatio=x", true, false, true},
      {"inline;inline=1;=;;", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const ItermArgs a = parse_iterm_args(c.args);
    EXPECT_EQ(a.inline_image, c.inline_image);
    EXPECT_EQ(a.do_not_move_cursor, c.do_not_move);
    EXPECT_EQ(a.preserve_aspect_ratio, c.preserve);
  }
  EXPECT_EQ(parse_iterm_args("width=10;height=5px").width, (ItermSize{Unit::Cells, 10}));
  EXPECT_EQ(parse_iterm_args("width=10;height=5px").height, (ItermSize{Unit::Pixels, 5}));
}

// The line is 80 × 10 = 800 pixels wide, so a 2000 × 1000 picture shrinks to 800 × 400, which is
// 400 / 20 = 20 rows. From column 40 only 400 pixels are left, giving 400 × 200. Part cells round
// up: 50 / 20 = 2.5 takes 3 rows. A requested size may enlarge: 50% of 800 turns 200 pixels into
// 400.
TEST(ItermPlacement, SizesInCells) {
  struct Case {
    const char* name;
    std::uint16_t pic_w, pic_h;
    std::string args;
    int cursor_col;
    float width, height;
    std::uint32_t columns, rows;
    ImagePlacement::SizeMode mode;
  };
  using M = ImagePlacement::SizeMode;
  // 80 × 24 cells of 10 × 20 device pixels.
  const Case cases[] = {
      {"ShrunkToTheLine", 2000, 1000, "", 0, 800, 400, 80, 20, M::PixelSize},
      {"ShrunkToWhatIsLeft", 2000, 1000, "", 40, 400, 200, 40, 10, M::PixelSize},
      {"NeverEnlarged", 100, 50, "", 0, 100, 50, 10, 3, M::PixelSize},
      {"PercentWidth", 200, 100, ";width=50%", 0, 400, 200, 40, 10, M::PixelSize},
      {"CellBox", 200, 100, ";width=10;height=5", 0, 100, 100, 10, 5, M::CellBox},
      {"Stretched", 200, 100, ";width=10;height=5;preserveAspectRatio=0", 0, 100, 100, 10, 5, M::PixelSize},
      {"PixelWidth", 200, 100, ";width=12px", 0, 12, 6, 2, 1, M::PixelSize},
      {"CellHeight", 200, 100, ";height=2.5", 0, 100, 50, 10, 3, M::PixelSize},
      {"ZeroIsAuto", 100, 50, ";width=0;height=auto", 0, 100, 50, 10, 3, M::PixelSize},
      {"RequestsAreCapped", 100, 50, ";width=999999px;height=1", 0, 100'000, 20, 10'000, 1, M::CellBox},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TermFixture f;
    f.term.set_cursor({0, c.cursor_col});
    place_iterm_image(f.term, f.images, "inline=1" + c.args, base64_encode(gif_of_size(c.pic_w, c.pic_h)), f.messages);
    const auto placed = f.all<Placed>();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].record.width, c.width);
    EXPECT_EQ(placed[0].record.height, c.height);
    EXPECT_EQ(placed[0].record.columns, c.columns);
    EXPECT_EQ(placed[0].record.rows, c.rows);
    EXPECT_EQ(placed[0].record.size_mode, c.mode);
    EXPECT_FALSE(placed[0].record.cropped);
    const auto added = f.all<ImageAdded>();
    ASSERT_EQ(added.size(), 1u);
    // The command carries no id, so the picture gets one from the top of the 32-bit range, here
    // 2^32 - 1.
    EXPECT_EQ(added[0].id, 4'294'967'295u);
    EXPECT_EQ(added[0].width, c.pic_w);
    EXPECT_EQ(added[0].bytes, gif_of_size(c.pic_w, c.pic_h));
    EXPECT_EQ(added[0].source, (codec::ImageSource{codec::ImageSource::Kind::Encoded, false, false}));
  }
}

// Failure here means no message and no cursor movement. The last row is valid base64 of a PPM
// file, so it fails when the picture is recognised, not at the base64 step.
TEST(ItermPlacement, SilentFailuresShowNothing) {
  const std::string gif = base64_encode(gif_of_size(20, 20));
  struct Case {
    const char* name;
    std::string args, data;
  };
  const Case cases[] = {
      {"NotInline", "name=x", gif},
      {"InlineTrueIsNotOne", "inline=true", gif},
      {"BadBase64", "inline=1", "a b"},
      {"NotAPicture", "inline=1", base64_encode("P6\n1 1\n255\nabc")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TermFixture f;
    place_iterm_image(f.term, f.images, c.args, c.data, f.messages);
    EXPECT_TRUE(f.messages.empty());
    EXPECT_EQ(f.term.cursor(), (vt::Point{0, 0}));
  }
  TermFixture full;
  // The budget is already used up, so even this small picture is refused.
  full.images.pending->store(max_pending_decode_bytes);
  place_iterm_image(full.term, full.images, "inline=1", gif, full.messages);
  EXPECT_TRUE(full.messages.empty());
}

// The picture covers 3 columns and 2 rows. Without the flag the cursor ends on its last row, just
// right of it: row 2 + 1 = 3, column 3 + 3 = 6.
TEST(ItermPlacement, DoNotMoveCursorKeepsTheCursor) {
  TermFixture f;
  f.term.set_cursor({2, 3});
  place_iterm_image(f.term, f.images, "inline=1;doNotMoveCursor=1", base64_encode(gif_of_size(30, 40)), f.messages);
  EXPECT_EQ(f.term.cursor(), (vt::Point{2, 3}));
  TermFixture g;
  g.term.set_cursor({2, 3});
  place_iterm_image(g.term, g.images, "inline=1", base64_encode(gif_of_size(30, 40)), g.messages);
  EXPECT_EQ(g.term.cursor(), (vt::Point{3, 6}));
}

TEST(ItermTransfer, FileAndMultipartPayloads) {
  const std::string gif = base64_encode(gif_of_size(20, 20));
  TermFixture f;
  iterm_file(f.term, f.images, "inline=1:" + gif, f.messages);
  EXPECT_EQ(f.all<Placed>().size(), 1u);
  iterm_file(f.term, f.images, "inline=1", f.messages);  // no ":"
  EXPECT_EQ(f.all<Placed>().size(), 1u);

  // Parts without a transfer are ignored; a second begin drops the first's parts.
  iterm_file_part(f.images, gif);
  iterm_file_end(f.term, f.images, f.messages);
  EXPECT_EQ(f.all<Placed>().size(), 1u);
  iterm_multipart_begin(f.images, "inline=1");
  iterm_file_part(f.images, "garbage");
  iterm_multipart_begin(f.images, "inline=1");
  // Ten is not a multiple of four, so the cut falls inside a base64 group and the parts decode
  // only as one stream.
  iterm_file_part(f.images, gif.substr(0, 10));
  iterm_file_part(f.images, gif.substr(10));
  iterm_file_end(f.term, f.images, f.messages);
  EXPECT_EQ(f.all<Placed>().size(), 2u);
  EXPECT_FALSE(f.images.iterm_transfer);
}

TEST(ItermTransfer, WithImagesOffPayloadsAreDroppedAndATransferStays) {
  const std::string gif = base64_encode(gif_of_size(20, 20));
  TermFixture f;
  iterm_multipart_begin(f.images, "inline=1");
  iterm_file_part(f.images, gif.substr(0, 8));
  f.images.images_enabled = false;
  iterm_file(f.term, f.images, "inline=1:" + gif, f.messages);
  // With images off this part must not be appended, or junk would land in the middle of the file,
  // and the end call must leave the transfer open for the remaining characters.
  iterm_file_part(f.images, "junk");
  iterm_file_end(f.term, f.images, f.messages);
  EXPECT_TRUE(f.messages.empty());
  f.images.images_enabled = true;
  iterm_file_part(f.images, gif.substr(8));
  iterm_file_end(f.term, f.images, f.messages);
  EXPECT_EQ(f.all<Placed>().size(), 1u);
}

TEST(ItermTransfer, AnOversizedMultipartTransferIsDropped) {
  TermFixture f;
  iterm_multipart_begin(f.images, "inline=1");
  const std::string part(10'000'000, 'A');
  for (int i = 0; i < 7; ++i) iterm_file_part(f.images, part);  // 70 MB of base64
  // The transfer goes as soon as it grows too large, without waiting for the end. The part and end
  // that follow do not start a new one.
  EXPECT_FALSE(f.images.iterm_transfer);
  iterm_file_part(f.images, "AAAA");
  iterm_file_end(f.term, f.images, f.messages);
  EXPECT_TRUE(f.messages.empty());
}

}  // namespace
}  // namespace zelta::terminal::graphics
