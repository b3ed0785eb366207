// os-walk [directory]
// Builds a git work tree of 100,000 files below `directory` (a fresh
// temporary one by default, removed at the end) from a fixed seed: folders
// 1 to 5 deep, a .gitignore at the top and in every tenth folder, a .ignore
// in one folder in fifty, a third of the names matched by some rule. Then it
// times, best of three, the walk with every rule on, the walk with no rules,
// and `git ls-files --others --exclude-standard`, and prints the files each
// found.

#include "os/walk.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr std::size_t file_count = 100'000;

void generate(const fs::path& top) {
  static constexpr const char* words[] = {"src",  "lib", "test",  "core",  "view", "model", "io",   "net",    "docs",
                                          "util", "gen", "build", "cache", "text", "grid",  "font", "shader", "keymap"};
  static constexpr const char* extensions[] = {".cpp", ".hpp", ".log", ".o", ".md", ".tmp", ".rs", ".json"};
  std::mt19937 rng(20261215);
  std::vector<fs::path> dirs{top};
  std::ofstream(top / ".gitignore") << "*.o\n*.tmp\nbuild/\n/docs/gen/\n!keep*.o\n**/cache/**/*.json\n";
  std::size_t made = 0;
  while (made < file_count) {
    fs::path dir = dirs[rng() % dirs.size()];
    if (std::distance(dir.begin(), dir.end()) - std::distance(top.begin(), top.end()) < 5 && rng() % 8 == 0) {
      dir /= std::string(words[rng() % std::size(words)]) + std::to_string(rng() % 40);
      if (fs::create_directories(dir)) {
        dirs.push_back(dir);
        if (dirs.size() % 10 == 0) std::ofstream(dir / ".gitignore") << "*.log\n!important.log\n[0-9]*.md\n";
        if (dirs.size() % 50 == 0) std::ofstream(dir / ".ignore") << "*.rs\n";
      }
    }
    const std::string name =
        std::string(words[rng() % std::size(words)]) + std::to_string(made) + extensions[rng() % std::size(extensions)];
    std::ofstream(dir / name);
    ++made;
  }
}

double best_ms(const std::function<std::size_t()>& run, std::size_t& found) {
  double best = 1e18;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    found = run();
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

std::size_t walk_files(const fs::path& top, const os::WalkOptions& options) {
  std::size_t n = 0;
  os::walk(top.string(), options, [&](const os::WalkEntry& e) {
    n += e.error == 0 && e.type == os::FileType::Regular;
    return true;
  });
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base;
  bool remove = false;
  if (argc > 1) {
    base = argv[1];
  } else {
    std::string pattern = (fs::temp_directory_path() / "os-walk-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    base = pattern;
    remove = true;
  }
  const fs::path top = base / "tree";
  fs::create_directories(top);
  if (std::system(("git init -q '" + top.string() + "'").c_str()) != 0) return 1;
  generate(top);

  os::WalkOptions rules;
  os::WalkOptions none;
  none.git_rules = false;
  none.dot_ignore = false;
  none.parents = false;
  const std::string git =
      "git -C '" + top.string() + "' ls-files -z --others --exclude-standard | tr -cd '\\0' | wc -c";
  std::size_t with_rules = 0, without = 0, by_git = 0;
  const double a = best_ms([&] { return walk_files(top, rules); }, with_rules);
  const double b = best_ms([&] { return walk_files(top, none); }, without);
  const double c = best_ms(
      [&] {
        std::size_t n = 0;
        if (FILE* pipe = ::popen(git.c_str(), "r")) {
          if (std::fscanf(pipe, "%zu", &n) != 1) n = 0;
          ::pclose(pipe);
        }
        return n;
      },
      by_git);
  std::printf("%zu files generated, best of 3 (warm cache):\n", file_count);
  std::printf("  walk with rules     %8.1f ms  %6zu files\n", a, with_rules);
  std::printf("  walk without rules  %8.1f ms  %6zu files\n", b, without);
  std::printf("  git ls-files -o     %8.1f ms  %6zu files (hidden ones too)\n", c, by_git);
  if (remove) fs::remove_all(base);
  return 0;
}
