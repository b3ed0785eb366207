#include "terminal/images/grid_image_index.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "vt/parser.hpp"

namespace zelta::terminal {
namespace {

vt::Options with_scrollback(std::size_t lines) {
  vt::Options o;
  o.scrollback = lines;
  return o;
}

// `count` bare placeholder cells of picture `id` (below 2^24): the id in
// their foreground colour alone.
std::string placeholders(std::uint32_t id, int count) {
  std::string s = "\x1b[38;2;" + std::to_string(id >> 16 & 0xFF) + ";" + std::to_string(id >> 8 & 0xFF) + ";" +
                  std::to_string(id & 0xFF) + "m";
  for (int i = 0; i < count; ++i) s += "\xF4\x8E\xBB\xAE";  // U+10EEEE
  return s + "\x1b[m";
}

struct Fixture {
  explicit Fixture(vt::Size size, std::size_t scrollback)
      : term(size, with_scrollback(scrollback), [](vt::Event&&) {}) {}
  void feed(std::string_view bytes) { parser.advance(term, bytes); }
  vt::Term term;
  vt::Parser parser;
  GridImageIndex index;
};

// The index keeps what it read of the history between updates, so anything
// that changes history lines other than adding the newest and dropping the
// oldest (a resize pulling lines back onto the screen and pushing them out
// again rewritten, a reflow, a cleared history, a shrunk limit, a reset)
// must not leave it believing what it read before. Checked against a full
// read after random steps, with updates in between only now and then.
TEST(GridImageIndex, AgreesWithAFullReadOfTheGridWhateverHappensBetweenUpdates) {
  constexpr std::uint32_t ids = 12;
  Fixture f({20, 6}, 30);
  std::mt19937 rng(7);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  int updates = 0;
  for (int step = 0; step < 10000; ++step) {
    switch (pick(20)) {
      case 0:
      case 1:
      case 2:
      case 3: f.feed(placeholders(1 + pick(ids), 1 + pick(4))); break;
      case 4:
      case 5: f.feed("\r\n"); break;
      case 6: f.feed(std::string(1 + pick(12), '\n')); break;
      case 7:
      case 8:  // overwrite or erase a screen line
        f.feed("\x1b[" + std::to_string(1 + pick(9)) + ";" + std::to_string(1 + pick(20)) + "H");
        f.feed(pick(2) ? std::string("\x1b[2K") : std::string("xy"));
        break;
      case 9:
      case 10: f.term.resize({f.term.cols(), 3 + pick(7)}); break;  // lines pulled back and pushed out
      case 11: f.term.resize({10 + pick(20), f.term.lines()}); break;  // a reflow
      case 12: f.feed(pick(4) ? "\x1b[3J" : "\x1b" "c"); break;
      case 13: f.term.set_options(with_scrollback(static_cast<std::size_t>(pick(40)))); break;
      case 14: f.feed(pick(2) ? "\x1b[?1049h" : "\x1b[?1049l"); break;
      case 15: {  // history lines back on the screen, written over, and out again
        const vt::Size size = f.term.size();
        f.term.resize({size.cols, size.lines + 1 + pick(4)});
        f.feed("\x1b[H" + placeholders(1 + pick(ids), 1 + pick(4)));
        f.term.resize(size);
        break;
      }
      default: break;
    }
    if (pick(4) != 0) continue;
    SCOPED_TRACE(step);
    if (f.term.alt_screen()) {
      EXPECT_FALSE(f.index.update(f.term));
      continue;
    }
    ASSERT_TRUE(f.index.update(f.term));
    ++updates;
    const auto full = grid_image_ids(f.term);
    for (std::uint32_t id = 1; id <= ids; ++id) ASSERT_EQ(f.index.contains(id), full.contains(id)) << "id " << id;
  }
  EXPECT_GT(updates, 500);
}

// A program writing a different id into every placeholder cell: past the
// cap no id is said to have left, so no picture still shown is evicted; once
// those lines leave the history, the index tells ids apart again.
TEST(GridImageIndex, PastTheCapOfIdsNothingCountsAsGoneUntilThoseLinesLeave) {
  constexpr int cols = 200;
  Fixture f({cols, 4}, 1000);
  const auto last = static_cast<std::uint32_t>(max_indexed_image_ids + 2 * cols);
  std::string bytes;
  for (std::uint32_t id = 1; id <= last; ++id) {
    bytes += placeholders(id, 1);
    if (id % cols == 0) bytes += "\r\n";
  }
  f.feed(bytes + "\r\n\r\n\r\n\r\n");
  ASSERT_TRUE(f.index.update(f.term));
  EXPECT_TRUE(f.index.contains(1));
  EXPECT_TRUE(f.index.contains(last)) << "an id past the cap";
  EXPECT_TRUE(f.index.contains(0xFFFFFF)) << "any id, while the lines past the cap are there";

  f.feed(std::string(1200, '\n'));
  f.feed(placeholders(0xABCDEF, 2) + std::string(10, '\n'));
  ASSERT_TRUE(f.index.update(f.term));
  EXPECT_FALSE(f.index.contains(1));
  EXPECT_FALSE(f.index.contains(last));
  EXPECT_FALSE(f.index.contains(0xFFFFFF));
  EXPECT_TRUE(f.index.contains(0xABCDEF));
}

}  // namespace
}  // namespace zelta::terminal
