// Decodes any bytes as a picture file, and as raw pixels of a size the first
// bytes choose, compressed or not. A picture that comes back has its stated
// size, at most 4096 pixels a side, and exactly four bytes a pixel.

#include <cstddef>
#include <cstdint>

#include "codec/image.hpp"
#include "codec/inflate.hpp"
#include "fuzz_support.hpp"

namespace {

void check(const std::optional<codec::RgbaImage>& image) {
  if (!image) return;
  fuzz::expect(image->width >= 1 && image->height >= 1, "a picture has pixels");
  fuzz::expect(image->width <= codec::max_texture_side && image->height <= codec::max_texture_side,
               "scaled to the texture side");
  fuzz::expect(image->pixels.size() == std::size_t{image->width} * image->height * 4, "four bytes a pixel");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using codec::ImageSource;
  const std::string_view bytes = fuzz::text(data, size);
  // A header may ask for up to 64,000,000 pixels, which the decoder then
  // allocates and clears (bounded by design, but seconds under ASan): the
  // fuzzer keeps to pictures of up to 4,000,000 pixels, where the parsing
  // it is after happens all the same.
  auto small = [](std::string_view file) {
    const auto probed = codec::probe_image_header(file);
    return !probed || std::uint64_t{probed->width} * probed->height <= 4'000'000;
  };
  if (small(bytes)) check(codec::decode_image({ImageSource::Kind::Encoded, false, false}, 1, 1, bytes));
  if (size < 3) return 0;
  // The first byte picks a compressed file or raw pixels, the next two the size.
  const std::uint8_t kind = data[0];
  const std::uint32_t w = data[1] % 64 + 1, h = data[2] % 64 + 1;
  const std::string_view rest = bytes.substr(3);
  if (kind & 1) {
    if (small(codec::inflate_zlib(rest, 1 << 20)))
      check(codec::decode_image({ImageSource::Kind::Encoded, false, true}, 1, 1, rest));
    return 0;
  }
  const auto image = codec::decode_image({ImageSource::Kind::Raw, (kind & 2) != 0, (kind & 4) != 0}, w, h, rest);
  check(image);
  if (image) fuzz::expect(image->width == w && image->height == h, "raw pixels keep their size");
  return 0;
}
