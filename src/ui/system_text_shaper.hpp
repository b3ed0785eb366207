#pragma once
// The TextShaper of a real program: lines shaped by the text system with
// HarfBuzz, glyphs rasterised at the window's scale factor and subpixel
// offset into the text system's atlases and painted as sprites; images go
// into its polychrome atlas too, so the renderer draws every sprite of a
// scene from atlases_of(text_system()).
//
// An atlas that fills up during a frame loses the sprites that did not fit
// for that frame; finish_frame() then clears it (tiles of the next frame are
// inserted afresh) and overflowed() tells the owner to draw again. UI thread
// only.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "ui/text/text_system.hpp"
#include "ui/text_shaper.hpp"

namespace ui {

class SystemTextShaper final : public TextShaper {
 public:
  explicit SystemTextShaper(std::shared_ptr<TextSystem> text_system);

  TextSystem& text_system() { return *text_system_; }
  const std::shared_ptr<TextSystem>& shared_text_system() const { return text_system_; }

  std::shared_ptr<const ShapedLine> shape_line(std::string_view text, float font_size,
                                               std::span<const TextRun> runs) override;
  void paint_glyphs(const ShapedLine& line, std::size_t begin, std::size_t end, Point origin,
                    float scale_factor, const ContentMask& mask, float opacity, Scene& scene) override;
  void finish_frame() override;
  std::optional<AtlasTile> image_tile(const Image& image) override;

  // Whether the frame just finished lost sprites to a full atlas (cleared
  // since): draw it again.
  bool overflowed() const { return overflowed_; }
  // Images with a tile in the atlas (tiles of released images are dropped
  // from this count at the end of a frame; their atlas space returns when
  // the atlas is next cleared).
  std::size_t cached_image_count() const { return images_.size(); }

 private:
  struct ImageEntry {
    std::uint64_t generation;
    AtlasTile tile;
    bool used;
  };

  std::shared_ptr<TextSystem> text_system_;
  bool monochrome_full_ = false;
  bool polychrome_full_ = false;
  bool overflowed_ = false;
  // Counts clears of the polychrome atlas: an image tile from an older
  // generation is gone.
  std::uint64_t polychrome_generation_ = 0;
  std::unordered_map<std::uint64_t, ImageEntry> images_;
};

}  // namespace ui
