/*
 * Extracts desktop preferences from raw text and bytes. A dpi goes from the resource text through
 * xft_dpi to scale_for_dpi, where an absent value becomes scale 1. The settings blob is walked
 * front to back by find_xsetting through Reader, and a failed read ends the walk with no result.
 * appearance_from_xsettings repeats that walk for each key it tries.
 */
#include "ui/platform/x11/desktop_settings.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace ui::x11 {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool contains_dark(std::string_view s) {
  std::string lower(s);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("dark") != std::string::npos;
}

// Reads the blob in the byte order its first byte names.
class Reader {
 public:
  explicit Reader(std::string_view b) : b_(b), big_(!b.empty() && b[0] == 'B') {}
  bool skip(std::size_t n) {
    // pos_ never passes b_.size(), so the subtraction cannot wrap; pos_ + n might for a huge n.
    if (b_.size() - pos_ < n) return false;
    pos_ += n;
    return true;
  }
  std::optional<std::uint32_t> u(std::size_t width) {
    if (b_.size() - pos_ < width) return std::nullopt;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i) {
      // The most significant byte goes in first, so without big_ the bytes are taken from the far
      // end: 2c 01 with width 2 gives 0x012c, 300.
      const auto byte = static_cast<unsigned char>(b_[pos_ + (big_ ? i : width - 1 - i)]);
      v = (v << 8) | byte;
    }
    pos_ += width;
    return v;
  }
  std::optional<std::string_view> bytes(std::size_t n) {
    if (b_.size() - pos_ < n) return std::nullopt;
    std::string_view s = b_.substr(pos_, n);
    pos_ += n;
    // Strings are padded to a multiple of 4: n = 5 skips 3 more bytes, n = 8 none.
    if (!skip((4 - n % 4) % 4)) return std::nullopt;
    return s;
  }

 private:
  std::string_view b_;
  std::size_t pos_ = 0;
  bool big_;
};

}  // namespace

std::optional<float> xft_dpi(std::string_view resources) {
  while (!resources.empty()) {
    const std::size_t nl = resources.find('\n');
    std::string_view line = resources.substr(0, nl);
    resources = nl == std::string_view::npos ? std::string_view{} : resources.substr(nl + 1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || trim(line.substr(0, colon)) != "Xft.dpi") continue;
    const std::string value(trim(line.substr(colon + 1)));
    char* end = nullptr;
    const float dpi = std::strtof(value.c_str(), &end);
    // The first Xft.dpi line decides, even with a bad value. The end checks refuse an empty value
    // or trailing text as in "96dpi"; !(dpi > 0) also refuses NaN, which dpi <= 0 would let
    // through.
    if (end == value.c_str() || *end != '\0' || !(dpi > 0)) return std::nullopt;
    return dpi;
  }
  return std::nullopt;
}

float scale_for_dpi(std::optional<float> dpi) {
  if (!dpi) return 1;
  return std::clamp(*dpi / 96.0f, 0.5f, 8.0f);
}

std::optional<XSetting> find_xsetting(std::string_view blob, std::string_view name) {
  Reader r(blob);
  if (!r.skip(4) || !r.u(4)) return std::nullopt;  // byte order, serial
  const auto count = r.u(4);
  if (!count) return std::nullopt;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto type = r.u(1);
    if (!type || !r.skip(1)) return std::nullopt;
    const auto name_len = r.u(2);
    if (!name_len) return std::nullopt;
    const auto n = r.bytes(*name_len);
    if (!n || !r.u(4)) return std::nullopt;  // last-change serial
    XSetting s;
    switch (*type) {
      case 0: {
        const auto v = r.u(4);
        if (!v) return std::nullopt;
        s.number = static_cast<std::int32_t>(*v);
        break;
      }
      case 1: {
        const auto len = r.u(4);
        if (!len) return std::nullopt;
        const auto v = r.bytes(*len);
        if (!v) return std::nullopt;
        s.text = std::string(*v);
        break;
      }
      case 2:
        // A colour, four 16-bit channels, is only stepped over; a match on one returns an XSetting
        // with both fields empty.
        if (!r.skip(8)) return std::nullopt;
        break;
      default:
        return std::nullopt;  // the rest cannot be walked
    }
    if (*n == name) return s;
  }
  return std::nullopt;
}

Appearance appearance_from_xsettings(std::string_view blob) {
  for (std::string_view key : {"Gtk/ColorScheme", "Net/ThemeName"}) {
    // A missing, non-string or empty value falls through to the next key; the first non-empty text
    // decides alone.
    if (auto s = find_xsetting(blob, key); s && s->text && !s->text->empty())
      return contains_dark(*s->text) ? Appearance::Dark : Appearance::Light;
  }
  return Appearance::Dark;
}

}  // namespace ui::x11
