// Figures of the zelta program in a real window on a private Xvfb, drawn
// with software Vulkan (lavapipe unless VK_DRIVER_FILES says otherwise, with
// LP_NUM_THREADS as the environment gives it):
//   1  start to first frame: wall time from the spawn of zelta until its
//      window is mapped, until the first presented frame (a padding pixel
//      turns from the window's pre-frame background to the theme's), and
//      until the pane's text shows (foreground-coloured pixels where the
//      program printed "READY"); the first start with a fresh HOME (config
//      written, every cache cold) on its own, then warm starts.
//   2  memory of one pane holding 10,000 lines of 200 columns: VmRSS,
//      RssAnon and PSS of the zelta process before and after its pane
//      printed them, in one process; the delta per cell.
//   3  `cat` of a 64 MiB text file in the window, timed by the shell around
//      the cat, against the same script on a plain pty drained as fast as
//      this process can read it.
//
//   window-figures [--only 1|2|3] [--starts N] [--cats N] [--mib N]
//                  [--lines N] [--zelta PATH]
//
// Not a test: run by hand (or scripts) on a quiet machine; figures vary
// with the CPU, the core count and what else runs.

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/schema/config.hpp"
#include "config/theme/theme.hpp"
#include "os/environment.hpp"
#include "os/pty_child.hpp"
#include "x_display.hpp"
#include "zelta_process.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::Pixels;
using bench::XProbe;
using bench::ZeltaProcess;
using Rgb = std::array<std::uint8_t, 3>;

struct Options {
  int only = 0;  // 0: all figures
  int starts = 5;
  int cats = 3;
  int mib = 64;
  int lines = 10'000;  // of figure 2
  fs::path zelta = ZELTA_BINARY;
};

// ---- small helpers -------------------------------------------------------

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "window-figures: %s\n", why.c_str());
  std::exit(1);
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// For the pane's sh -c scripts; the paths are this bench's own temporary
// ones, which hold no quote.
std::string quoted(const fs::path& path) {
  std::string text(1, '\'');
  text += path.string();
  text += '\'';
  return text;
}

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double minimum(const std::vector<double>& v) {
  return v.empty() ? NAN : *std::min_element(v.begin(), v.end());
}

class TempRoot {
 public:
  TempRoot() {
    std::string pattern = (fs::temp_directory_path() / "zelta-window-figures-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a temporary directory");
    path_ = pattern;
  }
  ~TempRoot() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A new empty directory inside.
  fs::path fresh(const std::string& name) {
    const fs::path dir = path_ / (name + "-" + std::to_string(++count_));
    fs::create_directories(dir);
    return dir;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  int count_ = 0;
};

// The pane's script waits on this FIFO (`read x < gate`) until the bench
// has taken its "before" figures; opening it for writing fails with ENXIO
// until the shell has opened it for reading.
void make_gate(const fs::path& gate) {
  if (::mkfifo(gate.c_str(), 0600) != 0) fail("mkfifo " + gate.string() + ": " + std::strerror(errno));
}

bool try_open_gate(const fs::path& gate) {
  const int fd = ::open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, "go\n", 3) == 3;
  ::close(fd);
  return ok;
}

void open_gate(const fs::path& gate, ZeltaProcess& zelta) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!try_open_gate(gate)) {
    if (!zelta.running()) fail("zelta ended before the gate opened: " + zelta.err());
    if (Clock::now() > deadline) fail("the pane's script never waited on its gate");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// "rows cols" as `stty size` wrote them.
std::pair<int, int> grid_size(const fs::path& file) {
  std::istringstream in(slurp(file));
  int rows = 0, cols = 0;
  in >> rows >> cols;
  return {rows, cols};
}

// ---- what the window shows ----------------------------------------------

struct Colours {
  Rgb background, foreground;
};

Rgb rgb_of(const ui::Hsla& colour) {
  const ui::Rgba c = ui::to_rgba(colour);
  auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(v * 255.0f)); };
  return {byte(c.r), byte(c.g), byte(c.b)};
}

// A dark appearance: Xvfb has no desktop settings that say otherwise.
Colours theme_colours() {
  const config::Theme theme = config::select_preset_name(config::Config{}.colors, true);
  return {rgb_of(theme.background), rgb_of(theme.foreground)};
}

