#pragma once
// The TextShaper of a real program: lines shaped by the text system with
// HarfBuzz, glyphs rasterised at the window's scale factor and subpixel
// offset into the text system's atlases and painted as sprites; images go
// into its polychrome atlas too, so the renderer draws every sprite of a
// scene from atlases_of(text_system()).
//
// An atlas that fills up during a frame loses the sprites that did not fit
// for that frame; finish_frame() then clears it (tiles of the next frame are
// inserted afresh) and calls the overflow callback, which redraws every
// window: their scenes may hold tiles of the cleared atlas. A frame that
// overflows an atlas it found empty gets no further redraw (it never fits).
// UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "ui/text/text_system.hpp"
#include "ui/image.hpp"
#include "ui/text_shaper.hpp"

namespace ui {

class SystemTextShaper final : public TextShaper {
 public:
  explicit SystemTextShaper(std::shared_ptr<TextSystem> text_system);
  void set_on_overflow(std::function<void()> f) { on_overflow_ = std::move(f); }

  TextSystem& text_system() { return *text_system_; }
  const std::shared_ptr<TextSystem>& shared_text_system() const { return text_system_; }

  std::shared_ptr<const ShapedLine> shape_line(std::string_view text, float font_size,
                                               std::span<const TextRun> runs) override;
  std::shared_ptr<const ShapedLine> shape_line_uncached(std::string_view text, float font_size,
                                                        std::vector<TextRun>&& runs) override;
  void paint_glyphs(const ShapedLine& line, std::size_t begin, std::size_t end, Point origin,
                    float scale_factor, const ContentMask& mask, float opacity, Scene& scene) override;
  void finish_frame() override;
  std::optional<AtlasTile> image_tile(const Image& image) override;
  std::optional<std::string> substitute_family(const Font& font) override {
    return text_system_->substitute_family(font);
  }

  // Whether the frame just finished lost sprites to a full atlas (cleared
  // since): draw it again.
  bool overflowed() const { return overflowed_; }
  // Images with a tile in the atlas. A released image leaves the count at
  // the end of a frame; its atlas space returns when the atlas is next
  // cleared.
  std::size_t cached_image_count() const { return images_.size(); }

 private:
  struct ImageEntry {
    std::uint64_t generation;
    AtlasTile tile;
    std::weak_ptr<const Image> image;
  };

  std::shared_ptr<TextSystem> text_system_;
  bool monochrome_full_ = false;
  bool polychrome_full_ = false;
  bool overflowed_ = false;
  bool retried_ = false;  // the last overflow already asked for a redraw
  std::function<void()> on_overflow_;
  // Counts clears of the polychrome atlas: an image tile from an older
  // generation is gone.
  std::uint64_t polychrome_generation_ = 0;
  std::unordered_map<std::uint64_t, ImageEntry> images_;
};

class App;
// Makes the app shape and paint text with `text_system`, redrawing its
// windows when an atlas overflows. The returned shaper lives as long as the
// app keeps it.
SystemTextShaper& use_text_system(App& app, std::shared_ptr<TextSystem> text_system);

}  // namespace ui
