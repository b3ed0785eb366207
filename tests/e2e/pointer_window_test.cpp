// The mouse in a real window: zelta on a private X server running bash,
// driven with xdotool; selections and pastes read back with xclip, links
// through a fake desktop opener and a fake editor on PATH, reports through a
// program that records what it reads.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/theme/theme.hpp"
#include "support/default_theme.hpp"
#include "support/poll.hpp"
#include "support/process.hpp"
#include "support/scoped.hpp"
#include "support/zelta_launch.hpp"
#include "ui/x11/x_server.hpp"

namespace {

namespace fs = std::filesystem;
using ui::x11::test::have_program;
using ui::x11::test::run_on;
using ui::x11::test::XServer;
using zelta::test::default_theme;
using zelta::test::poll_until;
using zelta::test::slurp;
using zelta::test::TempDir;

void write(const fs::path& path, const std::string& text,
           fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

// Where the grid's cells lie in the window, from the size the shell reports
// and the window's: columns = floor((width - 2 padding x) / cell width).
// With the drawer closed the pane lies below the 30-px tab bar and above the
// 26-px status bar, inside its 1-px border.
struct Cells {
  float cell_width = 0, cell_height = 0;
  static constexpr float padding_x = 12, padding_y = 8;  // the default window.padding
  static constexpr float pad_x = 1 + padding_x, pad_y = 30 + 1 + padding_y;  // where the grid starts
  static constexpr float chrome_w = 2, chrome_h = 30 + 26 + 2;
  // The point a quarter into the cell's width, in its middle row.
  std::string x(double col) const {
    return std::to_string(static_cast<int>(std::lround(pad_x + (col + 0.25) * cell_width)));
  }
  std::string y(double row) const {
    return std::to_string(static_cast<int>(std::lround(pad_y + (row + 0.5) * cell_height)));
  }
};

class PointerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "xclip", "xwd", "convert"}) {
      if (!have_program(tool)) GTEST_SKIP() << "needs Xvfb, xdotool, xclip, xwd and ImageMagick";
    }
    ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
    write(home_.path() / ".config" / "zelta" / "config.toml",
          "copy_on_select = true\n[tree]\nopen_on_startup = false\n");
    write(work_.path() / "src" / "main.c", "int main;\n");
    write(bin_.path() / "xdg-open",
          "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" + (scratch_.path() / "opened.txt").string() + "'\n",
          fs::perms::owner_all);
    // An editor that takes "path:line:col" and records its arguments.
    write(bin_.path() / "hx",
          "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" + (scratch_.path() / "edited.txt").string() + "'\n",
          fs::perms::owner_all);
    zelta_.emplace(zelta::test::zelta_spawn_options(
        {.args = {work_.path().string()},
         .display = server_.display(),
         .home = home_.path(),
         .scratch = scratch_.path(),
         .set = {{"EDITOR", (bin_.path() / "hx").string()},
                 {"PATH", bin_.path().string() + ":" + std::getenv("PATH")}}}));
    ASSERT_TRUE(zelta_->started());
    ASSERT_TRUE(poll_until(
        [&] {
          std::string out;
          if (run_on(display(), {"xdotool", "search", "--name", "^zelta$"}, &out) != 0) return false;
          window_ = out.substr(0, out.find('\n'));
          return !window_.empty();
        },
        std::chrono::seconds(60)))
        << slurp(scratch_.path() / "zelta.err");
    run_on(display(), {"xdotool", "windowfocus", "--sync", window_});
  }

  const std::string& display() const { return server_.display(); }

  // Types a command line and Enter.
  void run(const std::string& line) {
    ASSERT_EQ(run_on(display(), {"xdotool", "type", "--window", window_, line}), 0);
    ASSERT_EQ(run_on(display(), {"xdotool", "key", "--window", window_, "Return"}), 0);
  }
  int xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return run_on(display(), args);
  }
  std::string selection(const std::string& which) {
    std::string out;
    // Bounded: an xclip stuck in a transfer would hold the test for good.
    run_on(display(), {"timeout", "10", "xclip", "-o", "-selection", which}, &out);
    return out;
  }
  void own_selection(const std::string& which, const std::string& text) {
    const fs::path file = scratch_.path() / "selection.txt";
    write(file, text);
    ASSERT_EQ(run_on(display(), {"xclip", "-i", "-selection", which, file.string()}), 0);
  }
  bool file_holds(const fs::path& path, const std::string& text) {
    return poll_until([&] { return slurp(path) == text; });
  }

  // The cell geometry, from "stty size" and the window's size.
  std::optional<Cells> measure() {
    const fs::path size = work_.path() / "size.txt";
    run("stty size > size.txt");
    if (!poll_until([&] {
          const std::string s = slurp(size);
          return !s.empty() && s.back() == '\n';
        }))
      return std::nullopt;
    int rows = 0, cols = 0;
    std::istringstream(slurp(size)) >> rows >> cols;
    std::string geometry;
    run_on(display(), {"xdotool", "getwindowgeometry", "--shell", window_}, &geometry);
    auto value = [&](const std::string& name) {
      const std::size_t at = geometry.find(name + "=");
      return at == std::string::npos ? 0.0f : static_cast<float>(std::atoi(geometry.c_str() + at + name.size() + 1));
    };
    if (rows <= 0 || cols <= 0) return std::nullopt;
    // The middle of the widths that give this many columns.
    const float w = value("WIDTH") - Cells::chrome_w - 2 * Cells::padding_x;
    const float h = value("HEIGHT") - Cells::chrome_h - 2 * Cells::padding_y;
    return Cells{(w / cols + w / (cols + 1)) / 2, std::round((h / rows + h / (rows + 1)) / 2)};
  }

  XServer server_;
  TempDir home_{"zelta-home"}, work_{"zelta-work"}, bin_{"zelta-bin"}, scratch_{"zelta-scratch"};
  std::optional<zelta::test::ChildProcess> zelta_;
  std::string window_;
};

