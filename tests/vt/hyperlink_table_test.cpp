#include "vt/term.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "support.hpp"

namespace vt {
namespace {

using test::Fixture;

std::string link(const std::string& uri, const std::string& params = "") {
  return "\x1b]8;" + params + ";" + uri + "\x1b\\";
}
const std::string end_link = "\x1b]8;;\x1b\\";

TEST(TermHyperlinks, EqualLinksAreKeptOnce) {
  Fixture f({20, 4});
  f.feed(link("http://a") + "x" + end_link + link("http://a") + "y" + link("http://a", "id=1") + "z" +
         link("http://a", "id=1") + "w" + link("http://b") + "v" + end_link);
  const Row& row = f.term.row(0);
  for (int x = 0; x < 5; ++x) ASSERT_NE(row.extra(x), nullptr) << x;
  EXPECT_EQ(row.extra(0)->hyperlink, row.extra(1)->hyperlink);
  EXPECT_EQ(row.extra(2)->hyperlink, row.extra(3)->hyperlink);
  EXPECT_NE(row.extra(0)->hyperlink, row.extra(2)->hyperlink);
  EXPECT_EQ(row.extra(2)->hyperlink->id, "1");
  EXPECT_EQ(row.extra(4)->hyperlink->uri, "http://b");
  EXPECT_EQ(f.term.hyperlink_count(), 3u);
}

// Issue 17: every OSC 8 kept its own copy of its URI and id for as long as a
// cell showed it, so distinct links grew memory one to one with the input.
// With every link still on screen or in the history, the table stops at its
// cap; the text of the links past it is printed without a link.
TEST(TermHyperlinks, TableStopsAtItsCapAndTheTextGoesOn) {
  Options options;
  options.scrollback = 200;
  Fixture f({256, 10}, options);  // room for every link's cell
  std::string input;
  for (std::size_t i = 0; i < max_hyperlinks + 10; ++i) input += link("u" + std::to_string(i)) + "x";
  f.feed(input + end_link);
  EXPECT_EQ(f.term.hyperlink_count(), max_hyperlinks);
  const Row& last = f.term.row(f.term.cursor().line);
  const int col = f.term.cursor().col - 1;
  EXPECT_EQ(last[col].ch(), U'x');
  EXPECT_EQ(last.extra(col), nullptr);
}

TEST(TermHyperlinks, LongLinksAreCappedByTheirBytes) {
  Options options;
  options.scrollback = 100;
  Fixture f({100, 5}, options);
  const std::string long_tail(8000, 'p');
  std::string input;
  for (int i = 0; i < 2000; ++i) input += link("http://" + std::to_string(i) + long_tail) + "x";
  f.feed(input + end_link);
  EXPECT_LE(f.term.hyperlink_count(), max_hyperlink_table_bytes / 8000);
  EXPECT_GT(f.term.hyperlink_count(), max_hyperlink_table_bytes / 8000 - 10);
}

// Links whose last cell left the history are forgotten, so a long stream of
// distinct links keeps the table small and never has to drop one: it holds
// no more than the five rows of history and screen show, and the link whose
// row is about to leave.
TEST(TermHyperlinks, LinksWhoseCellsAreGoneAreForgotten) {
  Options options;
  options.scrollback = 3;
  Fixture f({10, 2}, options);
  for (std::size_t i = 0; i < 3 * max_hyperlinks; ++i) {
    f.feed(link("u" + std::to_string(i)) + "x" + end_link + "\r\n");
    ASSERT_LE(f.term.hyperlink_count(), 6u) << i;
  }
  f.feed(link("last") + "y");
  const Row& row = f.term.row(f.term.cursor().line);
  ASSERT_NE(row.extra(0), nullptr);
  EXPECT_EQ(row.extra(0)->hyperlink->uri, "last");
}

TEST(TermHyperlinks, AFullTableMakesRoomOnceItsLinksAreGone) {
  Options options;
  options.scrollback = 200;
  Fixture f({256, 10}, options);
  std::string input;
  for (std::size_t i = 0; i < max_hyperlinks; ++i) input += link("u" + std::to_string(i)) + "x";
  f.feed(input + end_link);
  ASSERT_EQ(f.term.hyperlink_count(), max_hyperlinks);
  f.feed("\x1b[3J\x1b[2J\x1b[H" + link("fresh") + "y");
  ASSERT_NE(f.term.row(0).extra(0), nullptr);
  EXPECT_EQ(f.term.row(0).extra(0)->hyperlink->uri, "fresh");
  EXPECT_EQ(f.term.hyperlink_count(), 1u);
}

// Once the table had been found full, the links of cells erased since were
// only looked for again after thousands more new links had been refused, so
// after a flood of distinct links a cleared screen and history still printed
// new links as plain text.
TEST(TermHyperlinks, TheNextLinkAfterCellsAreGoneWorksAfterTheTableFilledUp) {
  struct Case {
    const char* name;
    void (*free_cells)(Fixture&);
  };
  const Case cases[] = {
      {"erase history and screen", [](Fixture& f) { f.feed("\x1b[3J\x1b[2J"); }},
      {"clear the history alone", [](Fixture& f) { f.term.clear_history(); }},
      {"scroll every linked row out of the history",
       [](Fixture& f) {
         for (int i = 0; i < 220; ++i) f.feed("\r\n");
       }},
      {"clear the history after it was read",
       [](Fixture& f) {
         // Reading turns history lines back into cells, copies that hold
         // their links too.
         for (int line = -1; line >= -static_cast<int>(f.term.history_size()); --line) f.term.row(line);
         f.term.clear_history();
       }},
      {"scroll every linked row out after it was read",
       [](Fixture& f) {
         for (int line = -1; line >= -static_cast<int>(f.term.history_size()); --line) f.term.row(line);
         for (int i = 0; i < 220; ++i) f.feed("\r\n");
       }},
      {"lower the scrollback limit after it was read",
       [](Fixture& f) {
         for (int line = -1; line >= -static_cast<int>(f.term.history_size()); --line) f.term.row(line);
         Options lower;
         lower.scrollback = 0;
         f.term.set_options(lower);
         f.feed("\x1b[2J");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    options.scrollback = 200;
    Fixture f({256, 10}, options);
    std::string input;
    for (std::size_t i = 0; i < max_hyperlinks + 100; ++i) input += link("u" + std::to_string(i)) + "x";
    f.feed(input + end_link);
    ASSERT_EQ(f.term.hyperlink_count(), max_hyperlinks);
    c.free_cells(f);
    f.feed("\x1b[H" + link("fresh") + "y" + end_link);
    const CellExtra* extra = f.term.row(0).extra(0);
    ASSERT_NE(extra, nullptr);
    ASSERT_NE(extra->hyperlink, nullptr);
    EXPECT_EQ(extra->hyperlink->uri, "fresh");
    // Every link no cell shows is gone, not only enough of them to make
    // room: the table holds just what the screen shows (the history is
    // empty or blank in every case), and the link "fresh" wrote over, which
    // is forgotten when the next link opens.
    std::set<const Hyperlink*> shown;
    for (int line = 0; line < f.term.lines(); ++line)
      for (int col = 0; col < f.term.cols(); ++col)
        if (const CellExtra* e = f.term.row(line).extra(col); e != nullptr && e->hyperlink)
          shown.insert(e->hyperlink.get());
    EXPECT_LE(f.term.hyperlink_count(), shown.size() + 1);
  }
}

// A copy of a row taken out of the terminal holds the links' handles; the
// last one dropped on another thread hands its link back while the
// terminal, on its own thread, opens new links. Run under ThreadSanitizer:
// the list the handles fill is shared by both threads.
TEST(TermHyperlinks, CopiesDroppedOnAnotherThreadHandTheirLinksBack) {
  Fixture f({20, 4});
  for (int round = 0; round < 300; ++round) {
    f.feed(link("http://a/" + std::to_string(round)) + "x" + end_link);
    Row copy = f.term.row(0);
    f.feed("\x1b[2J\x1b[3J\x1b[H");  // the copy holds the last handle
    std::thread drop([copy = std::move(copy)]() mutable { copy = Row(); });
    for (int k = 0; k < 4; ++k) f.feed(link("http://b/" + std::to_string(k)) + "y" + end_link + "\x1b[H");
    drop.join();
  }
  f.feed("\x1b[2J\x1b[3J" + link("http://c") + "z" + end_link);
  EXPECT_LE(f.term.hyperlink_count(), 6u) << "handed-back links are forgotten";
}

}  // namespace
}  // namespace vt
