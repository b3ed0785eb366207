#pragma once
// The split-layout tree of one tab: leaves are panes, splits share their
// extent among their children by ratio. One template serves the live form
// (leaves are PaneIds) and the saved form (leaves are SavedPanes). Every
// operation is a plain recursive walk; trees hold a handful of panes.
//
// Invariants the operations keep: a split has at least two children; it has
// one ratio per child, each positive and finite, summing to 1 within
// ratio_tolerance; a leaf value occurs at most once in a tree.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace panes {

// Horizontal: children side by side, left to right (ratios share the width);
// Vertical: stacked top to bottom (ratios share the height).
enum class Axis : std::uint8_t { Horizontal, Vertical };

// Direction codes shared by splitting, focus moves and resizing.
enum Direction : int { Left = 0, Right = 1, Up = 2, Down = 3 };

inline constexpr Axis axis_of(int direction) { return direction <= Right ? Axis::Horizontal : Axis::Vertical; }
// Right and down put the new pane after the target, left and up before it.
inline constexpr bool places_after(int direction) { return direction == Right || direction == Down; }

// Ratios whose sum is this close to 1 are left as they are.
inline constexpr float ratio_tolerance = 1e-4f;
// A divider move smaller than this changes nothing.
inline constexpr float min_divider_move = 1e-6f;

// What a pane's startup command does when it ends.
enum class OnExit : std::uint8_t { Shell, Close, Restart };

// A pane as saved: where it was, and the command it starts with.
struct SavedPane {
  std::string cwd;
  std::optional<std::string> command;
  OnExit on_exit = OnExit::Shell;
  // The markdown file a preview pane shows. Its `command` (the pager of the
  // page file in the cache) is kept for readers that know no previews; a
  // reader that does renders the file again instead, since the cached page
  // may be stale or gone.
  std::optional<std::string> preview = std::nullopt;
  // A What's New pane: its page comes from the release notes of the build
  // that restores it, not from the page file its `command` shows.
  bool whats_new = false;
  // The picture a viewer pane shows. Its `command` is the viewer, which a
  // reader that knows pictures builds again for the picture as it is then.
  std::optional<std::string> picture = std::nullopt;
  // What the status bar calls `command` when it is Zelta's own: the
  // editor's one-liner shows as "vim notes.txt:12".
  std::optional<std::string> label = std::nullopt;
  friend bool operator==(const SavedPane&, const SavedPane&) = default;
};

// Child indices from the root to a node; empty for the root itself.
using Path = std::vector<std::size_t>;

template <class Leaf>
struct Node {
  struct Split {
    std::vector<Node> children;
    std::vector<float> ratios;  // one per child, same order
    Axis axis = Axis::Horizontal;
    friend bool operator==(const Split&, const Split&) = default;
  };

  Node(Leaf leaf) : value(std::move(leaf)) {}
  Node(Split split) : value(std::move(split)) {}

  const Leaf* leaf() const { return std::get_if<Leaf>(&value); }
  Split* split() { return std::get_if<Split>(&value); }
  const Split* split() const { return std::get_if<Split>(&value); }

  std::variant<Leaf, Split> value;
  friend bool operator==(const Node&, const Node&) = default;
};

// n entries of 1/n (computed in 32-bit float); empty for 0.
inline std::vector<float> even_ratios(std::size_t n) {
  if (n == 0) return {};
  return std::vector<float>(n, 1.0f / static_cast<float>(n));
}

namespace detail {

inline void normalize_one(std::vector<float>& ratios, std::size_t children) {
  bool usable = ratios.size() == children;
  for (float r : ratios) usable = usable && r > 0 && std::isfinite(r);
  if (!usable) {
    ratios = even_ratios(children);
    return;
  }
  // In double: two ratios near the float's largest sum to infinity, and
  // each then became 0.
  double sum = 0;
  for (float r : ratios) sum += r;
  if (std::fabs(sum - 1.0) <= ratio_tolerance) return;
  for (float& r : ratios) {
    r = static_cast<float>(r / sum);
    // One far smaller than the others falls to 0 and its pane would vanish.
    if (!(r > 0)) {
      ratios = even_ratios(children);
      return;
    }
  }
}

template <class Leaf>
void collect(const Node<Leaf>& node, std::vector<Leaf>& out) {
  if (const Leaf* leaf = node.leaf()) {
    out.push_back(*leaf);
    return;
  }
  for (const Node<Leaf>& child : node.split()->children) collect(child, out);
}

template <class Leaf>
bool find_path(const Node<Leaf>& node, const Leaf& pane, Path& path) {
  if (const Leaf* leaf = node.leaf()) return *leaf == pane;
  const auto& children = node.split()->children;
  for (std::size_t i = 0; i < children.size(); ++i) {
    path.push_back(i);
    if (find_path(children[i], pane, path)) return true;
    path.pop_back();
  }
  return false;
}

template <class Leaf>
bool is_leaf_of(const Node<Leaf>& node, const Leaf& pane) {
  const Leaf* leaf = node.leaf();
  return leaf != nullptr && *leaf == pane;
}

// The node `depth` steps down `path`, or null when a step leaves the tree.
template <class Leaf>
Node<Leaf>* follow(Node<Leaf>& root, const Path& path, std::size_t depth) {
  if (depth > path.size()) return nullptr;
  Node<Leaf>* node = &root;
  for (std::size_t d = 0; d < depth; ++d) {
    auto* split = node->split();
    if (split == nullptr || path[d] >= split->children.size()) return nullptr;
    node = &split->children[path[d]];
  }
  return node;
}

}  // namespace detail

