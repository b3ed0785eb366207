// Memory of preview re-flows: a generated 3.9 MiB markdown file (sections
// of a heading, a styled line with a link and a small C block; fixed
// content) rendered and written as a page pane does it, at eight widths, each
// on another of eight long-lived threads as the background executor hands
// them out, the page then dropped on the main thread as the pane does once
// it wrote it (giving a large page's memory back). Prints the resident memory before, after each re-flow and at
// the end, and the peak (VmHWM) above the start.

#include <stdlib.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../common/resident.hpp"
#include "markdown/page.hpp"
#include "markdown/preview.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t source_bytes = 4'089'480;  // 3.9 MiB, under the preview's 4 MiB cap
constexpr int threads = 8;

std::string generate_sections() {
  std::string md;
  md.reserve(source_bytes + 256);
  for (int i = 0; md.size() < source_bytes; ++i) {
    const std::string n = std::to_string(i);
    md += "## Section " + n + "\n\nSome *text* with `code` and a [link](https://e.example/" + n + ").\n\n```c\nint x" +
          n + " = " + n + ";\n```\n\n";
  }
  return md;
}


// Long-lived workers that each run one job when it is their turn, so every
// re-flow runs on a thread of its own, as a pool of idle threads does.
class Workers {
 public:
  Workers() {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this, i] { work(i); });
  }
  ~Workers() {
    run(-1, {});
    for (std::thread& t : threads_) t.join();
  }
  void run(int worker, std::function<void()> job) {
    std::unique_lock lock(mutex_);
    job_ = std::move(job);
    turn_ = worker;
    done_ = false;
    cv_.notify_all();
    if (worker >= 0) cv_.wait(lock, [&] { return done_; });
  }

 private:
  void work(int me) {
    std::unique_lock lock(mutex_);
    while (true) {
      cv_.wait(lock, [&] { return turn_ == me || turn_ == -1; });
      if (turn_ == -1) return;
      job_();
      turn_ = -2;
      done_ = true;
      cv_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::function<void()> job_;
  int turn_ = -2;
  bool done_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "zelta-md-memory-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path home(pattern);
  os::Environment env;
  env.set("HOME", home.string());
  const fs::path source = home / "big.md";
  {
    const std::string md = generate_sections();
    std::ofstream(source, std::ios::binary) << md;
  }
  const long start = bench::resident_kib();
  const long start_peak = bench::peak_kib();
  std::printf("source %ju bytes; resident at start %ld KiB\n", static_cast<std::uintmax_t>(fs::file_size(source)),
              start);
  {
    Workers workers;
    for (int i = 0; i < threads; ++i) {
      const std::uint64_t cols = 120 - 8 * static_cast<std::uint64_t>(i);
      std::optional<markdown::PagerText> page;
      workers.run(i, [&] { page = markdown::render_preview_text(source, cols); });
      if (!page || !markdown::write_cache_file(markdown::preview_file_name(source.native()), page->out, env)) return 1;
      // Dropped once written, and a large page's memory given back, as the
      // pane's page writer does (app/markdown_pages.cpp).
      const std::size_t page_bytes = page->out.size();
      page.reset();
      markdown::page_dropped(page_bytes);
      std::printf("re-flow %d at %3ju columns on thread %d: page %zu bytes, resident %ld KiB (+%ld)\n", i + 1,
                  static_cast<std::uintmax_t>(cols), i, page_bytes, bench::resident_kib(),
                  bench::resident_kib() - start);
    }
  }
  std::printf("after the threads ended: resident %ld KiB (+%ld); peak %ld KiB above the start\n",
              bench::resident_kib(), bench::resident_kib() - start, bench::peak_kib() - start_peak);
  fs::remove_all(home);
}
