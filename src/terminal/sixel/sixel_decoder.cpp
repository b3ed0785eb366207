/*
 * Turns a stream of sixel bytes into one RGBA picture. Digits and semicolons fill the parameters
 * of the open command, and the next byte of another kind ends it. Data bytes go to put_sixel(),
 * which paints up to six rows from y_ down in the current register's colour and has ensure_size()
 * grow the canvas. The canvas may be larger than the picture, so width_ and height_ track the part
 * in use; finish() cuts it down to that and, unless transparency was asked for, fills what was
 * left unpainted.
 */
#include "terminal/sixel/sixel_decoder.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zelta::terminal {
namespace {

// The VT340's default colour registers 0 to 15.
constexpr SixelDecoder::Rgb default_registers[16] = {
    {0, 0, 0},      {51, 51, 204},  {204, 33, 33},  {51, 204, 51},  {204, 51, 204}, {51, 204, 204},
    {204, 204, 51}, {135, 135, 135}, {66, 66, 66},  {84, 84, 153},  {153, 66, 66},  {84, 153, 84},
    {153, 84, 153}, {84, 153, 153}, {153, 153, 84}, {204, 204, 204},
};

// Stops at the maximum: a position that wrapped to 0 would let later data paint over the left edge
// or the top rows.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// HLS as the VT340 defines it: hue 0° is blue, 120° red, 240° green.
SixelDecoder::Rgb from_hls(std::uint32_t hue, std::uint32_t lightness, std::uint32_t saturation) {
  const float h = static_cast<float>(std::min(hue, 360u));
  const float l = static_cast<float>(std::min(lightness, 100u)) / 100.0f;
  const float s = static_cast<float>(std::min(saturation, 100u)) / 100.0f;
  const float c = (1.0f - std::fabs(2.0f * l - 1.0f)) * s;
  auto channel = [&](float angle) {
    const float q = std::fmod(angle, 360.0f) / 60.0f;
    const int k = static_cast<int>(q);
    float v = 0.0f;
    if (k == 0 || k == 5)
      v = c;
    else if (k == 1 || k == 4)
      v = (1.0f - std::fabs(std::fmod(q, 2.0f) - 1.0f)) * c;
    const float value = std::round((v + l - c / 2.0f) * 255.0f);
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f));
  };
  // Hue 0, lightness 50, saturation 100: c is 1, blue sees angle 360, taken as 0, and gets 255,
  // while red (240) and green (480, taken as 120) get 0.
  return {channel(h + 240.0f), channel(h + 480.0f), channel(h + 360.0f)};
}

}  // namespace

SixelDecoder::SixelDecoder(std::string_view params) {
  std::copy(std::begin(default_registers), std::end(default_registers), palette_.begin());
  const std::size_t first = params.find(';');
  if (first != std::string_view::npos) {
    // With "0;1" the second find gives npos, and substr cuts the huge count to what is left, "1".
    const std::string_view second = params.substr(first + 1, params.find(';', first + 1) - first - 1);
    transparent_ = second == "1";
  }
}

void SixelDecoder::feed(std::string_view bytes) {
  work_ += bytes.size();
  for (char c : bytes) feed_byte(static_cast<std::uint8_t>(c));
}

void SixelDecoder::feed_byte(std::uint8_t b) {
  if (b >= '0' && b <= '9') {
    if (!command_) return;
    // count_ is the number of the parameter being filled. In ";5" the semicolon makes it 2, so the
    // first stays 0 and 5 goes into the second.
    if (count_ == 0) count_ = 1;
    if (count_ <= params_.size()) {
      std::uint32_t& p = params_[count_ - 1];
      const std::uint64_t next = std::uint64_t{p} * 10 + (b - '0');
      p = next > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(next);
    }
    return;
  }
  if (b == ';') {
    if (command_) count_ = count_ == 0 ? 2 : (count_ == UINT32_MAX ? count_ : count_ + 1);
    return;
  }
  if (b >= 0x3F && b <= 0x7E) {
    if (command_ == '!') {
      const std::uint64_t repeat = params_[0] == 0 ? 1 : params_[0];
      command_ = 0;
      put_sixel(b - 0x3Fu, repeat);
    } else {
      finish_command();
      put_sixel(b - 0x3Fu, 1);
    }
    return;
  }
  finish_command();
  switch (b) {
    case '!':
    case '"':
    case '#':
      command_ = static_cast<char>(b);
      count_ = 0;
      params_ = {};
      break;
    case '$': x_ = 0; break;
    case '-':
      x_ = 0;
      y_ = saturating_add(y_, 6);
      break;
    default: break;  // blanks, other punctuation, DEL, bytes above 0x7F
  }
}

