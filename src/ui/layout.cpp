// Flexbox layout: CSS Flexible Box Layout Level 1, section 9 (the flex
// layout algorithm), for the properties LayoutStyle has. Simplifications,
// each matching what a browser does for these properties:
// - align-content is always its initial value, which stretches lines;
// - an absolutely positioned child without insets sits at the container's
//   content-box start;
// - the automatic minimum size of an item is its min-content size (capped
//   by a definite size), or 0 when it clips overflow on that axis.

#include "ui/layout.hpp"

#include <algorithm>
#include <limits>

#include "base/check.hpp"

namespace ui {
namespace {

using Known = Axes<std::optional<float>>;
constexpr float inf = std::numeric_limits<float>::infinity();

// State passed down the recursion. References into nodes are held across recursive calls, so no
// node may be added while a layout is being computed.
struct Ctx {
  std::vector<LayoutEngine::Node>& nodes;
  float rem;
};

// Gives pixels, or nullopt for Auto and for a fraction whose basis is unknown, which callers then
// treat alike. With a rem of 16, 2rem gives 32; a fraction of 0.5 gives 100 on a basis of 200.
std::optional<float> resolve(const Length& l, std::optional<float> basis, float rem) {
  switch (l.kind) {
    case Length::Kind::Px:
      return l.value;
    case Length::Kind::Rem:
      return l.value * rem;
    case Length::Kind::Fraction:
      if (basis) return l.value * *basis;
      return std::nullopt;
    case Length::Kind::Auto:
      break;
  }
  return std::nullopt;
}

// The lower bound is applied last, so min wins over a smaller max: 50 with min 80 and max 60 gives
// 80.
float clampf(float v, float lo, float hi) { return std::max(lo, std::min(v, hi)); }

// Lets the flex code be written once for both directions: passing `row` picks the main axis and
// `!row` the cross axis.
template <class T>
T& axis(Axes<T>& a, bool horizontal) {
  return horizontal ? a.width : a.height;
}
template <class T>
const T& axis(const Axes<T>& a, bool horizontal) {
  return horizontal ? a.width : a.height;
}
float axis(const Size& s, bool horizontal) { return horizontal ? s.width : s.height; }

// Edges of a node in pixels. The sizes computed in this code include padding and border, which
// sum() adds up, but not margins, which are added where items are placed side by side.
struct Box {
  Sides<float> padding, border, margin;
  float start(bool horizontal) const {
    return horizontal ? padding.left + border.left : padding.top + border.top;
  }
  float sum(bool horizontal) const {
    return horizontal ? padding.left + padding.right + border.left + border.right
                      : padding.top + padding.bottom + border.top + border.bottom;
  }
  float margin_start(bool horizontal) const { return horizontal ? margin.left : margin.top; }
  float margin_sum(bool horizontal) const {
    return horizontal ? margin.left + margin.right : margin.top + margin.bottom;
  }
};

Box box_of(const LayoutStyle& s, float rem) {
  // Resolved without a basis, so fractional and auto paddings and margins count as 0.
  auto r = [rem](const Length& l) { return resolve(l, std::nullopt, rem).value_or(0); };
  Box b;
  b.padding = {r(s.padding.top), r(s.padding.right), r(s.padding.bottom), r(s.padding.left)};
  b.margin = {r(s.margin.top), r(s.margin.right), r(s.margin.bottom), r(s.margin.left)};
  b.border = s.border;
  return b;
}

struct Limits {
  float min = 0, max = inf;
};

Limits limits(const LayoutStyle& s, bool horizontal, std::optional<float> parent, float rem) {
  // An unset or unresolvable minimum becomes 0 and such a maximum infinity, so clamping to them
  // changes no size that is not negative.
  return {resolve(axis(s.min_size, horizontal), parent, rem).value_or(0),
          resolve(axis(s.max_size, horizontal), parent, rem).value_or(inf)};
}

bool in_flow(const LayoutStyle& s) {
  return s.display != Display::None && s.position != Position::Absolute;
}

// Sizes a node, through the cache when only measuring. `known` holds sizes the caller imposes in
// place of the style's, `parent` is the basis for fractions, and aw and ah are the space on offer.
// With `perform` the sizes and locations of the descendants are written too; the node's own are
// left to the caller.
Size compute(Ctx& cx, LayoutId id, Known known, Known parent, AvailableSpace aw, AvailableSpace ah,
             bool perform);

// The min-content size of a node on one axis; with own_size, its definite
// size counts (a contribution), without it only its content does (the
// content size suggestion of an item's automatic minimum).
float min_content(Ctx& cx, LayoutId id, bool horizontal, bool own_size) {
  const auto& n = cx.nodes[id];
  const LayoutStyle& s = n.style;
  const Box b = box_of(s, cx.rem);
  // The parent's size is not known here, so limits given as fractions have no effect on this
  // measurement.
  const Limits lim = limits(s, horizontal, std::nullopt, cx.rem);
  if (own_size) {
    if (auto size = resolve(axis(s.size, horizontal), std::nullopt, cx.rem))
      return std::max(clampf(*size, lim.min, lim.max), b.sum(horizontal));
  }
  float content = 0;
  if (n.children.empty()) {
    if (n.measure) {
      const Size m = n.measure(std::nullopt, std::nullopt, AvailableSpace::min_content(),
                               AvailableSpace::min_content());
      content = axis(m, horizontal);
    }
  } else {
    const bool main = (s.direction == FlexDirection::Row) == horizontal;
    const float gap = resolve(axis(s.gap, s.direction == FlexDirection::Row), std::nullopt, cx.rem).value_or(0);
    int count = 0;
    for (LayoutId c : n.children) {
      const LayoutStyle& cs = cx.nodes[c].style;
      if (!in_flow(cs)) continue;
      const float contribution =
          min_content(cx, c, horizontal, true) + box_of(cs, cx.rem).margin_sum(horizontal);
      // Items that cannot wrap stand side by side and add up; otherwise the largest one decides.
      // Children of 30 and 50 with a gap of 10 need 90 in a row that does not wrap, and 50 in one
      // that does.
      if (main && s.wrap == FlexWrap::NoWrap)
        content += contribution;
      else
        content = std::max(content, contribution);
      ++count;
    }
    if (main && s.wrap == FlexWrap::NoWrap && count > 1) content += gap * static_cast<float>(count - 1);
  }
  const float total = content + b.sum(horizontal);
  // The node's own limits count for its contribution to a parent, not for the bare content size.
  return own_size ? clampf(total, lim.min, lim.max) : total;
}

Size compute_impl(Ctx& cx, LayoutId id, Known known, Known parent, AvailableSpace aw,
                  AvailableSpace ah, bool perform);

// The height of a node's content at a width, whatever height it states.
float content_height_at(Ctx& cx, LayoutId id, std::optional<float> width, Known parent) {
  auto& node = cx.nodes[id];
  const LayoutStyle saved = node.style;
  // The height, minimum and maximum are set to auto in place, so that the content alone decides.
  // The saved style must be put back before returning, since later steps read it from the node.
  node.style.size.height = auto_length();
  node.style.min_size.height = auto_length();
  node.style.max_size.height = auto_length();
  // Straight to compute_impl: the cache holds sizes under the real style.
  const Size size = compute_impl(cx, id, Known{width, std::nullopt}, parent,
                                 width ? AvailableSpace::definite(*width) : AvailableSpace::max_content(),
                                 AvailableSpace::max_content(), false);
  cx.nodes[id].style = saved;
  return size.height;
}

AvailableSpace shrink_by(AvailableSpace a, float amount) {
  // Min-content and max-content requests carry no amount to reduce and pass through; a definite
  // space stops at 0.
  if (a.kind == AvailableSpace::Kind::Definite) a.value = std::max(0.0f, a.value - amount);
  return a;
}

// Working state of one child in the flow. `basis` is the starting main size, `hypo` that size
// within its limits, `target` the size after growing or shrinking; `cross` is filled in
// afterwards, because it can depend on the target. Sizes leave out margins.
struct Item {
  LayoutId id = 0;
  Box box;
  std::optional<float> size_main, size_cross;
  Limits main_limits, cross_limits;
  float grow = 0, shrink = 1;
  float basis = 0, hypo = 0, target = 0;
  float cross = 0;
  bool frozen = false;
  Align align = Align::Stretch;
};

// A run of items from begin up to but not including end. `cross` is its thickness and `position`
// its cross-axis start, measured from the container's outer corner.
struct Line {
  std::size_t begin, end;
  float cross = 0;
  float position = 0;
};

// Shares out a line's free space in rounds, freezing items that hit a limit. Take 300 of room, two
// bases of 100, and grow 1 and 3: the first round gives 125 and 175. If the second has a maximum
// of 150, it is frozen there, and the next round gives the remaining 50 to the first, which also
// ends at 150.
void resolve_flexible_lengths(std::vector<Item>& items, const Line& line, float inner_main,
                              float gap, bool horizontal) {
  const float gaps = gap * static_cast<float>(line.end - line.begin - 1);
  // The hypothetical sizes (bases clamped to min and max) decide between
  // growing and shrinking: a min size can make a line overflow whose bases fit.
  float hypothetical = 0;
  for (std::size_t i = line.begin; i < line.end; ++i)
    hypothetical += items[i].hypo + items[i].box.margin_sum(horizontal);
  const bool growing = hypothetical < inner_main - gaps;
  // The free space counts the items frozen now at their hypothetical sizes.
  float used = 0;
  for (std::size_t i = line.begin; i < line.end; ++i) {
    Item& it = items[i];
    it.target = it.hypo;
    // Frozen from the start are items with no factor for this direction, and items whose limit
    // already holds them back: a maximum below the basis when growing, a minimum above it when
    // shrinking.
    it.frozen = (growing ? it.grow == 0 : it.shrink == 0) || (growing && it.basis > it.hypo) ||
                (!growing && it.basis < it.hypo);
    used += (it.frozen ? it.hypo : it.basis) + it.box.margin_sum(horizontal);
  }
  const float initial_free = inner_main - used - gaps;
  for (;;) {
    float frozen_space = 0, unfrozen_basis = 0, factors = 0;
    bool any = false;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      const Item& it = items[i];
      const float margins = it.box.margin_sum(horizontal);
      if (it.frozen) {
        frozen_space += it.target + margins;
      } else {
        any = true;
        unfrozen_basis += it.basis + margins;
        factors += growing ? it.grow : it.shrink;
      }
    }
    if (!any) break;
    float remaining = inner_main - gaps - frozen_space - unfrozen_basis;
    // Factors that add up to less than 1 take only that part of the free space: a lone item with
    // grow 0.5 and 100 free gains 50, not 100.
    if (factors < 1) {
      const float scaled = initial_free * factors;
      if (std::abs(scaled) < std::abs(remaining)) remaining = scaled;
    }
    // Shrinking is weighted by basis, so large items give up more: bases of 100 and 300 with equal
    // factors, 100 too wide, end at 75 and 225.
    float scaled_shrink_sum = 0;
    for (std::size_t i = line.begin; i < line.end; ++i)
      if (!items[i].frozen) scaled_shrink_sum += items[i].shrink * items[i].basis;
    float violation = 0;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items[i];
      if (it.frozen) continue;
      float target = it.basis;
      if (remaining != 0) {
        if (growing) {
          if (factors > 0) target = it.basis + remaining * it.grow / factors;
        } else if (scaled_shrink_sum > 0) {
          target = it.basis + remaining * (it.shrink * it.basis) / scaled_shrink_sum;
        }
      }
      const float clamped = clampf(target, it.main_limits.min, it.main_limits.max);
      // The clamping differences are added up over the line. A positive sum means that minimums
      // took more room than was shared out, a negative one that maximums left some over.
      it.target = clamped;
      violation += clamped - target;
    }
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items[i];
      if (it.frozen) continue;
      const float unclamped_min = it.target == it.main_limits.min;
      const float unclamped_max = it.target == it.main_limits.max;
      // With no net difference the round's targets stand. Otherwise the items at the limit that
      // caused it are fixed, and the others are shared out again from their bases.
      if (violation == 0 || (violation > 0 && unclamped_min) || (violation < 0 && unclamped_max))
        it.frozen = true;
    }
  }
}