// Repairs and rescales the ratios of every split of the subtree: a ratio
// list of the wrong length, or holding 0, a negative or a non-finite entry,
// becomes even; a usable list whose sum is off 1 by more than the tolerance
// is divided by its sum.
template <class Leaf>
void normalize_ratios(Node<Leaf>& node) {
  auto* split = node.split();
  if (split == nullptr) return;
  detail::normalize_one(split->ratios, split->children.size());
  for (Node<Leaf>& child : split->children) normalize_ratios(child);
}

// Every split of the subtree gets even ratios.
template <class Leaf>
void equalize(Node<Leaf>& node) {
  auto* split = node.split();
  if (split == nullptr) return;
  split->ratios = even_ratios(split->children.size());
  for (Node<Leaf>& child : split->children) equalize(child);
}

// Leaves depth first, children in order: left to right, top to bottom.
template <class Leaf>
std::vector<Leaf> leaves_in_order(const Node<Leaf>& node) {
  std::vector<Leaf> out;
  detail::collect(node, out);
  return out;
}

// The same, appended to `out` (the saved form's name for it).
template <class Leaf>
void saved_leaves(const Node<Leaf>& node, std::vector<Leaf>& out) {
  detail::collect(node, out);
}

// The path of the leaf holding `pane`; none when it is absent.
template <class Leaf>
std::optional<Path> path_to(const Node<Leaf>& node, const Leaf& pane) {
  Path path;
  if (!detail::find_path(node, pane, path)) return std::nullopt;
  return path;
}

// Puts `added` next to `target` in the direction given: split along the
// axis of the target's parent, it becomes a sibling sharing the target's
// former share; across it, the target's leaf becomes a two-child split.
// False when `target` is absent.
template <class Leaf>
bool insert_split(Node<Leaf>& node, const Leaf& target, int direction, const Leaf& added) {
  const Axis axis = axis_of(direction);
  const bool after = places_after(direction);
  if (const Leaf* leaf = node.leaf()) {
    if (!(*leaf == target)) return false;
    typename Node<Leaf>::Split split;
    split.axis = axis;
    split.ratios = {0.5f, 0.5f};
    split.children.emplace_back(after ? *leaf : added);
    split.children.emplace_back(after ? added : *leaf);
    node.value = std::move(split);
    return true;
  }
  auto& split = *node.split();
  if (split.axis == axis) {
    for (std::size_t i = 0; i < split.children.size(); ++i) {
      if (!detail::is_leaf_of(split.children[i], target)) continue;
      if (i < split.ratios.size()) {
        const float half = split.ratios[i] / 2;
        split.ratios[i] = half;
        split.ratios.insert(split.ratios.begin() + static_cast<std::ptrdiff_t>(i), half);
      }
      const std::size_t at = after ? i + 1 : i;
      split.children.insert(split.children.begin() + static_cast<std::ptrdiff_t>(at), Node<Leaf>(added));
      detail::normalize_one(split.ratios, split.children.size());
      return true;
    }
  }
  for (Node<Leaf>& child : split.children)
    if (insert_split(child, target, direction, added)) return true;
  return false;
}

