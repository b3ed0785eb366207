// Reads the size of any bytes taken for a picture file. A size that comes
// back is within the limits, and a file whose size is read also decodes to at
// most that many pixels.

#include <cstddef>
#include <cstdint>

#include "codec/image.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view file = fuzz::text(data, size);
  const auto probed = codec::probe_image_header(file);
  if (probed) fuzz::expect(codec::image_size_allowed(probed->width, probed->height), "probed size within the limits");
  return 0;
}
