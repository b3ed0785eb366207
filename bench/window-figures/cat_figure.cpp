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

#include "figures.hpp"
#include "os/environment.hpp"
#include "os/pty_child.hpp"

namespace bench {
namespace {

namespace fs = std::filesystem;

enum class Corpus { Ascii, Sgr };

// Ascii: printable lines of 20 to 119 characters, one in eight starting
// with an SGR foreground colour, every line ending in an SGR reset. Sgr:
// lines of words of 1 to 8 characters, each word in its own 256-colour
// foreground, background, bold or underline. A fixed seed for both.
fs::path write_corpus(const fs::path& dir, std::size_t bytes, Corpus corpus) {
  const fs::path path = dir / "corpus.txt";
  std::mt19937 rng(20261214);
  std::string text;
  text.reserve(bytes + 256);
  while (corpus == Corpus::Sgr && text.size() < bytes) {
    const int words = 4 + static_cast<int>(rng() % 16);
    for (int w = 0; w < words; ++w) {
      text += "\x1b[" + std::to_string(rng() % 2) + ";" + std::to_string(rng() % 2 ? 4 : 24) + ";38;5;" +
              std::to_string(rng() % 256) + ";48;5;" + std::to_string(rng() % 256) + "m";
      const int len = 1 + static_cast<int>(rng() % 8);
      for (int i = 0; i < len; ++i) text += static_cast<char>('!' + rng() % 94);
      text += ' ';
    }
    text += "\x1b[0m\n";
  }
  while (text.size() < bytes) {
    const int len = 20 + static_cast<int>(rng() % 100);
    if (rng() % 8 == 0) text += "\x1b[3" + std::to_string(rng() % 8) + "m";
    for (int i = 0; i < len; ++i) text += static_cast<char>(' ' + rng() % 95);
    text += "\x1b[0m\n";
  }
  text.resize(bytes);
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
// window is read about every millisecond and every change counts. While
// text streams by, each frame changes that corner, and frames come more
// than ten milliseconds apart on a software device, so none is missed; a
// frame that left the corner as it was would be (a blink of the cursor
// there before the text comes counts, as it is a frame too).
constexpr int corner_width = 160, corner_height = 48;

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
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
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

void cat_one(Setup& s, int runs, int mib, Corpus kind) {
  const fs::path corpus = write_corpus(s.temp.path(), static_cast<std::size_t>(mib) << 20, kind);
  const fs::path home = fresh_home(s.temp);
  std::vector<WindowRun> window_runs;
  std::vector<double> window, cpu, plain;
  // In turns, so that other work on the machine weighs on both sides alike.
  for (int i = 0; i < runs; ++i) {
    window_runs.push_back(in_window(s, home, corpus));
    window.push_back(window_runs.back().seconds);
    cpu.push_back(window_runs.back().cpu_seconds);
    plain.push_back(on_plain_pty(s, corpus, window_runs.back().rows, window_runs.back().cols));
  }
  fs::remove(corpus);

  const double bytes = static_cast<double>(static_cast<std::size_t>(mib) << 20);
  const double w = median(window), p = median(plain);
  std::printf("\n3%s. cat of a %d MiB %s file (median of %d; grid %d rows x %d columns)\n",
              kind == Corpus::Ascii ? "a" : "b", mib, kind == Corpus::Ascii ? "text" : "dense SGR", runs,
              window_runs.front().rows, window_runs.front().cols);
  std::printf("   %-26s %10.3f s %10.1f MB/s   runs:", "in zelta's window", w, bytes / 1e6 / w);
  for (double t : window) std::printf(" %.3f", t);
  std::printf("\n   %-26s %10.3f s %10.1f MB/s   runs:", "plain pty, drained", p, bytes / 1e6 / p);
  for (double t : plain) std::printf(" %.3f", t);
  std::printf("\n   %-26s %10.2f\n", "ratio (window / plain)", w / p);
  // The plain pty swings widely from run to run (how the scheduler places
  // the cat and its reader), so the best runs are worth seeing too.
  const double w_best = minimum(window), p_best = minimum(plain);
  std::printf("   %-26s %10.1f MB/s window, %.1f MB/s plain, ratio %.2f\n", "best runs", bytes / 1e6 / w_best,
              bytes / 1e6 / p_best, w_best / p_best);
  std::printf("   %-26s %10.2f s (median; all threads, gate to result)\n", "zelta CPU during the cat",
              median(cpu));
  std::vector<double> fps;
  for (const auto& r : window_runs) fps.push_back(r.frames / r.seconds);
  std::printf("   %-26s %10.1f a second (median; changes seen at the window's top left)\n",
              "frames during the cat", median(fps));
  // Where that CPU went, in the run nearest the median time.
  const WindowRun* middle = &window_runs.front();
  for (const auto& r : window_runs)
    if (std::abs(r.seconds - w) < std::abs(middle->seconds - w)) middle = &r;
  std::vector<std::pair<double, std::string>> threads;
  for (const auto& [name, seconds] : middle->thread_cpu)
    if (seconds >= 0.005) threads.emplace_back(seconds, name);
  std::sort(threads.rbegin(), threads.rend());
  std::printf("   by thread (run of %.3f s):", middle->seconds);
  for (const auto& [seconds, name] : threads) std::printf(" %s %.2f s;", name.c_str(), seconds);
  std::printf("\n");
}

}  // namespace

void cat_figure(Setup& s, int runs, int mib) {
  cat_one(s, runs, mib, Corpus::Ascii);
  std::fflush(stdout);
  cat_one(s, runs, mib, Corpus::Sgr);
}

}  // namespace bench
