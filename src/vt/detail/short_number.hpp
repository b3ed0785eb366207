#pragma once
// The value of a parameter of up to four digits, read from the bytes of a
// control sequence without a loop; shared by the parser's fast path and
// SGR applied straight from a sequence's bytes.

#include <cstdint>
#include <cstring>

namespace vt::detail {

// The value of the `length` (0 to 4) digits at `p`; eight bytes are read.
// The digits move to the top bytes of a 32-bit word, the first highest in
// the number's order, with zero bytes before them as leading zeros; a
// digit's value is its low four bits; two multiplications then combine
// pairs and pairs of pairs.
[[gnu::always_inline]] inline std::uint32_t short_number(const std::uint8_t* p, unsigned length) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  std::uint32_t w = static_cast<std::uint32_t>(x << (8 * (4 - length))) & 0x0F0F0F0Fu;
  w = (w * 10 + (w >> 8)) & 0x00FF00FFu;
  return (w * 100 + (w >> 16)) & 0xFFFFu;
}

}  // namespace vt::detail