TEST_F(PointerWindow, SelectionsGoToThePrimarySelectionAndPastesReachTheShell) {
  const std::optional<Cells> cells = measure();
  ASSERT_TRUE(cells);
  const Cells& c = *cells;
  run("clear; printf 'alpha beta gamma\\n'");
  // Row 0 holds the printed line once the command ran: drag over it until
  // the selection reads back. Each drag waits for its own selection longer
  // than a double click lasts: a drag again at once would start with a
  // second click and select whole words.
  ASSERT_TRUE(poll_until([&] {
    xdotool({"mousemove", "--window", window_, c.x(0), c.y(0), "mousedown", "1", "mousemove", "--window", window_,
             c.x(5), c.y(0), "mousemove", "--window", window_, c.x(9.4), c.y(0), "mouseup", "1"});
    return poll_until([&] { return selection("primary") == "alpha beta"; }, std::chrono::seconds(2));
  })) << "primary: "
      << selection("primary");
  EXPECT_EQ(selection("clipboard"), "alpha beta");  // copy_on_select

  // A loaded machine may stretch the clicks of a double or triple click
  // apart: click again, once the last clicks can no longer join the next.
  auto clicks_select = [&](double col, int clicks, const std::string& want) {
    return poll_until([&] {
      xdotool({"mousemove", "--window", window_, c.x(col), c.y(0), "click", "--repeat", std::to_string(clicks),
               "--delay", "80", "1"});
      return poll_until([&] { return selection("primary") == want; }, std::chrono::seconds(2));
    });
  };
  EXPECT_TRUE(clicks_select(12, 2, "gamma")) << selection("primary");
  EXPECT_TRUE(clicks_select(2, 3, "alpha beta gamma\n")) << selection("primary");

  // Ctrl+Shift+V pastes the clipboard, the middle button the primary selection.
  own_selection("clipboard", "echo $((6*7)) > p.txt");
  xdotool({"key", "--window", window_, "ctrl+shift+v", "Return"});
  EXPECT_TRUE(file_holds(work_.path() / "p.txt", "42\n"));
  own_selection("primary", "echo $((6*8)) > m.txt");
  xdotool({"mousemove", "--window", window_, c.x(20), c.y(10), "click", "2"});
  xdotool({"key", "--window", window_, "Return"});
  EXPECT_TRUE(file_holds(work_.path() / "m.txt", "48\n"));
}

