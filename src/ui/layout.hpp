#pragma once
// Our flexbox: the properties of LayoutStyle, laid out the way a browser
// engine lays out the same boxes (sizes are border-box). Nodes are added
// children first; compute() places every node of the tree under a root.
// Rebuilt every frame, so it keeps no state between trees.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "ui/geometry.hpp"
#include "ui/style.hpp"

namespace ui {

using LayoutId = std::uint32_t;

struct AvailableSpace {
  enum class Kind : std::uint8_t { Definite, MinContent, MaxContent } kind = Kind::MaxContent;
  float value = 0;
  static AvailableSpace definite(float v) { return {Kind::Definite, v}; }
  static AvailableSpace min_content() { return {Kind::MinContent, 0}; }
  static AvailableSpace max_content() { return {Kind::MaxContent, 0}; }
  friend bool operator==(const AvailableSpace&, const AvailableSpace&) = default;
};

// The content size of a leaf (text, an image) inside its padding: given the
// sizes already known and the space available for each axis.
using MeasureFn = std::function<Size(std::optional<float> width, std::optional<float> height,
                                     AvailableSpace available_width,
                                     AvailableSpace available_height)>;

class LayoutEngine {
 public:
  void clear() { nodes_.clear(); }
  LayoutId add(const LayoutStyle& style, std::vector<LayoutId> children = {});
  LayoutId add_measured(const LayoutStyle& style, MeasureFn measure);

  // Lays out the tree under root in the given space; a root with an auto
  // width fills the space, like a page's body, unless fill_width is off
  // (a popup sized by its content).
  void compute(LayoutId root, Size available, float rem_size = 16, bool fill_width = true);
  // Border box in the root's coordinates.
  Bounds bounds(LayoutId id) const { return nodes_[id].absolute; }
  std::size_t size() const { return nodes_.size(); }

  struct CacheEntry {
    std::optional<float> known_width, known_height, parent_width, parent_height;
    AvailableSpace available_width, available_height;
    Size size;
  };
  struct Node {
    LayoutStyle style;
    std::vector<LayoutId> children;
    MeasureFn measure;
    Point location;  // relative to the parent's border box
    Size size;
    Bounds absolute;
    std::vector<CacheEntry> cache;
  };

 private:
  std::vector<Node> nodes_;
};

}  // namespace ui
