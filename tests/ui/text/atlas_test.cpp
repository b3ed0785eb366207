#include "ui/text/atlas.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace ui {
namespace {

bool overlap(const AtlasBounds& a, const AtlasBounds& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Fills an atlas with tiles of mixed sizes, each painted with its own value,
// then checks that no two tiles of a page overlap, every tile lies inside
// its page, and every tile still holds its own pixels (growing a page must
// not move them).
TEST(AtlasPacking, TilesNeverOverlapAndKeepTheirPixels) {
  for (AtlasKind kind : {AtlasKind::Monochrome, AtlasKind::Polychrome}) {
    SCOPED_TRACE(kind == AtlasKind::Monochrome ? "monochrome" : "polychrome");
    Atlas atlas(kind, {64, 256, 3});
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::uint32_t> side(1, 40);
    std::vector<std::pair<AtlasTile, std::uint8_t>> tiles;
    const std::uint32_t bpp = atlas.bytes_per_pixel();
    for (int i = 0; i < 400; ++i) {
      const std::uint32_t w = side(rng), h = side(rng);
      const auto value = static_cast<std::uint8_t>(i % 255 + 1);
      std::vector<std::uint8_t> pixels(std::size_t{w} * h * bpp, value);
      auto tile = atlas.insert(w, h, pixels, w * bpp);
      if (!tile) break;
      EXPECT_EQ(tile->bounds.width, w);
      EXPECT_EQ(tile->bounds.height, h);
      tiles.emplace_back(*tile, value);
    }
    ASSERT_GT(tiles.size(), 100u);
    EXPECT_EQ(atlas.page_count(), 3u);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      const AtlasTile& t = tiles[i].first;
      const std::uint32_t size = atlas.page_size(t.page);
      ASSERT_LE(t.bounds.x + t.bounds.width, size);
      ASSERT_LE(t.bounds.y + t.bounds.height, size);
      for (std::size_t j = i + 1; j < tiles.size(); ++j) {
        if (tiles[j].first.page == t.page) {
          ASSERT_FALSE(overlap(t.bounds, tiles[j].first.bounds)) << i << " " << j;
        }
      }
      const auto page = atlas.page_pixels(t.page);
      for (std::uint32_t y = 0; y < t.bounds.height; ++y)
        for (std::uint32_t x = 0; x < t.bounds.width; ++x)
          ASSERT_EQ(page[((t.bounds.y + y) * std::size_t{size} + t.bounds.x + x) * bpp], tiles[i].second);
    }
  }
}

TEST(AtlasPacking, PageGrowsBeforeAnotherOpensAndFullIsReported) {
  Atlas atlas(AtlasKind::Monochrome, {32, 64, 2});
  std::vector<AtlasTile> tiles;
  while (auto tile = atlas.allocate(15, 15)) tiles.push_back(*tile);
  // 16x16 with padding: 4 per 32-px page, 16 once grown to 64; two pages.
  EXPECT_EQ(tiles.size(), 32u);
  EXPECT_EQ(atlas.page_size(0), 64u);
  EXPECT_EQ(atlas.page_size(1), 64u);
  EXPECT_EQ(tiles[3].page, 0u);
  EXPECT_EQ(tiles[16].page, 1u);
  EXPECT_FALSE(atlas.allocate(1, 1));

  // Tiles that can never fit are refused without touching the atlas.
  Atlas other(AtlasKind::Monochrome, {32, 64, 2});
  EXPECT_FALSE(other.allocate(64, 1));
  EXPECT_FALSE(other.allocate(0, 5));
  EXPECT_EQ(other.page_count(), 0u);
  EXPECT_TRUE(other.allocate(63, 63));

  atlas.clear();
  EXPECT_EQ(atlas.page_count(), 0u);
  auto fresh = atlas.allocate(15, 15);
  ASSERT_TRUE(fresh);
  EXPECT_GT(fresh->id, tiles.back().id);  // ids are not reused after a clear
}

TEST(AtlasUpdates, WritesAreListedUntilAPageGrows) {
  Atlas atlas(AtlasKind::Monochrome, {32, 64, 1});
  const std::vector<std::uint8_t> pixels(20 * 20, 9);
  auto a = atlas.insert(15, 15, pixels, 20);
  auto updates = atlas.take_updates();
  ASSERT_EQ(updates.size(), 1u);  // the new page as a whole
  EXPECT_TRUE(updates[0].whole_page);
  EXPECT_EQ(updates[0].bounds, (AtlasBounds{0, 0, 32, 32}));
  EXPECT_TRUE(atlas.take_updates().empty());

  auto b = atlas.insert(10, 10, pixels, 20);
  auto c = atlas.insert(5, 5, pixels, 20);
  updates = atlas.take_updates();
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0].bounds, b->bounds);
  EXPECT_EQ(updates[1].bounds, c->bounds);
  EXPECT_FALSE(updates[0].whole_page);

  // A tile that needs the page to grow turns every pending write into one
  // upload of the whole, larger page.
  atlas.insert(5, 5, pixels, 20);
  auto big = atlas.insert(20, 20, pixels, 20);
  ASSERT_TRUE(big);
  ASSERT_EQ(atlas.page_size(0), 64u);
  updates = atlas.take_updates();
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_TRUE(updates[0].whole_page);
  EXPECT_EQ(updates[0].bounds, (AtlasBounds{0, 0, 64, 64}));
  EXPECT_EQ(atlas.page_pixels(0)[a->bounds.y * 64 + a->bounds.x], 9);
}

}  // namespace
}  // namespace ui
