#pragma once
// What the three figures share: failing with a message, the temporary
// directory, the FIFO gate a pane's script waits on, and waiting for a pane
// to write a file or for zelta's memory to settle.

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "zelta_process.hpp"

namespace bench {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string& why);

std::string slurp(const std::filesystem::path& path);
// In single quotes, for the pane's sh -c scripts; the paths are this
// bench's own temporary ones, which hold no quote.
std::string quoted(const std::filesystem::path& path);

double ms_between(Clock::time_point a, Clock::time_point b);
double median(std::vector<double> v);  // NaN when empty
// The q-quantile (0 to 1) between the two nearest sorted values; NaN when
// empty.
double quantile(std::vector<double> v, double q);
double minimum(const std::vector<double>& v);

// A temporary directory, removed with all it holds at the end.
class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  // A new empty directory inside.
  std::filesystem::path fresh(const std::string& name);
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  int count_ = 0;
};

// A new HOME whose config.toml keeps the file drawer closed at the start,
// so the pane's grid lies at the window's left edge below the tab bar, where
// the figures read it (pane_origin_x, pane_origin_y); otherwise as fresh as
// a new user's.
std::filesystem::path fresh_home(TempRoot& temp);

// Where the pane's box begins in the window with the drawer closed: inside
// its 1-px border, below the 30-px tab bar. The grid starts the default
// padding (12 px across, 8 down) further in.
constexpr int pane_origin_x = 1, pane_origin_y = 31;

// A pane's script waits on a FIFO (`read x < gate`) until the bench has
// taken its "before" figures. Opening it for writing fails (ENXIO) until
// the shell has opened it for reading, so try_open_gate never blocks.
void make_gate(const std::filesystem::path& gate);
bool try_open_gate(const std::filesystem::path& gate);
// Tries until the script reads the gate; fails when zelta ends first.
void open_gate(const std::filesystem::path& gate, ZeltaProcess& zelta);

// Polls until the pane's script made `file`; fails when zelta ends first.
void wait_for_file(const std::filesystem::path& file, ZeltaProcess& zelta);

// "rows cols" as `stty size` wrote them into `file`.
std::pair<int, int> grid_size(const std::filesystem::path& file);

// zelta's memory once it stopped moving: sampled every 100 ms until ten
// samples in a row agree within 256 KiB (the frames after new output are
// drawn and their buffers freed), or 20 s passed.
Memory settled_memory(ZeltaProcess& zelta);

}  // namespace bench
