#pragma once
// A kitty picture as programs send it, for the benchmarks that flood a pane
// with pictures (pty-throughput, picture-flood).

#include <cstddef>
#include <string>
#include <string_view>

namespace bench {

// Programs split a picture's base64 into APCs of 4096 bytes: the parser and
// the registry meet the same sequence lengths as in real use.
inline constexpr std::size_t kitty_chunk_bytes = 4096;

// `base64` in chunks, `keys` ("a=T,f=100,q=2," and the like, with the
// trailing comma) on the first, m=1 on each but the last.
inline std::string kitty_chunks(std::string_view base64, std::string_view keys) {
  std::string out;
  out.reserve(base64.size() + (base64.size() / kitty_chunk_bytes + 1) * 16 + keys.size());
  for (std::size_t at = 0; at < base64.size(); at += kitty_chunk_bytes) {
    out += "\x1b_G";
    if (at == 0) out += keys;
    out += at + kitty_chunk_bytes >= base64.size() ? "m=0;" : "m=1;";
    out += base64.substr(at, kitty_chunk_bytes);
    out += "\x1b\\";
  }
  return out;
}

}  // namespace bench
