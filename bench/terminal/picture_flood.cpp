// A program floods a pane with pictures (kitty, PNG files, through the real
// PTY thread and decoder) while the UI thread keeps handing the background
// pool a small job, as git status, the finder or a preview would: how long
// such a job waits for a thread while the pictures decode, and, with the
// pane closed part way through, how long the pool stays busy after.
// Pictures come from a fixed seed, so two runs decode the same work.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "codec/base64.hpp"
#include "common/kitty_chunks.hpp"
#include "config/schema/config.hpp"
#include "config/theme/theme.hpp"
#include "terminal/images/image_store.hpp"
#include "terminal/mod/pane.hpp"
#include "ui/gpu/png.hpp"
#include "ui/test/test_app.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace zt = zelta::terminal;

constexpr int pictures = 200;

// What the pictures look like: photo-sized with noise (the PTY thread's
// parsing is the slower side), or large and smooth (little to send, much to
// decode: the pool is the slower side).
struct Kind {
  const char* name;
  std::uint32_t width, height, noise;
};

// An opaque RGBA PNG of a gradient, with noise when asked.
std::string png_picture(std::mt19937& rng, const Kind& kind) {
  ui::RgbaImage image{kind.width, kind.height, {}};
  image.pixels.reserve(std::size_t{kind.width} * kind.height * 4);
  const unsigned tint = rng() % 256;
  for (std::uint32_t y = 0; y < kind.height; ++y) {
    for (std::uint32_t x = 0; x < kind.width; ++x) {
      const unsigned noise = kind.noise ? rng() % kind.noise : 0;
      image.pixels.push_back(static_cast<std::uint8_t>((x * 255 / kind.width + noise) & 255));
      image.pixels.push_back(static_cast<std::uint8_t>((y * 255 / kind.height + noise) & 255));
      image.pixels.push_back(static_cast<std::uint8_t>((tint + noise) & 255));
      image.pixels.push_back(255);
    }
  }
  const std::vector<std::uint8_t> png = ui::encode_png(image);
  return {png.begin(), png.end()};
}

// Four distinct pictures sent 200 times between them, each on a line of its
// own.
std::filesystem::path write_flood(const Kind& kind) {
  std::mt19937 rng(7);
  std::vector<std::string> encoded;
  for (int i = 0; i < 4; ++i)
    encoded.push_back(bench::kitty_chunks(codec::base64_encode(png_picture(rng, kind)), "a=T,f=100,q=2,c=20,r=5,"));
  std::string out;
  for (int k = 0; k < pictures; ++k) {
    out += encoded[k % encoded.size()];
    out += "\r\n";
  }
  const auto path = std::filesystem::temp_directory_path() / "zelta-picture-flood.txt";
  std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
  std::printf("\nflood: %d PNG pictures of %ux%u, %s, %.0f MB of kitty sequences\n", pictures, kind.width,
              kind.height, kind.name, static_cast<double>(out.size()) / 1e6);
  return path;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The waits of the small jobs, submit to start.
struct Probes {
  std::mutex mutex;
  std::vector<double> waits_ms;
  std::atomic<bool> in_flight{false};
  Clock::time_point last_sent{};

  void maybe_send(ui::App& app, std::shared_ptr<Probes> self) {
    const auto now = Clock::now();
    if (in_flight || now - last_sent < std::chrono::milliseconds(5)) return;
    in_flight = true;
    last_sent = now;
    app.spawn_background([self = std::move(self), now] {
      const double wait = ms(Clock::now() - now);
      {
        std::lock_guard lock(self->mutex);
        self->waits_ms.push_back(wait);
      }
      self->in_flight = false;
    });
  }
  void print(const char* what) {
    std::lock_guard lock(mutex);
    std::sort(waits_ms.begin(), waits_ms.end());
    if (waits_ms.empty()) return;
    auto at = [&](double q) { return waits_ms[static_cast<std::size_t>(q * static_cast<double>(waits_ms.size() - 1))]; };
    std::printf("%-34s %5zu jobs  median %7.1f ms  p95 %7.1f ms  max %7.1f ms\n", what, waits_ms.size(), at(0.5),
                at(0.95), waits_ms.back());
  }
};

std::size_t pending_pictures(const zt::TerminalPane& pane) {
  return static_cast<std::size_t>(std::count_if(pane.images.images.begin(), pane.images.images.end(), [](const auto& e) {
    return e.second.state == zt::ImageEntry::State::Pending;
  }));
}

ui::Entity<zt::TerminalPane> flood_pane(ui::test::TestApp& t, const std::filesystem::path& file) {
  auto config = std::make_shared<const config::Config>(config::default_config());
  auto theme = std::make_shared<const config::Theme>(config::Theme::resolve({}, std::nullopt));
  zt::TerminalPane::Seed seed{.config = config,
                              .theme = theme,
                              .tree_root = "/tmp",
                              .start_dir = "/tmp",
                              .command = std::vector<std::string>{"/bin/cat", file.string()},
                              .grid = std::nullopt};
  return zt::TerminalPane::build(t.app(), std::move(seed));
}

// The whole flood read and decoded, with the small jobs running beside it.
void whole_flood(const std::filesystem::path& file) {
  ui::test::TestApp t;
  auto probes = std::make_shared<Probes>();
  const auto start = Clock::now();
  auto pane = flood_pane(t, file);
  const bool done = t.run_until(
      [&] {
        probes->maybe_send(t.app(), probes);
        const zt::TerminalPane& p = pane.read(t.app());
        return !p.exit_state.running && !p.pty && pending_pictures(p) == 0 && !t.app().has_pending_background();
      },
      std::chrono::minutes(5));
  const double took = ms(Clock::now() - start);
  const zt::TerminalPane& p = pane.read(t.app());
  std::printf("pool of %u threads; flood %s in %.0f ms, %llu pictures taken in, %zu kept decoded\n",
              t.app().background_threads(), done ? "done" : "NOT done", took,
              static_cast<unsigned long long>(p.images.sequence), p.images.images.size());
  probes->print("small job's wait during the flood");
}

// The pane closed once 10 pictures have arrived: how long the pool still
// works for it.
void closed_part_way(const std::filesystem::path& file) {
  ui::test::TestApp t;
  std::optional<ui::Entity<zt::TerminalPane>> pane = flood_pane(t, file);
  t.run_until([&] { return pane->read(t.app()).images.sequence >= 10; }, std::chrono::minutes(1));
  pane.reset();
  const auto closed = Clock::now();
  const std::uint64_t decodes_before = zt::decodes_started();
  auto probes = std::make_shared<Probes>();
  t.run_until(
      [&] {
        probes->maybe_send(t.app(), probes);
        return !t.app().has_pending_background();
      },
      std::chrono::minutes(1));
  std::printf("%-34s %.1f ms, %llu decodes started\n", "pool busy after the pane closed", ms(Clock::now() - closed),
              static_cast<unsigned long long>(zt::decodes_started() - decodes_before));
  probes->print("small job's wait after the close");
}

}  // namespace

int main() {
  for (const Kind& kind : {Kind{"noisy", 1280, 720, 24}, Kind{"smooth", 3000, 3000, 0}}) {
    const auto file = write_flood(kind);
    whole_flood(file);
    closed_part_way(file);
    std::filesystem::remove(file);
  }
  return 0;
}
