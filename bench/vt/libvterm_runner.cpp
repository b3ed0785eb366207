// Runs a corpus through libvterm's screen layer, with a scrollback ring of
// the same depth as ours so both sides keep what scrolls off the top.

#include <vterm.h>

#include "cpu_time.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace bench {
namespace {

struct Scrollback {
  std::vector<std::vector<VTermScreenCell>> lines;
  std::size_t next = 0;
  std::size_t limit = 0;
};

int push_line(int cols, const VTermScreenCell* cells, void* user) {
  auto* sb = static_cast<Scrollback*>(user);
  if (sb->lines.size() < sb->limit) {
    sb->lines.emplace_back(cells, cells + cols);
  } else {
    sb->lines[sb->next].assign(cells, cells + cols);
    sb->next = (sb->next + 1) % sb->limit;
  }
  return 1;
}

}  // namespace

double libvterm_seconds(const std::string& bytes, int cols, int rows, std::size_t scrollback) {
  VTerm* vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  Scrollback sb;
  sb.limit = scrollback;
  VTermScreenCallbacks callbacks{};
  callbacks.sb_pushline = push_line;
  vterm_screen_set_callbacks(screen, &callbacks, &sb);
  vterm_screen_reset(screen, 1);
  const auto start = cpu_now();
  constexpr std::size_t chunk = 64 * 1024;  // what one pty read delivers at most, roughly
  for (std::size_t i = 0; i < bytes.size(); i += chunk)
    vterm_input_write(vt, bytes.data() + i, std::min(chunk, bytes.size() - i));
  const double took = cpu_now() - start;
  vterm_free(vt);
  return took;
}

}  // namespace bench
