#include "terminal/mod/bell.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support.hpp"
#include "support/poll.hpp"
#include "support/scoped.hpp"
#include "terminal/event_loop/replies.hpp"

namespace zelta::terminal {
namespace {

using test::PaneTest;
namespace fs = std::filesystem;

// A fake player on a PATH of its own: it appends its arguments to a log and
// takes `seconds` to play.
struct FakePlayers {
  zelta::test::TempDir dir{"zelta-bell"};
  fs::path log = dir.path() / "log";
  void add(std::string_view name, std::string_view seconds, int status = 0) {
    const fs::path p = dir.path() / name;
    std::ofstream(p) << "#!/bin/sh\necho \"" << name << " $*\" >> '" << log.string() << "'\nsleep "
                     << seconds << "\nexit " << status << "\n";
    ::chmod(p.c_str(), 0755);
  }
  std::string played() const {
    std::ifstream in(log);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

std::shared_ptr<const config::Config> bell_config(config::BellMode mode) {
  return test::test_config([mode](config::Config& c) { c.bell = mode; });
}

void ring(ui::test::TestApp& t, ui::Entity<TerminalPane>& pane) {
  pane.update(t.app(), [](TerminalPane& p, ui::Context<TerminalPane>& cx) { ring_bell(p, cx); });
}

TEST_F(PaneTest, VisualBellFlashesOnceForBellsInARow) {
  auto pane = make_idle_pane(bell_config(config::BellMode::Visual));
  ring(t, pane);
  ASSERT_TRUE(read(pane).bell_until);
  t.advance_clock(std::chrono::milliseconds(100));
  ring(t, pane);
  EXPECT_TRUE(read(pane).bell_end_armed);
  // The one end task, started by the first bell, ends the flash at 160 ms.
  t.advance_clock(std::chrono::milliseconds(60));
  EXPECT_FALSE(read(pane).bell_until);
  EXPECT_FALSE(read(pane).bell_end_armed);
}

TEST_F(PaneTest, NoBellChangesNothing) {
  auto pane = make_idle_pane(bell_config(config::BellMode::None));
  ring(t, pane);
  EXPECT_FALSE(read(pane).bell_until);
}

TEST_F(PaneTest, SoundBellPlaysOneAtATimeAndFlashesWithoutAPlayer) {
  FakePlayers players;
  test::AppScopedEnv path(t, "PATH", players.dir.path().string() + ":/usr/bin:/bin");
  auto pane = make_idle_pane(bell_config(config::BellMode::Sound));

  ring(t, pane);  // no player yet: the flash stands in
  EXPECT_TRUE(read(pane).bell_until);
  t.advance_clock(std::chrono::milliseconds(200));

  players.add("canberra-gtk-play", "0.5");
  ring(t, pane);
  ASSERT_TRUE(t.run_until([&] { return !players.played().empty(); }, test::deadline));
  ring(t, pane);  // while it plays: neither a sound nor a flash
  EXPECT_FALSE(read(pane).bell_until);
  ASSERT_TRUE(t.run_until([] { return !bell_sound_playing(); }, test::deadline));
  EXPECT_EQ(players.played(), "canberra-gtk-play -i bell\n");
}

// The sound file may be missing here, so the players are given as found:
// canberra's failure falls through to paplay with the sound file, its
// success plays nothing more.
TEST(BellSound, PaplayOnlyWhenCanberraFailsOrIsMissing) {
  struct Case {
    BellPlayers players;
    int canberra_status;
    std::string played;
  };
  const std::string paplay = "paplay " + std::string(bell_sound_file) + "\n";
  const Case cases[] = {
      {{.canberra = true, .paplay = true}, 0, "canberra-gtk-play -i bell\n"},
      {{.canberra = true, .paplay = true}, 1, "canberra-gtk-play -i bell\n" + paplay},
      {{.canberra = false, .paplay = true}, 0, paplay},
      {{.canberra = true, .paplay = false}, 1, "canberra-gtk-play -i bell\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.played);
    FakePlayers players;
    players.add("canberra-gtk-play", "0", c.canberra_status);
    players.add("paplay", "0");
    zelta::test::ScopedEnv path("PATH", players.dir.path().string() + ":/usr/bin:/bin");
    ASSERT_TRUE(zelta::test::poll_until([] { return !bell_sound_playing(); }));
    bool dropped = true;
    ASSERT_TRUE(start_bell_sound(c.players, dropped));
    EXPECT_FALSE(dropped);
    ASSERT_TRUE(zelta::test::poll_until([] { return !bell_sound_playing(); }));
    EXPECT_EQ(players.played(), c.played);
  }
  bool dropped = true;
  EXPECT_FALSE(start_bell_sound({}, dropped));  // no player: the caller flashes
  EXPECT_FALSE(dropped);
}

// One Bell went to the pane per BEL byte, each starting a task: a program
// printing BEL in a loop grew the channel without bound. The flag lets one
// bell be on its way at a time, whatever the threads do.
TEST(BellFlag, AtMostOneBellOnItsWayUnderRealThreads) {
  Replies replies;
  std::atomic<int> in_flight{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> done{false};
  std::atomic<int> sent{0};
  std::thread pty([&] {
    for (int i = 0; i < 200000; ++i) {
      if (!replies.begin_bell()) continue;
      if (in_flight.fetch_add(1) != 0) overlapped = true;
      sent.fetch_add(1);
    }
    done = true;
  });
  std::thread ui([&] {
    while (!done || in_flight.load() > 0) {
      if (in_flight.load() == 0) continue;
      in_flight.fetch_sub(1);
      replies.end_bell();
    }
  });
  pty.join();
  ui.join();
  EXPECT_FALSE(overlapped);
  EXPECT_GT(sent.load(), 0);
}

}  // namespace
}  // namespace zelta::terminal