// Does the layout itself: settles the sizes known up front, measures a leaf, or else collects the
// flow children as items, breaks them into lines, flexes each line and finds the cross sizes. A
// measuring call ends there; with `perform` the children are then placed, the absolute ones last.
Size compute_impl(Ctx& cx, LayoutId id, Known known, Known parent, AvailableSpace aw,
                  AvailableSpace ah, bool perform) {
  auto& n = cx.nodes[id];
  const LayoutStyle s = n.style;
  const Box b = box_of(s, cx.rem);
  const Limits wl = limits(s, true, parent.width, cx.rem);
  const Limits hl = limits(s, false, parent.height, cx.rem);

  // A size imposed by the parent beats the style's, but is still held to this node's limits below.
  std::optional<float> w = known.width ? known.width : resolve(s.size.width, parent.width, cx.rem);
  std::optional<float> h = known.height ? known.height : resolve(s.size.height, parent.height, cx.rem);
  // A box is never narrower than its own padding and border: a width of 10 with 8 of padding on
  // each side becomes 16.
  if (w) w = std::max(clampf(*w, wl.min, wl.max), b.sum(true));
  if (h) h = std::max(clampf(*h, hl.min, hl.max), b.sum(false));

  auto finish = [&](float width, float height) {
    return Size{std::max(clampf(width, wl.min, wl.max), b.sum(true)),
                std::max(clampf(height, hl.min, hl.max), b.sum(false))};
  };

  std::vector<LayoutId> flow;
  for (LayoutId c : n.children)
    if (in_flow(cx.nodes[c].style)) flow.push_back(c);

  if (n.children.empty()) {
    if (w && h) return Size{*w, *h};
    Size content{};
    if (n.measure) {
      std::optional<float> iw, ih;
      // The measuring callback deals in content sizes, so padding and border come off before the
      // call and go back on after it: a width of 100 with 10 of padding on each side is measured
      // at 80.
      if (w) iw = *w - b.sum(true);
      if (h) ih = *h - b.sum(false);
      content = n.measure(iw, ih, iw ? AvailableSpace::definite(*iw) : shrink_by(aw, b.sum(true)),
                          ih ? AvailableSpace::definite(*ih) : shrink_by(ah, b.sum(false)));
    }
    return finish(w.value_or(content.width + b.sum(true)), h.value_or(content.height + b.sum(false)));
  }
  // With both sizes settled the children cannot change the answer, so a measuring call can stop
  // here.
  if (w && h && !perform) return Size{*w, *h};

  const bool row = s.direction == FlexDirection::Row;
  std::optional<float> inner_w, inner_h;
  if (w) inner_w = *w - b.sum(true);
  if (h) inner_h = *h - b.sum(false);
  // Unset while the container's main size depends on its items; it is filled in once the lines are
  // known.
  std::optional<float> inner_main = row ? inner_w : inner_h;
  std::optional<float> inner_cross = row ? inner_h : inner_w;
  const AvailableSpace avail_main = shrink_by(row ? aw : ah, b.sum(row));
  const AvailableSpace avail_cross = shrink_by(row ? ah : aw, b.sum(!row));
  const float main_gap = resolve(axis(s.gap, row), std::nullopt, cx.rem).value_or(0);
  const float cross_gap = resolve(axis(s.gap, !row), std::nullopt, cx.rem).value_or(0);
  const Known inner_known{inner_w, inner_h};

  // Flex base and hypothetical main sizes.
  std::vector<Item> items;
  for (LayoutId c : flow) {
    const LayoutStyle& cs = cx.nodes[c].style;
    Item it;
    it.id = c;
    it.box = box_of(cs, cx.rem);
    it.size_main = resolve(axis(cs.size, row), inner_main, cx.rem);
    it.size_cross = resolve(axis(cs.size, !row), inner_cross, cx.rem);
    it.main_limits = limits(cs, row, inner_main, cx.rem);
    it.cross_limits = limits(cs, !row, inner_cross, cx.rem);
    it.grow = cs.grow;
    it.shrink = cs.shrink;
    it.align = cs.align_self.value_or(s.align_items);
    // The cross size the item is expected to end up with. The measurements below need it, as the
    // height of wrapped text depends on the width it gets.
    std::optional<float> stretched_cross = it.size_cross;
    if (!stretched_cross && it.align == Align::Stretch && inner_cross)
      stretched_cross =
          clampf(*inner_cross - it.box.margin_sum(!row), it.cross_limits.min, it.cross_limits.max);
    if (axis(cs.min_size, row).kind == Length::Kind::Auto && axis(cs.overflow, row) == Overflow::Visible) {
      // Widths have a min-content size of their own; a height's is the
      // content's height at the item's width (text wrapped to it).
      float automatic = row ? min_content(cx, c, true, false)
                            : content_height_at(cx, c, stretched_cross, inner_known);
      // A stated size caps the automatic minimum: an item 50 wide with content 80 wide gets a
      // minimum of 50, so its content does not force it past the size it asked for. Its maximum
      // caps it next.
      if (it.size_main) automatic = std::min(automatic, *it.size_main);
      it.main_limits.min = std::min(automatic, it.main_limits.max);
    }
    std::optional<float> basis = resolve(cs.basis, inner_main, cx.rem);
    if (!basis) basis = it.size_main;
    // With neither a flex basis nor a main size that resolves, the item starts from the size its
    // content takes with unlimited main space.
    if (!basis) {
      Known k;
      axis(k, !row) = stretched_cross;
      AvailableSpace am = AvailableSpace::max_content();
      AvailableSpace ac = inner_cross ? AvailableSpace::definite(*inner_cross) : avail_cross;
      const Size sz = compute(cx, c, k, inner_known, row ? am : ac, row ? ac : am, false);
      basis = axis(sz, row);
    }
    it.basis = *basis;
    it.hypo = clampf(it.basis, it.main_limits.min, it.main_limits.max);
    items.push_back(it);
  }

  // Lines.
  std::vector<Line> lines;
  {
    const bool wrap = s.wrap == FlexWrap::Wrap;
    // With no definite main size or space to fill, the limit is infinite and the items stay on one
    // line.
    const float limit = inner_main ? *inner_main
                        : avail_main.kind == AvailableSpace::Kind::Definite ? avail_main.value
                                                                            : inf;
    std::size_t begin = 0;
    float used = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const float outer = items[i].hypo + items[i].box.margin_sum(row);
      // With a limit of 100 and a gap of 10, items of 40 and 50 fill a line exactly and a third of
      // 30 starts the next. The i > begin test keeps an item wider than the limit on a line of its
      // own instead of leaving an empty line before it.
      if (wrap && i > begin && used + main_gap + outer > limit) {
        lines.push_back({begin, i});
        begin = i;
        used = 0;
      }
      used += (i > begin ? main_gap : 0) + outer;
    }
    // Added even without items, so there is at least one line and lines.size() - 1 below cannot
    // wrap around.
    lines.push_back({begin, items.size()});
  }

  // The container's own main size when it depends on its items.
  if (!inner_main) {
    float longest = 0;
    for (const Line& line : lines) {
      float used = 0;
      for (std::size_t i = line.begin; i < line.end; ++i)
        used += items[i].hypo + items[i].box.margin_sum(row);
      if (line.end > line.begin) used += main_gap * static_cast<float>(line.end - line.begin - 1);
      longest = std::max(longest, used);
    }
    const Limits ml = row ? wl : hl;
    // The limits apply to the outer size, so padding and border are added for the clamp and taken
    // off again: a longest line of 200 with 10 of padding on each side and a maximum of 150 leaves
    // 130, and the items then shrink to fit.
    inner_main = clampf(longest + b.sum(row), ml.min, ml.max) - b.sum(row);
  }
  // An empty line is skipped because the gap count, end - begin - 1, would wrap around.
  for (const Line& line : lines)
    if (line.end > line.begin) resolve_flexible_lengths(items, line, *inner_main, main_gap, row);

  // Cross sizes.
  for (Item& it : items) {
    if (it.size_cross) {
      it.cross = clampf(*it.size_cross, it.cross_limits.min, it.cross_limits.max);
      continue;
    }
    Known k;
    // Cross sizes are measured only now, at the flexed main size, so that text wraps at the width
    // it will really have.
    axis(k, row) = it.target;
    AvailableSpace am = AvailableSpace::definite(it.target);
    AvailableSpace ac = inner_cross ? AvailableSpace::definite(*inner_cross - it.box.margin_sum(!row))
                                    : avail_cross;
    Known pk = inner_known;
    // The main size is settled by this point even if it came from the items, so fractions of it
    // can now resolve.
    axis(pk, row) = inner_main;
    const Size sz = compute(cx, it.id, k, pk, row ? am : ac, row ? ac : am, false);
    it.cross = axis(sz, !row);
  }
  for (Line& line : lines) {
    for (std::size_t i = line.begin; i < line.end; ++i)
      line.cross = std::max(line.cross, items[i].cross + items[i].box.margin_sum(!row));
  }
  // A lone line fills a container of known cross size, whatever its items need, which gives
  // alignment the whole space to work in.
  if (lines.size() == 1 && inner_cross) lines[0].cross = *inner_cross;
  const float lines_cross = [&] {
    float sum = 0;
    for (const Line& l : lines) sum += l.cross;
    return sum + cross_gap * static_cast<float>(lines.size() - 1);
  }();
  if (!inner_cross) {
    const Limits cl = row ? hl : wl;
    inner_cross = clampf(lines_cross + b.sum(!row), cl.min, cl.max) - b.sum(!row);
    if (lines.size() == 1) lines[0].cross = *inner_cross;
  } else if (lines.size() > 1 && *inner_cross > lines_cross) {
    // Lines share the spare space equally: lines of 30 and 40 with a gap of 10 in a container of
    // 100 leave 20, so they become 40 and 50.
    const float extra = (*inner_cross - lines_cross) / static_cast<float>(lines.size());
    for (Line& l : lines) l.cross += extra;
  }
  for (const Line& line : lines) {
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items[i];
      // Stretching has to wait until the line's thickness is final. An item with a cross size of
      // its own keeps it.
      if (it.align == Align::Stretch && !it.size_cross)
        it.cross = clampf(line.cross - it.box.margin_sum(!row), it.cross_limits.min, it.cross_limits.max);
    }
  }

  const float width = row ? *inner_main + b.sum(true) : *inner_cross + b.sum(true);
  const float height = row ? *inner_cross + b.sum(false) : *inner_main + b.sum(false);
  const Size size = finish(w.value_or(width), h.value_or(height));
  if (!perform) return size;

  // Placement. Children are laid out against the final inner size.
  inner_w = size.width - b.sum(true);
  inner_h = size.height - b.sum(false);
  const Known final_inner{inner_w, inner_h};
  // Locations are relative to the container's outer corner, so the first line starts after the
  // border and padding.
  float line_pos = b.start(!row);
  for (Line& line : lines) {
    line.position = line_pos;
    line_pos += line.cross + cross_gap;
    const std::size_t count = line.end - line.begin;
    float used = 0;
    for (std::size_t i = line.begin; i < line.end; ++i)
      used += items[i].target + items[i].box.margin_sum(row);
    used += main_gap * static_cast<float>(count - 1);
    // Negative when the items overflow. Center then spills equally at both ends and End spills
    // past the start, while SpaceBetween leaves the gaps as they are.
    const float free = axis(Size{*inner_w, *inner_h}, row) - used;
    float offset = 0, between = main_gap;
    switch (s.justify) {
      case Justify::Start:
        break;
      case Justify::Center:
        offset = free / 2;
        break;
      case Justify::End:
        offset = free;
        break;
      case Justify::SpaceBetween:
        // Three items of 60 with a gap of 10 in 300 use 200; the 100 left adds 50 to each of the
        // two gaps.
        if (free > 0 && count > 1) between += free / static_cast<float>(count - 1);
        break;
    }
    float cursor = b.start(row) + offset;
    for (std::size_t i = line.begin; i < line.end; ++i) {
      Item& it = items[i];
      const float outer_cross = it.cross + it.box.margin_sum(!row);
      float cross_offset = 0;
      switch (it.align) {
        case Align::Start:
        case Align::Stretch:
          break;
        case Align::Center:
          cross_offset = (line.cross - outer_cross) / 2;
          break;
        case Align::End:
          cross_offset = line.cross - outer_cross;
          break;
      }
      Known k;
      axis(k, row) = it.target;
      axis(k, !row) = it.cross;
      // Both sizes are imposed here, so this call serves to lay out the child's own subtree at its
      // final size.
      const Size child = compute(cx, it.id, k, final_inner, AvailableSpace::definite(k.width.value()),
                                 AvailableSpace::definite(k.height.value()), true);
      auto& cn = cx.nodes[it.id];
      cn.size = child;
      const float main_pos = cursor + it.box.margin_start(row);
      const float cross_pos = line.position + cross_offset + it.box.margin_start(!row);
      cn.location = row ? Point{main_pos, cross_pos} : Point{cross_pos, main_pos};
      cursor += it.target + it.box.margin_sum(row) + between;
      // Relative insets shift the box after layout.
      const LayoutStyle& cs = cn.style;
      // The cursor has already moved on, so the shift does not affect siblings. Left wins over
      // right, and top over bottom.
      if (auto l = resolve(cs.inset.left, inner_w, cx.rem))
        cn.location.x += *l;
      else if (auto r = resolve(cs.inset.right, inner_w, cx.rem))
        cn.location.x -= *r;
      if (auto t = resolve(cs.inset.top, inner_h, cx.rem))
        cn.location.y += *t;
      else if (auto bt = resolve(cs.inset.bottom, inner_h, cx.rem))
        cn.location.y -= *bt;
    }
  }

  // Absolutely positioned children, against the padding box.
  const float pad_w = size.width - b.border.left - b.border.right;
  const float pad_h = size.height - b.border.top - b.border.bottom;
  for (LayoutId c : n.children) {
    auto& cn = cx.nodes[c];
    const LayoutStyle cs = cn.style;
    if (cs.display == Display::None) {
      cn.size = {};
      cn.location = {};
      continue;
    }
    if (cs.position != Position::Absolute) continue;
    const Box cb = box_of(cs, cx.rem);
    const auto left = resolve(cs.inset.left, pad_w, cx.rem);
    const auto right = resolve(cs.inset.right, pad_w, cx.rem);
    const auto top = resolve(cs.inset.top, pad_h, cx.rem);
    const auto bottom = resolve(cs.inset.bottom, pad_h, cx.rem);
    Known k;
    k.width = resolve(cs.size.width, pad_w, cx.rem);
    k.height = resolve(cs.size.height, pad_h, cx.rem);
    // Two opposite insets fix an unstated size: in a padding box 200 wide, left 10 and right 20
    // without margins give 170. Insets that overlap give 0.
    if (!k.width && left && right) k.width = std::max(0.0f, pad_w - *left - *right - cb.margin_sum(true));
    if (!k.height && top && bottom)
      k.height = std::max(0.0f, pad_h - *top - *bottom - cb.margin_sum(false));
    const Size child = compute(cx, c, k, Known{pad_w, pad_h}, AvailableSpace::definite(pad_w),
                               AvailableSpace::definite(pad_h), true);
    cn.size = child;
    // Insets count from inside the border, while locations count from the outer corner. In a box
    // 200 wide with a border of 1, a child 50 wide with right 10 lands at 139. Left wins when both
    // are set.
    cn.location.x = left    ? b.border.left + *left + cb.margin.left
                    : right ? size.width - b.border.right - *right - child.width - cb.margin.right
                            : b.start(true) + cb.margin.left;
    cn.location.y = top      ? b.border.top + *top + cb.margin.top
                    : bottom ? size.height - b.border.bottom - *bottom - child.height - cb.margin.bottom
                             : b.start(false) + cb.margin.top;
  }
  return size;
}

