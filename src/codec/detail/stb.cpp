// The one translation unit that compiles stb_image, from the Debian header.
// Only the four formats we read are built. The animated-GIF and the
// vertical-flip paths are never called (open memory-safety reports upstream):
// a GIF goes through the single-image call and shows its first frame.

#include "codec/detail/stb.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace codec::detail {
namespace {

// Each decode runs on one thread, so a thread-local budget is the budget of
// the decode in progress. Every block carries its size in front of it, so
// realloc and free know what they give back.
struct Budget {
  std::size_t live = 0;
};
thread_local Budget budget;

constexpr std::size_t header = alignof(std::max_align_t);

// Blocks come zeroed. The JPEG reader decodes a scan with whatever Huffman
// tables its struct holds, and a file that never defines them would have it
// index its symbol table with whatever the heap left there, gigabytes either
// side. Zeroed, an undefined table decodes every code as symbol 0.
void* capped_malloc(std::size_t size) {
  if (size > max_decoder_bytes - budget.live) return nullptr;
  auto* block = static_cast<unsigned char*>(std::calloc(1, header + size));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  budget.live += size;
  return block + header;
}

void capped_free(void* p) {
  if (!p) return;
  auto* block = static_cast<unsigned char*>(p) - header;
  std::size_t size;
  std::memcpy(&size, block, sizeof size);
  budget.live -= size;
  std::free(block);
}

void* capped_realloc(void* p, std::size_t size) {
  if (!p) return capped_malloc(size);
  auto* block = static_cast<unsigned char*>(p) - header;
  std::size_t old;
  std::memcpy(&old, block, sizeof old);
  if (size > old && size - old > max_decoder_bytes - budget.live) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, header + size));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  budget.live = budget.live - old + size;
  return grown + header;
}

}  // namespace
}  // namespace codec::detail

#define STBI_MALLOC(size) ::codec::detail::capped_malloc(size)
#define STBI_REALLOC(p, size) ::codec::detail::capped_realloc(p, size)
#define STBI_FREE(p) ::codec::detail::capped_free(p)
#define STBI_MAX_DIMENSIONS 10000
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_ONLY_BMP
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace codec::detail {
namespace {

static_assert(STBI_MAX_DIMENSIONS == max_image_side);

bool fits_int(std::string_view file) { return file.size() <= static_cast<std::size_t>(INT_MAX); }

// The JPEG reader of this stb_image version writes past its Huffman size
// table when a DHT table declares more than 256 codes. Every "FF C4" in the
// file is read the way stb would read a DHT segment there (its length, then
// tables until the length is used up, bytes past the end reading as 0), and
// a file where one such table declares more than 256 codes is refused. In
// valid entropy-coded data an FF is followed only by 00 or a restart marker,
// so a real picture loses nothing.
bool jpeg_huffman_tables_fit(std::string_view f) {
  auto byte = [&](std::size_t at) -> int { return at < f.size() ? static_cast<unsigned char>(f[at]) : 0; };
  for (std::size_t at = f.find("\xFF\xC4"); at != std::string_view::npos; at = f.find("\xFF\xC4", at + 1)) {
    std::size_t p = at + 2;
    long length = (byte(p) << 8 | byte(p + 1)) - 2;
    p += 2;
    while (length > 0 && p < f.size()) {
      int n = 0;
      for (int i = 0; i < 16; ++i) n += byte(p + 1 + i);
      if (n > 256) return false;
      p += 17 + static_cast<std::size_t>(n);
      length -= 17 + n;
    }
  }
  return true;
}

bool safe_for_stb(std::string_view file) {
  if (!fits_int(file)) return false;
  if (file.starts_with("\xFF\xD8") && !jpeg_huffman_tables_fit(file)) return false;
  return true;
}

// The size the file's header gives, read without decoding; the caller has
// checked the file with safe_for_stb.
std::optional<ImageSize> header_size(std::string_view file) {
  int w = 0, h = 0, comp = 0;
  const int ok = stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), static_cast<int>(file.size()),
                                       &w, &h, &comp);
  if (!ok || w <= 0 || h <= 0) return std::nullopt;
  return ImageSize{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

}  // namespace

std::optional<ImageSize> stb_info(std::string_view file) {
  if (!safe_for_stb(file)) return std::nullopt;
  budget = {};
  return header_size(file);
}

std::optional<RgbaImage> stb_decode(std::string_view file) {
  if (!safe_for_stb(file)) return std::nullopt;
  budget = {};
  // A header over the limits is refused before decoding: stb's own cap is
  // 10,000 on each side, so it would decode up to 100,000,000 pixels (and
  // a BMP of 8196 × 8196 took seconds) only for us to drop them.
  if (const auto size = header_size(file); size && !image_size_allowed(size->width, size->height))
    return std::nullopt;
  int w = 0, h = 0, comp = 0;
  stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()),
                                          static_cast<int>(file.size()), &w, &h, &comp, 4);
  if (!pixels) return std::nullopt;
  std::optional<RgbaImage> out;
  if (w > 0 && h > 0 && image_size_allowed(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h))) {
    out.emplace();
    out->width = static_cast<std::uint32_t>(w);
    out->height = static_cast<std::uint32_t>(h);
    out->pixels.assign(pixels, pixels + std::size_t{out->width} * out->height * 4);
  }
  stbi_image_free(pixels);
  return out;
}

}  // namespace codec::detail
