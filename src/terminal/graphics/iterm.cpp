/*
 * Takes iTerm2's inline pictures, whole or in parts, from base64 text to a placement in the grid.
 * A picture sent in one piece goes straight to place_iterm_image; one sent in parts gathers in
 * iterm_transfer between begin and end, then takes the same path. There the arguments are parsed,
 * the data decoded, the drawn size worked out, and the picture registered and placed. Data that
 * does not decode, or whose header gives no size, is dropped in silence.
 */
#include "terminal/graphics/iterm.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "codec/base64.hpp"
#include "unicode/utf8.hpp"

namespace zelta::terminal::graphics {
namespace {

// A decimal floating-point literal with optional sign, fraction and exponent,
// positive and finite; nothing otherwise.
std::optional<float> positive_number(std::string_view text) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // Digits on either side of the point will do: ".5" and "5." pass, a lone point does not.
  if (mantissa == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  // The whole text must match, which shuts out forms strtof would take, such as leading spaces,
  // hexadecimal, inf and nan.
  if (i != text.size()) return std::nullopt;
  // strtof needs a terminating NUL, which a string_view does not promise.
  const std::string copy(text);
  const float v = std::strtof(copy.c_str(), nullptr);
  // "1e999" matches the pattern but overflows to infinity; "-3" and "0" are not positive.
  if (!std::isfinite(v) || !(v > 0)) return std::nullopt;
  return v;
}

// Invalid UTF-8 becomes U+FFFD, so keys and values compare as text.
std::string as_text(std::string_view bytes) { return unicode::to_valid_utf8(bytes); }

}  // namespace

// "50px" is pixels, "50%" a share of the grid and "50" cells. Text without a valid number, a bare
// "px" included, yields a default ItermSize.
ItermSize parse_iterm_size(std::string_view text) {
  if (text.ends_with("px")) {
    if (const auto v = positive_number(text.substr(0, text.size() - 2))) return {ItermSize::Unit::Pixels, *v};
  }
  if (text.ends_with("%")) {
    if (const auto v = positive_number(text.substr(0, text.size() - 1))) return {ItermSize::Unit::Percent, *v};
  }
  if (const auto v = positive_number(text)) return {ItermSize::Unit::Cells, *v};
  return {};
}

// For a key given twice the last value stands; unknown keys and items without an equals sign are
// skipped.
ItermArgs parse_iterm_args(std::string_view raw) {
  const std::string text = as_text(raw);
  std::string_view rest = text;
  ItermArgs args;
  while (true) {
    const std::size_t semi = rest.find(';');
    // At the last item semi is npos, and substr takes all that is left.
    const std::string_view item = rest.substr(0, semi);
    const std::size_t eq = item.find('=');
    if (eq != std::string_view::npos) {
      const std::string_view key = item.substr(0, eq), value = item.substr(eq + 1);
      // The two switches turn on only for exactly "1", while the aspect ratio is kept unless the
      // value is exactly "0".
      if (key == "width")
        args.width = parse_iterm_size(value);
      else if (key == "height")
        args.height = parse_iterm_size(value);
      else if (key == "inline")
        args.inline_image = value == "1";
      else if (key == "doNotMoveCursor")
        args.do_not_move_cursor = value == "1";
      else if (key == "preserveAspectRatio")
        args.preserve_aspect_ratio = value.size() != 1 || value != "0";
    }
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  return args;
}

void place_iterm_image(vt::Term& term, ImageRegistry& images, std::string_view raw_args, std::string_view data,
                       std::vector<ImageMsg>& messages) {
  const ItermArgs args = parse_iterm_args(raw_args);
  if (!args.inline_image) return;
  auto file = codec::base64_decode(data);
  if (!file) return;
  const auto size = codec::probe_image_header(*file);
  if (!size) return;

  const float cw = images.cell_width_px, ch = images.cell_height_px;
  const float cols = static_cast<float>(term.cols()), lines = static_cast<float>(term.lines());
  // place_image moves to the next line when a wrap is pending, so the full width counts then.
  // Otherwise it is what lies right of the cursor: 80 columns of 10 px with the cursor at 70 leave
  // 100 px.
  const float available = !args.do_not_move_cursor && term.pending_wrap()
                              ? cols * cw
                              : (cols - static_cast<float>(term.cursor().col)) * cw;
  // Here whole is the grid's length in cells along the same axis: 50% of 80 columns of 10 px is
  // 400 px.
  auto requested = [](const ItermSize& s, float cell, float whole) -> std::optional<float> {
    switch (s.unit) {
      case ItermSize::Unit::Auto: return std::nullopt;
      case ItermSize::Unit::Cells: return std::min(s.value * cell, 100'000.0f);
      case ItermSize::Unit::Pixels: return std::min(s.value, 100'000.0f);
      case ItermSize::Unit::Percent: return std::min(s.value * whole * cell / 100.0f, 100'000.0f);
    }
    return std::nullopt;
  };
  const auto want_w = requested(args.width, cw, cols), want_h = requested(args.height, ch, lines);
  const float pic_w = static_cast<float>(size->width), pic_h = static_cast<float>(size->height);
  ImagePlacement record;
  record.size_mode = ImagePlacement::SizeMode::PixelSize;
  if (want_w && want_h) {
    record.width = *want_w, record.height = *want_h;
    if (args.preserve_aspect_ratio) record.size_mode = ImagePlacement::SizeMode::CellBox;
  } else if (want_w) {
    // The missing side follows the picture's proportions: 200 by 100 asked to be 400 wide becomes
    // 200 high.
    record.width = *want_w;
    record.height = pic_h * *want_w / pic_w;
  } else if (want_h) {
    record.height = *want_h;
    record.width = pic_w * *want_h / pic_h;
  } else {
    // Shrinks to the width left but never enlarges: 1600 px into 800 gives 0.5, while 400 px stays
    // 400.
    const float s = std::min(available / pic_w, 1.0f);
    record.width = pic_w * s, record.height = pic_h * s;
  }
  record.columns = cells_for(record.width, cw);
  record.rows = cells_for(record.height, ch);
  record.cell_width = cw, record.cell_height = ch;

  const std::uint32_t id = next_internal_image_id(images);
  // Registration can refuse for lack of budget, so it comes before any cell is written.
  if (!register_image(images, id, size->width, size->height, {codec::ImageSource::Kind::Encoded, false, false},
                      std::move(*file), messages))
    return;
  place_image(images, term, id, 0, record, !args.do_not_move_cursor, messages);
}

// With images off the payloads are dropped, and a transfer in progress stays as it is.
void iterm_file(vt::Term& term, ImageRegistry& images, std::string_view body, std::vector<ImageMsg>& messages) {
  if (!images.images_enabled) return;
  const std::size_t colon = body.find(':');
  if (colon == std::string_view::npos) return;
  place_iterm_image(term, images, body.substr(0, colon), body.substr(colon + 1), messages);
}

// A transfer still open is replaced, and the data it gathered is lost.
void iterm_multipart_begin(ImageRegistry& images, std::string_view args) {
  if (!images.images_enabled) return;
  images.iterm_transfer = ImageRegistry::ItermTransfer{std::string(args), {}};
}

void iterm_file_part(ImageRegistry& images, std::string_view chunk) {
  if (!images.images_enabled || !images.iterm_transfer) return;
  // Past the cap the whole transfer goes, so later parts and the end are ignored until a new
  // begin.
  if (images.iterm_transfer->data.size() + chunk.size() > max_iterm_data_bytes) {
    images.iterm_transfer.reset();
    return;
  }
  images.iterm_transfer->data += chunk;
}

void iterm_file_end(vt::Term& term, ImageRegistry& images, std::vector<ImageMsg>& messages) {
  if (!images.images_enabled || !images.iterm_transfer) return;
  const ImageRegistry::ItermTransfer transfer = std::move(*images.iterm_transfer);
  // Closed before placing, so a picture that fails leaves no transfer behind.
  images.iterm_transfer.reset();
  place_iterm_image(term, images, transfer.args, transfer.data, messages);
}

}  // namespace zelta::terminal::graphics
