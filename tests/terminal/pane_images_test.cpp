// A pane's pictures end to end below the window: a child prints a kitty
// picture, the pane decodes it in the background and keeps it, the memory
// limit evicts it, and a restarted shell starts without it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support.hpp"
#include "terminal/images/image_store.hpp"
#include "terminal/mod/clipboard_actions.hpp"
#include "terminal/mod/pane_images.hpp"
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

// A 2 x 1 RGBA picture as the PTY thread hands it over, its reservation of
// one taken on `pending`: the counter then reads how many pictures are
// still waiting for, or inside, their decode.
graphics::ImageMsg picture(std::uint32_t id, const graphics::PendingDecodeCounter& pending) {
  pending->fetch_add(1);
  return graphics::ImageAdded{id, 2, 1, pending, 1, {codec::ImageSource::Kind::Raw, true, false},
                              std::string("\0\0\0\xff\xff\xff\xff\xff", 8)};
}

// Holds every thread of the background pool but `spare` until release():
// what the pool was given meanwhile waits behind it, in order.
class PoolHold {
 public:
  explicit PoolHold(ui::App& app, unsigned spare = 0) : state_(std::make_shared<State>(app.background_threads() - spare)) {
    for (unsigned i = 0; i < app.background_threads() - spare; ++i) {
      app.spawn_background([state = state_] {
        state->started.count_down();
        state->release.wait();
      });
    }
    state_->started.wait();
  }
  ~PoolHold() { release(); }
  PoolHold(const PoolHold&) = delete;
  PoolHold& operator=(const PoolHold&) = delete;
  void release() {
    if (!std::exchange(released_, true)) state_->release.count_down();
  }

 private:
  struct State {
    explicit State(unsigned held) : started(held) {}
    std::latch started;
    std::latch release{1};
  };
  std::shared_ptr<State> state_;  // the held jobs keep it until they end
  bool released_ = false;
};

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

  const std::optional<vt::CutText> copied = pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>& cx) {
    select_all(p, cx);
    return selection_text(p.pty->term());
  });
  ASSERT_TRUE(copied.has_value());
  EXPECT_NE(copied->text.find("100\n"), std::string::npos);
  EXPECT_EQ(copied->text.find("\xf4\x8e\xbb\xae"), std::string::npos) << "U+10EEEE left in the copied text";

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

// A decode waiting on the shared pool for a picture that went meanwhile
// must not run. Each such job used to decode all the same and throw the
// result away, so a pane closed under a flood of large pictures kept the
// pool busy for as long as the decodes took, and their reservations held
// the PTY thread's budget until then. Here the pool is held the whole time:
// the reservations of the pictures that went come back at once, and once
// the pool is free only the pictures still there are decoded.
TEST_F(PaneTest, DecodesOfPicturesThatWentBeforeTheyStartedNeverRun) {
  enum class Gone : std::uint8_t { PaneClosed, ShellRestarted, PictureDeleted, PictureReplaced };
  constexpr std::uint32_t count = 6;
  struct Case {
    const char* name;
    Gone gone;
    std::uint64_t still_pending;  // once the picture or pane went
    std::uint64_t decodes;        // once the pool is free
  };
  const Case cases[] = {{"PaneClosed", Gone::PaneClosed, 0, 0},
                        {"ShellRestarted", Gone::ShellRestarted, 0, 0},
                        {"PictureDeleted", Gone::PictureDeleted, count - 1, count - 1},
                        {"PictureReplaced", Gone::PictureReplaced, count, count}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pending = std::make_shared<std::atomic<std::uint64_t>>(0);
    const std::uint64_t decodes_before = decodes_started();
    PoolHold hold(t.app());
    std::optional<ui::Entity<TerminalPane>> pane = make_idle_pane();
    pane->update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>& cx) {
      for (std::uint32_t id = 1; id <= count; ++id) on_image_message(p, picture(id, pending), cx);
    });
    t.app().run_once();  // the decode tasks start and give their jobs to the pool
    ASSERT_EQ(pending->load(), count);

    auto update = [&](auto f) { pane->update(t.app(), f); };
    switch (c.gone) {
      case Gone::PaneClosed: pane.reset(); break;
      case Gone::ShellRestarted: update([](TerminalPane& p, ui::Context<TerminalPane>& cx) { clear_images(p, cx); }); break;
      case Gone::PictureDeleted:
        update([](TerminalPane& p, ui::Context<TerminalPane>& cx) { on_image_message(p, graphics::ImageRemoved{1}, cx); });
        break;
      case Gone::PictureReplaced:
        update([&](TerminalPane& p, ui::Context<TerminalPane>& cx) { on_image_message(p, picture(1, pending), cx); });
        break;
    }
    t.app().run_once();
    EXPECT_EQ(pending->load(), c.still_pending) << "while the pool is still held";

    hold.release();
    t.run_until_idle();
    EXPECT_EQ(pending->load(), 0u) << "each reservation given back once";
    EXPECT_EQ(decodes_started() - decodes_before, c.decodes);
    if (!pane) continue;
    const std::uint32_t first_kept = c.gone == Gone::PictureDeleted ? 2 : 1;
    for (std::uint32_t id = 1; id <= count; ++id) {
      EXPECT_EQ(decoded(read(*pane), id), c.gone != Gone::ShellRestarted && id >= first_kept) << id;
    }
  }
}

// One pane's pictures take at most half the background pool. A program
// sending pictures faster than they decode used to queue a decode for each,
// so the pool's other users (git status, the finder's walk, previews) waited
// behind all of them. Here every thread but one is held: the one left runs
// what it was given in order, and a job given after the flood finds most of
// the pictures still waiting.
TEST_F(PaneTest, AFloodOfPicturesLeavesThePoolToItsOtherUsers) {
  constexpr std::uint32_t count = 20;
  const unsigned threads = t.app().background_threads();
  const auto pending = std::make_shared<std::atomic<std::uint64_t>>(0);
  PoolHold hold(t.app(), 1);
  auto pane = make_idle_pane();
  pane.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>& cx) {
    for (std::uint32_t id = 1; id <= count; ++id) on_image_message(p, picture(id, pending), cx);
  });
  t.app().run_once();  // the decode tasks start and give their jobs to the pool

  std::atomic<std::uint64_t> waiting{0};
  std::latch ran(1);
  t.app().spawn_background([&] {
    waiting = pending->load();
    ran.count_down();
  });
  ran.wait();
  EXPECT_LE(count - waiting.load(), std::max(threads / 2, 1u)) << "pictures decoded ahead of the other job";

  hold.release();
  ASSERT_TRUE(t.run_until(
      [&] {
        for (std::uint32_t id = 1; id <= count; ++id)
          if (!decoded(read(pane), id)) return false;
        return true;
      },
      deadline));
  t.run_until_idle();
  EXPECT_EQ(pending->load(), 0u);
  EXPECT_EQ(read(pane).images.decoding, 0u);
}

}  // namespace
}  // namespace zelta::terminal
