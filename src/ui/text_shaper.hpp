#pragma once
// What text elements need from a text system: shaped lines to measure and
// hit-test, and glyphs painted into the scene. The application holds one;
// the real one wraps the FreeType and HarfBuzz text system, FixedTextShaper
// gives every character the same advance so view tests are exact without
// fonts.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/geometry.hpp"
#include "ui/scene.hpp"
#include "ui/text/shaped_line.hpp"
#include "ui/text/text_run.hpp"

namespace ui {

class Image;

class TextShaper {
 public:
  virtual ~TextShaper() = default;
  virtual std::shared_ptr<const ShapedLine> shape_line(std::string_view text, float font_size,
                                                       std::span<const TextRun> runs) = 0;
  // The same line for a caller that keeps shaped lines itself (a terminal's
  // rows): the shaper's own cache is passed by, and the runs are moved into
  // the line rather than copied.
  virtual std::shared_ptr<const ShapedLine> shape_line_uncached(std::string_view text, float font_size,
                                                                std::vector<TextRun>&& runs) {
    return shape_line(text, font_size, runs);
  }
  // The glyphs of bytes [begin, end) of `line`; `origin` is where the
  // baseline at x_for_index(begin) lies in the window.
  virtual void paint_glyphs(const ShapedLine& line, std::size_t begin, std::size_t end, Point origin,
                            float scale_factor, const ContentMask& mask, float opacity, Scene& scene) = 0;
  // Called once a frame is drawn (caches that live for two frames).
  virtual void finish_frame() {}
  // The image's tile in the polychrome atlas the scene draws from, inserted
  // on first use; nullopt when there is no atlas (tests) or it is full.
  virtual std::optional<AtlasTile> image_tile(const Image&) { return std::nullopt; }
  // The family drawn in place of `font`'s when no face has that family;
  // nothing when it is found, or when the shaper has no fonts (tests).
  virtual std::optional<std::string> substitute_family(const Font&) { return std::nullopt; }
};

// Monospace without fonts: each character (Unicode scalar value) advances
// `advance_em` of the font size; ascent 0.8 and descent 0.2 of it. Paints
// no glyphs.
class FixedTextShaper final : public TextShaper {
 public:
  explicit FixedTextShaper(float advance_em = 0.5f) : advance_em_(advance_em) {}
  std::shared_ptr<const ShapedLine> shape_line(std::string_view text, float font_size,
                                               std::span<const TextRun> runs) override;
  void paint_glyphs(const ShapedLine&, std::size_t, std::size_t, Point, float, const ContentMask&, float,
                    Scene&) override {}

 private:
  float advance_em_;
};

}  // namespace ui
