// Inflates any bytes with a cap the first two bytes choose: the output never
// passes the cap.

#include <cstddef>
#include <cstdint>

#include "codec/inflate.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t cap = (std::size_t{data[0]} << 8 | data[1]) * 16;
  const std::string out = codec::inflate_zlib(fuzz::text(data + 2, size - 2), cap);
  fuzz::expect(out.size() <= cap, "output within the cap");
  return 0;
}