void SixelDecoder::finish_command() {
  const char command = command_;
  command_ = 0;
  if (command == '"') {
    if (count_ < 4) return;
    // The width takes effect now, even if nothing gets painted; the height is kept for finish(),
    // which limits it by how far down the data went.
    const auto [w, h] = ensure_size(params_[2], 0);
    (void)h;
    width_ = std::max(width_, w);
    declared_height_ = params_[3];
  } else if (command == '#') {
    // Register 257 selects 1. With fewer than five parameters this is only a selection, and the
    // colour stays as it was.
    current_ = static_cast<std::uint8_t>(params_[0] % 256);
    if (count_ < 5) return;
    if (params_[1] == 2) {
      auto percent = [](std::uint32_t v) { return static_cast<std::uint8_t>(std::min(v, 100u) * 255 / 100); };
      palette_[current_] = {percent(params_[2]), percent(params_[3]), percent(params_[4])};
    } else if (params_[1] == 1) {
      palette_[current_] = from_hls(params_[2], params_[3], params_[4]);
    }
  }
}

std::uint64_t SixelDecoder::canvas_height() const {
  return canvas_width_ == 0 ? 0 : canvas_.size() / (canvas_width_ * 4);
}

std::pair<std::uint64_t, std::uint64_t> SixelDecoder::ensure_size(std::uint64_t want_width,
                                                                  std::uint64_t want_height) {
  const std::uint64_t cw = canvas_width_, ch = canvas_height();
  // Keeps width times height within the pixel limit: with 8,000 rows in place the width stops at
  // 8,000 too.
  const std::uint64_t width_limit = std::min(max_sixel_side, max_sixel_pixels / std::max<std::uint64_t>(ch, 1));
  const std::uint64_t w = std::min(want_width, width_limit);
  if (cw < w) {
    // Doubling keeps a line painted column by column from copying the canvas for each one: going
    // from 100 to 101 allocates 200.
    const std::uint64_t new_width = std::min(std::max(w, 2 * cw), width_limit);
    std::vector<std::uint8_t> wider(new_width * ch * 4);
    for (std::uint64_t row = 0; row < ch; ++row)
      std::memcpy(wider.data() + row * new_width * 4, canvas_.data() + row * cw * 4, cw * 4);
    canvas_ = std::move(wider);
    canvas_width_ = new_width;
    work_ += new_width * ch;
  }
  const std::uint64_t height_limit =
      std::min({want_height, max_sixel_pixels / std::max<std::uint64_t>(canvas_width_, 1), max_sixel_side});
  if (canvas_width_ > 0 && canvas_height() < height_limit) {
    work_ += (height_limit - canvas_height()) * canvas_width_;
    // The row stride is unchanged, so old rows keep their offsets; the added bytes are zero, and
    // alpha 0 marks a pixel as unpainted.
    canvas_.resize(height_limit * canvas_width_ * 4);
  }
  return {w, height_limit};
}

void SixelDecoder::put_sixel(std::uint32_t bits, std::uint64_t repeat) {
  const std::uint64_t x0 = x_;
  x_ = saturating_add(x0, repeat);
  if (bits == 0) return;
  const auto [w, h] = ensure_size(x_, saturating_add(y_, 6));
  if (x0 >= w) return;
  const Rgb colour = palette_[current_];
  const std::uint8_t px[4] = {colour.r, colour.g, colour.b, 255};
  for (std::uint64_t r = y_; r < h; ++r) {
    if (!(bits >> (r - y_) & 1)) continue;
    std::uint8_t* row = canvas_.data() + r * canvas_width_ * 4;
    for (std::uint64_t x = x0; x < w; ++x) std::memcpy(row + x * 4, px, 4);
    work_ += w - x0;
    height_ = std::max(height_, r + 1);
    width_ = std::max(width_, w);
  }
}

std::optional<codec::RgbaImage> SixelDecoder::finish() {
  finish_command();
  // Declared rows count only down to the current band: a declared 100 gives 6 on the first band
  // and 66 after ten "-".
  height_ = std::max(height_, std::min(saturating_add(y_, 6), declared_height_));
  if (width_ == 0 || height_ == 0) return std::nullopt;
  const auto [w, h] = ensure_size(width_, height_);
  if (w == 0 || h == 0 || canvas_height() < h) return std::nullopt;
  codec::RgbaImage out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  if (canvas_width_ == w) {
    canvas_.resize(w * h * 4);
    out.pixels = std::move(canvas_);
  } else {
    out.pixels.resize(w * h * 4);
    for (std::uint64_t row = 0; row < h; ++row)
      std::memcpy(out.pixels.data() + row * w * 4, canvas_.data() + row * canvas_width_ * 4, w * 4);
    work_ += w * h;
  }
  canvas_ = {};
  canvas_width_ = 0;
  if (!transparent_) {
    work_ += w * h;
    // Register 0 as it stands at the end, so a redefinition anywhere in the data colours the whole
    // background.
    const Rgb bg = palette_[0];
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
      if (out.pixels[i + 3] != 0) continue;
      out.pixels[i] = bg.r, out.pixels[i + 1] = bg.g, out.pixels[i + 2] = bg.b, out.pixels[i + 3] = 255;
    }
  }
  return out;
}

}  // namespace zelta::terminal