Size compute(Ctx& cx, LayoutId id, Known known, Known parent, AvailableSpace aw, AvailableSpace ah,
             bool perform) {
  // Layout passes skip the cache in both directions: a stored size would return without placing
  // the descendants.
  if (!perform) {
    for (const auto& e : cx.nodes[id].cache)
      if (e.known_width == known.width && e.known_height == known.height &&
          e.parent_width == parent.width && e.parent_height == parent.height &&
          e.available_width == aw && e.available_height == ah)
        return e.size;
  }
  const Size size = compute_impl(cx, id, known, parent, aw, ah, perform);
  if (!perform) {
    auto& cache = cx.nodes[id].cache;
    // Parents measure a child several times under different constraints, so a few results are kept
    // and the oldest makes room. Without them the repeated work would multiply at each level of
    // nesting.
    if (cache.size() >= 8) cache.erase(cache.begin());
    cache.push_back({known.width, known.height, parent.width, parent.height, aw, ah, size});
  }
  return size;
}

}  // namespace

// An id is the node's position in nodes_, so a parent is added after the children whose ids it is
// given.
LayoutId LayoutEngine::add(const LayoutStyle& style, std::vector<LayoutId> children) {
  nodes_.push_back({style, std::move(children), {}, {}, {}, {}, {}});
  return static_cast<LayoutId>(nodes_.size() - 1);
}

