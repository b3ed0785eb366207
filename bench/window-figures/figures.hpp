#pragma once
// The four figures; each measures and prints its own table to stdout.

#include <filesystem>
#include <string>

#include <sys/types.h>

#include "support.hpp"
#include "window_text.hpp"
#include "x_display.hpp"

namespace bench {

struct Setup {
  std::filesystem::path zelta;
  std::string display;
  XProbe& x;
  Colours colours;
  TempRoot& temp;
  pid_t server_pid = -1;  // the Xvfb, for its share of the CPU
};

// Start to first frame: one start with a fresh HOME, then `starts` more in
// the HOME it left.
void start_figure(Setup& s, int starts);
// Memory of one pane that printed `lines` lines of 200 columns.
void memory_figure(Setup& s, int lines);
// `cat` of a `mib` MiB file in the window and on a plain pty, `pairs` runs
// of each in turns.
void cat_figure(Setup& s, int pairs, int mib);
// CPU of zelta and of the X server over ten seconds at rest, `runs` times.
void idle_figure(Setup& s, int runs);

}  // namespace bench
