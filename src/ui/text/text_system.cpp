/*
 * Resolves fonts to faces, shapes text into lines and turns glyphs into atlas tiles, with a cache
 * in front of each of the last two. A request for a line looks in the map of this frame, then in
 * the one before, and only then shapes; finish_frame ages the maps, so it has to be called once
 * per frame for old lines to go. Glyphs stay cached until clear_atlas drops those of one atlas.
 * All of it works on one State, whose HarfBuzz buffer and ASCII tables are shared by the shaping
 * calls.
 */
#include "ui/text/text_system.hpp"

#include <hb-ot.h>
#include <hb.h>

#include <bit>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "base/check.hpp"
#include "ui/text/detail/face_store.hpp"
#include "ui/text/detail/rasterize.hpp"
#include "ui/text/detail/shape.hpp"

namespace ui {
namespace {

void combine(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

// The owning key kept in the map; LineKeyView is its borrowed twin, so looking up a line that is
// already cached copies neither text nor runs.
struct LineKey {
  std::string text;
  float font_size;
  std::vector<TextRun> runs;
};

struct LineKeyView {
  std::string_view text;
  float font_size;
  std::span<const TextRun> runs;
};

// Hashes what decides the shape; colours and decorations only take part in
// equality, which is enough to keep lines apart.
struct LineKeyHash {
  using is_transparent = void;
  std::size_t operator()(const LineKeyView& k) const {
    std::size_t seed = std::hash<std::string_view>{}(k.text);
    combine(seed, std::bit_cast<std::uint32_t>(k.font_size));
    for (const TextRun& run : k.runs) {
      combine(seed, run.length);
      combine(seed, std::hash<std::string>{}(run.font.family));
      combine(seed, run.font.weight);
      combine(seed, static_cast<std::size_t>(run.font.style));
      for (const FontFeature& f : run.font.features)
        combine(seed, std::bit_cast<std::uint32_t>(f.tag) ^ f.value);
    }
    return seed;
  }
  // Goes through the view so that an owned key and a borrowed one with the same content hash
  // alike, which lookup by view depends on.
  std::size_t operator()(const LineKey& k) const { return (*this)(LineKeyView{k.text, k.font_size, k.runs}); }
};

struct LineKeyEqual {
  using is_transparent = void;
  static LineKeyView view(const LineKey& k) { return {k.text, k.font_size, k.runs}; }
  static LineKeyView view(const LineKeyView& k) { return k; }
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    const LineKeyView x = view(a), y = view(b);
    return x.text == y.text && x.font_size == y.font_size &&
           std::equal(x.runs.begin(), x.runs.end(), y.runs.begin(), y.runs.end());
  }
};

using LineMap = std::unordered_map<LineKey, std::shared_ptr<const ShapedLine>, LineKeyHash, LineKeyEqual>;

struct GlyphParamsHash {
  std::size_t operator()(const RenderGlyphParams& p) const {
    std::size_t seed = p.font.value;
    combine(seed, p.glyph);
    combine(seed, std::bit_cast<std::uint32_t>(p.font_size));
    combine(seed, std::bit_cast<std::uint32_t>(p.scale_factor));
    combine(seed, p.subpixel_x);
    return seed;
  }
};

// Glyphs past this size are not drawn: no terminal or chrome text gets near
// it, and it keeps one hostile font size from filling an atlas page.
constexpr float max_glyph_ppem = 1024;

}  // namespace

struct TextSystem::State {
  explicit State(const TextSystemOptions& options)
      : faces(options.system_fonts),
        buffer(hb_buffer_create()),
        ascii_tables(options.ascii_table),
        monochrome(AtlasKind::Monochrome, options.monochrome_atlas),
        polychrome(AtlasKind::Polychrome, options.polychrome_atlas) {}
  ~State() { hb_buffer_destroy(buffer); }

