#pragma once
// Test support for the configuration logic of a window: a ConfigHost that
// records every call in order and keeps toasts the way the root view does,
// and small file and environment helpers.

#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config_host.hpp"
#include "config/schema/config.hpp"
#include "config/theme/theme.hpp"
#include "support/poll.hpp"
#include "support/scoped.hpp"

namespace app::test {

using zelta::test::ScopedEnv;
using zelta::test::slurp;
using zelta::test::TempDir;

namespace fs = std::filesystem;

struct Toast {
  std::string text;
  bool sticky = false;
  std::chrono::seconds fade{0};
  friend bool operator==(const Toast&, const Toast&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Toast& t) {
  return os << "{\"" << t.text << "\", " << (t.sticky ? "sticky" : "fades") << "}";
}

class FakeHost : public ConfigHost {
 public:
  explicit FakeHost(config::Config start = config::default_config())
      : config_(std::make_shared<const config::Config>(std::move(start))) {}

  // Every call that changes something, in order ("apply_config nord").
  std::vector<std::string> calls;
  std::vector<Toast> toasts;
  config::ThemeRef theme;
  bool dark = true;
  bool skipped = false;
  std::vector<std::string> keymap_errors;  // what install_keymap reports
  std::optional<std::size_t> picker_row;

  config::ConfigRef config() const override { return config_; }
  void set_config(config::ConfigRef c) override {
    calls.push_back("set_config");
    config_ = std::move(c);
  }
  bool system_dark() const override { return dark; }
  void apply_config(config::ThemeRef t) override {
    calls.push_back("apply_config " + t->name);
    theme = std::move(t);
  }
  bool startup_commands_skipped() const override { return skipped; }
  void set_run_startup_commands(bool run) override {
    calls.push_back(std::string("set_run_startup_commands ") + (run ? "true" : "false"));
  }
  void reset_drawer_width() override { calls.push_back("reset_drawer_width"); }
  std::vector<std::string> install_keymap(const config::KeymapConfig&) override {
    calls.push_back("install_keymap");
    return keymap_errors;
  }
  void push_error_toast(std::string text) override {
    calls.push_back("push_error_toast");
    remove_sticky();
    toasts.push_back({std::move(text), true, {}});
  }
  void remove_sticky_toasts() override {
    calls.push_back("remove_sticky_toasts");
    remove_sticky();
  }
  void push_notice(std::string text, std::chrono::seconds fade_after) override {
    calls.push_back("push_notice");
    toasts.push_back({std::move(text), false, fade_after});
  }
  void notify() override { calls.push_back("notify"); }
  std::optional<std::size_t> theme_picker_selection() const override { return picker_row; }
  void dismiss_overlay() override {
    calls.push_back("dismiss_overlay");
    picker_row.reset();
  }

 private:
  void remove_sticky() { std::erase_if(toasts, [](const Toast& t) { return t.sticky; }); }
  config::ConfigRef config_;
};


// `text` parsed as a whole configuration file, which the test expects to be
// valid; the defaults when it is not.
inline config::Config parsed(const std::string& text) {
  auto c = config::parse_config(text);
  EXPECT_TRUE(c.ok()) << c.error();
  return c.ok() ? *c : config::default_config();
}

}  // namespace app::test
