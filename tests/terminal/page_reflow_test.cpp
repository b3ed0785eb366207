// A markdown page pane's re-flow: a change of its column count renders the
// page again, off the UI thread, and tells the pager, and only the pager, to
// reload it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/scoped.hpp"
#include "view_support.hpp"

namespace zelta::terminal::test {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A re-flow that holds each render until the test lets it end, so the test
// acts while a render runs on the background executor. Each render waits for
// its own release; it gives up after a long while only so that a render
// made on the UI thread (the test's own) ends the test instead of hanging it.
// Its page, when written, is "page at N" in `page_file`.
class GatedReflow {
 public:
  explicit GatedReflow(fs::path page_file = {}) : page_file_(std::move(page_file)) {}
  std::function<std::optional<ReflowedPage>(std::uint64_t)> reflow() {
    return [state = state_, file = page_file_](std::uint64_t cols) -> std::optional<ReflowedPage> {
      std::unique_lock lock(state->mutex);
      state->started.push_back(cols);
      const std::size_t mine = state->started.size();
      state->changed.notify_all();
      state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state->released >= mine; });
      ++state->finished;
      return ReflowedPage{{"block at " + std::to_string(cols)}, [file, cols] {
                            if (!file.empty()) std::ofstream(file) << "page at " << cols;
                            return true;
                          }};
    };
  }
  void release_one() {
    const std::lock_guard lock(state_->mutex);
    ++state_->released;
    state_->changed.notify_all();
  }
  std::vector<std::uint64_t> started() const {
    const std::lock_guard lock(state_->mutex);
    return state_->started;
  }
  std::size_t finished() const {
    const std::lock_guard lock(state_->mutex);
    return state_->finished;
  }

 private:
  struct State {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint64_t> started;
    std::size_t released = 0;
    std::size_t finished = 0;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  fs::path page_file_;
};

class PageReflowTest : public ViewTest {
 protected:
  // Sets a re-flow that records the column counts it was given.
  std::shared_ptr<std::vector<std::uint64_t>> record_reflows(const ui::Entity<TerminalPane>& pane) {
    auto calls = std::make_shared<std::vector<std::uint64_t>>();
    pane.update(t.app(), [calls](TerminalPane& p, auto&) {
      p.reflow = [calls](std::uint64_t cols) -> std::optional<ReflowedPage> {
        calls->push_back(cols);
        return ReflowedPage{{"block at " + std::to_string(cols)}, [] { return true; }};
      };
    });
    return calls;
  }

  void narrow(ui::WindowId window) {
    t.platform_window(window).set_bounds(ui::Bounds{{0, 0}, {400, 360}}, 1);
    t.draw(window);
  }

  // Draws the window at `width` px without waiting for background jobs
  // (t.draw would wait for the held render); the pane's new column count.
  std::uint64_t draw_at(ui::WindowId window, const ui::Entity<TerminalPane>& pane, float width) {
    t.platform_window(window).set_bounds(ui::Bounds{{0, 0}, {width, 360}}, 1);
    t.window(window).draw();
    return read(pane).grid.cols;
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

// A 3.8 MB page took about a second to render at each width change, and the
// render ran inside the frame's layout: dragging a divider froze the window.
// The render runs on the background executor; the frame is drawn without
// waiting for it, no render starts for the widths a drag passes through while
// one runs, and a result for a width the pane has left is not applied.
// Nor is its page written: the render wrote the page file on the background
// thread, so a stale one replaced the file that less held open, without
// "R", and less scrolled on into text of a width the pane had left.
TEST_F(PageReflowTest, WidthChangeRendersOffTheUiThreadAndAppliesOnlyTheLastWidth) {
  auto pane = make_idle_pane();
  const ui::WindowId window = show(pane);
  zelta::test::TempDir dir;
  const fs::path page = dir.path() / "page.txt";
  std::ofstream(page) << "page as opened";
  GatedReflow gate(page);
  pane.update(t.app(), [&](TerminalPane& p, auto&) { p.reflow = gate.reflow(); });

  const std::uint64_t first = draw_at(window, pane, 400);
  ASSERT_TRUE(t.run_until([&] { return gate.started().size() == 1; }));
  ASSERT_EQ(gate.finished(), 0u) << "the frame waited for the render";
  EXPECT_EQ(gate.started(), std::vector<std::uint64_t>{first});
  // Frames go on while the render is held; the widths a drag passes
  // through start nothing.
  const std::uint64_t passed = draw_at(window, pane, 300);
  const std::uint64_t last = draw_at(window, pane, 500);
  ASSERT_TRUE(first != passed && passed != last && last != first);
  while (t.app().run_once()) {
  }
  EXPECT_EQ(gate.started().size(), 1u);

  gate.release_one();
  ASSERT_TRUE(t.run_until([&] { return gate.started().size() == 2; }));
  EXPECT_EQ(gate.started(), (std::vector<std::uint64_t>{first, last}));
  EXPECT_TRUE(read(pane).copy_blocks.empty()) << "the stale width's blocks were applied";
  EXPECT_EQ(read_file(page), "page as opened") << "the stale width's page was written";

  gate.release_one();
  EXPECT_TRUE(t.run_until([&] { return !read(pane).copy_blocks.empty(); }));
  t.run_until_idle();
  EXPECT_EQ(read(pane).copy_blocks, std::vector<std::string>{"block at " + std::to_string(last)});
  EXPECT_EQ(read_file(page), "page at " + std::to_string(last));
  EXPECT_EQ(gate.started().size(), 2u);
}

// A pane closed while its page renders: the render ends on its own copy of
// the re-flow, and its result finds no pane to apply to.
TEST_F(PageReflowTest, PaneClosedWhileItsPageRendersGetsNothing) {
  zelta::test::TempDir dir;
  const fs::path page = dir.path() / "page.txt";
  std::ofstream(page) << "page as opened";
  GatedReflow gate(page);
  ui::WeakEntity<TerminalPane> weak;
  {
    auto pane = make_idle_pane();
    weak = pane.downgrade();
    const ui::WindowId window = show(pane);
    pane.update(t.app(), [&](TerminalPane& p, auto&) { p.reflow = gate.reflow(); });
    draw_at(window, pane, 400);
    ASSERT_TRUE(t.run_until([&] { return gate.started().size() == 1; }));
    ASSERT_EQ(gate.finished(), 0u) << "the frame waited for the render";
    t.window(window).close();
  }
  ASSERT_TRUE(t.run_until([&] { return !weak.upgrade().has_value(); }));
  gate.release_one();
  t.run_until_idle();
  EXPECT_EQ(gate.finished(), 1u);
  EXPECT_FALSE(weak.upgrade().has_value());
  EXPECT_EQ(read_file(page), "page as opened");
}

}  // namespace
}  // namespace zelta::terminal::test
