/*
 * Recognises a picture by its leading bytes, hands it to the matching decoder and brings the
 * result to one RGBA form. Probing takes the same format and orientation steps as decoding but
 * stops at the header. Decoding inflates first where asked, then turns a file's picture upright,
 * and scales last, so the size limits apply to the unscaled picture.
 */
#include "codec/image.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codec/detail/exif.hpp"
#include "codec/detail/stb.hpp"
#include "codec/detail/webp.hpp"
#include "codec/detail/resize.hpp"
#include "codec/inflate.hpp"

namespace codec {
namespace {

enum class Format { None, Png, Jpeg, Gif, Bmp, Webp };

// The format named by the first 16 bytes of a file; TIFF, PNM and every
// other format the decoders might know are not accepted.
Format sniff(std::string_view file) {
  const std::string_view head = file.substr(0, 16);
  if (head.starts_with("\x89PNG\r\n\x1a\n")) return Format::Png;
  if (head.starts_with("\xFF\xD8\xFF")) return Format::Jpeg;
  if (head.starts_with("GIF87a") || head.starts_with("GIF89a")) return Format::Gif;
  if (head.starts_with("BM")) return Format::Bmp;
  // Bytes 4 to 7 hold the RIFF length and are not compared. The size test comes first because
  // substr throws when the head is shorter than 8 bytes.
  if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") return Format::Webp;
  return Format::None;
}

int file_orientation(Format format, std::string_view file) {
  switch (format) {
    case Format::Jpeg: return detail::exif_orientation(detail::jpeg_exif(file));
    case Format::Png: return detail::exif_orientation(detail::png_exif(file));
    default: return 1;
  }
}

std::optional<RgbaImage> decode_file(std::string_view file) {
  const Format format = sniff(file);
  if (format == Format::None) return std::nullopt;
  std::optional<RgbaImage> image;
  int orientation = 1;
  if (format == Format::Webp) {
    // Without readable info the file is dropped before its pixels are decoded.
    const auto info = detail::webp_info(file);
    if (!info) return std::nullopt;
    orientation = info->orientation;
    image = detail::webp_decode(file);
  } else {
    orientation = file_orientation(format, file);
    image = detail::stb_decode(file);
  }
  if (!image || !image_size_allowed(image->width, image->height)) return std::nullopt;
  detail::apply_orientation(*image, orientation);
  return image;
}

std::optional<RgbaImage> decode_raw(const ImageSource& source, std::uint32_t width, std::uint32_t height,
                                    std::string_view bytes) {
  const std::size_t pixels = std::size_t{width} * height;
  const std::size_t expected = pixels * (source.alpha ? 4 : 3);
  // Declared outside the branch because `bytes` may point into it until the pixels are copied.
  std::string inflated;
  if (source.compressed) {
    // Capping at the expected length stops inflation once the picture is full; a shorter result
    // fails the length test below.
    inflated = inflate_zlib(bytes, expected);
    bytes = inflated;
  }
  // Surplus bytes are ignored, and only a shortage is an error.
  if (bytes.size() < expected) return std::nullopt;
  RgbaImage image{width, height, {}};
  if (source.alpha) {
    image.pixels.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(expected));
  } else {
    image.pixels.resize(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
      // Pixel 2 moves from bytes 6 to 8 of the input to bytes 8 to 10 of the output, with byte 11
      // set opaque.
      std::memcpy(image.pixels.data() + i * 4, bytes.data() + i * 3, 3);
      image.pixels[i * 4 + 3] = 255;
    }
  }
  return image;
}

}  // namespace

bool image_size_allowed(std::uint64_t width, std::uint64_t height) {
  // The sides are tested before the product, so it can't overflow. 10,000 × 6,400 is exactly the
  // limit and passes; 10,000 × 6,401 does not.
  return width >= 1 && height >= 1 && width <= max_image_side && height <= max_image_side &&
         width * height <= max_image_pixels;
}

std::optional<ImageSize> probe_image_header(std::string_view file) {
  const Format format = sniff(file);
  if (format == Format::None) return std::nullopt;
  std::optional<ImageSize> size;
  int orientation = 1;
  if (format == Format::Webp) {
    if (const auto info = detail::webp_info(file)) size = info->size, orientation = info->orientation;
  } else {
    size = detail::stb_info(file);
    orientation = file_orientation(format, file);
  }
  if (!size || !image_size_allowed(size->width, size->height)) return std::nullopt;
  // The limits treat both sides alike, so checking before the swap is enough. The size is the
  // unscaled one: an 8000 × 6000 file reports that, though decode_image returns it as 4096 × 3072.
  if (detail::orientation_swaps_sides(orientation)) std::swap(size->width, size->height);
  return size;
}

std::optional<RgbaImage> decode_image(const ImageSource& source, std::uint32_t width, std::uint32_t height,
                                      std::string_view bytes) {
  // The announced size must be within the limits even for a file, which otherwise doesn't use it.
  if (!image_size_allowed(width, height)) return std::nullopt;
  std::optional<RgbaImage> image;
  if (source.kind == ImageSource::Kind::Raw) {
    image = decode_raw(source, width, height, bytes);
  } else if (source.compressed) {
    image = decode_file(inflate_zlib(bytes, max_inflated_file));
  } else {
    image = decode_file(bytes);
  }
  if (image && !detail::fit_texture_side(*image, max_texture_side)) return std::nullopt;
  return image;
}

}  // namespace codec
