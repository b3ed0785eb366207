/*
 * Packs rectangles into square pages held in CPU memory and lists the regions that still have to
 * reach the GPU. Each page has a skyline, a left-to-right run of nodes telling how far down each
 * span of x is used, and new tiles rest on it. allocate() finds a place, growing or opening pages
 * as needed, write() copies the pixels in and records an update, and take_updates() hands over the
 * list and empties it.
 */
#include "ui/text/atlas.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "base/check.hpp"

namespace ui {
namespace {

// One empty pixel right of and below every tile, so linear sampling at a
// tile's edge never reads its neighbour.
constexpr std::uint32_t padding = 1;

// A candidate place: the tile's left edge is at the x of skyline node `node`, and its first row is
// y.
struct Fit {
  std::size_t node;
  std::uint32_t y;
};

// Where a w x h rectangle resting on the skyline at `node` would sit, if it fits.
template <typename Node>
std::optional<std::uint32_t> fit_at(const std::vector<Node>& skyline, std::size_t node,
                                    std::uint32_t w, std::uint32_t h, std::uint32_t size) {
  const std::uint32_t x = skyline[node].x;
  if (x + w > size) return std::nullopt;
  std::uint32_t y = 0;
  // The rectangle may span several nodes and must clear the furthest of them. With nodes of width
  // 10 at y 5 and width 20 at y 8, a width of 15 rests at y 8, and the gap under its left part is
  // given up.
  std::uint32_t covered = 0;
  for (std::size_t i = node; covered < w; ++i) {
    if (i == skyline.size()) return std::nullopt;
    y = std::max(y, skyline[i].y);
    if (y + h > size) return std::nullopt;
    covered += skyline[i].width;
  }
  return y;
}

// Bottom-left rule: the lowest top edge wins, then the narrowest resting node,
// which keeps the skyline flat and the waste under tiles small.
template <typename Node>
std::optional<Fit> best_fit(const std::vector<Node>& skyline, std::uint32_t w, std::uint32_t h,
                            std::uint32_t size) {
  std::optional<Fit> best;
  std::uint32_t best_top = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t best_width = std::numeric_limits<std::uint32_t>::max();
  for (std::size_t i = 0; i < skyline.size(); ++i) {
    auto y = fit_at(skyline, i, w, h, size);
    if (!y) continue;
    const std::uint32_t top = *y + h;
    // Both comparisons are strict, so on a full tie the leftmost node stays.
    if (top < best_top || (top == best_top && skyline[i].width < best_width)) {
      best = Fit{i, *y};
      best_top = top;
      best_width = skyline[i].width;
    }
  }
  return best;
}

// Raises the skyline under a placed tile. Continuing the example in fit_at, a 15 x 4 tile at y 8
// adds the node {0, 12, 15}, removes the first old node and cuts the second to x 15, width 15.
template <typename Node>
void place(std::vector<Node>& skyline, const Fit& fit, std::uint32_t w, std::uint32_t h) {
  const std::uint32_t x = skyline[fit.node].x;
  skyline.insert(skyline.begin() + static_cast<std::ptrdiff_t>(fit.node), Node{x, fit.y + h, w});
  // Shrink or remove the nodes the new one now covers.
  for (std::size_t i = fit.node + 1; i < skyline.size();) {
    const std::uint32_t end = x + w;
    if (skyline[i].x >= end) break;
    const std::uint32_t node_end = skyline[i].x + skyline[i].width;
    if (node_end <= end) {
      skyline.erase(skyline.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    skyline[i].width = node_end - end;
    skyline[i].x = end;
    break;
  }
  // Joins neighbours of equal height. The index stays put after a join, so a run of three
  // collapses into one node; left split, the pieces would distort the narrowest-node tie-break.
  for (std::size_t i = 0; i + 1 < skyline.size();) {
    if (skyline[i].y == skyline[i + 1].y) {
      skyline[i].width += skyline[i + 1].width;
      skyline.erase(skyline.begin() + static_cast<std::ptrdiff_t>(i + 1));
    } else {
      ++i;
    }
  }
}

}  // namespace

Atlas::Atlas(AtlasKind kind, AtlasLimits limits) : kind_(kind), limits_(limits) {
  // A zero initial size would make the doubling loop in open_page run forever.
  base::check(limits_.initial_size > 0 && limits_.initial_size <= limits_.max_size,
              "atlas initial size must be positive and at most the maximum");
}

std::optional<AtlasTile> Atlas::allocate(std::uint32_t width, std::uint32_t height) {
  // The packer works with the padded size, while the returned bounds keep the size asked for.
  const std::uint32_t w = width + padding;
  const std::uint32_t h = height + padding;
  if (width == 0 || height == 0 || w > limits_.max_size || h > limits_.max_size)
    return std::nullopt;

  auto open_page = [&] {
    Page page;
    page.size = limits_.initial_size;
    while (page.size < std::max(w, h)) page.size *= 2;
    // Doubling can overshoot a maximum that is not a doubling of the initial size: 512 and 3000
    // would give 4096. The tile still fits after the cut, as larger ones were refused above.
    page.size = std::min(page.size, limits_.max_size);
    page.pixels.assign(std::size_t{page.size} * page.size * bytes_per_pixel(), 0);
    page.skyline.push_back({0, 0, page.size});
    pages_.push_back(std::move(page));
    // The bounds stay empty here because the page may still grow; take_updates() fills them in.
    updates_.push_back({static_cast<std::uint32_t>(pages_.size() - 1), {}, true});
  };
  // Doubling keeps the tiles where they are: the old pixels are copied into
  // the top-left corner and the new area joins the skyline at height 0.
  auto grow_page = [&](std::uint32_t index) {
    Page& page = pages_[index];
    const std::uint32_t old_size = page.size;
    const std::uint32_t size = std::min(old_size * 2, limits_.max_size);
    const std::size_t bpp = bytes_per_pixel();
    std::vector<std::uint8_t> pixels(std::size_t{size} * size * bpp, 0);
    for (std::uint32_t row = 0; row < old_size; ++row)
      std::memcpy(pixels.data() + row * size * bpp, page.pixels.data() + row * old_size * bpp,
                  old_size * bpp);
    page.pixels = std::move(pixels);
    page.size = size;
    // Only the strip to the right needs skyline, either by widening a last node at height 0 or by
    // adding one. The new rows below need none, since fit_at takes the page height from `size`.
    if (page.skyline.back().y == 0)
      page.skyline.back().width += size - old_size;
    else
      page.skyline.push_back({old_size, 0, size - old_size});
    // The whole-page update covers the earlier regions of this page, so they are dropped.
    std::erase_if(updates_, [&](const AtlasUpdate& u) { return u.page == index; });
    updates_.push_back({index, {}, true});
  };

  for (std::uint32_t index = 0;; ++index) {
    if (index == pages_.size()) {
      if (pages_.size() == limits_.max_pages) return std::nullopt;
      open_page();
    }
    // Only the last page grows: earlier ones are already at the maximum.
    while (true) {
      Page& page = pages_[index];
      if (auto fit = best_fit(page.skyline, w, h, page.size)) {
        // Read the node before place() runs, since that call rewrites the skyline `fit` points
        // into.
        const AtlasBounds bounds{page.skyline[fit->node].x, fit->y, width, height};
        place(page.skyline, *fit, w, h);
        return AtlasTile{kind_, index, next_id_++, bounds};
      }
      if (index + 1 != pages_.size() || page.size == limits_.max_size) break;
      grow_page(index);
    }
  }
}

void Atlas::write(const AtlasTile& tile, std::span<const std::uint8_t> pixels, std::size_t stride) {
  base::check(tile.kind == kind_ && tile.page < pages_.size(), "tile from another atlas");
  Page& page = pages_[tile.page];
  const std::size_t bpp = bytes_per_pixel();
  const std::size_t row_bytes = tile.bounds.width * bpp;
  // The last row need not be padded to the stride: 3 rows of 5 bytes with stride 8 need 8 * 2 + 5
  // = 21 bytes.
  base::check(stride >= row_bytes && (tile.bounds.height == 0 ||
                                      pixels.size() >= stride * (tile.bounds.height - 1) + row_bytes),
              "tile pixels too short");
  for (std::uint32_t row = 0; row < tile.bounds.height; ++row)
    std::memcpy(page.pixels.data() + ((tile.bounds.y + row) * std::size_t{page.size} + tile.bounds.x) * bpp,
                pixels.data() + row * stride, row_bytes);
  // A pending whole-page update already carries these pixels, so a second entry would only upload
  // them twice.
  const bool whole = std::any_of(updates_.begin(), updates_.end(), [&](const AtlasUpdate& u) {
    return u.page == tile.page && u.whole_page;
  });
  if (!whole) updates_.push_back({tile.page, tile.bounds, false});
}

std::optional<AtlasTile> Atlas::insert(std::uint32_t width, std::uint32_t height,
                                       std::span<const std::uint8_t> pixels, std::size_t stride) {
  auto tile = allocate(width, height);
  if (tile) write(*tile, pixels, stride);
  return tile;
}

std::vector<AtlasUpdate> Atlas::take_updates() {
  for (auto& u : updates_)
    if (u.whole_page) u.bounds = {0, 0, pages_[u.page].size, pages_[u.page].size};
  return std::exchange(updates_, {});
}

void Atlas::clear() {
  pages_.clear();
  // Pending updates must go with the pages, because take_updates() uses their page numbers to
  // index pages_.
  updates_.clear();
}

}  // namespace ui
