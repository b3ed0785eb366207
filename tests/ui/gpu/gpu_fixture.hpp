#pragma once
// Shared set-up for renderer tests: one Gpu for the test process, pinned to
// the CPU driver (lavapipe) with one rasteriser thread so frames are the
// same on every machine, under the Vulkan validation layer (scripts/setup
// installs it) so that a test fails on any error it reports, and a place to
// save frames for people to look at.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "ui/gpu/gpu.hpp"
#include "ui/gpu/png.hpp"
#include "ui/gpu/renderer.hpp"

namespace ui::gpu_test {

inline constexpr const char* lavapipe_icd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

inline void pin_driver() {
  if (std::filesystem::exists(lavapipe_icd)) ::setenv("VK_DRIVER_FILES", lavapipe_icd, 1);
  ::setenv("LP_NUM_THREADS", "1", 1);
}

// Null when the machine has no Vulkan device at all (the tests skip).
inline std::shared_ptr<Gpu> shared_gpu() {
  static std::shared_ptr<Gpu> gpu = [] {
    pin_driver();
    auto created = Gpu::create({.validate = true});
    return created ? created.value() : nullptr;
  }();
  return gpu;
}

// Writes the frame to <build>/test-frames/gpu/<name>.png.
inline void save_frame(const std::string& name, const RgbaImage& image) {
  const std::filesystem::path dir = std::filesystem::path(ZELTA_BINARY_DIR) / "test-frames" / "gpu";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  (void)write_png((dir / (name + ".png")).string(), image);
}

// A content mask that clips nothing in a frame of up to 4096 px.
inline ContentMask no_clip() { return {{{0, 0}, {4096, 4096}}}; }

using Pixel = std::array<std::uint8_t, 4>;

inline Pixel opaque(std::uint32_t hex) {
  return {static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
          static_cast<std::uint8_t>(hex), 255};
}

// Tests derive their suite from this: skipped without a device.
class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu_ = shared_gpu();
    if (!gpu_) GTEST_SKIP() << "no Vulkan device on this machine";
    validation_errors_ = gpu_->validation_errors();
  }
  void TearDown() override {
    if (gpu_) {
      EXPECT_EQ(gpu_->validation_errors(), validation_errors_) << "Vulkan validation errors, printed above";
    }
  }
  RgbaImage render(const Scene& scene, SizePx size, FrameOptions options = {},
                   SceneAtlases atlases = {}) {
    auto frame = render_offscreen(gpu_, scene, atlases, size, options);
    EXPECT_TRUE(frame.ok()) << frame.error();
    if (!frame.ok()) return RgbaImage{size.width, size.height, std::vector<std::uint8_t>(size.width * size.height * 4)};
    return std::move(frame.value());
  }
  std::shared_ptr<Gpu> gpu_;
  int validation_errors_ = 0;
};

}  // namespace ui::gpu_test
