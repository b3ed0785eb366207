#pragma once
// Turns a Scene into what the GPU reads: per-kind arrays of instances in
// device pixels with colours as sRGB floats, and the draw batches that walk
// them in paint order. Pure CPU code, no Vulkan, so it is testable alone.
//
// Consecutive primitives (by `order`) of one kind, and for sprites of one
// atlas page, form one batch: one instanced draw call. Primitives wholly
// outside their content mask are dropped here rather than drawn and
// discarded per pixel.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "ui/gpu/detail/primitive_kind.hpp"
#include "ui/scene.hpp"

namespace ui::detail {

// The std430 layouts the shaders declare: every member a vec4.
struct alignas(16) Vec4 {
  float x = 0, y = 0, z = 0, w = 0;
};
struct ShadowInstance {
  Vec4 bounds, mask, color, radii, params;
};
struct QuadInstance {
  Vec4 bounds, mask, background, border_color, border_widths, radii;
};
struct UnderlineInstance {
  Vec4 bounds, mask, color, params;
};
struct MonochromeInstance {
  Vec4 bounds, mask, color, uv;
};
struct PolychromeInstance {
  Vec4 bounds, mask, radii, uv, params;
};

struct Batch {
  PrimitiveKind kind = PrimitiveKind::Quad;
  std::uint32_t page = 0;   // sprites: the atlas page to bind
  std::uint64_t picture = 0;  // else the picture whose own texture to bind
  std::uint32_t first = 0;  // index into the kind's instance array
  std::uint32_t count = 0;
};

struct FrameInstances {
  std::vector<ShadowInstance> shadows;
  std::vector<QuadInstance> quads;
  std::vector<UnderlineInstance> underlines;
  std::vector<MonochromeInstance> monochrome;
  std::vector<PolychromeInstance> polychrome;
  std::vector<Batch> batches;
};

// The side in pixels of an atlas page as the GPU holds it, 0 when it holds
// no such page (its sprites are skipped).
using PageSize = std::function<std::uint32_t(AtlasKind, std::uint32_t page)>;
// Whether the GPU holds the texture of a picture (by Image::id()); sprites of
// pictures it lacks are skipped.
using HasPicture = std::function<bool(std::uint64_t picture)>;

// Fills `out` (cleared first; its capacity is reused across frames). With
// `only` (logical pixels) primitives that reach none of those rectangles
// are left out.
void build_frame(const Scene& scene, float scale, const PageSize& page_size, FrameInstances& out,
                 std::span<const Bounds> only = {}, const HasPicture& has_picture = {});

}  // namespace ui::detail
