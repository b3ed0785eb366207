// Fuzzes window.txt: whatever it holds, the frame read from it is finite and
// at least 200 by 200, or there is none.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "app/window_frame.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto frame = zelta::app::parse_window_frame(fuzz::text(data, size));
  if (!frame) return 0;
  fuzz::expect(std::isfinite(frame->origin.x) && std::isfinite(frame->origin.y) &&
                   std::isfinite(frame->size.width) && std::isfinite(frame->size.height),
               "the frame is finite");
  fuzz::expect(frame->size.width >= 200 && frame->size.height >= 200, "the frame is usable");
  return 0;
}
