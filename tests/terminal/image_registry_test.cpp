/*
 * Checks how a picture is registered, written into the terminal grid and forgotten again.
 * Registering reserves memory and queues a message; placing writes placeholder cells whose colours
 * and combining characters carry the picture id, placement number, row and column, which the tests
 * then read back from the grid. The registry holds the state that successive calls share: the id
 * and placement counters, the pending byte count and the placement order. The messages it emits
 * are compared with that state, and one test replays them into an image store in the order they
 * were sent.
 */
#include "terminal/graphics/image_registry.hpp"

#include <gtest/gtest.h>

#include "image_test_support.hpp"
#include "terminal/graphics/placeholders.hpp"
#include "terminal/images/image_store.hpp"

namespace zelta::terminal::graphics {
namespace {

using test::TermFixture;

ImagePlacement cells(std::uint32_t columns, std::uint32_t rows) {
  ImagePlacement p;
  p.columns = columns, p.rows = rows;
  return p;
}

// The picture's cells in a line: how many, and the first column.
std::pair<int, int> image_cells_in(const vt::Term& term, int line, std::uint32_t id) {
  // A line without the picture gives {0, -1}. The count takes in every matching cell, adjacent or
  // not, so a caller wanting a solid run must check the first column as well as the count.
  int count = 0, first = -1;
  const auto cells = line_image_cells(term, line);
  for (std::size_t c = 0; c < cells.size(); ++c) {
    if (cells[c].which == ImageCell::Which::NotImage || cells[c].id != id) continue;
    if (first < 0) first = static_cast<int>(c);
    ++count;
  }
  return {count, first};
}

TEST(ImageIds, InternalIdsRunDownFromTheTopSkippingIdsInUse) {
  ImageRegistry images;
  EXPECT_EQ(next_internal_image_id(images), 4'294'967'295u);
  EXPECT_EQ(next_internal_image_id(images), 4'294'967'294u);

  // The top id is already taken by a picture, so the counter has to step over it, or the new
  // picture would replace that one.
  ImageRegistry kitty_first;
  kitty_first.images[4'294'967'295u] = {};
  EXPECT_EQ(next_internal_image_id(kitty_first), 4'294'967'294u);

  // 2'147'483'648 (2^31) is the lowest internal id: it is still handed out, then the counter
  // returns to the top. There 4'294'967'295 is in use, so the next id is 4'294'967'294.
  ImageRegistry wrapping;
  wrapping.next_internal_id = 2'147'483'648u;
  wrapping.images[4'294'967'295u] = {};
  EXPECT_EQ(next_internal_image_id(wrapping), 2'147'483'648u);
  EXPECT_EQ(next_internal_image_id(wrapping), 4'294'967'294u);
}

TEST(ImagePlacementNumbers, RunDownFromTheTopOf24BitsAndAreTheUnderlineColour) {
  TermFixture f;
  f.images.images[7] = {10, 10, {}};
  // Placement number 16'777'215 is 0xFFFFFF, so as an underline colour it reads {255, 255, 255}.
  // The picture id goes into the foreground the same way: 7 is 0x000007, hence {0, 0, 7}.
  EXPECT_EQ(place_image(f.images, f.term, 7, 0, cells(1, 1), true, f.messages), 16'777'215u);
  const vt::CellExtra* extra = f.term.row(0).extra(0);
  ASSERT_TRUE(extra && extra->underline_color);
  EXPECT_EQ(*extra->underline_color, vt::Color::make_rgb({255, 255, 255}));
  EXPECT_EQ(f.term.row(0)[0].fg(), vt::Color::make_rgb({0, 0, 7}));
  EXPECT_EQ(f.term.row(0)[0].bg(), vt::default_bg);
  // 8'388'608 (2^23) is the lowest placement number. It is used once, and the following placement
  // starts again from the top of the 24 bits.
  f.images.next_placement = 8'388'608u;
  EXPECT_EQ(place_image(f.images, f.term, 7, 0, cells(1, 1), true, f.messages), 8'388'608u);
  EXPECT_EQ(place_image(f.images, f.term, 7, 0, cells(1, 1), true, f.messages), 16'777'215u);
}

TEST(ImageGridWriting, WhereTheCellsGoAndWhereTheCursorEnds) {
  struct Case {
    const char* name;
    std::string setup;  // bytes fed before the placement
    bool move_cursor;
    vt::Point cursor_after;
    std::vector<std::pair<int, int>> rows;  // (line, first column) of each written row, 3 cells each
  };
  const Case cases[] = {
      {"MoveCursor", "\x1b[6;11H", true, {6, 13}, {{5, 10}, {6, 10}}},
      {"KeepCursor", "\x1b[6;11H", false, {5, 10}, {{5, 10}, {6, 10}}},
      // A line feed at the bottom scrolls the screen: the first row moves up.
      {"MoveCursorScrollsAtTheBottom", "\x1b[24;11H", true, {23, 13}, {{22, 10}, {23, 10}}},
      {"KeepCursorIsCutAtTheBottom", "\x1b[24;11H", false, {23, 10}, {{23, 10}}},
      // The region's bottom scrolls the region only.
      {"ScrollRegionBottom", "\x1b[5;10r\x1b[10;11H", true, {9, 13}, {{8, 10}, {9, 10}}},
      // Waiting to wrap at the margin: a line feed first, then column 0.
      {"PendingWrapMovesToTheNextLine", std::string("\x1b[3;1H") + std::string(80, 'x'), true, {4, 3}, {{3, 0}, {4, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TermFixture f;
    f.feed(c.setup);
    place_image(f.images, f.term, 9, 0, cells(3, 2), c.move_cursor, f.messages);
    EXPECT_EQ(f.term.cursor(), c.cursor_after);
    // Counts the lines holding the picture from the top down, and so doubles as the index of the
    // expected row.
    int written = 0;
    for (int line = 0; line < f.term.lines(); ++line) {
      const auto [count, first] = image_cells_in(f.term, line, 9);
      if (count == 0) continue;
      // Must stop the test here, since an extra written line would index past the end of the
      // expected rows.
      ASSERT_LT(written, static_cast<int>(c.rows.size()));
      EXPECT_EQ(line, c.rows[static_cast<std::size_t>(written)].first);
      EXPECT_EQ(first, c.rows[static_cast<std::size_t>(written)].second);
      EXPECT_EQ(count, 3);
      ++written;
    }
    // The loop skips lines without the picture, so only this check notices an expected row that
    // was never written.
    EXPECT_EQ(written, static_cast<int>(c.rows.size()));
  }
}

TEST(ImageGridWriting, APictureIsCutAtTheRightMargin) {
  TermFixture f;
  f.feed("\x1b[1;79H");  // column 78 of 80
  place_image(f.images, f.term, 9, 0, cells(3, 2), true, f.messages);
  EXPECT_EQ(image_cells_in(f.term, 0, 9), std::make_pair(2, 78));
  EXPECT_EQ(image_cells_in(f.term, 1, 9), std::make_pair(2, 78));
  // Two of the three columns fit, in 78 and 79. The cursor cannot stand at column 80, so it stays
  // on 79 waiting to wrap.
  EXPECT_TRUE(f.term.pending_wrap());
  EXPECT_EQ(f.term.cursor(), (vt::Point{1, 79}));
}

TEST(ImageGridWriting, CellsReadBackAsTheirRowAndColumn) {
  TermFixture f;
  place_image(f.images, f.term, 9, 0, cells(3, 2), true, f.messages);
  for (int line = 0; line < 2; ++line) {
    // Each cell is decoded with the reading of the cell to its left, so the chain starts empty on
    // every line and the columns must be visited in order.
    std::optional<PlaceholderReading> previous;
    const vt::Row& row = f.term.row(line);
    for (int col = 0; col < 3; ++col) {
      const vt::CellExtra* extra = row.extra(col);
      ASSERT_TRUE(extra);
      EXPECT_EQ(row[col].ch(), image_placeholder);
      EXPECT_EQ(extra->zerowidth, (std::u32string{placeholder_diacritics[static_cast<std::size_t>(line)],
                                                   placeholder_diacritics[static_cast<std::size_t>(col)]}));
      previous = decode_placeholder_ids(row[col].ch(), extra->zerowidth, row[col].fg(), extra->underline_color, previous);
      ASSERT_TRUE(previous);
      EXPECT_EQ(previous->row, line);
      EXPECT_EQ(previous->col, col);
    }
  }
}

TEST(ImageGridWriting, IdsOfMoreThan24BitsWriteTheirTopByteAsAFourthCharacter) {
  TermFixture f;
  // 16'777'216 is 0x01000000: the low 24 bits that fit the foreground are all zero, and the top
  // byte is 1. The cell at row 0, column 1 therefore carries the diacritics for 0, 1 and 1, after
  // the placeholder character itself.
  place_image(f.images, f.term, 16'777'216u, 0, cells(2, 1), true, f.messages);
  const vt::CellExtra* extra = f.term.row(0).extra(1);
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->zerowidth,
            (std::u32string{placeholder_diacritics[0], placeholder_diacritics[1], placeholder_diacritics[1]}));
  EXPECT_EQ(line_image_cells(f.term, 0)[1], (ImageCell{16'777'216u, ImageCell::Which::Placement, 16'777'215u}));

  // An internal id (sixel, iTerm2) reads back whole.
  TermFixture g;
  // The first internal id is 4'294'967'295, so its top byte is 255 and it would come back wrong if
  // only the foreground were read.
  const std::uint32_t id = next_internal_image_id(g.images);
  place_image(g.images, g.term, id, 0, cells(2, 1), true, g.messages);
  EXPECT_EQ(line_image_cells(g.term, 0)[1].id, id);
}

TEST(ImageGridWriting, InsertModeDoesNotPushTextAsideAndTheTemplateComesBack) {
  TermFixture f;
  // Red text, then insert mode, then back to column 0. Were insert mode obeyed while the three
  // cells are written, 'd' would move from column 3 to column 6.
  f.feed("\x1b[31mabcdef\x1b[4h\r");
  place_image(f.images, f.term, 9, 0, cells(3, 1), true, f.messages);
  EXPECT_EQ(f.term.row(0)[3].ch(), U'd');
  EXPECT_EQ(f.term.row(0)[5].ch(), U'f');
  EXPECT_TRUE(f.term.mode(vt::Mode::Insert));
  f.feed("x");
  EXPECT_EQ(f.term.row(0)[3].ch(), U'x');
  // Placing a picture sets colours of its own to encode the ids; red on the next typed character
  // shows that the earlier attributes were put back.
  EXPECT_EQ(f.term.row(0)[3].fg(), vt::Color::make_named(1));
  EXPECT_EQ(f.term.row(0)[4].ch(), U'd');  // inserted: insert mode is back
}

TEST(ImageGridWriting, ASecondPlacementUnderTheSameClientIdReplacesTheFirst) {
  TermFixture f;
  f.images.images[3] = {10, 10, {}};
  // Client id 4 is what makes the second call a replacement. With client id 0 placements pile up
  // instead, as the cap tests rely on.
  const std::uint32_t first = place_image(f.images, f.term, 3, 4, cells(1, 1), true, f.messages);
  const std::uint32_t second = place_image(f.images, f.term, 3, 4, cells(1, 1), true, f.messages);
  EXPECT_EQ(f.all<PlacementDeleted>(), (std::vector<PlacementDeleted>{{3, PlacementDeleted::Which::One, first}}));
  EXPECT_EQ(f.images.images[3].placements, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{4, second}}));
  EXPECT_EQ(f.all<Placed>().size(), 2u);
}

TEST(ImageBudget, ReservationsRefusePicturesUntilTheDecodingSideGivesThemBack) {
  ImageRegistry images;
  std::vector<ImageMsg> messages;
  const codec::ImageSource file{codec::ImageSource::Kind::Encoded, false, false};
  EXPECT_TRUE(register_image(images, 1, 8000, 8000, file, std::string(1'000'000, 'x'), messages));
  EXPECT_TRUE(register_image(images, 2, 8000, 8000, file, std::string(1'000'000, 'x'), messages));
  // Each reservation is the decoded size plus the bytes as sent: 8000 × 8000 × 4 + 1'000'000 =
  // 257'000'000, twice. A third would bring the total to 771'000'000 and is refused, leaving
  // neither an entry nor a message.
  EXPECT_EQ(images.pending->load(), 514'000'000u);
  EXPECT_FALSE(register_image(images, 3, 8000, 8000, file, std::string(1'000'000, 'x'), messages));
  EXPECT_FALSE(images.images.contains(3));
  EXPECT_EQ(messages.size(), 2u);
  // This refers into the vector that the next registration appends to, so it must not be used
  // after that call.
  const auto& added = std::get<ImageAdded>(messages[0]);
  EXPECT_EQ(added.reserved, 257'000'000u);
  // The message carries the registry's own counter, which is how the receiver can give the
  // reservation back without access to the registry.
  EXPECT_EQ(added.pending, images.pending);
  added.pending->fetch_sub(added.reserved);
  EXPECT_TRUE(register_image(images, 3, 8000, 8000, file, std::string(1'000'000, 'x'), messages));

  // Raw pixels count twice: once as sent, once decoded.
  ImageRegistry sixel;
  EXPECT_TRUE(register_image(sixel, 1, 8000, 8000, {codec::ImageSource::Kind::Raw, true, false},
                             std::string(256'000'000, '\0'), messages));
  EXPECT_EQ(sixel.pending->load(), 512'000'000u);
}

TEST(ImageBudget, RegisteringAnIdAgainReplacesThePictureAndItsPlacements) {
  TermFixture f;
  const codec::ImageSource file{codec::ImageSource::Kind::Encoded, false, false};
  ASSERT_TRUE(register_image(f.images, 5, 10, 10, file, "a", f.messages));
  place_image(f.images, f.term, 5, 0, cells(1, 1), true, f.messages);
  ASSERT_TRUE(register_image(f.images, 5, 20, 30, file, "b", f.messages));
  EXPECT_EQ(f.images.images[5].width, 20u);
  EXPECT_TRUE(f.images.images[5].placements.empty());
  EXPECT_EQ(f.all<ImageAdded>().size(), 2u);
}

// A one-pixel picture, or one more placement, takes a few bytes of output:
// past the caps the oldest go, each with the message that tells the pane.
TEST(ImageCaps, TheOldestPictureAndPlacementGoPastTheCaps) {
  TermFixture f;
  const codec::ImageSource raw{codec::ImageSource::Kind::Raw, true, false};
  // One picture more than the cap, so exactly id 1 has to go.
  for (std::uint32_t id = 1; id <= max_pane_images + 1; ++id)
    ASSERT_TRUE(register_image(f.images, id, 1, 1, raw, std::string(4, '\0'), f.messages));
  EXPECT_EQ(f.images.images.size(), max_pane_images);
  EXPECT_FALSE(f.images.images.contains(1));
  EXPECT_EQ(f.all<ImageRemoved>(), (std::vector<ImageRemoved>{{1}}));
  // Sending a kept id again replaces it and removes nothing.
  ASSERT_TRUE(register_image(f.images, 2, 1, 1, raw, std::string(4, '\0'), f.messages));
  EXPECT_EQ(f.all<ImageRemoved>().size(), 1u);

  const std::uint32_t first = place_image(f.images, f.term, 7, 0, cells(1, 1), false, f.messages);
  // With the first one above, this makes one placement over the cap. They all land on the same
  // cell, yet overwritten placements still count until they are deleted.
  for (std::size_t i = 0; i < max_pane_placements; ++i) place_image(f.images, f.term, 7, 0, cells(1, 1), false, f.messages);
  EXPECT_EQ(f.images.images[7].placements.size(), max_pane_placements);
  EXPECT_EQ(f.all<PlacementDeleted>(), (std::vector<PlacementDeleted>{{7, PlacementDeleted::Which::One, first}}));
  EXPECT_EQ(f.images.placement_order.size(), max_pane_placements);
}

// The window applied a new placement before the oldest one's deletion, so
// for a moment it held one over the cap, and keeping to the cap there
// drops whole pictures: a picture placed anew past 8,192 placements
// vanished. Replayed as the pane does, the picture stays.
TEST(ImageCaps, PastThePlacementCapThePictureStaysInTheWindow) {
  TermFixture f;
  const codec::ImageSource raw{codec::ImageSource::Kind::Raw, true, false};
  ASSERT_TRUE(register_image(f.images, 7, 1, 1, raw, std::string(4, '\0'), f.messages));
  // Runs max_pane_placements + 3 times, so three placements go past the cap and three deletions
  // are queued.
  for (std::size_t i = 0; i <= max_pane_placements + 2; ++i)
    place_image(f.images, f.term, 7, 0, cells(1, 1), false, f.messages);
  ImageStore store;
  // Takes the place of the message that registering queued, which the replay below passes over.
  add_pending_image(store, 7, 1, 1);
  // The order of the messages is what is under test: the memory check runs right after a placement
  // is applied, so the deletion that makes room has to come earlier in the list.
  for (const ImageMsg& m : f.messages) {
    if (const auto* placed = std::get_if<Placed>(&m)) {
      if (apply_placed(store, *placed))
        enforce_image_memory(store, std::nullopt, false, [](GridImageIndex&) { return false; });
    } else if (const auto* deleted = std::get_if<PlacementDeleted>(&m)) {
      apply_placement_deleted(store, *deleted);
    }
  }
  EXPECT_TRUE(store.images.contains(7));
  EXPECT_EQ(store.placements.size(), max_pane_placements);
}

TEST(ImageForget, ForgettingDropsTheImageAndTheNumbersThatNameIt) {
  ImageRegistry images;
  images.images[5] = {1, 1, {}};
  images.images[6] = {1, 1, {}};
  images.numbers[40] = 5;
  images.numbers[41] = 6;
  // Number 40 names picture 5 and must go with it, or it would lead to a picture that no longer
  // exists; 41 names picture 6 and stays.
  forget_images(images, {5});
  EXPECT_FALSE(images.images.contains(5));
  EXPECT_TRUE(images.images.contains(6));
  EXPECT_FALSE(images.numbers.contains(40));
  EXPECT_TRUE(images.numbers.contains(41));
}

TEST(ImageCells, CellsForASize) {
  EXPECT_EQ(cells_for(800, 10), 80u);
  EXPECT_EQ(cells_for(800.005f, 10), 80u);  // within the tolerance
  // 80.1 cells round up to 81, whereas the 80.0005 above still counts as 80.
  EXPECT_EQ(cells_for(801, 10), 81u);
  // Even an empty size takes one cell.
  EXPECT_EQ(cells_for(0, 10), 1u);
  // Too large for 32 bits, so the result stops at the maximum; converting such a float directly
  // would be undefined.
  EXPECT_EQ(cells_for(1e30, 1), UINT32_MAX);
}

}  // namespace
}  // namespace zelta::terminal::graphics
