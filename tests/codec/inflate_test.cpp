/*
 * Checks that inflate_zlib returns a prefix of the original data, bounded by the caller's byte cap
 * and by how much of the stream can be decoded. Each case packs bytes with zlib_compress, passes
 * them on whole, cut or damaged, and compares the result with the matching prefix.
 */
#include "codec/inflate.hpp"

#include <gtest/gtest.h>

#include <string>

#include "picture_files.hpp"

namespace {

using codec::inflate_zlib;
using codec::test::zlib_compress;

std::string sample(std::size_t n) {
  std::string s(n, '\0');
  // The i / 251 term shifts the 256-byte cycle of i * 7, so output misplaced by a whole cycle does
  // not compare equal.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

TEST(InflateZlib, StopsAtTheCapOrTheEndOfTheStream) {
  const std::string data = sample(300'000);
  const std::string packed = zlib_compress(data);
  EXPECT_EQ(inflate_zlib(packed, 1'000'000), data);
  EXPECT_EQ(inflate_zlib(packed, data.size()), data);
  EXPECT_EQ(inflate_zlib(packed, 65'536), data.substr(0, 65'536));
  EXPECT_EQ(inflate_zlib(packed, 1), data.substr(0, 1));
  EXPECT_EQ(inflate_zlib(packed, 0), "");
}

TEST(InflateZlib, ABombStopsAtTheCap) {
  // 64 MiB of zeros pack into about 64 KiB; the cap bounds what they cost.
  const std::string packed = zlib_compress(std::string(64 << 20, '\0'));
  ASSERT_LT(packed.size(), 1u << 20);
  EXPECT_EQ(inflate_zlib(packed, 4096), std::string(4096, '\0'));
}

TEST(InflateZlib, CorruptOrTruncatedStreamsGiveWhatCameOut) {
  const std::string data = sample(200'000);
  const std::string packed = zlib_compress(data);
  const std::string cut = inflate_zlib(packed.substr(0, packed.size() / 2), 1'000'000);
  EXPECT_LT(cut.size(), data.size());
  EXPECT_EQ(cut, data.substr(0, cut.size()));
  EXPECT_EQ(inflate_zlib("not zlib at all", 100), "");
  std::string damaged = packed;
  // Flipped bits may still decode into wrong bytes, so the check below bounds the size and leaves
  // the content open.
  damaged[damaged.size() / 2] ^= 0x55;
  const std::string partial = inflate_zlib(damaged, 1'000'000);
  EXPECT_LE(partial.size(), 1'000'000u);
  EXPECT_EQ(inflate_zlib("", 100), "");
}

}  // namespace
