// palette-fuzzy [Google Benchmark flags]
// The finder's work on each keystroke: FuzzyMatcher::score over 100,000
// relative paths for a 1-, a 3- and an 8-character query, and a plain
// case-insensitive subsequence filter over the same paths (what any matcher
// must at least do). After the runs it prints, per query, how many paths
// matched and the matcher's CPU time as a multiple of the filter's.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "palette/fuzzy_matcher.hpp"

namespace {

constexpr std::size_t path_count = 100'000;
constexpr std::string_view queries[] = {"m", "cfg", "srcmodrs"};

// Paths of 1 to 6 folders and a file name, words from a fixed vocabulary
// joined by "_" or "-" or run together in camel case, from a fixed seed, with
// about one path in fifty holding a non-ASCII name.
std::vector<std::string> generate_paths() {
  static constexpr std::string_view words[] = {
      "src",    "lib",   "test",  "bench",  "config", "module", "render", "terminal", "palette",
      "view",   "model", "utils", "core",   "window", "input",  "font",   "shader",   "cache",
      "parser", "io",    "net",   "docs",   "assets", "build",  "main",   "state",    "layout",
      "text",   "image", "color", "grid",   "scroll", "search", "theme",  "keymap",   "action"};
  static constexpr std::string_view extensions[] = {".cpp", ".hpp", ".rs", ".md", ".toml", ".json", ".py", ""};
  static constexpr std::string_view unusual[] = {"résumé", "Ölçüm", "данные", "日本語"};
  std::mt19937 rng(20261214);
  const auto pick = [&](auto& list) -> std::string_view { return list[rng() % std::size(list)]; };
  const auto name = [&] {
    if (rng() % 50 == 0) return std::string(pick(unusual));
    std::string out(pick(words));
    for (unsigned n = rng() % 3; n > 0; --n) {
      const unsigned style = rng() % 3;
      std::string w(pick(words));
      if (style == 2) w[0] = static_cast<char>(w[0] - 'a' + 'A');
      out += style == 0 ? "_" : style == 1 ? "-" : "";
      out += w;
    }
    return out;
  };
  std::vector<std::string> paths;
  paths.reserve(path_count);
  for (std::size_t i = 0; i < path_count; ++i) {
    std::string p;
    for (unsigned depth = 1 + rng() % 6; depth > 0; --depth) p += name() + "/";
    p += name();
    p += pick(extensions);
    paths.push_back(std::move(p));
  }
  return paths;
}

const std::vector<std::string>& paths() {
  static const std::vector<std::string> all = generate_paths();
  return all;
}

// ASCII case folding only, byte by byte: the floor a matcher is held to.
bool plain_subsequence(std::string_view query, std::string_view text) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  std::size_t q = 0;
  for (std::size_t i = 0; i < text.size() && q < query.size(); ++i)
    if (lower(text[i]) == query[q]) ++q;
  return q == query.size();
}

std::map<std::string, std::size_t> matched;  // per query

void matcher(benchmark::State& state) {
  const std::string_view query = queries[state.range(0)];
  zelta::palette::FuzzyMatcher m(query);
  std::size_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const std::string& p : paths()) {
      auto r = m.score(p);
      hits += r.has_value();
      benchmark::DoNotOptimize(r);
    }
  }
  matched[std::string(query)] = hits;
  state.SetLabel(std::string(query));
  state.counters["matched"] = static_cast<double>(hits);
}

void plain_filter(benchmark::State& state) {
  const std::string_view query = queries[state.range(0)];
  std::size_t hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const std::string& p : paths()) hits += plain_subsequence(query, p);
    benchmark::DoNotOptimize(hits);
  }
  state.SetLabel(std::string(query));
  state.counters["matched"] = static_cast<double>(hits);
}

BENCHMARK(matcher)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(plain_filter)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Keeps each run's CPU time per iteration so the ratios can be printed at
// the end, beside the usual console table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) cpu_ms[r.benchmark_name()] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> cpu_ms;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  paths();  // generated before any clock starts
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%zu paths; matcher CPU time as a multiple of the plain filter's:\n", path_count);
  for (std::size_t i = 0; i < std::size(queries); ++i) {
    const std::string index = "/" + std::to_string(i);
    const auto m = reporter.cpu_ms.find("matcher" + index);
    const auto p = reporter.cpu_ms.find("plain_filter" + index);
    if (m == reporter.cpu_ms.end() || p == reporter.cpu_ms.end() || p->second <= 0) continue;
    std::printf("  query %-10s %6zu matched  %8.2f ms vs %6.2f ms  ratio %.1f\n",
                std::string(queries[i]).c_str(), matched[std::string(queries[i])], m->second, p->second,
                m->second / p->second);
  }
  benchmark::Shutdown();
  return 0;
}
