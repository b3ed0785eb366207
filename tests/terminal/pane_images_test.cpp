// A pane's pictures end to end below the window: a child prints a kitty
// picture, the pane decodes it in the background and keeps it, the memory
// limit evicts it, and a restarted shell starts without it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support.hpp"
#include "terminal/images/image_store.hpp"
#include "terminal/mod/clipboard_actions.hpp"
#include "terminal/mod/spawn.hpp"

namespace zelta::terminal {
namespace {

using test::deadline;
using test::PaneTest;

// Two kitty pictures of 2 x 1 RGBA pixels, ids 5 and 6, then a long sleep.
std::vector<std::string> two_pictures() {
  return {"/bin/sh", "-c",
          "printf '\\033_Ga=T,f=32,s=2,v=1,i=5;AAAA/wAAAP8=\\033\\\\\\033_Ga=T,f=32,s=2,v=1,i=6;AAAA/wAAAP8=\\033\\\\'; "
          "exec sleep 30"};
}

bool decoded(const TerminalPane& pane, std::uint32_t id) {
  const auto it = pane.images.images.find(id);
  return it != pane.images.images.end() && it->second.state == ImageEntry::State::Decoded;
}

TEST_F(PaneTest, PicturesFromTheChildAreDecodedKeptAndGoWhenTheShellStartsAgain) {
  auto pane = make_pane(two_pictures());
  // A placement reaches the pane as its own message, which may come after
  // the background decode of its picture has already finished.
  ASSERT_TRUE(t.run_until(
      [&] { return decoded(read(pane), 5) && decoded(read(pane), 6) && read(pane).images.placements.size() == 2; },
      deadline));
  EXPECT_EQ(read(pane).images.decoded_bytes, 2u * 2 * 4);
  const std::weak_ptr<const ui::Image> picture = read(pane).images.images.at(5).picture;
  ASSERT_FALSE(picture.expired());

  pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>& cx) { respawn_shell(p, cx); });
  EXPECT_TRUE(read(pane).images.images.empty());
  EXPECT_EQ(read(pane).images.decoded_bytes, 0u);
  t.run_until_idle();
  EXPECT_TRUE(picture.expired()) << "the framework got the picture back";
}

TEST_F(PaneTest, AMemoryLimitOfZeroEvictsEachPictureOnceDecoded) {
  auto pane = make_pane(two_pictures(), test::test_config([](config::Config& c) { c.images.memory_limit = 0; }));
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  // Both pictures arrived (two transmissions counted) and none is kept,
  // while their cells stay in the grid.
  ASSERT_TRUE(t.run_until(
      [&] {
        const ImageStore& store = read(pane).images;
        return store.sequence == 2 && store.images.empty();
      },
      deadline));
  EXPECT_EQ(read(pane).images.decoded_bytes, 0u);
  const auto ids = term->with_lock([](vt::Term& t) { return grid_image_ids(t); });
  EXPECT_TRUE(ids.contains(5) && ids.contains(6));
}

// Clearing the scrollback drops pictures whose cells went with the history,
// though the store is far under its limit, and copied text never carries
// the placeholder characters of a picture still on the grid.
TEST_F(PaneTest, ClearScrollbackEvictsPicturesOfTheHistoryAndCopiesCarryNoPlaceholders) {
  auto pane = make_pane(std::vector<std::string>{
      "/bin/sh", "-c",
      "printf '\\033_Ga=T,f=32,s=2,v=1,i=5;AAAA/wAAAP8=\\033\\\\'; seq 1 100; "
      "printf 'x\\033_Ga=T,f=32,s=2,v=1,i=6;AAAA/wAAAP8=\\033\\\\y\\n'; exec sleep 30"});
  ASSERT_TRUE(t.run_until([&] { return decoded(read(pane), 5) && decoded(read(pane), 6); }, deadline));
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  ASSERT_TRUE(t.run_until([&] { return test::screen(*term).find('y') != std::string::npos; }, deadline));

  const std::optional<std::string> copied = pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>& cx) {
    select_all(p, cx);
    return selection_text(p.pty->term());
  });
  ASSERT_TRUE(copied.has_value());
  EXPECT_NE(copied->find("100\n"), std::string::npos);
  EXPECT_EQ(copied->find("\xf4\x8e\xbb\xae"), std::string::npos) << "U+10EEEE left in the copied text";

  pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>& cx) { clear_scrollback(p, cx); });
  EXPECT_FALSE(read(pane).images.images.contains(5)) << "its cells left with the history";
  EXPECT_TRUE(decoded(read(pane), 6)) << "its cells are on the screen";
}

TEST_F(PaneTest, ThePicturesOfAReleasedPaneGoBackToTheFramework) {
  std::weak_ptr<const ui::Image> picture;
  {
    auto pane = make_pane(two_pictures());
    ASSERT_TRUE(t.run_until([&] { return decoded(read(pane), 5); }, deadline));
    picture = read(pane).images.images.at(5).picture;
  }
  t.run_until_idle();
  EXPECT_TRUE(picture.expired());
}

}  // namespace
}  // namespace zelta::terminal
