// Sixel data as a hostile program sends it, in chunks the first bytes
// choose. The picture that comes out is within the limits, has four bytes a
// pixel, and is the same whatever the chunks.

#include <cstddef>
#include <cstdint>

#include "fuzz_support.hpp"
#include "terminal/sixel/sixel_decoder.hpp"

using zelta::terminal::SixelDecoder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const char* params = (data[0] & 1) ? "0;1" : "0;0";
  const std::size_t step = data[1] % 16 + 1;
  const std::string_view sixels = fuzz::text(data + 2, size - 2);

  SixelDecoder whole(params);
  whole.feed(sixels);
  const auto a = whole.finish();
  SixelDecoder split(params);
  for (std::size_t at = 0; at < sixels.size(); at += step) split.feed(sixels.substr(at, step));
  const auto b = split.finish();

  fuzz::expect(a.has_value() == b.has_value(), "same picture whatever the chunks");
  if (!a) return 0;
  fuzz::expect(a->width >= 1 && a->height >= 1 && a->width <= 10'000 && a->height <= 10'000, "sides within limits");
  fuzz::expect(std::uint64_t{a->width} * a->height <= 64'000'000, "area within the limit");
  fuzz::expect(a->pixels.size() == std::size_t{a->width} * a->height * 4, "four bytes a pixel");
  fuzz::expect(a->pixels == b->pixels, "same pixels whatever the chunks");
  return 0;
}