// Removes the leaf of `pane`; a split left with one child is replaced by
// that child, otherwise the freed share goes to the rest in proportion.
// Splits of the same axis are never merged. False when the pane is absent
// or `node` is itself a leaf (the caller handles a one-pane layout).
template <class Leaf>
bool remove_pane(Node<Leaf>& node, const Leaf& pane) {
  auto* split = node.split();
  if (split == nullptr || split->children.empty()) return false;
  for (std::size_t i = 0; i < split->children.size(); ++i) {
    if (!detail::is_leaf_of(split->children[i], pane)) continue;
    split->children.erase(split->children.begin() + static_cast<std::ptrdiff_t>(i));
    if (i < split->ratios.size()) split->ratios.erase(split->ratios.begin() + static_cast<std::ptrdiff_t>(i));
    if (split->children.size() == 1) {
      Node<Leaf> only = std::move(split->children.front());
      node = std::move(only);
    } else {
      detail::normalize_one(split->ratios, split->children.size());
    }
    return true;
  }
  for (Node<Leaf>& child : split->children) {
    if (!remove_pane(child, pane)) continue;
    if (auto* inner = child.split(); inner != nullptr && inner->children.size() == 1) {
      Node<Leaf> only = std::move(inner->children.front());
      child = std::move(only);
    }
    return true;
  }
  return false;
}

// The least extent along `axis` that leaves every pane of `node` at least
// `pane_minimum`, in the same unit, with the ratios inside it as they are:
// panes side by side along the axis each need their share of it, panes
// across it only the most any one of them needs.
template <class Leaf>
float least_extent(const Node<Leaf>& node, Axis axis, float pane_minimum) {
  const auto* split = node.split();
  if (split == nullptr) return pane_minimum;
  float need = 0;
  for (std::size_t i = 0; i < split->children.size(); ++i) {
    float child = least_extent(split->children[i], axis, pane_minimum);
    if (split->axis == axis) {
      const float share = i < split->ratios.size() ? split->ratios[i] : 0.0f;
      child = share > 0 ? child / share : 1.0f;
    }
    need = std::max(need, child);
  }
  return need;
}

// Moves divider j (between children j and j + 1) of the split reached by
// the first `depth` entries of `path`, by `delta` of the split's extent
// (positive: right or down). No pane on either side drops below `minimum`
// of the split's extent (clamped to [0, 0.5]), so a child holding panes
// side by side keeps room for each of them; a child already below what it
// needs cannot shrink. True when a ratio changed.
template <class Leaf>
bool move_divider(Node<Leaf>& root, const Path& path, std::size_t depth, std::size_t j, float delta,
                  float minimum) {
  Node<Leaf>* node = detail::follow(root, path, depth);
  if (node == nullptr) return false;
  auto* split = node->split();
  if (split == nullptr || j + 1 >= split->ratios.size() || !std::isfinite(delta)) return false;
  minimum = std::isnan(minimum) ? 0.0f : std::clamp(minimum, 0.0f, 0.5f);
  const float a = split->ratios[j];
  const float b = split->ratios[j + 1];
  const float least_a = std::min(least_extent(split->children[j], split->axis, minimum), 1.0f);
  const float least_b = std::min(least_extent(split->children[j + 1], split->axis, minimum), 1.0f);
  const float move = std::clamp(delta, -std::max(a - least_a, 0.0f), std::max(b - least_b, 0.0f));
  if (std::fabs(move) < min_divider_move) return false;
  split->ratios[j] = a + move;
  split->ratios[j + 1] = b - move;
  detail::normalize_one(split->ratios, split->children.size());
  return true;
}

// Moves the divider nearest the pane along `axis` at its closest ancestor
// split of that axis; a positive delta grows the pane's branch whether it
// is first, inside or last. Only that one ancestor is tried.
template <class Leaf>
bool resize_toward(Node<Leaf>& root, const Leaf& pane, Axis axis, float delta, float minimum) {
  const std::optional<Path> path = path_to(root, pane);
  if (!path) return false;
  for (std::size_t depth = path->size(); depth-- > 0;) {
    Node<Leaf>* node = detail::follow(root, *path, depth);
    auto* split = node != nullptr ? node->split() : nullptr;
    if (split == nullptr || split->axis != axis) continue;
    const std::size_t f = (*path)[depth];
    if (f + 1 < split->children.size()) return move_divider(root, *path, depth, f, delta, minimum);
    if (f > 0) return move_divider(root, *path, depth, f - 1, -delta, minimum);
    return false;
  }
  return false;
}

// A deep copy of a split's children, for a render that draws from a copy.
template <class Leaf>
std::vector<Node<Leaf>> clone_layout_children(const std::vector<Node<Leaf>>& children) {
  return children;
}

// The same tree with every leaf mapped through `f` (live to saved form).
template <class Out, class In, class F>
Node<Out> map_leaves(const Node<In>& node, F&& f) {
  if (const In* leaf = node.leaf()) return Node<Out>(f(*leaf));
  const auto& split = *node.split();
  typename Node<Out>::Split out;
  out.axis = split.axis;
  out.ratios = split.ratios;
  out.children.reserve(split.children.size());
  for (const Node<In>& child : split.children) out.children.push_back(map_leaves<Out>(child, f));
  return Node<Out>(std::move(out));
}

}  // namespace panes
