#pragma once
// Pictures that programs send: reading a picture file's size from its header,
// and decoding a file or raw pixels into 8-bit RGBA. The formats read are
// PNG, JPEG, GIF and BMP (stb_image) and WebP (libwebp); every size and
// allocation a picture can ask for is bounded below, so hostile data costs
// at most a bounded amount of memory and time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace codec {

// Limits on one picture: each side and the pixel count (256 MB of RGBA).
inline constexpr std::uint32_t max_image_side = 10'000;
inline constexpr std::uint64_t max_image_pixels = 64'000'000;
// What the file decoder may hold allocated at once while decoding one picture;
// a smaller picture gets a budget in proportion to the size in its header.
inline constexpr std::size_t max_decoder_bytes = 512u << 20;
// Compressed picture files inflate to at most this much.
inline constexpr std::size_t max_inflated_file = 64u << 20;
// A decoded picture's larger side is scaled down to this: textures stay
// within what every GPU takes.
inline constexpr std::uint32_t max_texture_side = 4096;

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// True when each side lies in 1..max_image_side and the area within max_image_pixels.
bool image_size_allowed(std::uint64_t width, std::uint64_t height);

// The width and height of a picture file (after its EXIF orientation), or
// nothing when the format is not one of the five read, or the header is
// unreadable or out of the limits.
std::optional<ImageSize> probe_image_header(std::string_view file);

// What a program transmitted: a picture file, or raw pixels row after row
// (R, G, B, and A when `alpha`); either possibly zlib-compressed.
struct ImageSource {
  enum class Kind : std::uint8_t { Encoded, Raw };
  Kind kind = Kind::Encoded;
  bool alpha = false;  // Raw only: 4 bytes a pixel, else 3
  bool compressed = false;
  friend bool operator==(const ImageSource&, const ImageSource&) = default;
};

// Decoded pixels, R, G, B, A bytes row after row.
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Decodes `bytes` as `source` says, with the size announced for it (raw
// pixels use it; a file is checked against the limits only). The first frame
// of an animation, turned as its EXIF orientation says, scaled down so that
// its larger side is at most max_texture_side. Nothing on any error.
std::optional<RgbaImage> decode_image(const ImageSource& source, std::uint32_t width, std::uint32_t height,
                                      std::string_view bytes);

}  // namespace codec
