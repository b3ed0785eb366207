// The root view on the headless back end: one pane filling the window, with
// the keyboard, in the theme of the window's appearance.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/zelta.hpp"
#include "config/theme/theme.hpp"
#include "support/scoped.hpp"
#include "terminal/mod/render.hpp"
#include "ui/test/test_app.hpp"

namespace {

using zelta::app::Zelta;

TEST(RootView, OnePaneFillsTheWindowHasTheKeysAndRunsTheCommandInTheStartDirectory) {
  zelta::test::TempDir dir;
  ui::test::TestApp t;
  const std::vector<std::string> command{"/bin/sh", "-c", "pwd > where.txt; stty size > size.txt; exec cat"};
  auto window = t.open_window<Zelta>([&](ui::Window& w, ui::App& app) {
    return app.new_entity<Zelta>([&](ui::Context<Zelta>& cx) {
      return Zelta::create(config::Config{}, std::nullopt, dir.path().string(), command, false, w, cx);
    });
  }, {640, 360});

  auto root = window.root(t.app());
  ASSERT_TRUE(root.has_value());
  const Zelta& view = root->read(t.app());
  EXPECT_EQ(view.start_directory(), dir.path().string());
  EXPECT_EQ(*view.theme(), config::select_preset_name(config::Config{}.colors, true));

  ui::Window& w = t.window(window.id());
  EXPECT_EQ(t.element(window.id(), zelta::terminal::pane_element_id).bounds,
            (ui::Bounds{{0, 0}, {640, 360}}));
  std::vector<std::string> contexts;
  for (const auto& c : w.context_stack())
    for (const auto& id : c.identifiers()) contexts.push_back(id);
  EXPECT_EQ(contexts, (std::vector<std::string>{"Root", "Terminal"}));
  auto pane = view.active_pane();
  ASSERT_TRUE(pane.has_value());
  EXPECT_TRUE(w.is_focused(pane->read(t.app()).focus.id()));

  // The child starts at the size of the grid the window holds, not at
  // 80×24 followed by a resize.
  const auto size_file = dir.path() / "size.txt";
  ASSERT_TRUE(t.run_until([&] {
    std::error_code ec;
    return std::filesystem::file_size(size_file, ec) > 0 && !ec;
  }));
  auto first_line = [](const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
  };
  const zelta::terminal::TerminalPane& p = pane->read(t.app());
  EXPECT_NE(p.grid.cols, 80u);
  EXPECT_EQ(first_line(size_file), std::to_string(p.grid.rows) + " " + std::to_string(p.grid.cols));
  EXPECT_EQ(std::filesystem::canonical(first_line(dir.path() / "where.txt")),
            std::filesystem::canonical(dir.path()));
}

}  // namespace
