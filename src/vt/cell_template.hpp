#pragma once

#include <memory>
#include <optional>

#include "vt/row.hpp"

namespace vt {

// What printed characters take besides their character: the cursor's
// current rendition (SGR, underline colour, OSC 8 hyperlink).
struct CellTemplate {
  Cell cell;  // colours, underline style and flags; ch is unused
  std::optional<Color> underline_color;
  std::shared_ptr<const Hyperlink> hyperlink;
  bool needs_extra() const { return underline_color || hyperlink; }
};

}  // namespace vt
