// tree-bench [Google Benchmark flags]
// The tree's three costs that grow with what is on disk: one directory's
// listing (5,001 files, the cap cutting one; rules on walks twice), one git
// status read (10,000 untracked paths, parsed into the map with their
// directories), and one rebuild of 20,004 rows (four directories of 5,000
// files open), plain and filtered. Each sits beside what it cannot beat: a
// bare readdir, a bare "git status" with its output thrown away. Then the
// drawer: one headless frame of the tree's view with 5,000 rows beside one
// with 50 (only the visible rows are built, so the two should be close),
// and one filter keystroke on 5,000 rows (rebuild_rows and the frame).

#include <benchmark/benchmark.h>
#include <dirent.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/environment.hpp"
#include "os/process.hpp"
#include "terminal/mod/git.hpp"
#include "tree/mod/file_tree.hpp"
#include "tree/mod/git_status.hpp"
#include "tree/mod/listing.hpp"
#include "tree/mod/tree_render.hpp"
#include "ui/div.hpp"
#include "ui/test/test_app.hpp"

namespace {

namespace fs = std::filesystem;
using zelta::tree::FileTree;

// One scratch folder for the whole run, removed at exit.
struct Scratch {
  fs::path dir;
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "zelta-tree-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};
Scratch& scratch() {
  static Scratch s;
  return s;
}

void fill(const fs::path& dir, int files) {
  fs::create_directories(dir);
  for (int i = 0; i < files; ++i) std::ofstream(dir / ("file" + std::to_string(i) + ".txt"));
}

int sh(const fs::path& dir, const std::string& command) {
  return std::system(("cd '" + dir.string() + "' && { " + command + " ; } >/dev/null 2>&1").c_str());
}

// 5,001 files in a git work tree whose .gitignore names a tenth of them.
const fs::path& listing_dir() {
  static const fs::path dir = [] {
    const fs::path d = scratch().dir / "listing";
    fill(d, 5001);
    sh(d, "git init -q");
    std::ofstream(d / ".gitignore") << "file*0.txt\n";
    return d;
  }();
  return dir;
}

// 10,000 untracked files below two levels of folders.
const fs::path& status_dir() {
  static const fs::path dir = [] {
    const fs::path d = scratch().dir / "status";
    for (int i = 0; i < 10; ++i) fill(d / ("a" + std::to_string(i)) / "b", 1000);
    sh(d, "git init -q && git -c user.name=b -c user.email=b@e commit -q --allow-empty -m empty");
    return d;
  }();
  return dir;
}

void ListDirRulesOn(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zelta::tree::list_dir(listing_dir().string(), true));
}
void ListDirRulesOff(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(zelta::tree::list_dir(listing_dir().string(), false));
}
void BareReaddir(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t n = 0;
    DIR* d = ::opendir(listing_dir().c_str());
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
    benchmark::DoNotOptimize(n);
  }
}

void ReadGitPorcelain(benchmark::State& state) {
  for (auto _ : state) {
    auto map = zelta::tree::read_git_porcelain(status_dir().string());
    if (!map) state.SkipWithError("no status map");
    benchmark::DoNotOptimize(map);
  }
}
void BareGitStatus(benchmark::State& state) {
  const os::Command command = zelta::terminal::git_command(
      status_dir().string(), {"status", "--porcelain=v1", "-z", "--untracked-files=all", "--ignored=no"});
  for (auto _ : state) benchmark::DoNotOptimize(os::run_captured(command, 64u << 20));
}

// A tree with four open directories of 5,000 files each.
struct BigTree {
  ui::test::TestApp t;
  ui::Entity<FileTree> tree;
  BigTree() {
    const fs::path root = scratch().dir / "rows";
    for (int i = 0; i < 4; ++i) fill(root / ("dir" + std::to_string(i)), 5000);
    auto config = std::make_shared<const config::Config>();
    auto theme = std::make_shared<const config::Theme>(config::select_preset_name(config->colors, true));
    tree = t.app().new_entity<FileTree>(
        [&](FileTree::Cx& cx) { return FileTree::create(config, theme, root.string(), cx); });
    t.run_until_idle();
    for (int i = 0; i < 4; ++i) {
      tree.update(t.app(), [&](FileTree& ft, FileTree::Cx& cx) { ft.expand_dir((root / ("dir" + std::to_string(i))).string(), cx); });
      t.run_until_idle();
    }
  }
};
BigTree& big_tree() {
  static BigTree b;
  return b;
}

void RebuildRows(benchmark::State& state, const char* filter) {
  BigTree& b = big_tree();
  b.tree.update(b.t.app(), [&](FileTree& ft, FileTree::Cx& cx) { ft.set_filter_text(filter, cx); });
  for (auto _ : state) {
    b.tree.update(b.t.app(), [&](FileTree& ft, FileTree::Cx& cx) { ft.rebuild_rows(cx); });
  }
  state.counters["rows"] = static_cast<double>(b.tree.read(b.t.app()).rows().size());
}

// A drawer-sized headless window showing a tree whose root holds `files`
// files, one row each.
struct Drawer {
  ui::test::TestApp t;
  ui::Entity<FileTree> tree;
  ui::WindowHandle<ui::test::Scratch> window;
  explicit Drawer(int files) {
    const fs::path root = scratch().dir / ("drawer" + std::to_string(files));
    fill(root, files);
    auto config = std::make_shared<const config::Config>();
    auto theme = std::make_shared<const config::Theme>(config::select_preset_name(config->colors, true));
    tree = t.app().new_entity<FileTree>(
        [&](FileTree::Cx& cx) { return FileTree::create(config, theme, root.string(), cx); });
    t.run_until_idle();
    window = ui::test::open_scratch(
        t, [tree = tree](ui::Window&, ui::Context<ui::test::Scratch>&) -> ui::AnyElement { return tree; },
        {280, 1000});
    t.draw(window.id());
  }
  void frame() {
    tree.update(t.app(), [](FileTree&, FileTree::Cx& cx) { cx.notify(); });
    t.draw(window.id());
  }
};
Drawer& drawer(int files) {
  static Drawer small(50), large(5000);
  return files == 50 ? small : large;
}

void DrawerFrame(benchmark::State& state) {
  Drawer& d = drawer(static_cast<int>(state.range(0)));
  for (auto _ : state) d.frame();
  state.counters["rows"] = static_cast<double>(d.tree.read(d.t.app()).rows().size());
}

// Typing a character into the filter and taking it back, alternately: each
// iteration is one rebuild of the rows and one frame.
void FilterKeystroke(benchmark::State& state) {
  Drawer& d = drawer(5000);
  bool longer = false;
  for (auto _ : state) {
    longer = !longer;
    d.tree.update(d.t.app(), [&](FileTree& ft, FileTree::Cx& cx) { ft.set_filter_text(longer ? "file12" : "file1", cx); });
    d.t.draw(d.window.id());
  }
  d.tree.update(d.t.app(), [](FileTree& ft, FileTree::Cx& cx) { ft.set_filter_text("", cx); });
}

}  // namespace

BENCHMARK(DrawerFrame)->Arg(50)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(FilterKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(ListDirRulesOn)->Unit(benchmark::kMillisecond);
BENCHMARK(ListDirRulesOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BareReaddir)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadGitPorcelain)->Unit(benchmark::kMillisecond);
BENCHMARK(BareGitStatus)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RebuildRows, Plain, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RebuildRows, Filter, "file12")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