// The node gets no children, which is what makes compute_impl ask the callback for its content
// size.
LayoutId LayoutEngine::add_measured(const LayoutStyle& style, MeasureFn measure) {
  nodes_.push_back({style, {}, std::move(measure), {}, {}, {}, {}});
  return static_cast<LayoutId>(nodes_.size() - 1);
}

void LayoutEngine::compute(LayoutId root, Size available, float rem_size, bool fill_width) {
  base::check(root < nodes_.size(), "layout root out of range");
  // Cached sizes do not record the rem size they were computed with, so results of an earlier run
  // must not be reused.
  for (auto& n : nodes_) n.cache.clear();
  Ctx cx{nodes_, rem_size};
  const LayoutStyle& rs = nodes_[root].style;
  const Box rb = box_of(rs, rem_size);
  Known known;
  // Without an imposed width an auto root would be as wide as its content. In 800 of space with
  // margins of 10 on each side it gets 780.
  if (fill_width && rs.size.width.kind == Length::Kind::Auto)
    known.width = available.width - rb.margin_sum(true);
  Known parent{available.width, available.height};
  // The recursion writes sizes and locations for descendants but not for the node it starts at, so
  // the root's are set here.
  nodes_[root].size = ui::compute(cx, root, known, parent, AvailableSpace::definite(available.width),
                                  AvailableSpace::definite(available.height), true);
  nodes_[root].location = {rb.margin.left, rb.margin.top};
  // Absolute bounds, parents before children.
  nodes_[root].absolute = {nodes_[root].location, nodes_[root].size};
  std::vector<LayoutId> stack{root};
  while (!stack.empty()) {
    const LayoutId id = stack.back();
    stack.pop_back();
    const Point origin = nodes_[id].absolute.origin;
    for (LayoutId c : nodes_[id].children) {
      auto& cn = nodes_[c];
      // A location is relative to the parent's corner: a child at 5, 5 in a parent at 10, 20 lands
      // at 15, 25. It is set before the child is pushed, since the child's own children start from
      // it.
      cn.absolute = {{origin.x + cn.location.x, origin.y + cn.location.y}, cn.size};
      stack.push_back(c);
    }
  }
}

}  // namespace ui
