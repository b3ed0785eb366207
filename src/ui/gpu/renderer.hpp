#pragma once
// Drawing a Scene with the GPU: offscreen into an RGBA buffer (tests,
// screenshots, the scene-to-PNG tool), or to a window (window_renderer.hpp).
//
// Colours: the scene's HSLA colours are taken as sRGB and written to the
// target as the same 8-bit sRGB values without any gamma conversion
// (UNORM targets), so a background #rrggbb reads back, and shows on screen,
// as exactly #rrggbb. Blending therefore happens on sRGB-encoded values,
// as in web browsers. Alpha is premultiplied in the output.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "ui/color.hpp"
#include "ui/gpu/gpu.hpp"
#include "ui/result.hpp"
#include "ui/scene.hpp"

namespace ui {

class TextSystem;

struct SizePx {
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const SizePx&, const SizePx&) = default;
};

// Rows top to bottom, 4 bytes a pixel: R, G, B, A (alpha premultiplied).
struct RgbaImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;

  std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// Where the scene's sprite tiles live. Either may be null when the scene
// holds no sprite of that kind.
struct SceneAtlases {
  Atlas* monochrome = nullptr;
  Atlas* polychrome = nullptr;
};
SceneAtlases atlases_of(TextSystem& text_system);

struct FrameOptions {
  float scale = 1;              // device pixels per logical pixel
  Hsla clear{0, 0, 0, 0};       // the colour under everything
};

// An offscreen target, kept between frames (its image is reused while the
// size stays the same).
class OffscreenRenderer {
 public:
  static Result<std::unique_ptr<OffscreenRenderer>> create(std::shared_ptr<Gpu> gpu);
  ~OffscreenRenderer();

  Result<RgbaImage> render(const Scene& scene, SceneAtlases atlases, SizePx size,
                           FrameOptions options = {});
  // Pictures with a texture of this renderer's: made on the first frame
  // that draws one, freed on the first frame after its last handle went.
  std::size_t picture_texture_count() const;

  struct State;

 private:
  explicit OffscreenRenderer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// One frame, for tests and tools.
Result<RgbaImage> render_offscreen(std::shared_ptr<Gpu> gpu, const Scene& scene,
                                   SceneAtlases atlases, SizePx size, FrameOptions options = {});

}  // namespace ui
