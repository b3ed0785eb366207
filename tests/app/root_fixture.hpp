#pragma once
// A root view on the headless back end with a fake clock, in a temporary
// HOME (window.txt, last_version.txt) with its own config.toml path, and
// /bin/sh as every pane's shell.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/zelta.hpp"
#include "keymap/actions.hpp"
#include "support/scoped.hpp"
#include "terminal/event_loop/pty_handle.hpp"
#include "ui/test/test_app.hpp"

namespace zelta::app::test {

namespace fs = std::filesystem;
using terminal::TerminalEvent;
namespace ev = terminal::terminal_event;

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A git first on PATH that logs each run's arguments before running the
// real one: the status bar's summary reads are counted by their first
// command (after git_command's "-C <dir> -c ...").
class GitLog {
 public:
  GitLog() {
    write_text(bin_.path() / "git", "#!/bin/sh\necho \"$*\" >> '" + log().string() + "'\nexec /usr/bin/git \"$@\"\n");
    fs::permissions(bin_.path() / "git", fs::perms::owner_all);
  }
  fs::path log() const { return bin_.path() / "git.log"; }
  std::size_t summary_reads() const {
    std::size_t n = 0;
    std::istringstream in(read_text(log()));
    for (std::string line; std::getline(in, line);) n += line.find(" symbolic-ref ") != std::string::npos;
    return n;
  }

 private:
  zelta::test::TempDir bin_{"logging-git"};
  zelta::test::ScopedEnv path_{"PATH", bin_.path().string() + ":" + std::getenv("PATH")};
};

inline std::uint32_t crc32(std::string_view bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG signature and header: enough for the size probe.
inline std::string png_header(std::uint32_t w, std::uint32_t h) {
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const std::string chunk = "IHDR" + be32(w) + be32(h) + std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + chunk + be32(crc32(chunk));
}

// No tab bar, no status bar, the drawer closed: the panes fill the window
// but for their 1-px borders.
inline config::Config bare_window() {
  config::Config config;
  config.tabs.enabled = false;
  config.status_bar.enabled = false;
  config.tree.open_on_startup = false;
  return config;
}

class RootViewTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(config_file().parent_path()); }

  fs::path home() const { return home_.path(); }
  fs::path cache() const { return home_.path() / ".cache/zelta"; }
  fs::path config_file() const { return home_.path() / "config/config.toml"; }

  template <class F>
  auto with_root(F f) {
    return window_.update(t_.app(), [&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { return f(root, w, cx); });
  }

  // Opens the window; the first pane runs `command` (an interactive sh).
  void open(config::Config config = {}, std::optional<std::string> config_error = std::nullopt,
            ui::Size size = {1280, 800}, std::optional<std::vector<std::string>> command = std::vector<std::string>{"/bin/sh"}) {
    window_ = t_.open_window<Zelta>(
        [&](ui::Window& w, ui::App& app) {
          return app.new_entity<Zelta>([&](Zelta::Cx& cx) {
            return Zelta::create(std::move(config), std::move(config_error), home().string(),
                                 std::move(command), false, w, cx);
          });
        },
        size);
    with_root([&](Zelta& root, ui::Window&, Zelta::Cx&) {
      root.set_notification_sender([this](const std::string& title, const std::string& body,
                                          std::optional<std::uint64_t> target) {
        sent_.push_back({title, body, target});
      });
    });
  }

  const Zelta& root() { return window_.root(t_.app())->read(t_.app()); }
  bool window_open() { return t_.app().window(window_.id()) != nullptr; }
  ui::Window& window() { return t_.window(window_.id()); }

  PaneId focused() { return root().active_pane_id(); }
  std::vector<PaneId> leaves() { return panes::leaves_in_order(root().active_tab().layout); }
  const terminal::TerminalPane& pane(PaneId id) { return root().pane(id)->read(t_.app()); }

  // The pane emits `event` as if it had seen it itself.
  void emit(PaneId id, TerminalEvent event) {
    auto p = root().pane(id);
    ASSERT_TRUE(p.has_value());
    p->update(t_.app(), [&](terminal::TerminalPane&, ui::Context<terminal::TerminalPane>& pcx) { pcx.emit(event); });
    t_.run_until_idle();
  }
  void type_into(PaneId id, std::string bytes) {
    const auto& pty = pane(id).pty;
    ASSERT_TRUE(pty.has_value());
    terminal::send_input(*pty, std::move(bytes));
  }
  void split(int direction) {
    with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.split_focused_pane(direction, w, cx); });
  }

  struct Sent {
    std::string title, body;
    std::optional<std::uint64_t> target;
  };

  zelta::test::TempDir home_;
  zelta::test::ScopedEnv home_env_{"HOME", home_.path().string()};
  zelta::test::ScopedEnv config_env_{"ZELTA_CONFIG", (home_.path() / "config/config.toml").string()};
  zelta::test::ScopedEnv shell_env_{"SHELL", "/bin/sh"};
  ui::test::TestApp t_;
  ui::WindowHandle<Zelta> window_;
  std::vector<Sent> sent_;
};

}  // namespace zelta::app::test
