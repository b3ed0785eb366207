// app-finder [Google Benchmark flags]
// What refresh_finder_results does on each keystroke: score every path of a
// 100,000-path index, sort, keep 500. Paths are generated from a fixed seed
// (1 to 6 folders and a file name), put in index order, and 30 of them are
// recently opened files. The matcher alone over the same paths runs beside.

#include "app/finder.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t path_count = 100'000;
constexpr std::string_view queries[] = {"m", "cfg", "srcmodrs"};

std::vector<std::string> generate_paths() {
  static constexpr std::string_view words[] = {
      "src",   "lib",   "test",   "bench",  "config", "module", "render", "terminal", "palette", "view",
      "model", "utils", "core",   "window", "input",  "font",   "shader", "cache",    "parser",  "io",
      "net",   "docs",  "assets", "build",  "main",   "state",  "layout", "text",     "image",   "color"};
  static constexpr std::string_view extensions[] = {".cpp", ".hpp", ".rs", ".md", ".toml", ".json", ".py", ""};
  std::mt19937 rng(20261215);
  const auto pick = [&](auto& list) { return std::string(list[rng() % std::size(list)]); };
  std::vector<std::string> paths;
  paths.reserve(path_count);
  for (std::size_t i = 0; i < path_count; ++i) {
    std::string p;
    for (unsigned depth = rng() % 7; depth > 0; --depth) p += pick(words) + "/";
    p += pick(words) + "_" + std::to_string(i) + pick(extensions);
    paths.push_back(std::move(p));
  }
  std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
    const auto da = std::count(a.begin(), a.end(), '/'), db = std::count(b.begin(), b.end(), '/');
    return da != db ? da < db : a < b;
  });
  return paths;
}

const std::vector<std::string>& paths() {
  static const std::vector<std::string> all = generate_paths();
  return all;
}

void rank(benchmark::State& state) {
  const std::string_view query = queries[state.range(0)];
  std::deque<std::string> recent;
  for (std::size_t i = 0; i < 30; ++i) recent.push_back("/project/" + paths()[i * 3001]);
  std::size_t rows = 0;
  for (auto _ : state) {
    // The recency map is rebuilt on every pass, as the root view does.
    const auto results =
        zelta::app::rank_finder_paths(paths(), query, zelta::app::recent_file_ranks(recent, "/project"));
    rows = results.size();
    benchmark::DoNotOptimize(results.data());
  }
  state.SetLabel(std::string(query));
  state.counters["rows"] = static_cast<double>(rows);
}

// The matcher alone over the same paths: the floor of a ranking pass.
void match_only(benchmark::State& state) {
  const std::string_view query = queries[state.range(0)];
  zelta::palette::FuzzyMatcher matcher(query);
  std::size_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const std::string& p : paths()) hits += matcher.score(p).has_value();
    benchmark::DoNotOptimize(hits);
  }
  state.SetLabel(std::string(query));
  state.counters["matched"] = static_cast<double>(hits);
}

BENCHMARK(rank)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(match_only)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  paths();  // generated before any clock starts
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
