// Flexbox layout against bounds measured in a browser engine: the table is
// written by tests/ui/data/layout/generate.py from the same boxes as HTML.

#include "ui/layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace ui;

struct CaseNode {
  // Index of the parent within nodes. The root is node 0, and its own parent must be an index that
  // no node has, or build would recurse without end.
  int parent;
  // Changes a default style in place, so a case sets only the properties that matter to it.
  void (*style)(LayoutStyle&);
  Bounds expected;
};

struct Case {
  const char* name;
  Size available;
  std::vector<CaseNode> nodes;
};

// The table is pasted in as the initialiser of a static, so it is built once, on the first call,
// and shared afterwards.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
#include "ui/layout_cases.inc"
  };
  return all;
}

// The browser rounds to 1/64 px.
constexpr float tolerance = 0.02f;

bool near(const Bounds& a, const Bounds& b) {
  return std::abs(a.origin.x - b.origin.x) <= tolerance && std::abs(a.origin.y - b.origin.y) <= tolerance &&
         std::abs(a.size.width - b.size.width) <= tolerance &&
         std::abs(a.size.height - b.size.height) <= tolerance;
}

std::string describe(const Bounds& b) {
  return "{" + std::to_string(b.origin.x) + ", " + std::to_string(b.origin.y) + ", " +
         std::to_string(b.size.width) + " x " + std::to_string(b.size.height) + "}";
}

// Builds the tree children first, as the engine expects, and returns the id
// of each case node.
std::vector<LayoutId> build(LayoutEngine& engine, const std::vector<CaseNode>& nodes, int index,
                            std::vector<LayoutId>& ids) {
  // Children are collected in table order, so siblings must be listed in the order they are laid
  // out.
  std::vector<LayoutId> children;
  for (int i = 0; i < static_cast<int>(nodes.size()); ++i)
    if (nodes[i].parent == index) children.push_back(build(engine, nodes, i, ids).back());
  LayoutStyle style;
  nodes[index].style(style);
  ids[index] = engine.add(style, children);
  // Returns just this node's id, which the caller takes with back(). The complete list is in ids,
  // filled by index, so ids must already have the size of nodes.
  return {ids[index]};
}

TEST(Layout, MatchesTheBrowserEngine) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    LayoutEngine engine;
    std::vector<LayoutId> ids(c.nodes.size());
    build(engine, c.nodes, 0, ids);
    // Bounds are read only after compute has run on the root, since that is what works out the
    // layout.
    engine.compute(ids[0], c.available);
    for (std::size_t i = 0; i < c.nodes.size(); ++i) {
      const Bounds got = engine.bounds(ids[i]);
      EXPECT_TRUE(near(got, c.nodes[i].expected))
          << "node " << i << ": got " << describe(got) << ", expected " << describe(c.nodes[i].expected);
    }
  }
}

TEST(Layout, MeasuredLeafWrapsToTheWidthItIsGiven) {
  // A stand-in for text: 10 px per character, wrapping at the width offered.
  const float text_width = 250;
  // A known width wins over the available space; failing that, a definite space gives its value,
  // min-content gives 50 px and anything else the full 250 px on one line.
  auto measure = [=](std::optional<float> width, std::optional<float>, AvailableSpace aw, AvailableSpace) {
    float limit = width ? *width : aw.kind == AvailableSpace::Kind::Definite ? aw.value
                                   : aw.kind == AvailableSpace::Kind::MinContent ? 50.0f
                                                                                 : text_width;
    // The lower limit of 1 avoids a division by zero when the width offered is 0.
    const float lines = std::ceil(text_width / std::max(limit, 1.0f));
    return Size{std::min(limit, text_width), lines * 20};
  };
  LayoutEngine engine;
  LayoutStyle column;
  column.direction = FlexDirection::Column;
  LayoutStyle plain;
  const LayoutId text = engine.add_measured(plain, measure);
  const LayoutId root = engine.add(column, {text});
  engine.compute(root, {100, 500});
  // The column passes on its 100 px: 250 / 100 is 2.5, rounded up to 3 lines of 20 px, hence a
  // height of 60.
  EXPECT_EQ(engine.bounds(text), (Bounds{{0, 0}, {100, 60}}));
}

}  // namespace
