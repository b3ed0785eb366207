#pragma once
// text(): a run of text in the inherited text style, or in styled runs
// (colour, weight, italic, background, underline, strikethrough per byte
// range). It wraps to its width at spaces (and inside words longer than a
// row), or, truncated, stays on one line cut short with an ellipsis, or,
// unwrapped, keeps each line on one row however long. "\n" starts a new
// line.
//
// A TextLayoutHandle given to the element holds the rows of the last paint,
// for hit-testing clicks and placing carets.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/color.hpp"
#include "ui/element.hpp"
#include "ui/text/shaped_line.hpp"
#include "ui/text/text_run.hpp"

namespace ui {

struct TextLayout {
  struct Row {
    std::shared_ptr<const ShapedLine> line;  // the whole paragraph
    std::size_t begin = 0, end = 0;          // bytes of the paragraph on this row
    std::size_t text_offset = 0;             // where the paragraph starts in the text
    Point origin;                            // top-left of the row in the window
  };
  std::vector<Row> rows;
  float line_height = 0;

  // The byte index (in the whole text) of the character under a point.
  std::optional<std::size_t> index_for_point(Point p) const;
  // The character boundary nearest a point anywhere: the row at its height
  // (the first or last row above or below the text), then the nearest edge
  // between characters; 0 without rows. For placing a caret.
  std::size_t closest_index_for_point(Point p) const;
  // Top-left of the caret before byte `index`.
  std::optional<Point> position_for_index(std::size_t index) const;
};
using TextLayoutHandle = std::shared_ptr<TextLayout>;

class Text final : public Element {
 public:
  explicit Text(std::string text) : text_(std::move(text)) {}
  // Runs cover the text in order; a run's font size is the inherited one,
  // and so is its family when the run names none.
  Text runs(std::vector<TextRun> runs) && {
    runs_ = std::move(runs);
    return std::move(*this);
  }
  Text truncate() && {
    truncate_ = true;
    return std::move(*this);
  }
  // One line like truncate(), but cut at its start ("…name.txt"): for a
  // path, whose end says the most. The shown text's byte offsets then no
  // longer match the text's, so it takes no layout handle.
  Text truncate_start() && {
    truncate_ = true;
    cut_start_ = true;
    return std::move(*this);
  }
  // Lets the text be narrower than its longest word, which then wraps
  // between characters, so no row runs past the box's edge.
  Text wrap_anywhere() && {
    wrap_anywhere_ = true;
    return std::move(*this);
  }
  // Each line on one row, never wrapped: the text is as wide as its box
  // allows (and may be narrower than any of it), and a row longer than the
  // box runs past its right edge for whoever draws it to clip. For fields,
  // which scroll their one row sideways (CaretText).
  Text unwrapped() && {
    unwrapped_ = true;
    return std::move(*this);
  }
  // Wrapped rows end after one of `separators` (" · " of a line of key
  // hints) wherever the row holds one, so no hint is split over two rows.
  Text break_after(std::vector<std::string> separators) && {
    break_after_ = std::move(separators);
    return std::move(*this);
  }
  Text id(std::string id) && {
    id_ = std::move(id);
    return std::move(*this);
  }
  Text layout_handle(TextLayoutHandle handle) && {
    handle_ = std::move(handle);
    return std::move(*this);
  }

  LayoutId request_layout(Window& window, App& app) override;
  void paint(Bounds bounds, Window& window, App& app) override;

  struct Paragraph {
    std::size_t offset;
    std::shared_ptr<const ShapedLine> line;
  };

 private:
  std::string text_;
  std::vector<TextRun> runs_;
  bool truncate_ = false;
  bool cut_start_ = false;
  bool wrap_anywhere_ = false;
  bool unwrapped_ = false;
  std::vector<std::string> break_after_;
  // How far an unwrapped text is drawn left of its box; CaretText sets it.
  float scroll_x_ = 0;
  std::optional<std::string> id_;
  TextLayoutHandle handle_;
  // Shaped in request_layout, shared with the measure function.
  std::shared_ptr<std::vector<Paragraph>> paragraphs_;
  float line_height_ = 0;

  // The field reads the shaped row to place its scroll before painting.
  friend class CaretText;
};

inline Text text(std::string s) { return Text(std::move(s)); }

// A one-line text field's text and its caret: the text, unwrapped, paints,
// then a bar caret_width_px wide and one line high at byte `caret` of the
// layout it just painted (nothing when the layout has no position for it).
// A text wider than the field scrolls sideways to keep the caret in view,
// moving only as far as the caret went out of it; the scroll is kept from
// frame to frame under the id path the field paints in, so give the
// element around it an id (and one that clips: the row runs past the
// field's edges). The text needs `layout` as its layout handle.
inline constexpr float caret_width_px = 1.5f;
class CaretText final : public Element {
 public:
  CaretText(Text text, TextLayoutHandle layout, std::size_t caret, Hsla color)
      : text_(std::move(text).unwrapped()), layout_(std::move(layout)), caret_(caret), color_(color) {}
  LayoutId request_layout(Window& window, App& app) override { return text_.request_layout(window, app); }
  void paint(Bounds bounds, Window& window, App& app) override;

 private:
  Text text_;
  TextLayoutHandle layout_;
  std::size_t caret_;
  Hsla color_;
};

}  // namespace ui
