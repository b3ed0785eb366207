// A rendered page through the real `less -R` in a pseudo-terminal, read back
// through the terminal core: the pager must show the page's lines as they
// are (nothing wrapped, no escape shown as text) with their styles.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "markdown/styled_text.hpp"
#include "os/process.hpp"
#include "os/pty.hpp"
#include "support/poll.hpp"
#include "support/scoped.hpp"
#include "vt/parser.hpp"
#include "vt/screen_text.hpp"
#include "vt/term.hpp"

namespace markdown {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> output_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string trim_right(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The cells of `row` that hold `text`, or -1 when it is not there.
int column_of(const vt::Term& term, int row, const std::string& text) {
  const std::string screen = output_lines(vt::screen_text(term))[static_cast<std::size_t>(row)];
  const std::size_t at = screen.find(text);
  return at == std::string::npos ? -1 : static_cast<int>(display_width(screen.substr(0, at)));
}

// `less -R FILE` in an 80×24 pseudo-terminal, its output fed to a terminal.
class LessSession {
 public:
  explicit LessSession(const fs::path& file)
      : term_(vt::Size{80, 24}, {}, [this](vt::Event&& e) {
          if (auto* w = std::get_if<vt::PtyWrite>(&e)) replies_ += w->bytes;
        }) {
    auto pty = os::Pty::open(os::WindowSize{24, 80});
    if (!pty.ok()) return;
    pty_ = std::make_unique<os::Pty>(std::move(*pty));
    os::Command cmd{"less", {"-R", file.string()},
                    {"TERM=xterm-256color", "LC_ALL=C.UTF-8", "LESSHISTFILE=-", "PATH=/usr/bin:/bin",
                     "HOME=" + file.parent_path().string()},
                    {}};
    auto child = os::spawn(cmd, pty_->slave_fd());
    pty_->close_slave();
    if (child.ok()) child_ = std::make_unique<os::Process>(std::move(*child));
  }
  ~LessSession() {
    if (!child_) return;
    (void)pty_->write(std::as_bytes(std::span("q", 1)));
    if (!child_->ended_within(std::chrono::seconds(10))) (void)child_->signal(SIGKILL);
    (void)child_->wait();
  }
  bool started() const { return child_ != nullptr; }

  // Reads until the screen's first rows are `expected` (or 30 s pass); the
  // screen's rows. Every row is compared: less draws in pieces, and a page
  // whose last awaited row is blank matched its first and last rows while
  // the ones between were still to come.
  std::vector<std::string> wait_for(const std::vector<std::string>& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<std::string> rows;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd pfd{pty_->master_fd(), POLLIN, 0};
      ::poll(&pfd, 1, 100);
      std::byte buf[4096];
      const os::IoResult r = pty_->read(buf);
      if (r.status == os::IoStatus::Done && r.count > 0)
        parser_.advance(term_, std::span(reinterpret_cast<const std::uint8_t*>(buf), r.count));
      if (!replies_.empty()) {
        (void)pty_->write(std::as_bytes(std::span(replies_)));
        replies_.clear();
      }
      rows = output_lines(vt::screen_text(term_));
      if (r.status == os::IoStatus::HungUp) break;
      if (rows.size() >= expected.size() && std::equal(expected.begin(), expected.end(), rows.begin())) break;
    }
    return rows;
  }
  const vt::Term& term() const { return term_; }

 private:
  std::string replies_;
  vt::Term term_;
  vt::Parser parser_;
  std::unique_ptr<os::Pty> pty_;
  std::unique_ptr<os::Process> child_;
};

// The first n lines of `page` as the screen shows them.
std::vector<std::string> screen_lines(const std::vector<std::string>& page, std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n && i < page.size(); ++i) out.push_back(trim_right(strip_ansi(page[i])));
  return out;
}

// Renders `markdown_file` with md-render into the folder; the page's lines.
std::vector<std::string> render_page(const fs::path& markdown_file, const fs::path& page_file) {
  const std::string render = std::string(MD_RENDER) + " --cols 80 '" + markdown_file.string() + "' > '" +
                             page_file.string() + "'";
  if (std::system(render.c_str()) != 0) return {};
  return output_lines(zelta::test::slurp(page_file));
}

