/*
 * Opens a WebP file through the demuxer and checks its canvas against the size limits before any
 * pixel is decoded. One path then reads the orientation for the caller to apply, while the other
 * decodes a frame and copies it row by row into a zeroed canvas. Both parse the file anew and
 * share no state.
 */
#include "codec/detail/webp.hpp"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "codec/detail/exif.hpp"

namespace codec::detail {
namespace {

struct DemuxDelete {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
using Demux = std::unique_ptr<WebPDemuxer, DemuxDelete>;

Demux open(std::string_view file) {
  // WebPData only points at the file's bytes, so they must outlive the demuxer and its iterators.
  const WebPData data{reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
  return Demux(WebPDemux(&data));
}

std::optional<ImageSize> canvas_size(WebPDemuxer* d) {
  const std::uint32_t w = WebPDemuxGetI(d, WEBP_FF_CANVAS_WIDTH), h = WebPDemuxGetI(d, WEBP_FF_CANVAS_HEIGHT);
  if (!image_size_allowed(w, h)) return std::nullopt;
  return ImageSize{w, h};
}

}  // namespace

std::optional<WebpInfo> webp_info(std::string_view file) {
  Demux d = open(file);
  if (!d) return std::nullopt;
  const auto size = canvas_size(d.get());
  if (!size) return std::nullopt;
  WebpInfo info{*size, 1};
  WebPChunkIterator chunk;
  // Chunks count from 1. The iterator is released only when the lookup succeeded, and after the
  // EXIF bytes have been read.
  if (WebPDemuxGetChunk(d.get(), "EXIF", 1, &chunk)) {
    info.orientation = exif_orientation(
        std::string_view(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size));
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  return info;
}

std::optional<RgbaImage> webp_decode(std::string_view file) {
  Demux d = open(file);
  if (!d) return std::nullopt;
  const auto size = canvas_size(d.get());
  if (!size) return std::nullopt;
  WebPIterator frame;
  // Frame 1 is the first; 0 would ask for the last.
  if (!WebPDemuxGetFrame(d.get(), 1, &frame)) return std::nullopt;
  std::optional<RgbaImage> out;
  int fw = 0, fh = 0;
  std::uint8_t* pixels = WebPDecodeRGBA(frame.fragment.bytes, frame.fragment.size, &fw, &fh);
  // The demuxer has checked that the frame lies inside the canvas; the
  // decoded size is checked again all the same.
  if (pixels && fw > 0 && fh > 0 && frame.x_offset >= 0 && frame.y_offset >= 0 &&
      std::uint64_t(frame.x_offset) + std::uint64_t(fw) <= size->width &&
      std::uint64_t(frame.y_offset) + std::uint64_t(fh) <= size->height) {
    out.emplace();
    out->width = size->width;
    out->height = size->height;
    out->pixels.assign(std::size_t{size->width} * size->height * 4, 0);
    for (int y = 0; y < fh; ++y) {
      // On a canvas 100 wide, row 2 of a frame at x 10, y 5 starts at byte ((5 + 2) × 100 + 10) ×
      // 4 = 2840.
      std::memcpy(out->pixels.data() + ((std::size_t(frame.y_offset) + y) * size->width + frame.x_offset) * 4,
                  pixels + std::size_t(y) * fw * 4, std::size_t(fw) * 4);
    }
  }
  // Reached on a failed decode too, where the pointer is null and WebPFree does nothing.
  WebPFree(pixels);
  WebPDemuxReleaseIterator(&frame);
  return out;
}

}  // namespace codec::detail
