// `cat` of a large text file in zelta's window against the same `cat` on a
// plain pty. The same script runs on both sides and the shell times the cat
// itself, so both measure the same span: from the first byte the cat writes
// until the last one is in the pty, which the reader on the other side has
// to drain as it goes. In the window that reader is the pane's PTY thread,
// parsing into the core while the window draws frames; on the plain pty it
// is this process, reading and throwing away.

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <utility>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include "common/flood_corpora.hpp"
#include "figures.hpp"
#include "os/environment.hpp"
#include "os/pty_child.hpp"

namespace bench {
namespace {

namespace fs = std::filesystem;

enum class Corpus { Ascii, Sgr };

// Ascii and Sgr: the two floods of bench/common/flood_corpora.hpp.
fs::path write_corpus(const fs::path& dir, std::size_t bytes, Corpus corpus) {
  const fs::path path = dir / "corpus.txt";
  const std::string text = corpus == Corpus::Sgr ? dense_sgr_corpus(bytes) : coloured_text_corpus(bytes);
  std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
  return path;
}

// Waits on the gate, then cats with the time around it; the result file
// appears whole (written aside, then renamed).
std::string cat_script(const fs::path& corpus, const fs::path& scratch) {
  return "printf READY; read x < " + quoted(scratch / "gate") + "; stty size > " + quoted(scratch / "size") +
         "; start=$(date +%s%N); cat " + quoted(corpus) + "; end=$(date +%s%N); echo $((end - start)) > " +
         quoted(scratch / "result.part") + "; mv " + quoted(scratch / "result.part") + " " +
         quoted(scratch / "result") + "; exec cat";
}

double result_seconds(const fs::path& scratch) {
  return std::strtod(slurp(scratch / "result").c_str(), nullptr) / 1e9;
}

struct WindowRun {
  double seconds = 0;
  double cpu_seconds = 0;                    // zelta's, all threads, gate to result
  std::map<std::string, double> thread_cpu;  // the same by thread name
  int rows = 0, cols = 0;
  int frames = 0;  // changes seen at the top left of the window
};

// Frames shown during the cat, counted from outside: the top left of the
// window is read every few milliseconds and every change counts. While
// text streams by, each frame changes that corner, and frames come more
// than ten milliseconds apart on a software device, so none is missed; a
// frame that left the corner as it was would be (a blink of the cursor
// there before the text comes counts, as it is a frame too). Each read
// costs the X server and this process a copy of the corner, which the
// plain pty's run does not pay: on two CPUs, reading every millisecond
// took a visible share of them from the window's run.
constexpr int corner_width = 160, corner_height = 48;
constexpr auto corner_interval = std::chrono::milliseconds(4);

WindowRun in_window(Setup& s, const fs::path& home, const fs::path& corpus) {
  const fs::path scratch = s.temp.fresh("scratch");
  make_gate(scratch / "gate");
  ZeltaProcess zelta(s.zelta, {"-e", "/bin/sh", "-c", cat_script(corpus, scratch)}, s.display, home, scratch);
  if (zelta.pid() <= 0) fail("cannot start " + s.zelta.string());
  const xcb_window_t window = wait_for_text(s.x, zelta, s.colours);
  // Let the start's frames finish before the cat begins.
  settled_memory(zelta);
  WindowRun run;
  const double cpu_before = cpu_seconds(zelta.pid()).value_or(0);
  const auto threads_before = cpu_seconds_by_thread(zelta.pid());
  std::optional<Pixels> corner = s.x.grab(window, pane_origin_x, pane_origin_y, corner_width, corner_height);
  open_gate(scratch / "gate", zelta);
  const auto deadline = Clock::now() + std::chrono::minutes(10);
  while (!fs::exists(scratch / "result")) {
    if (!zelta.running()) fail("zelta ended during the cat: " + zelta.err());
    if (Clock::now() > deadline) fail("the cat in the window took over ten minutes");
    std::optional<Pixels> now = s.x.grab(window, pane_origin_x, pane_origin_y, corner_width, corner_height);
    if (now && corner && now->rgb != corner->rgb) ++run.frames;
    if (now) corner = std::move(now);
    std::this_thread::sleep_for(corner_interval);
  }
  run.cpu_seconds = cpu_seconds(zelta.pid()).value_or(0) - cpu_before;
  run.thread_cpu = cpu_seconds_by_thread(zelta.pid());
  for (auto& [name, cpu] : run.thread_cpu)
    if (auto before = threads_before.find(name); before != threads_before.end()) cpu -= before->second;
  run.seconds = result_seconds(scratch);
  std::tie(run.rows, run.cols) = grid_size(scratch / "size");
  return run;
}

// The ceiling: the same script on a pty of the window's grid size, the
// master read into a 1 MiB buffer and thrown away as fast as it comes.
double on_plain_pty(Setup& s, const fs::path& corpus, int rows, int cols) {
  const fs::path scratch = s.temp.fresh("scratch");
  make_gate(scratch / "gate");
  os::Command command{"/bin/sh", {"-c", cat_script(corpus, scratch)}, os::Environment::current().entries(),
                      std::nullopt};
  auto child = os::PtyChild::start(command, os::WindowSize{static_cast<std::uint16_t>(rows),
                                                           static_cast<std::uint16_t>(cols), 0, 0});
  if (!child) fail("cannot start a shell on a pty: " + child.error().message());
  std::vector<std::byte> buffer(1 << 20);
  bool gate_open = false;
  const auto deadline = Clock::now() + std::chrono::minutes(10);
  for (;;) {
    const os::IoResult io = child->pty().read(buffer);
    if (io.status == os::IoStatus::Done) continue;
    if (io.status != os::IoStatus::WouldBlock && io.status != os::IoStatus::Interrupted)
      fail("the plain pty ended before the result");
    // Only while the pty is empty: the reads in between are all there is.
    if (fs::exists(scratch / "result")) break;
    if (!gate_open) gate_open = try_open_gate(scratch / "gate");
    if (Clock::now() > deadline) fail("the cat on a plain pty took over ten minutes");
    pollfd p{child->pty().master_fd(), POLLIN, 0};
    ::poll(&p, 1, 1);
  }
  child->hang_up();
  return result_seconds(scratch);
}

// One row of the table: the median and the spread of a figure over the
// pairs, as the middle half (quartiles) and the whole range.
void print_spread(const char* label, const std::vector<double>& v, const char* unit, int decimals) {
  std::printf("   %-24s %8.*f%s   (%.*f .. %.*f)   (%.*f .. %.*f)\n", label, decimals, median(v), unit, decimals,
              quantile(v, 0.25), decimals, quantile(v, 0.75), decimals, quantile(v, 0), decimals,
              quantile(v, 1));
}

void cat_one(Setup& s, int pairs, int mib, Corpus kind) {
  const fs::path corpus = write_corpus(s.temp.path(), static_cast<std::size_t>(mib) << 20, kind);
  const fs::path home = fresh_home(s.temp);
  std::vector<WindowRun> window_runs;
  std::vector<double> window, plain;
  // Pairs in turns, and within them the order alternates (window first,
  // then plain first), so that a drift of the machine's load during the
  // sitting weighs on both sides alike. The plain pty gets the window's
  // grid size, which the first window run reports.
  for (int i = 0; i < pairs; ++i) {
    const bool window_first = i % 2 == 0;
    if (!window_first) plain.push_back(on_plain_pty(s, corpus, window_runs.front().rows, window_runs.front().cols));
    window_runs.push_back(in_window(s, home, corpus));
    window.push_back(window_runs.back().seconds);
    if (window_first) plain.push_back(on_plain_pty(s, corpus, window_runs.back().rows, window_runs.back().cols));
  }
  fs::remove(corpus);

  // Speeds, and the window's share of the plain pty's speed pair by pair:
  // the plain pty's own speed swings by tens of percent from run to run
  // (where the scheduler puts the cat and its reader), so a share taken
  // within a pair means more than one of two medians.
  const double mb = static_cast<double>(static_cast<std::size_t>(mib) << 20) / 1e6;
  std::vector<double> window_speed, plain_speed, share, cpu, fps;
  for (int i = 0; i < pairs; ++i) {
    window_speed.push_back(mb / window[i]);
    plain_speed.push_back(mb / plain[i]);
    share.push_back(plain[i] / window[i]);
    cpu.push_back(window_runs[i].cpu_seconds);
    fps.push_back(window_runs[i].frames / window_runs[i].seconds);
  }
  std::printf("\n3%s. cat of a %d MiB %s file: %d pairs in turns, window and plain pty (grid %d rows x %d columns)\n",
              kind == Corpus::Ascii ? "a" : "b", mib, kind == Corpus::Ascii ? "text" : "dense SGR", pairs,
              window_runs.front().rows, window_runs.front().cols);
  std::printf("   %-24s %13s   %-14s   %s\n", "", "median", "middle half", "range");
  print_spread("in zelta's window", window_speed, " MB/s", 1);
  print_spread("plain pty, drained", plain_speed, " MB/s", 1);
  print_spread("window / plain, by pair", share, "     ", 2);
  std::printf("   pairs (window, plain MB/s: share):");
  for (int i = 0; i < pairs; ++i)
    std::printf("%s %.0f, %.0f: %.2f", i == 0 ? "" : ";", window_speed[i], plain_speed[i], share[i]);
  std::printf("\n   %-24s %8.2f s      (median; all threads, gate to result)\n", "zelta CPU during the cat",
              median(cpu));
  std::printf("   %-24s %8.1f a second (median; changes seen at the window's top left)\n",
              "frames during the cat", median(fps));
  // Where that CPU went, in the window run nearest the median time.
  const double w = median(window);
  const WindowRun* middle = &window_runs.front();
  for (const auto& r : window_runs)
    if (std::abs(r.seconds - w) < std::abs(middle->seconds - w)) middle = &r;
  std::vector<std::pair<double, std::string>> threads;
  for (const auto& [name, seconds] : middle->thread_cpu)
    if (seconds >= 0.005) threads.emplace_back(seconds, name);
  std::sort(threads.rbegin(), threads.rend());
  std::printf("   by thread (run of %.3f s; \"zelta\": unnamed threads, the driver's queue among them):",
              middle->seconds);
  for (const auto& [seconds, name] : threads) std::printf(" %s %.2f s;", name.c_str(), seconds);
  std::printf("\n");
}

}  // namespace

void cat_figure(Setup& s, int pairs, int mib) {
  cat_one(s, pairs, mib, Corpus::Ascii);
  std::fflush(stdout);
  cat_one(s, pairs, mib, Corpus::Sgr);
}

}  // namespace bench
