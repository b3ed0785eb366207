#pragma once
// SipHash-1-3 (one compression round a block, three finalisation rounds),
// fed incrementally: a fast keyed hash whose value is fixed across runs,
// platforms and releases, so a name made from it stays the same, and whose
// 64 bits keep collisions between different inputs out of reach in
// practice.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace base {

class SipHasher13 {
 public:
  SipHasher13() = default;
  SipHasher13(std::uint64_t k0, std::uint64_t k1) {
    v0_ ^= k0;
    v1_ ^= k1;
    v2_ ^= k0;
    v3_ ^= k1;
  }

  void write(const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    length_ += n;
    if (ntail_ == 0) {
      // Whole words straight from the input.
      for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t m = 0;
        for (int i = 0; i < 8; ++i) m |= std::uint64_t{p[i]} << (8 * i);
        compress(m);
      }
    }
    while (n > 0) {
      tail_ |= std::uint64_t{*p++} << (8 * ntail_);
      --n;
      if (++ntail_ == 8) {
        compress(tail_);
        tail_ = 0;
        ntail_ = 0;
      }
    }
  }
  void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }
  void write_u8(std::uint8_t v) { write(&v, 1); }

  // The hash of everything written. The last block holds the bytes left
  // over and the length's low byte on top.
  std::uint64_t finish() {
    compress(tail_ | (length_ & 0xff) << 56);
    v2_ ^= 0xff;
    round();
    round();
    round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }

  std::uint64_t v0_ = 0x736f6d6570736575ull;
  std::uint64_t v1_ = 0x646f72616e646f6dull;
  std::uint64_t v2_ = 0x6c7967656e657261ull;
  std::uint64_t v3_ = 0x7465646279746573ull;
  std::uint64_t tail_ = 0;
  std::uint64_t length_ = 0;
  int ntail_ = 0;
};

inline std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  SipHasher13 hash(k0, k1);
  hash.write(bytes);
  return hash.finish();
}

}  // namespace base
