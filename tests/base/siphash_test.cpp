#include "base/siphash.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

// The hash of a message fed in pieces equals its hash fed whole, wherever
// the pieces break (a tail of a few bytes carried into the next piece, the
// length byte of the last block), and the keys change it.
TEST(SipHash13, PiecesHashLikeTheWhole) {
  std::string message;
  for (int i = 0; i < 40; ++i) message += static_cast<char>(i * 37 + 11);
  for (std::size_t length = 0; length <= message.size(); ++length) {
    const std::string whole = message.substr(0, length);
    const std::uint64_t expected = base::siphash13(0, 0, whole);
    for (std::size_t split = 0; split <= length; ++split) {
      for (std::size_t second = split; second <= length; second += 3) {
        base::SipHasher13 hash;
        hash.write(whole.substr(0, split));
        hash.write(whole.substr(split, second - split));
        hash.write(whole.substr(second));
        ASSERT_EQ(hash.finish(), expected) << length << " split at " << split << ", " << second;
      }
    }
    EXPECT_NE(base::siphash13(1, 0, whole), expected) << length;
    EXPECT_NE(base::siphash13(0, 1, whole), expected) << length;
  }
  EXPECT_NE(base::siphash13(0, 0, std::string(8, '\0')), base::siphash13(0, 0, std::string(9, '\0')));
}

}  // namespace