TEST_F(PointerWindow, ControlShowsAndOpensLinksAndProgramsGetMouseReports) {
  const std::optional<Cells> cells = measure();
  ASSERT_TRUE(cells);
  const Cells& c = *cells;
  run("clear; printf 'src/main.c:40:2 https://example.invalid/x\\n'");

  // With Ctrl held over the path: a 1 px line in the foreground colour under
  // exactly its 15 cells. It lies 1.5 px above the row's end, so on whole
  // pixel rows it shows as two rows half-way between background and
  // foreground: the pixels there are measured against the background.
  const config::Theme& theme = default_theme();
  const ui::Rgba bg = ui::to_rgba(theme.background);
  const int line_y = static_cast<int>(Cells::pad_y + c.cell_height - 1.5f);
  const fs::path shot = scratch_.path() / "hover.txt";
  // Pixels of row line_y between the two columns that stand out from the
  // background.
  auto underline_pixels = [&](float from_col, float to_col) {
    const int x0 = static_cast<int>(Cells::pad_x + from_col * c.cell_width);
    const int x1 = static_cast<int>(Cells::pad_x + to_col * c.cell_width);
    run_on(display(), {"sh", "-c",
                       "xwd -silent -id " + window_ + " | convert xwd:- -depth 8 -crop " + std::to_string(x1 - x0) +
                           "x1+" + std::to_string(x0) + "+" + std::to_string(line_y) + " txt:- > " + shot.string()});
    int count = 0;
    std::istringstream in(slurp(shot));
    for (std::string l; std::getline(in, l);) {
      int r = 0, g = 0, b = 0;
      const std::size_t open = l.find(": (");
      if (open == std::string::npos || std::sscanf(l.c_str() + open + 3, "%d,%d,%d", &r, &g, &b) != 3) continue;
      const int distance = std::abs(r - static_cast<int>(bg.r * 255)) + std::abs(g - static_cast<int>(bg.g * 255)) +
                           std::abs(b - static_cast<int>(bg.b * 255));
      count += distance > 60 ? 1 : 0;
    }
    return count;
  };
  const int extent = static_cast<int>(14.6f * c.cell_width) - 1;
  const bool underlined = poll_until([&] {
    xdotool({"keydown", "ctrl", "mousemove", "--window", window_, c.x(3), c.y(0), "mousemove", "--window", window_,
             c.x(3.2), c.y(0)});
    const bool ok = underline_pixels(0.2f, 14.8f) >= extent && underline_pixels(15.2f, 15.8f) == 0;
    xdotool({"keyup", "ctrl"});
    return ok;
  });
  EXPECT_TRUE(underlined) << slurp(shot);

  // Ctrl+click on the path opens the editor at its line and column, once.
  xdotool({"keydown", "ctrl", "mousemove", "--window", window_, c.x(3), c.y(0), "click", "1", "keyup", "ctrl"});
  EXPECT_TRUE(file_holds(scratch_.path() / "edited.txt", "1\n" + (work_.path() / "src" / "main.c").string() + ":40:2\n"))
      << slurp(scratch_.path() / "edited.txt");

  // Ctrl+click on the URL runs the opener with exactly that argument.
  xdotool({"keydown", "ctrl", "mousemove", "--window", window_, c.x(20), c.y(0), "click", "1", "keyup", "ctrl"});
  EXPECT_TRUE(file_holds(scratch_.path() / "opened.txt", "1\nhttps://example.invalid/x\n"));

  // A program with click reporting in SGR: a click at cell (3, 2) is its
  // press and release; a Shift+click before it selects and sends nothing.
  run("clear; printf 'some words\\n\\e[?1000h\\e[?1006h'; stty raw -echo; dd bs=1 count=18 of=rep.bin 2>/dev/null; "
      "stty sane; printf '\\e[?1000l\\e[?1006l'");
  // As above, a double click again at once would make a triple.
  ASSERT_TRUE(poll_until([&] {
    xdotool({"mousemove", "--window", window_, c.x(1), c.y(0), "keydown", "shift", "click", "--repeat", "2", "--delay",
             "80", "1", "keyup", "shift"});
    return poll_until([&] { return selection("primary") == "some"; }, std::chrono::seconds(2));
  })) << selection("primary");
  xdotool({"mousemove", "--window", window_, c.x(3), c.y(2), "click", "1"});
  EXPECT_TRUE(file_holds(work_.path() / "rep.bin", "\x1b[<0;4;3M\x1b[<0;4;3m"))
      << ::testing::PrintToString(slurp(work_.path() / "rep.bin"));
}

}  // namespace
