// A markdown page pane's re-flow: a change of its column count renders the
// page again and tells the pager, and only the pager, to reload it.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/scoped.hpp"
#include "view_support.hpp"

namespace zelta::terminal::test {
namespace {

namespace fs = std::filesystem;

class PageReflowTest : public ViewTest {
 protected:
  // Sets a re-flow that records the column counts it was given.
  std::shared_ptr<std::vector<std::uint64_t>> record_reflows(const ui::Entity<TerminalPane>& pane) {
    auto calls = std::make_shared<std::vector<std::uint64_t>>();
    pane.update(t.app(), [calls](TerminalPane& p, auto&) {
      p.reflow = [calls](std::uint64_t cols) -> std::optional<std::vector<std::string>> {
        calls->push_back(cols);
        return std::vector<std::string>{"block at " + std::to_string(cols)};
      };
    });
    return calls;
  }

  void narrow(ui::WindowId window) {
    t.platform_window(window).set_bounds(ui::Bounds{{0, 0}, {400, 360}}, 1);
    t.draw(window);
  }
};

// Issue 36: "R" was sent whenever the pane had its pty. The pager is a
// command typed into a shell, so before it started or after it failed every
// resize typed "R" into the shell's line ("Recho ok": not found).
TEST_F(PageReflowTest, ResizeTypesNothingIntoAShell) {
  auto pane = make_pane(std::vector<std::string>{"/bin/sh"});
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  const auto calls = record_reflows(pane);
  const ui::WindowId window = show(pane);
  // The quotes keep the typed line from matching the output.
  t.simulate_input(window, "echo re''ady");
  t.simulate_keystrokes(window, "enter");
  ASSERT_TRUE(wait_for_screen(*term, "ready\n")) << screen(*term);
  const std::size_t before = calls->size();
  narrow(window);
  ASSERT_GT(calls->size(), before);
  EXPECT_EQ(read(pane).copy_blocks, std::vector<std::string>{"block at " + std::to_string(calls->back())});
  t.simulate_input(window, "echo o''k");
  t.simulate_keystrokes(window, "enter");
  EXPECT_TRUE(wait_for_screen(*term, "ok\n")) << screen(*term);
  EXPECT_EQ(screen(*term).find("Recho"), std::string::npos) << screen(*term);
}

TEST_F(PageReflowTest, ResizeSendsRToThePager) {
  // A stand-in pager named less: it prints the first key it reads.
  zelta::test::TempDir dir;
  const fs::path less = dir.path() / "less";
  std::ofstream(less) << "#!/bin/sh\nstty -icanon -echo min 1\necho waiting\n"
                         "c=$(dd bs=1 count=1 2>/dev/null)\necho \"key:$c\"\nexec cat\n";
  fs::permissions(less, fs::perms::owner_all);
  auto pane = make_pane(std::vector<std::string>{less.string()});
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  const auto calls = record_reflows(pane);
  const ui::WindowId window = show(pane);
  ASSERT_TRUE(wait_for_screen(*term, "waiting")) << screen(*term);
  narrow(window);
  ASSERT_FALSE(calls->empty());
  EXPECT_TRUE(wait_for_screen(*term, "key:R")) << screen(*term);
}

}  // namespace
}  // namespace zelta::terminal::test