bool near(const Rgb& a, const Rgb& b, int tolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(int{a[i]} - int{b[i]}) > tolerance) return false;
  return true;
}

// The rectangle read on each poll: the top left corner, padding and the
// first cells of row 0. The default padding is 12 px across and 8 px down,
// a cell about 8.4 px wide and a row about 17 px high at the default size.
constexpr int probe_width = 64, probe_height = 32;

// The first frame paints the padding in the theme's background; before it,
// the window shows the back end's plain dark grey, a different colour.
bool frame_shown(const Pixels& p, const Colours& colours) {
  return near(p.at(2, 2), colours.background, 2) && near(p.at(6, 30), colours.background, 2);
}

// "READY" in row 0: foreground-coloured pixels in columns 1 to 4. Column 0
// is left out because the cursor stands there before the text comes.
bool ready_shown(const Pixels& p, const Colours& colours) {
  int count = 0;
  for (int y = 8; y < 28; ++y)
    for (int x = 21; x < 54; ++x)
      if (near(p.at(x, y), colours.foreground, 48)) ++count;
  return count >= 10;
}

struct StartTimes {
  double window_ms = NAN, frame_ms = NAN, text_ms = NAN;
  double poll_ms = 0;  // mean time between two polls
};

// Polls the server about every millisecond from the spawn until the text
// shows. Returns the window id.
xcb_window_t wait_for_text(XProbe& x, ZeltaProcess& zelta, const Colours& colours, StartTimes* times) {
  std::optional<xcb_window_t> window;
  const auto deadline = zelta.spawned_at() + std::chrono::seconds(120);
  int polls = 0;
  StartTimes t;
  for (;;) {
    const auto now = Clock::now();
    ++polls;
    if (!window) {
      window = x.find_window("zelta");
      if (window) t.window_ms = ms_between(zelta.spawned_at(), now);
    }
    if (window) {
      if (auto p = x.grab(*window, 0, 0, probe_width, probe_height)) {
        if (std::isnan(t.frame_ms) && frame_shown(*p, colours)) t.frame_ms = ms_between(zelta.spawned_at(), now);
        if (ready_shown(*p, colours)) {
          t.text_ms = ms_between(zelta.spawned_at(), now);
          if (std::isnan(t.frame_ms)) t.frame_ms = t.text_ms;
          break;
        }
      }
    }
    if (!zelta.running()) fail("zelta ended while starting: " + zelta.err());
    if (now > deadline) fail("no text in zelta's window after two minutes: " + zelta.err());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  t.poll_ms = t.text_ms / polls;
  if (times != nullptr) *times = t;
  return *window;
}

// ---- figure 1 --------------------------------------------------------------

struct StartFigure {
  StartTimes first;
  std::vector<StartTimes> warm;
};

StartTimes one_start(const Options& o, const std::string& display, XProbe& x, const Colours& colours,
                     const fs::path& home, TempRoot& temp) {
  ZeltaProcess zelta(o.zelta, {"-e", "/bin/sh", "-c", "printf READY; exec cat"}, display, home,
                     temp.fresh("scratch"));
  if (zelta.pid() <= 0) fail("cannot start " + o.zelta.string());
  StartTimes t;
  wait_for_text(x, zelta, colours, &t);
  return t;
}

StartFigure measure_starts(const Options& o, const std::string& display, XProbe& x, const Colours& colours,
                           TempRoot& temp) {
  StartFigure f;
  const fs::path home = temp.fresh("home");
  f.first = one_start(o, display, x, colours, home, temp);
  if (!fs::is_regular_file(home / ".config/zelta/config.toml"))
    std::fprintf(stderr, "window-figures: note: the first start wrote no config.toml\n");
  for (int i = 0; i < o.starts; ++i) f.warm.push_back(one_start(o, display, x, colours, home, temp));
  return f;
}

// ---- figure 2 --------------------------------------------------------------

constexpr int line_columns = 200;

// Samples every 100 ms until ten samples in a row agree within 256 KiB (the
// frames after new output are drawn and freed); the last sample.
bench::Memory settled_memory(ZeltaProcess& zelta) {
  std::vector<long> rss;
  std::optional<bench::Memory> m;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  for (;;) {
    m = bench::memory_of(zelta.pid());
    if (!m || !zelta.running()) fail("zelta ended: " + zelta.err());
    rss.push_back(m->rss);
    if (rss.size() >= 10) {
      const auto [lo, hi] = std::minmax_element(rss.end() - 10, rss.end());
      if (*hi - *lo <= 256 || Clock::now() > deadline) return *m;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Lines printed before the middle reading: more than a screen, so the
// screen is full of text and the scrollback has begun; what the lines after
// it cost is the scrollback's own price per cell.
constexpr int first_lines = 100;

struct MemoryFigure {
  bench::Memory before, screen, after;  // nothing printed, first_lines, all lines
  int lines = 0, rows = 0, cols = 0;
};

void wait_for_file(const fs::path& file, ZeltaProcess& zelta) {
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  while (!fs::exists(file)) {
    if (!zelta.running()) fail("zelta ended: " + zelta.err());
    if (Clock::now() > deadline) fail("the pane did not print its lines in two minutes");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// awk printing lines [from, to) of `line_columns` zero-padded digits.
std::string numbered_lines(int from, int to) {
  return "awk 'BEGIN { for (i = " + std::to_string(from) + "; i < " + std::to_string(to) +
         "; i++) printf \"%0" + std::to_string(line_columns) + "d\\n\", i }'";
}

MemoryFigure measure_memory(const Options& o, const std::string& display, XProbe& x, const Colours& colours,
                            TempRoot& temp) {
  const fs::path home = temp.fresh("home");
  const fs::path scratch = temp.fresh("scratch");
  // Wide enough for 200 columns and more: 12 px padding each side, about
  // 8.4 px a cell.
  fs::create_directories(home / ".cache/zelta");
  std::ofstream(home / ".cache/zelta/window.txt") << "0 0 1900 800\n";
  const fs::path gate = scratch / "gate", size = scratch / "size";
  const fs::path screen_done = scratch / "screen-done", all_done = scratch / "all-done";
  make_gate(gate);
  const int split = std::min(first_lines, o.lines);
  const std::string script = "printf READY; read x < " + quoted(gate) + "; stty size > " + quoted(size) + "; " +
                             numbered_lines(0, split) + "; : > " + quoted(screen_done) + "; read x < " +
                             quoted(gate) + "; " + numbered_lines(split, o.lines) + "; : > " + quoted(all_done) +
                             "; exec cat";
  ZeltaProcess zelta(o.zelta, {"-e", "/bin/sh", "-c", script}, display, home, scratch);
  if (zelta.pid() <= 0) fail("cannot start " + o.zelta.string());
  wait_for_text(x, zelta, colours, nullptr);

  MemoryFigure f;
  f.lines = o.lines;
  f.before = settled_memory(zelta);
  open_gate(gate, zelta);
  wait_for_file(screen_done, zelta);
  f.screen = settled_memory(zelta);
  open_gate(gate, zelta);
  wait_for_file(all_done, zelta);
  f.after = settled_memory(zelta);
  // Asked after the gate: the window's grid size reaches the pty some time
  // after the program started.
  std::tie(f.rows, f.cols) = grid_size(size);
  return f;
}

// ---- figure 3 --------------------------------------------------------------

// Printable ASCII lines of 20 to 119 characters, one in eight starting with
// an SGR foreground colour, every line ending in an SGR reset; a fixed seed.
fs::path write_corpus(const fs::path& dir, std::size_t bytes) {
  const fs::path path = dir / "corpus.txt";
  std::mt19937 rng(20261214);
  std::string text;
  text.reserve(bytes + 256);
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

// The same script in the window and on the plain pty: the shell times the
// cat itself, so both sides measure the same span.
std::string cat_script(const fs::path& corpus, const fs::path& scratch) {
  const fs::path result = scratch / "result";
  return "printf READY; read x < " + quoted(scratch / "gate") + "; stty size > " + quoted(scratch / "size") +
         "; start=$(date +%s%N); cat " + quoted(corpus) + "; end=$(date +%s%N); echo $((end - start)) > " +
         quoted(scratch / "result.part") + "; mv " + quoted(scratch / "result.part") + " " + quoted(result) +
         "; exec cat";
}

std::optional<double> result_seconds(const fs::path& scratch) {
  const fs::path result = scratch / "result";
  if (!fs::exists(result)) return std::nullopt;
  return std::strtod(slurp(result).c_str(), nullptr) / 1e9;
}

struct CatRun {
  double seconds = 0;
  double cpu_seconds = 0;  // zelta's, all threads, gate to result
  std::map<std::string, double> thread_cpu;  // the same by thread name
  int rows = 0, cols = 0;
};

CatRun cat_in_window(const Options& o, const std::string& display, XProbe& x, const Colours& colours,
                     const fs::path& home, const fs::path& corpus, TempRoot& temp) {
  const fs::path scratch = temp.fresh("scratch");
  make_gate(scratch / "gate");
  ZeltaProcess zelta(o.zelta, {"-e", "/bin/sh", "-c", cat_script(corpus, scratch)}, display, home, scratch);
  if (zelta.pid() <= 0) fail("cannot start " + o.zelta.string());
  wait_for_text(x, zelta, colours, nullptr);
  // Let the start's frames finish before the cat begins.
  settled_memory(zelta);
  CatRun run;
  const double cpu_before = bench::cpu_seconds(zelta.pid()).value_or(0);
  const auto threads_before = bench::cpu_seconds_by_thread(zelta.pid());
  open_gate(scratch / "gate", zelta);
  const auto deadline = Clock::now() + std::chrono::minutes(10);
  std::optional<double> seconds;
  while (!(seconds = result_seconds(scratch))) {
    if (!zelta.running()) fail("zelta ended during the cat: " + zelta.err());
    if (Clock::now() > deadline) fail("the cat in the window took over ten minutes");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.seconds = *seconds;
  std::tie(run.rows, run.cols) = grid_size(scratch / "size");
  run.cpu_seconds = bench::cpu_seconds(zelta.pid()).value_or(0) - cpu_before;
  run.thread_cpu = bench::cpu_seconds_by_thread(zelta.pid());
  for (auto& [name, seconds] : run.thread_cpu)
    if (auto before = threads_before.find(name); before != threads_before.end()) seconds -= before->second;
  return run;
}

// The ceiling: the same script on a pty of the window's grid size, the
// master read into a 1 MiB buffer and thrown away as fast as it comes.
double cat_on_plain_pty(const fs::path& corpus, TempRoot& temp, int rows, int cols) {
  const fs::path scratch = temp.fresh("scratch");
  make_gate(scratch / "gate");
  os::Command command{"/bin/sh", {"-c", cat_script(corpus, scratch)}, os::Environment::current().entries(),
                      std::nullopt};
  auto child = os::PtyChild::start(command, os::WindowSize{static_cast<std::uint16_t>(rows),
                                                           static_cast<std::uint16_t>(cols), 0, 0});
  if (!child) fail("cannot start a shell on a pty: " + child.error().message());
  std::vector<std::byte> buffer(1 << 20);
  bool gate_open = false;
  const auto deadline = Clock::now() + std::chrono::minutes(10);
  std::optional<double> seconds;
  for (;;) {
    const os::IoResult io = child->pty().read(buffer);
    if (io.status == os::IoStatus::Done) continue;
    if (io.status != os::IoStatus::WouldBlock && io.status != os::IoStatus::Interrupted)
      fail("the plain pty ended before the result");
    // Only while the pty is empty: the reads in between are all there is.
    if ((seconds = result_seconds(scratch))) break;
    if (!gate_open) gate_open = try_open_gate(scratch / "gate");
    if (Clock::now() > deadline) fail("the cat on a plain pty took over ten minutes");
    pollfd p{child->pty().master_fd(), POLLIN, 0};
    ::poll(&p, 1, 1);
  }
  child->hang_up();
  return *seconds;
}

struct CatFigure {
  std::vector<CatRun> window;
  std::vector<double> plain;
};

CatFigure measure_cats(const Options& o, const std::string& display, XProbe& x, const Colours& colours,
                       TempRoot& temp) {
  const fs::path corpus = write_corpus(temp.path(), static_cast<std::size_t>(o.mib) << 20);
  const fs::path home = temp.fresh("home");
  CatFigure f;
  for (int i = 0; i < o.cats; ++i) f.window.push_back(cat_in_window(o, display, x, colours, home, corpus, temp));
  const CatRun& shape = f.window.front();
  for (int i = 0; i < o.cats; ++i) f.plain.push_back(cat_on_plain_pty(corpus, temp, shape.rows, shape.cols));
  fs::remove(corpus);
  return f;
}

// ---- report ------------------------------------------------------------------

std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void print_machine() {
  const char* threads = std::getenv("LP_NUM_THREADS");
  const char* driver = std::getenv("VK_DRIVER_FILES");
  std::printf("machine: %ld cores, %s; Vulkan %s, LP_NUM_THREADS=%s\n", ::sysconf(_SC_NPROCESSORS_ONLN),
              cpu_model().c_str(), driver != nullptr ? driver : "(default driver: lavapipe here)",
              threads != nullptr ? threads : "(unset)");
  std::printf("load average at the start: %s\n", load_average().c_str());
}

void print_starts(const StartFigure& f) {
  auto column = [&](double StartTimes::*field) {
    std::vector<double> v;
    for (const auto& t : f.warm) v.push_back(t.*field);
    return v;
  };
  std::vector<double> polls = column(&StartTimes::poll_ms);
  polls.push_back(f.first.poll_ms);
  std::printf("\n1. start to first frame (ms from spawn; default window; polled every %.1f ms on average)\n",
              median(polls));
  std::printf("   %-26s %12s %12s %12s\n", "", "window shown", "first frame", "text shown");
  std::printf("   %-26s %12.0f %12.0f %12.0f\n", "first start (fresh HOME)", f.first.window_ms, f.first.frame_ms,
              f.first.text_ms);
  char label[64];
  std::snprintf(label, sizeof label, "warm starts: median of %zu", f.warm.size());
  std::printf("   %-26s %12.0f %12.0f %12.0f\n", label, median(column(&StartTimes::window_ms)),
              median(column(&StartTimes::frame_ms)), median(column(&StartTimes::text_ms)));
  std::printf("   %-26s %12.0f %12.0f %12.0f\n", "warm starts: min", minimum(column(&StartTimes::window_ms)),
              minimum(column(&StartTimes::frame_ms)), minimum(column(&StartTimes::text_ms)));
}

void print_memory(const MemoryFigure& f) {
  std::printf("\n2. memory of one pane with %d lines of %d columns (KiB; grid %d rows x %d columns)\n",
              f.lines, line_columns, f.rows, f.cols);
  std::printf("   %-22s %10s %10s %10s %10s\n", "", "VmRSS", "RssAnon", "RssFile", "PSS");
  auto row = [](const std::string& name, const bench::Memory& m) {
    std::printf("   %-22s %10ld %10ld %10ld %10s\n", name.c_str(), m.rss, m.rss_anon, m.rss_file,
                m.pss ? std::to_string(*m.pss).c_str() : "-");
  };
  auto minus = [](const bench::Memory& a, const bench::Memory& b) {
    bench::Memory d{a.rss - b.rss, a.rss_anon - b.rss_anon, a.rss_file - b.rss_file, std::nullopt};
    if (a.pss && b.pss) d.pss = *a.pss - *b.pss;
    return d;
  };
  const int split = std::min(first_lines, f.lines);
  row("before any output", f.before);
  row("after " + std::to_string(split) + " lines", f.screen);
  row("after " + std::to_string(f.lines) + " lines", f.after);
  row("delta, all lines", minus(f.after, f.before));
  row("delta, lines " + std::to_string(split) + "+", minus(f.after, f.screen));
  const double total = static_cast<double>(f.after.rss - f.before.rss) * 1024;
  const double written = static_cast<double>(f.lines) * line_columns;
  std::printf("   all lines: %.1f bytes a written cell (%d x %d)", total / written, f.lines, line_columns);
  if (f.cols > 0)
    std::printf(", %.1f bytes a grid cell (%d x %d)", total / (static_cast<double>(f.lines) * f.cols), f.lines,
                f.cols);
  std::printf("\n");
  if (f.cols > 0 && f.lines > split) {
    const double marginal = static_cast<double>(f.after.rss - f.screen.rss) * 1024;
    std::printf("   lines %d+ (scrollback alone): %.1f bytes a grid cell (%d x %d)\n", split,
                marginal / (static_cast<double>(f.lines - split) * f.cols), f.lines - split, f.cols);
  }
  if (f.cols > 0 && f.cols < line_columns)
    std::printf("   note: the grid is narrower than %d columns, so the lines wrapped\n", line_columns);
}

void print_cats(const CatFigure& f, int mib) {
  std::vector<double> window, cpu, plain = f.plain;
  for (const auto& r : f.window) window.push_back(r.seconds), cpu.push_back(r.cpu_seconds);
  const double bytes = static_cast<double>(static_cast<std::size_t>(mib) << 20);
  const double w = median(window), p = median(plain);
  std::printf("\n3. cat of a %d MiB text file (median of %zu; grid %d rows x %d columns)\n", mib, window.size(),
              f.window.front().rows, f.window.front().cols);
  std::printf("   %-26s %10.3f s %10.1f MB/s   runs:", "in zelta's window", w, bytes / 1e6 / w);
  for (double s : window) std::printf(" %.3f", s);
  std::printf("\n   %-26s %10.3f s %10.1f MB/s   runs:", "plain pty, drained", p, bytes / 1e6 / p);
  for (double s : plain) std::printf(" %.3f", s);
  std::printf("\n   %-26s %10.2f\n", "ratio (window / plain)", w / p);
  std::printf("   %-26s %10.2f s (median; all threads, gate to result)\n", "zelta CPU during the cat",
              median(cpu));
  // Where that CPU went, in the run of the median time.
  const CatRun* middle = &f.window.front();
  for (const auto& r : f.window)
    if (r.seconds == w) middle = &r;
  std::vector<std::pair<double, std::string>> threads;
  for (const auto& [name, seconds] : middle->thread_cpu)
    if (seconds >= 0.005) threads.emplace_back(seconds, name);
  std::sort(threads.rbegin(), threads.rend());
  std::printf("   by thread (run of %.3f s):", middle->seconds);
  for (const auto& [seconds, name] : threads) std::printf(" %s %.2f s;", name.c_str(), seconds);
  std::printf("\n");
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--only") o.only = std::atoi(value().c_str());
    else if (arg == "--starts") o.starts = std::max(1, std::atoi(value().c_str()));
    else if (arg == "--cats") o.cats = std::max(1, std::atoi(value().c_str()));
    else if (arg == "--mib") o.mib = std::max(1, std::atoi(value().c_str()));
    else if (arg == "--lines") o.lines = std::max(1, std::atoi(value().c_str()));
    else if (arg == "--zelta") o.zelta = value();
    else fail("usage: window-figures [--only 1|2|3] [--starts N] [--cats N] [--mib N] [--lines N] [--zelta PATH]");
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  if (!fs::is_regular_file(o.zelta)) fail("no zelta at " + o.zelta.string());
  // Room for a window of 200 and more columns.
  bench::Xvfb server(2560, 1440);
  if (server.display().empty()) fail("Xvfb did not start");
  XProbe x(server.display());
  if (!x.ok()) fail("cannot connect to " + server.display());
  const Colours colours = theme_colours();
  TempRoot temp;

  print_machine();
  std::fflush(stdout);
  if (o.only == 0 || o.only == 1) print_starts(measure_starts(o, server.display(), x, colours, temp));
  std::fflush(stdout);
  if (o.only == 0 || o.only == 2) print_memory(measure_memory(o, server.display(), x, colours, temp));
  std::fflush(stdout);
  if (o.only == 0 || o.only == 3) print_cats(measure_cats(o, server.display(), x, colours, temp), o.mib);
  // Other work on the machine shows in every figure here.
  std::printf("\nload average at the end: %s\n", load_average().c_str());
  return 0;
}
