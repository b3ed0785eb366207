/*
 * Gives pictures ids, books their decoding and writes them into the grid as placeholder characters
 * whose colours and diacritics name picture, placement, row and column. A picture is registered
 * first, then placed: place_image lists a placement only under an id that register_image has
 * stored. Both append messages for the pane's store, and a removal forced by a cap goes ahead of
 * the addition that caused it. line_image_cells goes the other way and reads a line's cells back.
 */
#include "terminal/graphics/image_registry.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "terminal/graphics/placeholders.hpp"

namespace zelta::terminal::graphics {

std::uint32_t cells_for(double size_px, double cell_px) {
  // The 0.001 absorbs rounding noise: 30.005 px over 10 px cells is 3.0005, less 0.001 is 2.9995,
  // so 3 cells and not 4.
  const float cells = std::ceil(static_cast<float>(size_px) / static_cast<float>(cell_px) - 0.001f);
  // Saturating conversion: NaN and negatives to 0, too large to the top.
  std::uint32_t n = 0;
  // As a float this literal is 2^32, so whatever lies below it fits the conversion.
  if (cells >= 4294967295.0f)
    n = UINT32_MAX;
  else if (cells > 0)
    n = static_cast<std::uint32_t>(cells);
  return std::max<std::uint32_t>(n, 1);
}

std::uint32_t next_internal_image_id(ImageRegistry& images) {
  auto advance = [&] {
    const std::uint32_t v = images.next_internal_id;
    // Counts down and, after the last id of the range, starts again at the first.
    images.next_internal_id = v < last_internal_image_id + 1 ? first_internal_image_id : v - 1;
    return v;
  };
  std::uint32_t v = advance();
  // Bounded: there are 2^31 internal ids and at most as many images as
  // pictures registered, each of which cost at least a reservation.
  while (images.images.contains(v)) v = advance();
  return v;
}

bool register_image(ImageRegistry& images, std::uint32_t id, std::uint32_t width, std::uint32_t height,
                    codec::ImageSource source, std::string bytes, std::vector<ImageMsg>& messages) {
  // A 100 by 50 picture books 20,000 bytes for its pixels, four each, plus its payload.
  const std::uint64_t reserved = std::uint64_t{width} * height * 4 + bytes.size();
  // Reserve atomically: the decoding side gives reservations back meanwhile.
  std::uint64_t current = images.pending->load();
  do {
    // Subtracting from the limit avoids a sum that could wrap, and the first test keeps the
    // difference from going below zero. A failed exchange reloads current, so the budget is
    // checked again.
    if (reserved > max_pending_decode_bytes || current > max_pending_decode_bytes - reserved) return false;
  } while (!images.pending->compare_exchange_weak(current, current + reserved));
  if (!images.images.contains(id) && images.images.size() >= max_pane_images) {
    const auto oldest = std::min_element(images.images.begin(), images.images.end(), [](const auto& a, const auto& b) {
      return a.second.registered < b.second.registered;
    });
    // Copied, because forget_images erases the entry that oldest points to.
    const std::uint32_t gone = oldest->first;
    forget_images(images, {gone});
    emit(messages, ImageRemoved{gone});
  }
  // An id sent again gets a fresh entry: its placement list is emptied and it counts as the
  // newest.
  images.images[id] = RegisteredImage{width, height, {}, ++images.registrations};
  emit(messages, ImageAdded{id, width, height, images.pending, reserved, source, std::move(bytes)});
  return true;
}

void count_placement(ImageRegistry& images, std::uint32_t id, std::uint32_t placement,
                     std::vector<ImageMsg>& messages) {
  images.placement_order.emplace_back(id, placement);
  if (images.placement_order.size() <= max_pane_placements) return;
  const auto [old_id, old_n] = images.placement_order.front();
  images.placement_order.pop_front();
  const auto it = images.images.find(old_id);
  bool listed = it == images.images.end();  // a placement of no registered picture
  // When the picture is registered but no longer lists this number, the placement was deleted or
  // replaced earlier and needs no second message.
  if (!listed) listed = std::erase_if(it->second.placements, [n = old_n](const auto& e) { return e.second == n; }) > 0;
  if (listed) emit(messages, PlacementDeleted{old_id, PlacementDeleted::Which::One, old_n});
}

namespace {

// Restores what the grid writing changes for its duration.
struct SavedCursor {
  vt::Point point;
  bool pending_wrap;
};

}  // namespace

std::uint32_t place_image(ImageRegistry& images, vt::Term& term, std::uint32_t id, std::uint32_t client_placement,
                          const ImagePlacement& placement, bool move_cursor, std::vector<ImageMsg>& messages) {
  const std::uint32_t n = images.next_placement;
  images.next_placement = n < last_placement_number + 1 ? first_placement_number : n - 1;
  if (auto it = images.images.find(id); it != images.images.end()) {
    auto& list = it->second.placements;
    // A nonzero client id names one placement per picture, so using it again deletes the earlier
    // one; placements with id 0 add up.
    if (client_placement != 0) {
      const auto old = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == client_placement; });
      if (old != list.end()) {
        emit(messages, PlacementDeleted{id, PlacementDeleted::Which::One, old->second});
        *old = list.back();
        list.pop_back();
      }
    }
    list.emplace_back(client_placement, n);
  }
  // The oldest placement's deletion goes first: the window counts what it
  // holds, and one placement over the cap there made it drop whole
  // pictures, this one among them.
  count_placement(images, id, n, messages);
  emit(messages, Placed{id, n, placement});

  // The cells are written the way printed text is, so they scroll, reflow
  // and clear with it; insert mode would push the text on the line aside.
  const bool insert = term.mode(vt::Mode::Insert);
  if (insert) term.set_insert_mode(false);
  const SavedCursor saved{term.cursor(), term.pending_wrap()};
  int start_col = term.cursor().col;
  // With a wrap pending the next character belongs on the next line, so the picture starts there.
  if (move_cursor && term.pending_wrap()) {
    term.linefeed();
    start_col = 0;
  }
  const int start_line = term.cursor().line;
  const std::uint32_t rows = std::min(placement.rows, max_placement_cells);
  // Clipped at the right edge: with 80 columns and the cursor at 75, a picture 10 columns wide
  // writes 5.
  const std::uint32_t cells = std::min<std::uint32_t>(
      {placement.columns, static_cast<std::uint32_t>(std::max(term.cols() - start_col, 0)), max_placement_cells});

  const vt::CellTemplate saved_template = term.cursor_template();
  vt::CellTemplate image_template;
  image_template.cell.set_fg(vt::Color{vt::Color::Kind::Rgb, id & 0xFFFFFF});
  image_template.cell.set_bg(vt::default_bg);
  image_template.underline_color = vt::Color{vt::Color::Kind::Rgb, n & 0xFFFFFF};
  term.set_cursor_template(image_template);
  for (std::uint32_t i = 0; i < rows; ++i) {
    int line = start_line;
    if (i > 0) {
      if (move_cursor) {
        term.linefeed();
        // A linefeed may scroll instead of moving down, so the line is read back, not counted from
        // start_line.
        line = term.cursor().line;
      } else {
        line = start_line + static_cast<int>(i);
        // A picture that leaves the cursor alone must not scroll either: rows below the screen are
        // left out.
        if (line > term.lines() - 1) break;
      }
    }
    term.set_cursor({line, start_col});
    for (std::uint32_t j = 0; j < cells; ++j) {
      term.input(image_placeholder);
      term.input(placeholder_diacritics[i]);
      term.input(placeholder_diacritics[j]);
      // The id's top byte, for which the colour has no room, becomes a third diacritic: id
      // 0x01000005 gives colour 0x000005 and diacritic 1.
      if (id >= 16'777'216u) term.input(placeholder_diacritics[id >> 24]);
    }
  }
  term.set_cursor_template(saved_template);
  if (!move_cursor) {
    term.set_cursor(saved.point);
    term.set_pending_wrap(saved.pending_wrap);
  }
  if (insert) term.set_insert_mode(true);
  return n;
}

// Sends no messages: register_image emits ImageRemoved itself. Kitty numbers that lead to a
// forgotten id go too, while its entries in placement_order wait for their turn.
void forget_images(ImageRegistry& images, const std::vector<std::uint32_t>& ids) {
  const std::unordered_set<std::uint32_t> gone(ids.begin(), ids.end());
  for (std::uint32_t id : gone) images.images.erase(id);
  std::erase_if(images.numbers, [&](const auto& entry) { return gone.contains(entry.second); });
}

std::vector<ImageCell> line_image_cells(const vt::Term& term, int line) {
  const vt::Row& row = term.row(line);
  std::vector<ImageCell> out(static_cast<std::size_t>(row.cols()));
  // Columns that are not visited keep the NotImage they were constructed with.
  each_placeholder(row, row.cols(), [&out](int col, const PlaceholderReading& p) {
    out[static_cast<std::size_t>(col)] = {
        p.image_id, p.placement_id != 0 ? ImageCell::Which::Placement : ImageCell::Which::NoPlacement, p.placement_id};
  });
  return out;
}

}  // namespace zelta::terminal::graphics