TEST(PageInLess, RowsAreThePageLinesWithTheirStyles) {
  zelta::test::TempDir dir("zelta-md-less");
  const fs::path page_file = dir.path() / "page.txt";
  const std::vector<std::string> page = render_page(ZELTA_TEST_DATA_DIR "/every_construct.md", page_file);
  ASSERT_GT(page.size(), 23u);
  LessSession less(page_file);
  ASSERT_TRUE(less.started());
  const std::vector<std::string> rows = less.wait_for(screen_lines(page, 23));
  ASSERT_GE(rows.size(), 23u);
  for (std::size_t i = 0; i < 23; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i], trim_right(strip_ansi(page[i])));
    EXPECT_EQ(rows[i].find("^["), std::string::npos);
    EXPECT_EQ(rows[i].find("ESC"), std::string::npos);
  }

  // The heading's cells are bold, the link target dim.
  const vt::Term& term = less.term();
  int heading_row = -1, link_row = -1;
  for (int i = 0; i < 23; ++i) {
    if (heading_row < 0 && column_of(term, i, "Page Title") >= 0) heading_row = i;
    if (link_row < 0 && column_of(term, i, "(docs/guide.md)") >= 0) link_row = i;
  }
  ASSERT_GE(heading_row, 0);
  ASSERT_GE(link_row, 0);
  const int heading_col = column_of(term, heading_row, "Page Title");
  for (int x = heading_col; x < heading_col + 10; ++x) EXPECT_TRUE(term.row(heading_row)[x].has(vt::Bold)) << x;
  const int link_col = column_of(term, link_row, "(docs/guide.md)");
  for (int x = link_col; x < link_col + 15; ++x) EXPECT_TRUE(term.row(link_row)[x].has(vt::Dim)) << x;
  EXPECT_FALSE(term.row(link_row)[link_col - 2].has(vt::Dim));
}

TEST(PageInLess, PythonBoxInPaletteColoursWithItsCorners) {
  zelta::test::TempDir dir("zelta-md-less");
  const fs::path md = dir.path() / "code.md";
  std::ofstream(md) << "# Code\n\n```python\ndef greet(name):\n    return 'hi ' + name\n```\n";
  const fs::path page_file = dir.path() / "page.txt";
  const std::vector<std::string> page = render_page(md, page_file);
  ASSERT_EQ(page.size(), 6u);  // heading, blank, top edge, two rows, bottom edge
  LessSession less(page_file);
  ASSERT_TRUE(less.started());
  const std::vector<std::string> rows = less.wait_for(screen_lines(page, page.size()));
  ASSERT_GE(rows.size(), 6u);
  for (std::size_t i = 0; i < page.size(); ++i) EXPECT_EQ(rows[i], trim_right(strip_ansi(page[i]))) << i;

  const vt::Term& term = less.term();
  // `def` in palette colour 5 (magenta), the name after it not.
  const int def_col = column_of(term, 3, "def");
  ASSERT_EQ(def_col, 2);
  for (int x = def_col; x < def_col + 3; ++x) EXPECT_EQ(term.row(3)[x].fg(), vt::Color::make_named(5)) << x;
  EXPECT_NE(term.row(3)[def_col + 3].fg(), vt::Color::make_named(5));
  // The corners: the box is 4 + inner columns wide, every edge ends in the same column.
  const int right = static_cast<int>(display_width(strip_ansi(page[3]))) - 1;
  EXPECT_EQ(term.row(2)[0].ch(), U'\u256d');
  EXPECT_EQ(term.row(2)[right].ch(), U'\u256e');
  EXPECT_EQ(term.row(3)[right].ch(), U'\u2502');
  EXPECT_EQ(term.row(5)[0].ch(), U'\u2570');
  EXPECT_EQ(term.row(5)[right].ch(), U'\u256f');
}

}  // namespace
}  // namespace markdown
