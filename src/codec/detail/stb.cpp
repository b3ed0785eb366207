// The one translation unit that compiles stb_image, from the Debian header.
// Only the four formats we read are built. The animated-GIF and the
// vertical-flip paths are never called (open memory-safety reports upstream):
// a GIF goes through the single-image call and shows its first frame.

#include "codec/detail/stb.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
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
  std::size_t limit = max_decoder_bytes;  // what the picture's header allows
};
thread_local Budget budget;

constexpr std::size_t header = alignof(std::max_align_t);

// Blocks come zeroed. The JPEG reader decodes a scan with whatever Huffman
// tables its struct holds, and a file that never defines them would have it
// index its symbol table with whatever the heap left there, gigabytes either
// side. Zeroed, an undefined table decodes every code as symbol 0.
void* capped_malloc(std::size_t size) {
  if (size > budget.limit - budget.live) return nullptr;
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
  if (size > old && size - old > budget.limit - budget.live) return nullptr;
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

// What the segments of a JPEG hold, walked the way stb reads them. Where
// stb would stop on a malformed segment, the walk goes on, which only finds
// more to refuse. Entropy-coded data ends at the first FF (after any fill
// FFs) not followed by 00 or a restart marker: stb takes the same byte as
// the next marker or fails.
struct JpegLayout {
  struct Sampling {
    unsigned h = 0, v = 0;
  };
  unsigned frame = 0;  // the first frame's marker (C0, C1 or C2), 0 before one
  unsigned width = 0, height = 0;
  unsigned component_count = 0;
  std::array<Sampling, 4> components;
  unsigned coded = 0;                // components coded, added up over the scans
  std::uint64_t entropy_bytes = 0;   // the scans' coded data, stuffing and restarts included
};

JpegLayout read_jpeg_layout(std::string_view f) {
  auto byte = [&](std::size_t at) -> unsigned { return at < f.size() ? static_cast<unsigned char>(f[at]) : 0; };
  JpegLayout j;
  std::size_t at = 2;  // past SOI
  while (at < f.size()) {
    at = f.find('\xFF', at);
    if (at == std::string_view::npos) break;
    while (byte(at) == 0xFF) ++at;
    const unsigned marker = byte(at++);
    if (marker == 0xD9) break;  // EOI
    const std::size_t length = byte(at) << 8 | byte(at + 1);
    if (length < 2) break;
    if (j.frame == 0 && (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)) {
      j.frame = marker;
      j.height = byte(at + 3) << 8 | byte(at + 4);
      j.width = byte(at + 5) << 8 | byte(at + 6);
      j.component_count = byte(at + 7);
      for (unsigned i = 0; i < std::min(j.component_count, 4u); ++i) {
        const unsigned sampling = byte(at + 9 + 3 * i);
        j.components[i] = {sampling >> 4, sampling & 15};
      }
    } else if (marker == 0xDA) {
      j.coded += byte(at + 2);
      at += length;
      const std::size_t data = at;
      for (; at < f.size(); ++at) {
        at = f.find('\xFF', at);
        if (at == std::string_view::npos) break;
        std::size_t code = at + 1;
        while (byte(code) == 0xFF) ++code;
        if (byte(code) != 0x00 && (byte(code) < 0xD0 || byte(code) > 0xD7)) break;
        at = code;
      }
      j.entropy_bytes += std::min(at, f.size()) - std::min(data, f.size());
      continue;
    }
    at += length;
  }
  return j;
}

// How many scans may code each component of a frame. A scan walks every
// block of its components however little data it carries, since past the
// end of its data the reader feeds itself zero bits, which decode as
// symbols: a 10 MB file that repeats one 10-byte scan header a million
// times costs minutes of decoding. A sequential frame codes each component
// in exactly one scan. A progressive one codes it in a handful (the usual
// progression codes brightness or grey in 6, each colour in 4); 16 a
// component on average leaves room for encoders that split the bands
// further, and keeps the worst case within a few times the decoding of a
// real picture of that size.
constexpr unsigned sequential_scans_per_component = 1;
constexpr unsigned progressive_scans_per_component = 16;

bool jpeg_scans_bounded(const JpegLayout& j) {
  const unsigned per_component =
      j.frame == 0xC2 ? progressive_scans_per_component : sequential_scans_per_component;
  return j.coded <= j.component_count * per_component;
}

// The fewest bits one 8 × 8 block of a component takes in a valid file. A
// sequential scan codes every block as a Huffman code for its DC difference
// and one for its first AC run, at least the end-of-block: two codes of at
// least a bit each. A progressive frame codes every block's DC difference
// in its first DC scan, a bit at least, while its AC scans may cover
// thousands of empty blocks with one end-of-band run. A picture of one
// colour made with optimal tables comes to exactly these figures.
constexpr unsigned sequential_bits_per_block = 2;
constexpr unsigned progressive_bits_per_block = 1;

// Whether the scans hold enough data for every block of every component of
// the frame. The reader allocates the frame's planes before its first scan
// and decodes missing data as zero bits, so a 148-byte file whose header
// says 10,000 × 6,400 cost 480 MB; now the data must be at least what the
// smallest valid file of that size holds (a grey 10,000 × 6,400 picture
// takes 250 KB sequential, 125 KB progressive).
bool jpeg_data_fills_frame(const JpegLayout& j) {
  if (j.frame == 0 || j.component_count == 0 || j.component_count > 4) return true;  // stb refuses it
  unsigned h_max = 1, v_max = 1;
  for (unsigned i = 0; i < j.component_count; ++i) {
    if (j.components[i].h == 0 || j.components[i].v == 0) return true;  // stb refuses it
    h_max = std::max(h_max, j.components[i].h), v_max = std::max(v_max, j.components[i].v);
  }
  std::uint64_t blocks = 0;
  for (unsigned i = 0; i < j.component_count; ++i) {
    const std::uint64_t w = (std::uint64_t{j.width} * j.components[i].h + h_max - 1) / h_max;
    const std::uint64_t h = (std::uint64_t{j.height} * j.components[i].v + v_max - 1) / v_max;
    blocks += ((w + 7) / 8) * ((h + 7) / 8);
  }
  const unsigned bits = j.frame == 0xC2 ? progressive_bits_per_block : sequential_bits_per_block;
  return j.entropy_bytes * 8 >= blocks * bits;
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

// What stb may hold at once for a picture of this header. Its buffers are
// planes of the picture: at most 28 bytes a pixel, for a 16-bit RGBA
// interlaced PNG (the inflated rows in a buffer grown by doubling, the
// 16-bit picture and one interlace pass), 16 for a progressive CMYK JPEG,
// 9 for a GIF. A JPEG pads its sides to whole blocks of up to 32 pixels.
// A PNG also copies its compressed data out of its chunks, into a buffer
// grown by doubling: up to twice the file. 64 KiB holds the fixed tables
// (a JPEG's are about 20 KiB). Without this a 1 × 1 PNG whose data
// inflates to gigabytes had stb inflate up to max_decoder_bytes.
std::size_t decoder_budget(ImageSize size, std::string_view file) {
  constexpr std::uint64_t bytes_per_pixel = 32, block_padding = 31, tables = 64u << 10;
  std::uint64_t bytes = bytes_per_pixel * (size.width + block_padding) * (size.height + block_padding) + tables;
  if (file.starts_with("\x89PNG")) bytes += 2 * std::uint64_t{file.size()};
  return static_cast<std::size_t>(std::min<std::uint64_t>(bytes, max_decoder_bytes));
}

}  // namespace

std::optional<ImageSize> stb_info(std::string_view file) {
  if (!safe_for_stb(file)) return std::nullopt;
  budget = {};
  return header_size(file);
}

std::optional<RgbaImage> stb_decode(std::string_view file) {
  if (!safe_for_stb(file)) return std::nullopt;
  if (file.starts_with("\xFF\xD8")) {
    const JpegLayout layout = read_jpeg_layout(file);
    if (!jpeg_scans_bounded(layout) || !jpeg_data_fills_frame(layout)) return std::nullopt;
  }
  budget = {};
  // A header over the limits is refused before decoding: stb's own cap is
  // 10,000 on each side, so it would decode up to 100,000,000 pixels (and
  // a BMP of 8196 × 8196 took seconds) only for us to drop them. stb reads
  // the same header before it decodes, so a file whose header it cannot
  // read would not decode either.
  const auto size = header_size(file);
  if (!size || !image_size_allowed(size->width, size->height)) return std::nullopt;
  budget.limit = decoder_budget(*size, file);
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