  detail::FaceStore faces;
  // Scratch space for both shape_line and shape_line_uncached, created once and owned here.
  hb_buffer_t* buffer;
  bool ascii_tables;
  detail::AsciiTables ascii;
  // A line sits in one of the two maps: here if it was asked for since the last finish_frame, in
  // previous_frame if only in the frame before.
  LineMap current_frame;
  LineMap previous_frame;
  LineCacheStats stats;
  Atlas monochrome;
  Atlas polychrome;
  // Keyed by params whose subpixel_x rasterize_glyph has already normalised. Sprites point into
  // the atlases, so clearing an atlas must also remove its entries here.
  std::unordered_map<RenderGlyphParams, GlyphSprite, GlyphParamsHash> glyphs;
};

TextSystem::TextSystem(TextSystemOptions options) : state_(std::make_unique<State>(options)) {}
TextSystem::~TextSystem() = default;

Result<void> TextSystem::add_font(std::vector<std::uint8_t> bytes, FaceInfo info) {
  if (bytes.empty()) return "empty font data";
  return state_->faces.add(std::move(bytes), {}, std::move(info));
}

Result<void> TextSystem::add_static_font(std::span<const std::uint8_t> bytes, FaceInfo info) {
  if (bytes.empty()) return "empty font data";
  return state_->faces.add({}, bytes, std::move(info));
}

void TextSystem::set_family_fallbacks(std::string_view family, std::vector<std::string> fallbacks) {
  state_->faces.set_family_fallbacks(family, std::move(fallbacks));
}

void TextSystem::add_family_alias(std::string_view alias, std::string_view family) {
  state_->faces.add_family_alias(alias, family);
}

std::optional<FontId> TextSystem::font_id(const Font& font) { return state_->faces.font_id(font); }

std::optional<std::string> TextSystem::substitute_family(const Font& font) {
  return state_->faces.substitute_family(font);
}

std::optional<FontId> TextSystem::font_for_char(const Font& font, char32_t ch) {
  auto primary = state_->faces.font_id(font);
  if (!primary) return std::nullopt;
  return state_->faces.font_for_char(*primary, font, ch);
}

const FaceInfo& TextSystem::face_info(FontId id) const { return state_->faces.face(id).info; }

FontMetrics TextSystem::metrics(FontId id, float font_size) const {
  const detail::Face& face = state_->faces.face(id);
  // HarfBuzz values are taken as font units: at 16 px with 1000 units per em the scale is 0.016,
  // so an ascender of 800 becomes 12.8 px.
  const float scale = font_size / face.units_per_em;
  auto get = [&](hb_ot_metrics_tag_t tag) {
    hb_position_t value = 0;
    hb_ot_metrics_get_position_with_fallback(face.hb, tag, &value);
    return static_cast<float>(value) * scale;
  };
  FontMetrics m;
  m.units_per_em = face.units_per_em;
  hb_font_extents_t extents{};
  hb_font_get_h_extents(face.hb, &extents);
  m.ascent = extents.ascender * scale;
  // HarfBuzz counts upwards from the baseline, so a descender of -200 is negated into a positive
  // distance below it; the underline offset likewise.
  m.descent = -extents.descender * scale;
  m.line_gap = extents.line_gap * scale;
  m.underline_position = -get(HB_OT_METRICS_TAG_UNDERLINE_OFFSET);
  m.underline_thickness = get(HB_OT_METRICS_TAG_UNDERLINE_SIZE);
  m.strikethrough_position = get(HB_OT_METRICS_TAG_STRIKEOUT_OFFSET);
  m.strikethrough_thickness = get(HB_OT_METRICS_TAG_STRIKEOUT_SIZE);
  return m;
}

std::optional<GlyphId> TextSystem::glyph_for_char(FontId id, char32_t ch) const {
  hb_codepoint_t glyph = 0;
  // Glyph 0 is the font's missing-glyph box, so a character mapped to it counts as lacking.
  if (!hb_font_get_nominal_glyph(state_->faces.face(id).hb, ch, &glyph) || glyph == 0) return std::nullopt;
  return glyph;
}

std::optional<float> TextSystem::advance(FontId id, float font_size, char32_t ch) const {
  auto glyph = glyph_for_char(id, ch);
  if (!glyph) return std::nullopt;
  const detail::Face& face = state_->faces.face(id);
  return hb_font_get_glyph_h_advance(face.hb, *glyph) * font_size / face.units_per_em;
}

std::shared_ptr<const ShapedLine> TextSystem::shape_line(std::string_view text, float font_size,
                                                         std::span<const TextRun> runs) {
  const LineKeyView key{text, font_size, runs};
  State& s = *state_;
  if (auto it = s.current_frame.find(key); it != s.current_frame.end()) {
    ++s.stats.hits;
    return it->second;
  }
  if (auto it = s.previous_frame.find(key); it != s.previous_frame.end()) {
    ++s.stats.hits;
    // Moves the map node over without reshaping or copying the key. The insert cannot collide, as
    // the lookup in current_frame has just missed.
    auto node = s.previous_frame.extract(it);
    return s.current_frame.insert(std::move(node)).position->second;
  }
  ++s.stats.misses;
  detail::AsciiTables* ascii = s.ascii_tables ? &s.ascii : nullptr;
  auto line = std::make_shared<const ShapedLine>(
      detail::shape_text(s.faces, s.buffer, ascii, text, font_size, {runs.begin(), runs.end()}));
  // The key takes its own copies, since text and runs are borrowed from the caller and the entry
  // outlives the call.
  s.current_frame.emplace(LineKey{std::string(text), font_size, {runs.begin(), runs.end()}}, line);
  return line;
}

std::shared_ptr<const ShapedLine> TextSystem::shape_line_uncached(std::string_view text, float font_size,
                                                                  std::vector<TextRun>&& runs) {
  State& s = *state_;
  detail::AsciiTables* ascii = s.ascii_tables ? &s.ascii : nullptr;
  return std::make_shared<const ShapedLine>(
      detail::shape_text(s.faces, s.buffer, ascii, text, font_size, std::move(runs)));
}

void TextSystem::finish_frame() {
  // Lines still in previous_frame were not asked for during this frame and are dropped here;
  // callers holding a shared_ptr keep theirs alive. The clear() after it is needed because a
  // moved-from map has no guaranteed content.
  state_->previous_frame = std::move(state_->current_frame);
  state_->current_frame.clear();
}

LineCacheStats TextSystem::line_cache_stats() const { return state_->stats; }

std::optional<GlyphSprite> TextSystem::rasterize_glyph(const RenderGlyphParams& params) {
  State& s = *state_;
  const float ppem = params.font_size * params.scale_factor;
  // Not cached: a NaN size never equals itself and would add an entry per call.
  if (!(ppem > 0 && ppem <= max_glyph_ppem)) return GlyphSprite{};
  detail::Face& face = s.faces.face(params.font);
  RenderGlyphParams key = params;
  // Normalised before the lookup so that equal pictures share one entry: a colour face uses
  // variant 0 throughout, and other faces wrap, 5 becoming 1.
  key.subpixel_x = face.color ? 0 : params.subpixel_x % subpixel_variants;
  if (auto it = s.glyphs.find(key); it != s.glyphs.end()) return it->second;
  GlyphSprite sprite;
  {
    const float subpixel = static_cast<float>(key.subpixel_x) / subpixel_variants;
    const detail::RasterImage image =
        detail::rasterize_glyph(face, s.faces.resolved(params.font), params.glyph, ppem, subpixel);
    Atlas& atlas = image.color ? s.polychrome : s.monochrome;
    // A glyph larger than a page could ever be is dropped rather than
    // reported as a full atlas, which clearing would never cure.
    if (image.width > 0 && image.height > 0 && image.width <= atlas.max_tile_size() &&
        image.height <= atlas.max_tile_size()) {
      auto tile = atlas.insert(image.width, image.height, image.pixels, image.width * atlas.bytes_per_pixel());
      // Leaves without caching, so the same call can succeed once the atlas has been cleared.
      if (!tile) return std::nullopt;
      // The image's top counts up from the baseline while the sprite's y runs down, so 12 becomes
      // -12.
      sprite = {*tile, image.left, -image.top, image.width, image.height};
    }
  }
  // Empty sprites are stored too, so a space or an oversized glyph is not rasterised again on each
  // call.
  s.glyphs.emplace(key, sprite);
  return sprite;
}

Atlas& TextSystem::atlas(AtlasKind kind) {
  return kind == AtlasKind::Monochrome ? state_->monochrome : state_->polychrome;
}

void TextSystem::clear_atlas(AtlasKind kind) {
  atlas(kind).clear();
  // Sprites left behind would point at tiles that later glyphs may overwrite. Empty ones own no
  // tile, so they stay valid whichever atlas is cleared.
  std::erase_if(state_->glyphs, [kind](const auto& entry) {
    return !entry.second.empty() && entry.second.tile.kind == kind;
  });
}

}  // namespace ui
