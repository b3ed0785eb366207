#pragma once
// Fonts, shaping and glyph rasterisation. Faces come from memory (the
// embedded ones) or, for families and characters the registered faces lack,
// from fontconfig. Lines are shaped with HarfBuzz and cached for two frames;
// glyphs are rasterised with FreeType into CPU-side atlases that the renderer
// uploads. UI thread only: nothing here locks.

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/font.hpp"
#include "ui/result.hpp"
#include "ui/text/atlas.hpp"
#include "ui/text/font_id.hpp"
#include "ui/text/shaped_line.hpp"
#include "ui/text/text_run.hpp"

namespace ui {

struct TextSystemOptions {
  // Look up families and fallback characters with fontconfig. Off, only the
  // registered faces are used (tests, and a machine without fontconfig).
  bool system_fonts = true;
  // Pages start small and double as glyphs come: 256 x 256 holds the text
  // of a window at its start (a prompt, the tab and status bars), and each
  // page costs its pixels twice, on the CPU and on the GPU (the same host
  // memory again on a software device). A tile larger than the first size
  // opens its page at the size it needs.
  AtlasLimits monochrome_atlas{256, 4096, 4};
  AtlasLimits polychrome_atlas{256, 4096, 2};
  // Spans of printable ASCII that a face's shaping cannot change are placed
  // from a per-face table instead of going through HarfBuzz. Off, every
  // span is shaped (tests compare the two).
  bool ascii_table = true;
};

struct FaceInfo {
  std::string family;
  std::uint16_t weight = 400;  // CSS scale
  FontStyle style = FontStyle::Normal;
};

// Scaled to a font size, in px. Positions are distances from the baseline:
// ascent and strikethrough above it, descent and underline below it.
struct FontMetrics {
  float units_per_em = 0;  // not scaled
  float ascent = 0;
  float descent = 0;
  float line_gap = 0;
  float underline_position = 0;
  float underline_thickness = 0;
  float strikethrough_position = 0;
  float strikethrough_thickness = 0;
  float line_height() const { return ascent + descent + line_gap; }
};

struct RenderGlyphParams {
  FontId font;
  GlyphId glyph = 0;
  float font_size = 0;       // px before scaling
  float scale_factor = 1;    // device pixels per px
  std::uint8_t subpixel_x = 0;  // 0..subpixel_variants-1: x offset in quarters of a device pixel
  friend bool operator==(const RenderGlyphParams&, const RenderGlyphParams&) = default;
};

inline constexpr std::uint8_t subpixel_variants = 4;

// The variant for a pen at `device_x`: its fraction of a pixel, rounded to
// the nearest quarter (a fraction that rounds up to a whole pixel is variant
// 0 of the next pixel, see subpixel_origin). The sprite is then drawn at
// subpixel_origin(device_x) + left.
inline std::uint8_t subpixel_variant(float device_x) {
  const float scaled = std::round((device_x - std::floor(device_x)) * subpixel_variants);
  return static_cast<std::uint8_t>(static_cast<int>(scaled) % subpixel_variants);
}
inline float subpixel_origin(float device_x) {
  return std::floor(device_x + 0.5f / subpixel_variants);
}

// A rasterised glyph: its ink box (left, top, width, height) in device
// pixels from the pen position on the baseline, y down, and the tile holding
// it. An empty glyph (a space) has a zero-sized tile and nothing to draw.
// Colour glyphs are bitmaps and ignore the subpixel offset.
struct GlyphSprite {
  AtlasTile tile;
  int left = 0;
  int top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool empty() const { return width == 0 || height == 0; }
};

struct LineCacheStats {
  std::size_t hits = 0;
  std::size_t misses = 0;
};

class TextSystem {
 public:
  explicit TextSystem(TextSystemOptions options = {});
  ~TextSystem();
  TextSystem(const TextSystem&) = delete;
  TextSystem& operator=(const TextSystem&) = delete;

  // Registers the first face of a font file held in memory. The static form
  // keeps a view of bytes that outlive the text system (embedded fonts); the
  // other keeps the bytes. A file FreeType cannot read gives a message.
  Result<void> add_font(std::vector<std::uint8_t> bytes, FaceInfo info);
  Result<void> add_static_font(std::span<const std::uint8_t> bytes, FaceInfo info);

  // Families searched, in order, for characters a face of `family` lacks,
  // before the Font's own fallbacks and fontconfig.
  void set_family_fallbacks(std::string_view family, std::vector<std::string> fallbacks);
  // Another name that finds the registered faces of `family`.
  void add_family_alias(std::string_view alias, std::string_view family);

  // The face for a Font: a registered face of the family nearest in weight
  // and style (bold and italic synthesised when the family has none), else
  // the face fontconfig matches, else the first registered family. nullopt
  // only when no face is available at all.
  std::optional<FontId> font_id(const Font& font);
  // When no face has `font`'s family (none registered under that name or an
  // alias, none installed; generic names always count as found), the family
  // of the face drawn in its place. Nothing when the family is found.
  std::optional<std::string> substitute_family(const Font& font);

  // The face that draws `ch` for `font`: its own face, the family's fallbacks,
  // the Font's fallbacks, then fontconfig; its own face (drawing the missing
  // glyph box) if none has it.
  std::optional<FontId> font_for_char(const Font& font, char32_t ch);

  const FaceInfo& face_info(FontId id) const;
  FontMetrics metrics(FontId id, float font_size) const;
  std::optional<GlyphId> glyph_for_char(FontId id, char32_t ch) const;
  // Horizontal advance of `ch` in this face, px; nullopt if the face lacks it.
  std::optional<float> advance(FontId id, float font_size, char32_t ch) const;

  // Shapes one line (no line breaks) with HarfBuzz. The result is shared and
  // cached: the same text, size and runs give the same line until two
  // finish_frame() calls pass without it being asked for.
  std::shared_ptr<const ShapedLine> shape_line(std::string_view text, float font_size,
                                               std::span<const TextRun> runs);
  void finish_frame();
  LineCacheStats line_cache_stats() const;
  // The same shape without the cache, the runs moved into the line.
  std::shared_ptr<const ShapedLine> shape_line_uncached(std::string_view text, float font_size,
                                                        std::vector<TextRun>&& runs);

  // Rasterises a glyph into the atlas of its kind, once per set of params.
  // nullopt when that atlas is full: clear it and draw the frame again.
  std::optional<GlyphSprite> rasterize_glyph(const RenderGlyphParams& params);

  Atlas& atlas(AtlasKind kind);
  // Drops the atlas's tiles and the glyphs rasterised into it.
  void clear_atlas(AtlasKind kind);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace ui
