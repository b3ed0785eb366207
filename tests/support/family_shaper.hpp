#pragma once
// A text system for view tests that shows in which font a text was measured
// and drawn: monospace without fonts, each character 0.6 em wide in one
// named family and 0.5 em in every other.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "ui/text_shaper.hpp"

namespace zelta::test {

class FamilyShaper final : public ui::TextShaper {
 public:
  explicit FamilyShaper(std::string wide) : wide_family_(std::move(wide)) {}
  std::shared_ptr<const ui::ShapedLine> shape_line(std::string_view text, float font_size,
                                                   std::span<const ui::TextRun> runs) override {
    const bool wide = !runs.empty() && runs[0].font.family == wide_family_;
    return (wide ? wide_ : narrow_).shape_line(text, font_size, runs);
  }
  void paint_glyphs(const ui::ShapedLine&, std::size_t, std::size_t, ui::Point, float, const ui::ContentMask&,
                    float, ui::Scene&) override {}

 private:
  std::string wide_family_;
  ui::FixedTextShaper wide_{0.6f}, narrow_{0.5f};
};

}  // namespace zelta::test
