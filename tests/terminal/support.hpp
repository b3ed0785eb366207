#pragma once
// Test support: panes on a headless application, running real children, and
// reading their screens with generous deadlines (polling, never sleeping a
// guessed time).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/schema/config.hpp"
#include "config/theme/theme.hpp"
#include "support/scoped.hpp"
#include "terminal/mod/pane.hpp"
#include "ui/test/test_app.hpp"
#include "vt/parser.hpp"
#include "vt/screen_text.hpp"
#include "vt/term.hpp"

namespace zelta::terminal::test {

inline constexpr std::chrono::seconds deadline{10};

inline std::shared_ptr<const config::Theme> test_theme() {
  return std::make_shared<const config::Theme>(config::Theme::resolve({}, std::nullopt));
}

inline std::shared_ptr<const config::Config> test_config(
    const std::function<void(config::Config&)>& edit = {}) {
  config::Config c = config::default_config();
  if (edit) edit(c);
  return std::make_shared<const config::Config>(std::move(c));
}

// A shell mark as the output scanner hands it to the pane.
inline PaneMsg mark(ShellMark m, std::uint64_t line = 0, std::uint64_t column = 0, bool alt = false) {
  return pane_msg::Shell{std::move(m), line, column, alt};
}

// Events a pane emitted, in order.
struct EventLog {
  std::vector<TerminalEvent> events;
  std::size_t count(std::size_t tag) const {
    std::size_t n = 0;
    for (const auto& e : events) n += e.index() == tag ? 1 : 0;
    return n;
  }
  std::size_t notices(std::string_view text) const {
    std::size_t n = 0;
    for (const auto& e : events)
      if (const auto* notice = std::get_if<terminal_event::Notice>(&e)) n += notice->text == text ? 1 : 0;
    return n;
  }
};

// Rows of x written into the terminal, more than `bytes` of text in all,
// with the scrollback widened to keep every one: what a copy of them all
// must cut. Returns the terminal's width.
inline std::size_t fill_history_past(vt::Locked<vt::Term>& term, std::size_t bytes) {
  return term.with_lock([bytes](vt::Term& t) {
    const auto cols = static_cast<std::size_t>(t.cols());
    const std::size_t rows = bytes / cols + 100;
    vt::Options o = t.options();
    o.scrollback = rows + 100;
    t.set_options(o);
    const std::string row(cols - 1, 'x');
    std::string text;
    text.reserve(rows * (cols + 1));
    for (std::size_t i = 0; i < rows; ++i) text += row + "\r\n";
    vt::Parser().advance(t, text);
    return cols;
  });
}

inline std::string screen(vt::Locked<vt::Term>& term) {
  return term.with_lock([](vt::Term& t) { return vt::screen_text(t); });
}

// An environment variable set for one scope of a test whose app runs
// background jobs that read the environment (a pane's git probe): the
// scope's end waits for those jobs before it writes the variable back, since
// setenv beside a thread reading the environment is a data race.
class AppScopedEnv {
 public:
  AppScopedEnv(ui::test::TestApp& app, const char* name, std::optional<std::string> value)
      : app_(app), env_(name, std::move(value)) {}
  ~AppScopedEnv() { app_.run_until_idle(); }
  AppScopedEnv(const AppScopedEnv&) = delete;
  AppScopedEnv& operator=(const AppScopedEnv&) = delete;

 private:
  ui::test::TestApp& app_;
  zelta::test::ScopedEnv env_;
};

class PaneTest : public ::testing::Test {
 protected:
  ui::test::TestApp t;

  ui::Entity<TerminalPane> make_pane(std::optional<std::vector<std::string>> command,
                                     std::shared_ptr<const config::Config> config = test_config(),
                                     std::string start_dir = "/tmp") {
    TerminalPane::Seed seed{.config = std::move(config),
                            .theme = test_theme(),
                            .tree_root = "/tmp",
                            .start_dir = std::move(start_dir),
                            .command = std::move(command),
                            .grid = std::nullopt};
    ui::Entity<TerminalPane> pane = TerminalPane::build(t.app(), std::move(seed));
    subs_.push_back(t.app().subscribe(pane, [log = log_](const TerminalEvent& e, ui::App&) {
      log->events.push_back(e);
    }));
    return pane;
  }

  // A pane that never started a child: for dispatch and timer tests.
  ui::Entity<TerminalPane> make_idle_pane(std::shared_ptr<const config::Config> config = test_config()) {
    auto& app = t.app();
    ui::Entity<TerminalPane> pane = app.new_entity<TerminalPane>([&](ui::Context<TerminalPane>&) {
      TerminalPane p;
      p.config = std::move(config);
      p.theme = test_theme();
      p.last_cwd_poll = p.last_title_poll = p.last_input = app.now();
      return p;
    });
    subs_.push_back(app.subscribe(pane, [log = log_](const TerminalEvent& e, ui::App&) {
      log->events.push_back(e);
    }));
    return pane;
  }

  const TerminalPane& read(const ui::Entity<TerminalPane>& pane) { return pane.read(t.app()); }

  // The pane's terminal; kept by the caller, it outlives the child's end.
  std::shared_ptr<vt::Locked<vt::Term>> term_of(const ui::Entity<TerminalPane>& pane) {
    const TerminalPane& p = read(pane);
    return p.pty ? p.pty->shared_term() : nullptr;
  }

  bool wait_for_screen(vt::Locked<vt::Term>& term, const std::string& text) {
    return t.run_until([&] { return screen(term).find(text) != std::string::npos; }, deadline);
  }

  bool wait_for_exit(const ui::Entity<TerminalPane>& pane) {
    return t.run_until([&] { return !read(pane).exit_state.running && !read(pane).pty; }, deadline);
  }

  EventLog& log() { return *log_; }

  void TearDown() override { subs_.clear(); }

 private:
  std::shared_ptr<EventLog> log_ = std::make_shared<EventLog>();
  std::vector<ui::Subscription> subs_;
};

}  // namespace zelta::terminal::test
