// Where a window opens and where its first pane starts.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/start_directory.hpp"
#include "app/window_open.hpp"
#include "support/scoped.hpp"

namespace {

using zelta::app::choose_start_directory;
using zelta::app::parse_window_frame;

// Words that are not numbers are passed over rather than ending the read, so "word 10 20 800 600"
// still gives {10, 20} and {800, 600}, and a fifth number is ignored. Fewer than four numbers give
// no frame. A negative origin is accepted, but a width of 150 or a height of 199.5 is refused.
TEST(WindowFrame, SavedFrameReadsTheFirstFourNumbers) {
  struct Case {
    const char* text;
    // Empty when the text must give no frame at all.
    std::optional<ui::Bounds> frame;
  };
  const ui::Bounds saved{{10, 20}, {800, 600}};
  const Case cases[] = {
      {"10 20 800 600", saved},
      {"10 20 800 600 312.5", saved},  // the drawer width is the root view's
      {"10 20 800 600 word", saved},
      {"word 10 20 800 600", saved},
      {"10\t20\n800\xc2\xa0" "600", saved},  // any Unicode white space separates
      {"-8 -8 1200 800", ui::Bounds{{-8, -8}, {1200, 800}}},
      {"0 0 150 800", std::nullopt},  // too narrow
      {"0 0 800 199.5", std::nullopt},
      {"10 20 800", std::nullopt},
      {"", std::nullopt},
      {"nan 10 20 800 600", saved},  // not-a-number is no number
      {"0 0 inf 600", std::nullopt},
  };
  for (const auto& c : cases) {
    // All rows share one expectation, so the trace is what names the failing text.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_window_frame(c.text), c.frame);
  }
}

// The checks build on each other: the path must be read while it is still missing, before the next
// step creates the file.
TEST(WindowFrame, OnlyARegularFileIsRead) {
  zelta::test::TempDir dir;
  const auto file = dir.path() / "window.txt";
  EXPECT_EQ(zelta::app::read_window_frame(file), std::nullopt);  // missing
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next line reads it.
  std::ofstream(file) << "10 20 800 600 312.5";
  EXPECT_EQ(zelta::app::read_window_frame(file), (ui::Bounds{{10, 20}, {800, 600}}));
  const auto fifo = dir.path() / "fifo";
  // This has to stop the test on failure: without the fifo the path would be missing, which also
  // reads as no frame, and the next check would pass without testing anything.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(zelta::app::read_window_frame(fifo), std::nullopt);  // no writer: reading would hang
  EXPECT_EQ(zelta::app::read_window_frame(dir.path()), std::nullopt);
}

// Issue 17: "0 0 99999 99999" (or 1e30) in window.txt failed the start with
// VK_ERROR_OUT_OF_DEVICE_MEMORY, and 20000 × 20000 opened a window of
// gigabytes that did not respond.
TEST(WindowFrame, SavedFrameIsCutToTheDisplayAndTheLargestWindow) {
  using zelta::app::fit_window_frame;
  const ui::Bounds display{{0, 0}, {1280, 800}};
  const ui::Size largest{16384, 16384};
  struct Case {
    const char* name;
    ui::Bounds saved;
    // Empty stands for a display that is not known; the same goes for the largest size below.
    std::optional<ui::Bounds> display;
    std::optional<ui::Size> largest;
    std::optional<ui::Bounds> want;
  };
  // Each axis is cut on its own to the smallest known limit: with a 1280 × 800 display and a 1000
  // × 1000 largest window, 20000 × 20000 becomes 1000 × 800. The origin is kept, so a frame may
  // still reach past the display's edge, as {2000, 100} with width 2560 does on a display ending
  // at 4480. A frame starting at x = 1280 shares no area with a display covering 0 to 1280 and is
  // refused.
  const Case cases[] = {
      {"Fits", {{100, 60}, {1200, 800}}, display, largest, ui::Bounds{{100, 60}, {1200, 800}}},
      {"OriginKept", {{-8, -8}, {1200, 800}}, display, largest, ui::Bounds{{-8, -8}, {1200, 800}}},
      {"PartlyOffKept", {{1000, 700}, {1200, 800}}, display, largest,
       ui::Bounds{{1000, 700}, {1200, 800}}},
      {"Huge", {{0, 0}, {99999, 99999}}, display, largest, ui::Bounds{{0, 0}, {1280, 800}}},
      {"Enormous", {{0, 0}, {1e30f, 1e30f}}, display, largest, ui::Bounds{{0, 0}, {1280, 800}}},
      {"OnASecondDisplay", {{2000, 100}, {20000, 20000}}, ui::Bounds{{1920, 0}, {2560, 1440}},
       largest, ui::Bounds{{2000, 100}, {2560, 1440}}},
      {"GpuSmallerThanDisplay", {{0, 0}, {20000, 20000}}, display, ui::Size{1000, 1000},
       ui::Bounds{{0, 0}, {1000, 800}}},
      {"NoDisplay", {{0, 0}, {20000, 20000}}, std::nullopt, largest,
       ui::Bounds{{0, 0}, {16384, 16384}}},
      {"NeitherKnown", {{0, 0}, {20000, 20000}}, std::nullopt, std::nullopt,
       ui::Bounds{{0, 0}, {20000, 20000}}},
      // Frames that cannot fit: the default frame opens instead.
      {"WhollyOff", {{1e30f, 1e30f}, {1e30f, 1e30f}}, display, largest, std::nullopt},
      {"JustRightOfTheDisplay", {{1280, 0}, {800, 600}}, display, largest, std::nullopt},
      {"DisplayTooSmall", {{0, 0}, {1200, 800}}, ui::Bounds{{0, 0}, {640, 150}}, largest, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fit_window_frame(c.saved, c.display, c.largest), c.want);
  }
}

// Half of the space left over goes before the frame: (1920 - 1200) / 2 = 360 and (1080 - 800) / 2
// = 140.
TEST(WindowFrame, DefaultIsCentredOnThePrimaryDisplay) {
  EXPECT_EQ(zelta::app::default_window_frame(ui::Bounds{{0, 0}, {1920, 1080}}),
            (ui::Bounds{{360, 140}, {1200, 800}}));
  // The display's own origin is added: 1920 + (1280 - 1200) / 2 = 1960.
  EXPECT_EQ(zelta::app::default_window_frame(ui::Bounds{{1920, 0}, {1280, 800}}),
            (ui::Bounds{{1960, 0}, {1200, 800}}));
  EXPECT_EQ(zelta::app::default_window_frame(std::nullopt), (ui::Bounds{{0, 0}, {1200, 800}}));
}

// One config is changed step by step, so each expectation depends on the settings made above it.
TEST(WindowOptions, BackgroundFollowsOpacityAndBlur) {
  config::Config c;
  EXPECT_EQ(zelta::app::window_options(c, "zelta").background, ui::WindowBackground::Opaque);
  // Blur alone changes nothing while the window is still opaque.
  c.window.blur = true;
  EXPECT_EQ(zelta::app::window_options(c, "zelta").background, ui::WindowBackground::Opaque);
  c.window.opacity = 0.9f;
  EXPECT_EQ(zelta::app::window_options(c, "zelta").background, ui::WindowBackground::Blurred);
  c.window.blur = false;
  // The id differs from the title here, which shows that the second argument sets only the app id.
  const ui::WindowOptions o = zelta::app::window_options(c, "my.id");
  EXPECT_EQ(o.background, ui::WindowBackground::Transparent);
  EXPECT_EQ(o.title, "zelta");
  EXPECT_EQ(o.app_id, "my.id");
  EXPECT_EQ(o.min_size, (ui::Size{400, 300}));
}

// Each row leaves out or spoils the earlier sources to let a later one decide.
TEST(StartDirectory, FirstRuleThatGivesADirectory) {
  zelta::test::TempDir dir;
  const std::string d = dir.path().string();
  // Never created, so it fails any check that the directory exists.
  const std::string missing = (dir.path() / "missing").string();
  const std::string home = "/home/someone";
  struct Case {
    const char* name;
    std::optional<std::string> opener, command_line, cwd, home;
    std::string want;
  };
  // In the third row the current directory is usable, yet home wins: a command-line directory that
  // fails ends the search there.
  const Case cases[] = {
      {"the opener's directory, unchecked", missing, d, d, home, missing},
      {"the command line's directory", std::nullopt, d, "/tmp", home, d},
      {"a missing command-line directory goes to home, not the cwd", std::nullopt, missing, d,
       home, home},
      {"the current directory", std::nullopt, std::nullopt, d, home, d},
      {"a launcher's \"/\" is skipped", std::nullopt, std::nullopt, "/", home, home},
      {"an unreadable current directory", std::nullopt, std::nullopt, std::nullopt, home, home},
      {"no home at all", std::nullopt, std::nullopt, "/", std::nullopt, "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(choose_start_directory(c.opener, c.command_line, c.cwd, c.home), c.want);
  }
}

// A directory on the command line that could not be used opened the window
// in the home folder without a word.
TEST(StartDirectory, ACommandLineDirectoryNotUsedIsNamed) {
  zelta::test::TempDir dir;
  // The temporary directory plays the home folder, so paths below it appear with ~ in the notices.
  const std::filesystem::path home = dir.path();
  std::ofstream(home / "file.txt") << "x";
  struct Case {
    std::optional<std::string> command_line;
    bool restored;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {std::nullopt, false, std::nullopt},
      {home.string(), false, std::nullopt},
      {"/no/such/dir", false, "no such directory: /no/such/dir, started in ~"},
      {(home / "file.txt").string(), false, "not a directory: ~/file.txt, started in ~"},
      // The saved workspaces opened where they were: nothing started in ~.
      {"/no/such/dir", true, "no such directory: /no/such/dir"},
  };
  for (const auto& c : cases) {
    // The command line may be absent, and the trace needs some text to print.
    SCOPED_TRACE(c.command_line.value_or("(none)"));
    EXPECT_EQ(zelta::app::start_directory_notice(c.command_line, home.string(), home, c.restored), c.want);
  }
}

// Every window reads the same command line; only the first says where it
// could not start, and a window given its own folder says nothing.
TEST(StartDirectory, OnlyTheFirstWindowNamesTheMissingDirectory) {
  const std::filesystem::path home = "/home/u";
  const std::optional<std::string> missing = "/no/such/dir";
  zelta::app::FirstWindowNotice notice;
  // The arguments match those of the next call, so only the state kept in the object can make the
  // second answer differ.
  EXPECT_EQ(notice.take(std::nullopt, missing, home.string(), home, false),
            "no such directory: /no/such/dir, started in ~");
  EXPECT_EQ(notice.take(std::nullopt, missing, home.string(), home, false), std::nullopt);

  // A new object is needed because the one above has already given its notice.
  zelta::app::FirstWindowNotice opened_elsewhere;
  // The opener's folder silences the notice but still uses up the first turn, so the next call
  // stays silent with arguments that produced a message above.
  EXPECT_EQ(opened_elsewhere.take(std::string("/tmp"), missing, "/tmp", home, false), std::nullopt);
  EXPECT_EQ(opened_elsewhere.take(std::nullopt, missing, home.string(), home, false), std::nullopt);
}

}  // namespace
