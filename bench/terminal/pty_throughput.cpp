// Bytes per second from a child's `cat` to the terminal core through a
// pane's PTY thread, against reading the same output from a pty with no
// parsing at all: the ceiling of this machine. Each figure is the best of
// a few runs; the corpus comes from a fixed seed. Then 10 MB of a kitty
// picture (raw RGBA in 4096-byte chunks) beside 10 MB of the same text.

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/base64.hpp"
#include "common/flood_corpora.hpp"
#include "common/kitty_chunks.hpp"
#include "config/schema/config.hpp"
#include "os/environment.hpp"
#include "os/pty_child.hpp"
#include "terminal/event_loop/pty_start.hpp"
#include "terminal/mod/spawn.hpp"
#include "ui/test/test_app.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace zt = zelta::terminal;

constexpr std::size_t corpus_bytes = 64u << 20;
constexpr int runs = 3;

std::filesystem::path write_file(const std::string& name, const std::string& bytes) {
  const auto path = std::filesystem::temp_directory_path() / name;
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::filesystem::path write_corpus(std::size_t bytes = corpus_bytes) {
  return write_file("zelta-pty-throughput-" + std::to_string(bytes) + ".txt", bench::coloured_text_corpus(bytes));
}

std::filesystem::path write_sgr_corpus() {
  return write_file("zelta-pty-throughput-sgr.txt", bench::dense_sgr_corpus(corpus_bytes));
}

// One kitty picture of 1024 x 1830 RGBA pixels (about 10 MB of base64),
// sent as a program sends it, in APCs of 4096 bytes of base64.
std::filesystem::path write_kitty_corpus() {
  constexpr std::uint32_t w = 1024, h = 1830;
  std::mt19937 rng(22);
  std::string pixels(std::size_t{w} * h * 4, '\0');
  for (char& byte : pixels) byte = static_cast<char>(rng());
  const std::string keys = "a=T,f=32,s=" + std::to_string(w) + ",v=" + std::to_string(h) + ",q=2,";
  return write_file("zelta-pty-throughput-kitty.txt", bench::kitty_chunks(codec::base64_encode(pixels), keys));
}

os::Command cat_of(const std::filesystem::path& file) {
  return os::Command{"/bin/cat", {file.string()}, os::Environment::current().entries(), std::nullopt};
}

struct Figure {
  double seconds = 0;
  std::size_t bytes = 0;
  double mb_per_s() const { return static_cast<double>(bytes) / 1e6 / seconds; }
};

// The ceiling: the same child on a pty, its output read and thrown away.
Figure plain_read(const std::filesystem::path& file) {
  const auto start = Clock::now();
  auto child = os::PtyChild::start(cat_of(file), os::WindowSize{50, 200, 0, 0});
  if (!child) {
    std::fprintf(stderr, "spawn failed: %s\n", child.error().message().c_str());
    std::exit(1);
  }
  std::vector<std::byte> buffer(1 << 20);
  Figure f;
  while (true) {
    const os::IoResult io = child->pty().read(buffer);
    if (io.status == os::IoStatus::Done) {
      f.bytes += io.count;
    } else if (io.status == os::IoStatus::WouldBlock || io.status == os::IoStatus::Interrupted) {
      pollfd p{child->pty().master_fd(), POLLIN, 0};
      ::poll(&p, 1, -1);
    } else {
      break;
    }
  }
  child->hang_up();
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return f;
}

// The pane's road: PTY thread, fair lock, parser and grid, with the UI side
// draining the event channel as the pane's pump would.
Figure through_pane(const std::filesystem::path& file) {
  ui::test::TestApp t;
  const config::Config config = config::default_config();
  const auto start = Clock::now();
  zt::PtyStart s{cat_of(file), os::WindowSize{50, 200, 0, 0}, vt::Size{200, 50},
                 zt::term_options(config), zt::image_registry(8, 17, true), "bench"};
  auto started = zt::start_pty(t.app(), std::move(s));
  if (!started) {
    std::fprintf(stderr, "spawn failed: %s\n", started.error().message().c_str());
    std::exit(1);
  }
  zt::PtyHandle handle = std::move(started->handle);
  ui::Receiver<zt::PaneMsg> rx = std::move(started->events);
  bool exited = false;
  while (!exited) {
    t.run_until([&] {
      while (auto msg = rx.try_recv()) {
        // Pictures are not decoded here: only the PTY thread's work is measured.
        const auto* term = std::get_if<zt::pane_msg::Term>(&*msg);
        exited = exited || (term && std::holds_alternative<zt::ChildExit>(term->event));
      }
      return exited;
    });
  }
  Figure f;
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  f.bytes = handle.stats().bytes_parsed.load();
  return f;
}

Figure best(Figure (*measure)(const std::filesystem::path&), const std::filesystem::path& file) {
  Figure top;
  for (int i = 0; i < runs; ++i) {
    const Figure f = measure(file);
    if (top.bytes == 0 || f.mb_per_s() > top.mb_per_s()) top = f;
  }
  return top;
}

}  // namespace

int main() {
  const std::pair<const char*, std::filesystem::path> corpora[] = {
      {"text with colour", write_corpus()}, {"words dense with SGR", write_sgr_corpus()}};
  for (const auto& [name, file] : corpora) {
    const Figure ceiling = best(plain_read, file);
    const Figure pane = best(through_pane, file);
    std::filesystem::remove(file);
    std::printf("corpus: %zu MiB of %s, 200x50 grid, best of %d\n", corpus_bytes >> 20, name, runs);
    std::printf("%-28s %10.1f MB/s  (%zu bytes in %.3f s)\n", "plain pty read (ceiling)",
                ceiling.mb_per_s(), ceiling.bytes, ceiling.seconds);
    std::printf("%-28s %10.1f MB/s  (%zu bytes in %.3f s)\n", "pane PTY thread + core",
                pane.mb_per_s(), pane.bytes, pane.seconds);
    std::printf("%-28s %10.2f\n", "ratio (pane / ceiling)", pane.mb_per_s() / ceiling.mb_per_s());
  }

  const auto text10 = write_corpus(10'000'000);
  const auto kitty = write_kitty_corpus();
  const Figure text_pane = best(through_pane, text10);
  const Figure kitty_pane = best(through_pane, kitty);
  std::filesystem::remove(text10);
  std::filesystem::remove(kitty);
  std::printf("%-28s %10.1f MB/s  (%zu bytes in %.3f s)\n", "10 MB of text, pane", text_pane.mb_per_s(),
              text_pane.bytes, text_pane.seconds);
  std::printf("%-28s %10.1f MB/s  (%zu bytes in %.3f s)\n", "10 MB kitty picture, pane", kitty_pane.mb_per_s(),
              kitty_pane.bytes, kitty_pane.seconds);
  return 0;
}
