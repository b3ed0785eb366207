// app-workspace-save [Google Benchmark flags]
// One save of workspaces.json as the UI thread does it: 9 pinned workspaces
// of 9 tabs of 4 panes (a two-level split, each pane with a directory and
// every other one with a startup command) written through a temporary file
// and renamed, once with the flush to disk and once without, and the
// making of the text alone. The file goes
// to a temporary directory under $TMPDIR (default /tmp), so the figure
// belongs to that disk. Also prints the file's size.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/saved_workspaces.hpp"

namespace {

namespace fs = std::filesystem;
using zelta::app::RawTab;
using zelta::app::RawWorkspace;
using Node = panes::Node<panes::SavedPane>;

std::vector<RawWorkspace> model() {
  std::vector<RawWorkspace> workspaces;
  int n = 0;
  const auto pane = [&n] {
    ++n;
    panes::SavedPane p{"/home/user/projects/service-" + std::to_string(n) + "/src", std::nullopt, panes::OnExit::Shell};
    if (n % 2 == 0) {
      p.command = "cargo watch -x 'test --all' # " + std::to_string(n);
      p.on_exit = panes::OnExit::Restart;
    }
    return Node(p);
  };
  const auto pair = [&](panes::Axis axis) {
    Node::Split s;
    s.axis = axis;
    s.children = {pane(), pane()};
    s.ratios = {1.0f / 3, 2.0f / 3};
    return Node(std::move(s));
  };
  for (int w = 0; w < 9; ++w) {
    RawWorkspace workspace{"workspace " + std::to_string(w + 1), 4, {}};
    for (int t = 0; t < 9; ++t) {
      Node::Split top;
      top.axis = panes::Axis::Horizontal;
      top.children = {pair(panes::Axis::Vertical), pair(panes::Axis::Vertical)};
      top.ratios = {0.5f, 0.5f};
      workspace.tabs.push_back(RawTab{t % 3 == 0 ? std::optional<std::string>("tab " + std::to_string(t)) : std::nullopt,
                                      Node(std::move(top)), 2});
    }
    workspaces.push_back(std::move(workspace));
  }
  return workspaces;
}

struct Dir {
  fs::path path;
  Dir() {
    std::string pattern = (fs::temp_directory_path() / "zelta-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~Dir() { fs::remove_all(path); }
};

void save(benchmark::State& state, bool durable) {
  const std::vector<RawWorkspace> workspaces = model();
  Dir dir;
  const fs::path file = dir.path / "workspaces.json";
  for (auto _ : state) {
    auto stamp = zelta::app::save_workspaces_file(file, workspaces, std::nullopt, durable);
    benchmark::DoNotOptimize(stamp);
  }
  state.counters["bytes"] = static_cast<double>(fs::file_size(file));
}

// The text alone, without the file.
void BM_WriteText(benchmark::State& state) {
  const std::vector<RawWorkspace> workspaces = model();
  for (auto _ : state) benchmark::DoNotOptimize(zelta::app::write_workspaces_json(workspaces));
}
BENCHMARK(BM_WriteText)->Unit(benchmark::kMicrosecond);

void BM_SaveWithFsync(benchmark::State& state) { save(state, true); }
void BM_SaveWithoutFsync(benchmark::State& state) { save(state, false); }
BENCHMARK(BM_SaveWithFsync)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SaveWithoutFsync)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
