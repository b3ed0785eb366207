// app-chrome-frame [--frames N]
// One frame of a root view on the headless back end (its render, layout,
// prepaint and paint into the scene) holding 4 workspaces of 5 tabs of 4
// panes each, with /bin/sh in every pane: once with the drawer, the tab
// bar, the status bar and 5 toasts, once with the tab bar, the status bar
// and the drawer off; prints the median of each and their ratio. HOME is a
// fresh temporary directory.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/zelta.hpp"
#include "ui/test/test_app.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zelta::app::Zelta;

double median_frame_ms(bool chrome, int frames) {
  config::Config config;
  config.tree.open_on_startup = chrome;
  config.tabs.enabled = chrome;
  config.status_bar.enabled = chrome;
  ui::test::TestApp t;
  auto window = t.open_window<Zelta>(
      [&](ui::Window& w, ui::App& app) {
        return app.new_entity<Zelta>([&](Zelta::Cx& cx) {
          return Zelta::create(config, std::nullopt, std::getenv("HOME"), std::nullopt, false, w, cx);
        });
      },
      {1600, 1000});
  window.update(t.app(), [&](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
    for (int ws = 0; ws < 4; ++ws) {
      if (ws > 0) root.new_workspace(w, cx);
      for (int tab = 0; tab < 5; ++tab) {
        if (tab > 0) root.new_tab(w, cx);
        root.split_focused_pane(panes::Right, w, cx);
        root.split_focused_pane(panes::Down, w, cx);
        root.focus_neighbour_pane(panes::Left, w, cx);
        root.split_focused_pane(panes::Down, w, cx);
      }
    }
    if (chrome)
      for (int i = 0; i < 5; ++i) root.push_notice("notice " + std::to_string(i), cx);
  });
  t.run_until_idle();
  t.draw(window.id());
  std::vector<double> samples;
  for (int i = 0; i < frames; ++i) {
    window.update(t.app(), [](Zelta&, ui::Window&, Zelta::Cx& cx) { cx.notify(); });
    const auto start = Clock::now();
    t.draw(window.id());
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(samples.begin(), samples.end());
  window.update(t.app(), [](Zelta&, ui::Window& w, Zelta::Cx&) { w.close(); });
  t.run_until_idle();
  return samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 200;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(1, std::atoi(argv[i + 1]));
  std::string pattern = (fs::temp_directory_path() / "zelta-chrome-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 1;
  ::setenv("HOME", pattern.c_str(), 1);
  ::setenv("SHELL", "/bin/sh", 1);
  ::unsetenv("ZELTA_CONFIG");
  const double with = median_frame_ms(true, frames);
  const double without = median_frame_ms(false, frames);
  std::printf("frame with chrome (drawer, tab bar, status bar, 5 toasts): %.3f ms\n", with);
  std::printf("frame without tab bar, status bar and drawer:              %.3f ms\n", without);
  std::printf("ratio: %.2f\n", with / without);
  fs::remove_all(pattern);
  return 0;
}
