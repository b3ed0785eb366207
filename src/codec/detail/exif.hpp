#pragma once
// EXIF orientation (tag 0x0112 of IFD0, values 1 to 8) read from where each
// format keeps its EXIF block, and applied to RGBA pixels.

#include <cstdint>
#include <string_view>

#include "codec/image.hpp"

namespace codec::detail {

// The orientation of a TIFF-structured EXIF block ("II" or "MM" header); 1
// when absent or unreadable. A leading "Exif\0\0" is skipped.
int exif_orientation(std::string_view tiff);
// The EXIF block of a JPEG (APP1) or PNG (eXIf chunk) file, or empty.
std::string_view jpeg_exif(std::string_view file);
std::string_view png_exif(std::string_view file);

// Orientations 5 to 8 swap width and height.
inline bool orientation_swaps_sides(int orientation) { return orientation >= 5 && orientation <= 8; }
// Turns and mirrors the picture so that it shows upright.
void apply_orientation(RgbaImage& image, int orientation);

}  // namespace codec::detail
