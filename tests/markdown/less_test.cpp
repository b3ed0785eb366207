// A rendered page through the real `less -R` in a pseudo-terminal, read back
// through the terminal core: the pager must show the page's lines as they
// are (nothing wrapped, no escape shown as text) with their styles.

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "markdown/styled_text.hpp"
#include "os/process.hpp"
#include "os/pty.hpp"
#include "vt/parser.hpp"
#include "vt/screen_text.hpp"
#include "vt/term.hpp"

namespace markdown {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(const std::string& text) {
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
  const std::string screen = lines_of(vt::screen_text(term))[static_cast<std::size_t>(row)];
  const std::size_t at = screen.find(text);
  return at == std::string::npos ? -1 : static_cast<int>(display_width(screen.substr(0, at)));
}

TEST(PageInLess, RowsAreThePageLinesWithTheirStyles) {
  const fs::path dir = fs::temp_directory_path() / ("zelta-md-less-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path page_file = dir / "page.txt";
  const std::string render = std::string(MD_RENDER) + " --cols 80 '" ZELTA_TEST_DATA_DIR "/every_construct.md' > '" +
                             page_file.string() + "'";
  ASSERT_EQ(std::system(render.c_str()), 0);
  const std::vector<std::string> page = lines_of(read_file(page_file));
  ASSERT_GT(page.size(), 23u);

  const vt::Size size{80, 24};
  auto pty = os::Pty::open(os::WindowSize{24, 80});
  ASSERT_TRUE(pty.ok());
  os::Command cmd{"less", {"-R", page_file.string()},
                  {"TERM=xterm-256color", "LC_ALL=C.UTF-8", "LESSHISTFILE=-", "PATH=/usr/bin:/bin",
                   "HOME=" + dir.string()},
                  {}};
  auto child = os::spawn(cmd, pty->slave_fd());
  ASSERT_TRUE(child.ok());
  pty->close_slave();

  std::string replies;
  vt::Term term(size, {}, [&](vt::Event&& e) {
    if (auto* w = std::get_if<vt::PtyWrite>(&e)) replies += w->bytes;
  });
  vt::Parser parser;
  const std::string first = trim_right(strip_ansi(page[0]));
  const std::string last = trim_right(strip_ansi(page[22]));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string screen;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{pty->master_fd(), POLLIN, 0};
    ::poll(&pfd, 1, 100);
    std::byte buf[4096];
    const os::IoResult r = pty->read(buf);
    if (r.status == os::IoStatus::Done && r.count > 0)
      parser.advance(term, std::span(reinterpret_cast<const std::uint8_t*>(buf), r.count));
    if (!replies.empty()) {
      (void)pty->write(std::as_bytes(std::span(replies)));
      replies.clear();
    }
    if (r.status == os::IoStatus::HungUp) break;
    screen = vt::screen_text(term);
    const std::vector<std::string> rows = lines_of(screen);
    if (rows.size() >= 23 && rows[0] == first && rows[22] == last) break;
  }
  const std::vector<std::string> rows = lines_of(screen);
  ASSERT_GE(rows.size(), 23u) << screen;
  for (std::size_t i = 0; i < 23; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i], trim_right(strip_ansi(page[i])));
    EXPECT_EQ(rows[i].find("^["), std::string::npos);
    EXPECT_EQ(rows[i].find("ESC"), std::string::npos);
  }

  // The heading's cells are bold, the link target dim.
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

  (void)pty->write(std::as_bytes(std::span("q", 1)));
  if (!child->ended_within(std::chrono::seconds(10))) (void)child->signal(SIGKILL);
  (void)child->wait();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace markdown
