/*
 * Runs zlib's streaming inflate in a loop, growing the output string by chunks that double from 64
 * KiB to 16 MiB. Each round refills the input if it is used up, then trims the string to what was
 * written.
 */
#include "codec/inflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace codec {

std::string inflate_zlib(std::string_view data, std::size_t cap) {
  std::string out;
  if (cap == 0 || data.empty()) return out;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return out;
  // zlib counts in uInt; larger inputs are fed in slices.
  constexpr std::size_t slice = UINT_MAX / 2;
  std::size_t fed = 0;
  std::size_t chunk = std::min<std::size_t>(cap, 64 * 1024);
  for (;;) {
    if (zs.avail_in == 0 && fed < data.size()) {
      const std::size_t n = std::min(slice, data.size() - fed);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + fed));
      zs.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    const std::size_t have = out.size();
    // Never zero, since the loop ends once the cap is reached. A cap of 100,000 gives rounds of
    // 65,536 and 34,464.
    const std::size_t want = std::min(chunk, cap - have);
    out.resize(have + want);
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + have);
    zs.avail_out = static_cast<uInt>(want);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    out.resize(have + (want - zs.avail_out));
    if (rc != Z_OK || out.size() >= cap) break;  // end, error or cap
    // A full output buffer may mean zlib still holds bytes to deliver, so only spare room shows
    // that the input is exhausted.
    if (zs.avail_in == 0 && fed >= data.size() && zs.avail_out != 0) break;  // input ran out
    chunk = std::min<std::size_t>(chunk * 2, 16 * 1024 * 1024);
  }
  inflateEnd(&zs);
  return out;
}

}  // namespace codec
