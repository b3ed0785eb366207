/*
 * Collects kernel random bytes in a buffer, then spells them as hex text.
 */
#include "os/random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace os {

SysResult<std::string> random_hex(std::size_t byte_count) {
  std::vector<unsigned char> bytes(byte_count);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error("getrandom");
    }
    // getrandom may deliver fewer bytes than asked, so the next call continues behind those
    // already filled.
    got += static_cast<std::size_t>(n);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(byte_count * 2);
  for (const unsigned char b : bytes) {
    // High half first: 0x3F gives "3f".
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

}  // namespace os
