#pragma once
// SipHash-1-3 (one compression round per block, three finalisation rounds)
// over a byte string: a fast keyed hash whose value is fixed across runs,
// platforms and releases, so a name made from it stays the same.

#include <cstdint>
#include <string_view>

namespace markdown {

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes);

}  // namespace markdown
