// Real bash and zsh at their prompt while the pane's width changes: each
// shell draws its prompt again after a resize, and that must leave every
// line of earlier output.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/scoped.hpp"
#include "terminal/mod/input_ops.hpp"
#include "vt/term_text.hpp"
#include "view_support.hpp"

namespace zelta::terminal {
namespace {

using namespace std::chrono_literals;

// Wider than the narrow pane (about 39 columns), narrower than the wide one.
constexpr std::string_view long_prompt = "a-prompt-long-enough-to-wrap-in-a-narrow-pane";

class PromptResizeTest : public test::ViewTest {
 protected:
  std::string all_text(vt::Locked<vt::Term>& term) {
    return term.with_lock([](vt::Term& tm) { return vt::screen_text(tm, {.scrollback = true}); });
  }
  bool wait_for_line_editor(vt::Locked<vt::Term>& term) {
    return t.run_until(
        [&] { return term.with_lock([](vt::Term& tm) { return tm.mode(vt::Mode::BracketedPaste); }); },
        test::deadline);
  }
  void type(const ui::Entity<TerminalPane>& pane, std::string_view bytes) {
    pane.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>&) { write_to_pty(p, bytes); });
  }
  void resize(ui::WindowId window, float width) {
    t.platform_window(window).set_bounds(ui::Bounds{{0, 0}, {width, 360}}, 1);
    t.draw(window);
  }
  // The last logical line with text, wrapped rows joined: where the prompt
  // must stand whole once the shell drew it again. A redraw that started
  // too high or too low left part of it on a line above, or ran it on
  // after text the shell meant to erase.
  std::string last_line(vt::Locked<vt::Term>& term) {
    return term.with_lock([](vt::Term& tm) {
      int line = tm.lines() - 1;
      while (line > -static_cast<int>(tm.history_size()) && vt::row_text(tm, line, 0, tm.cols() - 1).empty()) --line;
      const int start = vt::logical_line_start(tm, line);
      return vt::bounds_to_string(tm, {start, 0}, {vt::logical_line_end(tm, line), tm.cols() - 1});
    });
  }
  void expect_prompt_last(vt::Locked<vt::Term>& term) {
    const std::string line = last_line(term);
    EXPECT_NE(line.find(long_prompt), std::string::npos) << line << "\n" << all_text(term);
  }
  // Until the text stops changing, as a user waits for a prompt before
  // acting: a resize before the prompt is drawn makes the shell draw it for
  // the width it knew, and input with the signal lets zsh print the next
  // prompt at that width; both races are another matter.
  void wait_for_quiet(vt::Locked<vt::Term>& term) {
    for (std::string last = all_text(term);;) {
      if (!t.run_until([&] { return all_text(term) != last; }, 200ms)) break;
      last = all_text(term);
    }
  }
  // Waits for the shell to draw its prompt again after a resize; a shell
  // that draws nothing costs the first wait.
  void wait_for_redraw(vt::Locked<vt::Term>& term, const std::string& resized) {
    t.run_until([&] { return all_text(term) != resized; }, 3s);
    wait_for_quiet(term);
  }
};

// Rows a wider screen re-joined took the shell's move up into the output
// above, which its redraw erased, with Zelta's integration and without it.
TEST_F(PromptResizeTest, ShellRedrawAfterAResizeKeepsEveryLineOfOutput) {
  struct Case {
    const char* shell;
    bool integration;
  };
  for (const Case c : {Case{"bash", false}, Case{"zsh", false}, Case{"bash", true}, Case{"zsh", true}}) {
    SCOPED_TRACE(std::string(c.shell) + (c.integration ? " integrated" : " plain"));
    zelta::test::TempDir home{"zelta-prompt-resize"};
    test::AppScopedEnv home_env(t, "HOME", home.path().string());
    auto config = test::test_config([&](config::Config& cfg) {
      cfg.shell.program = std::string("/bin/") + c.shell;
      cfg.shell.integration = c.integration;
      if (!c.integration)
        cfg.shell.args = std::string(c.shell) == "zsh" ? std::vector<std::string>{"-f", "-i"}
                                                       : std::vector<std::string>{"--norc", "--noprofile", "-i"};
      config::SegmentConfig text;
      text.kind = config::SegmentKind::Text;
      text.options.text = std::string(long_prompt);
      cfg.prompt.segments = {text};
    });
    auto pane = make_pane(std::nullopt, config, home.path().string());
    auto term = term_of(pane);
    ASSERT_NE(term, nullptr);
    const ui::WindowId window = show(pane);
    ASSERT_TRUE(wait_for_line_editor(*term)) << test::screen(*term);
    if (!c.integration) type(pane, "PS1='" + std::string(long_prompt) + " $ '\r");
    type(pane, "printf 'out-%02d\\n' $(seq 1 30)\r");
    ASSERT_TRUE(t.run_until(
        [&] {
          const std::string text = all_text(*term);
          const std::size_t at = text.find("out-30\n");
          return at != std::string::npos && text.find(long_prompt, at) != std::string::npos;
        },
        test::deadline))
        << all_text(*term);
    ASSERT_TRUE(wait_for_line_editor(*term));
    wait_for_quiet(*term);
    // Each step ends with a command whose output joins the lines to keep.
    std::vector<std::string> outputs;
    for (int i = 1; i <= 30; ++i) outputs.push_back((i < 10 ? "out-0" : "out-") + std::to_string(i));
    // Narrower than the prompt and back, at once and in steps, each width
    // wrapping the prompt differently (88 columns at 640, 39 at 300).
    for (const float width : {300.0f, 640.0f, 250.0f, 350.0f, 640.0f, 200.0f, 300.0f, 640.0f}) {
      SCOPED_TRACE(width);
      resize(window, width);
      wait_for_redraw(*term, all_text(*term));
      const std::string text = all_text(*term);
      for (const std::string& line : outputs)
        EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << " is gone:\n" << text;
      expect_prompt_last(*term);
      if (HasFailure()) return;
      outputs.push_back("step-" + std::to_string(outputs.size()));
      type(pane, "echo " + outputs.back() + "\r");
      ASSERT_TRUE(t.run_until([&] { return all_text(*term).find("\n" + outputs.back() + "\n") != std::string::npos; },
                              test::deadline))
          << all_text(*term);
      ASSERT_TRUE(wait_for_line_editor(*term));
      wait_for_quiet(*term);
      expect_prompt_last(*term);
    }
  }
}

}  // namespace
}  // namespace zelta::terminal
