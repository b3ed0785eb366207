// Figures of the zelta program in a real window on a private Xvfb, drawn
// with software Vulkan (lavapipe unless VK_DRIVER_FILES says otherwise, with
// LP_NUM_THREADS as the environment gives it, else as zelta sets it):
//   1  start to first frame: wall time from the spawn of zelta until its
//      window is mapped, until the first presented frame, and until the
//      pane's first text shows; the first start with a fresh HOME (caches
//      under HOME cold; its config.toml only keeps the file drawer closed,
//      as in every figure) on its own, then warm starts.
//   2  memory of one pane that printed 10,000 lines of 200 columns: VmRSS,
//      RssAnon, RssFile and PSS of the zelta process before any output,
//      after a screenful and after all the lines; the cost per cell; and
//      what the resident memory is made of, by mapping (driver, libraries,
//      the program, the shared frame, heap, arenas, stacks).
//   3  `cat` of a 64 MiB text file in the window against the same script on
//      a plain pty drained as fast as this process reads, in pairs taken in
//      turns; the window's speed as a share of the plain pty's in each pair,
//      with the median and spread of those shares; zelta's CPU time by
//      thread and the frames it showed during the cat; once for mostly plain
//      text and once for text dense with SGR changes.
//   4  CPU at rest: zelta's and the X server's over ten seconds while the
//      cursor blinks.
//
//   window-figures [--only 1|2|3|4] [--starts N] [--cats N] [--mib N]
//                  [--lines N] [--idles N] [--zelta PATH] [--display :N]
//
// --cats N: pairs of cat runs (window and plain pty, in turns) per file;
// --display :N puts the private Xvfb on that display number instead of the
// first free one (for machines where numbers are handed out to users).
//
// Not a test: run by hand on a quiet machine. Every figure moves with the
// CPU, the core count and whatever else runs; the load average is printed
// with them.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "figures.hpp"

namespace {

namespace fs = std::filesystem;
using bench::fail;

struct Options {
  int only = 0;  // 0: all figures
  int starts = 5;
  int cats = 7;
  int mib = 64;
  int lines = 10'000;
  int idles = 3;
  fs::path zelta = ZELTA_BINARY;
  std::string display;  // empty: Xvfb picks the first free number
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto number = [&]() {
      if (i + 1 >= argc) fail(arg + " needs a value");
      return std::max(1, std::atoi(argv[++i]));
    };
    if (arg == "--only") {
      o.only = number();
    } else if (arg == "--starts") {
      o.starts = number();
    } else if (arg == "--cats") {
      o.cats = number();
    } else if (arg == "--mib") {
      o.mib = number();
    } else if (arg == "--lines") {
      o.lines = number();
    } else if (arg == "--idles") {
      o.idles = number();
    } else if (arg == "--zelta" && i + 1 < argc) {
      o.zelta = argv[++i];
    } else if (arg == "--display" && i + 1 < argc && argv[i + 1][0] == ':') {
      o.display = argv[++i];
    } else {
      fail("usage: window-figures [--only 1|2|3|4] [--starts N] [--cats N] [--mib N] [--lines N] [--idles N] "
           "[--zelta PATH] [--display :N]");
    }
  }
  if (o.only > 4) fail("--only takes 1, 2, 3 or 4");
  return o;
}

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
              threads != nullptr ? threads : "(unset: zelta gives lavapipe half the CPUs)");
  std::printf("load average at the start: %s\n", load_average().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  if (!fs::is_regular_file(o.zelta)) fail("no zelta at " + o.zelta.string());
  // Room for a window of 200 columns and more.
  std::vector<std::string> server_args;
  if (!o.display.empty()) server_args.push_back(o.display);
  bench::Xvfb server(2560, 1440, server_args);
  if (server.display().empty()) fail("Xvfb did not start");
  bench::XProbe x(server.display());
  if (!x.ok()) fail("cannot connect to " + server.display());
  bench::TempRoot temp;
  bench::Setup setup{o.zelta, server.display(), x, bench::theme_colours(), temp, server.pid()};

  print_machine();
  std::fflush(stdout);
  if (o.only == 0 || o.only == 1) bench::start_figure(setup, o.starts);
  std::fflush(stdout);
  if (o.only == 0 || o.only == 2) bench::memory_figure(setup, o.lines);
  std::fflush(stdout);
  if (o.only == 0 || o.only == 3) bench::cat_figure(setup, o.cats, o.mib);
  std::fflush(stdout);
  if (o.only == 0 || o.only == 4) bench::idle_figure(setup, o.idles);
  std::printf("\nload average at the end: %s\n", load_average().c_str());
  return 0;
}
