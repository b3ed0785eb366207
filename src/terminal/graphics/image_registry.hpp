#pragma once
// What the PTY thread keeps about a pane's pictures, and the operations all
// three image protocols end in: give a picture an id, register it for
// decoding (within the pending-decode budget) and write its placeholder
// cells into the grid at the cursor.
// Threads: the registry is the PTY thread's, used with the terminal lock
// held. The pending-decode counter is shared with the decoding side (UI
// thread and background executor), which subtracts each reservation when it
// is done; both sides change it atomically.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "codec/image.hpp"
#include "terminal/grid_geometry.hpp"
#include "vt/term.hpp"

namespace zelta::terminal::graphics {

// Bytes reserved by pictures registered but not decoded yet: a program that
// sends pictures faster than they decode is refused beyond this.
inline constexpr std::uint64_t max_pending_decode_bytes = 536'870'912;
// A placement writes at most this many rows and columns: one diacritic each.
inline constexpr std::uint32_t max_placement_cells = 297;
// Pictures and placements a pane keeps, at most: past them the oldest go.
// A program can send a one-pixel picture, or place one again, in a few
// bytes; the decoded-memory limit would let millions of them pile up.
inline constexpr std::size_t max_pane_images = 4096;
inline constexpr std::size_t max_pane_placements = 8192;
// Ids for pictures whose sender gave none run down from the top of this
// range, so they stay clear of the small ids programs choose.
inline constexpr std::uint32_t first_internal_image_id = 4'294'967'295u;
inline constexpr std::uint32_t last_internal_image_id = 2'147'483'648u;
// Placement numbers use the 24 bits of the underline colour, upper half.
inline constexpr std::uint32_t first_placement_number = 16'777'215u;
inline constexpr std::uint32_t last_placement_number = 8'388'608u;

using PendingDecodeCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

// How a placed picture is drawn. Pixel sizes are device pixels.
struct ImagePlacement {
  enum class SizeMode : std::uint32_t { PixelSize = 0, CellBox = 1 };
  SizeMode size_mode = SizeMode::PixelSize;
  float width = 0, height = 0;  // PixelSize: the drawn size
  bool cropped = false;         // the source rectangle is in force
  std::uint32_t source_x = 0, source_y = 0, source_width = 0, source_height = 0;
  std::uint32_t columns = 0, rows = 0;
  std::uint32_t offset_x = 0, offset_y = 0;  // where the picture starts in its first cell
  float cell_width = 0, cell_height = 0;     // the cell size when it was placed
  friend bool operator==(const ImagePlacement&, const ImagePlacement&) = default;
};

// The messages for the pane's image store, in the order they must be applied.
struct ImageAdded {
  std::uint32_t id = 0;
  std::uint32_t width = 0, height = 0;
  PendingDecodeCounter pending;  // the decoding side subtracts `reserved` from it
  std::uint64_t reserved = 0;
  codec::ImageSource source;
  std::string bytes;  // as transmitted, still compressed when it was
};
struct Placed {
  std::uint32_t id = 0;
  std::uint32_t placement = 0;  // the placement number
  ImagePlacement record;
};
struct PlacementDeleted {
  enum class Which : std::uint32_t { All = 0, One = 1 };
  std::uint32_t id = 0;
  Which which = Which::All;
  std::uint32_t placement = 0;
  friend bool operator==(const PlacementDeleted&, const PlacementDeleted&) = default;
};
struct ImageRemoved {
  std::uint32_t id = 0;
  friend bool operator==(const ImageRemoved&, const ImageRemoved&) = default;
};
using ImageMsg = std::variant<ImageAdded, Placed, PlacementDeleted, ImageRemoved>;

// Appends a message built in place (built elsewhere and moved in, g++ 12
// takes the variant's inactive members for uninitialised).
template <class T>
void emit(std::vector<ImageMsg>& messages, T message) {
  std::get<T>(messages.emplace_back(std::in_place_type<T>)) = std::move(message);
}

// A kitty command as parsed (see kitty.hpp); held here while chunks arrive.
struct KittyCommand {
  std::uint32_t quiet = 0, format = 32, width = 0, height = 0, image_id = 0, image_number = 0, placement_id = 0;
  std::uint32_t x = 0, y = 0, w = 0, h = 0, offset_x = 0, offset_y = 0, columns = 0, rows = 0;
  char action = 't', medium = 'd', delete_what = 'a';
  bool compressed = false, more = false, keep_cursor = false, virtual_placement = false;
  friend bool operator==(const KittyCommand&, const KittyCommand&) = default;
};

struct RegisteredImage {
  std::uint32_t width = 0, height = 0;
  // (client placement id, placement number) in order of creation.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> placements;
  std::uint64_t registered = 0;  // order of registration: the oldest goes first
};

struct ImageRegistry {
  struct ItermTransfer {
    std::string args;
    std::string data;  // base64 text, not yet decoded
  };
  struct KittyTransfer {
    KittyCommand command;  // the first chunk's
    std::string data;      // decoded so far
  };
  std::optional<ItermTransfer> iterm_transfer;
  std::optional<KittyTransfer> kitty_transfer;
  std::unordered_map<std::uint32_t, RegisteredImage> images;
  std::unordered_map<std::uint32_t, std::uint32_t> numbers;  // kitty image number → image id
  PendingDecodeCounter pending = std::make_shared<std::atomic<std::uint64_t>>(0);
  float cell_width_px = default_cell_width;  // device pixels
  float cell_height_px = default_cell_height;
  std::uint32_t next_internal_id = first_internal_image_id;
  std::uint32_t next_placement = first_placement_number;
  std::uint64_t registrations = 0;
  // (image id, placement number) of the latest placements, oldest first; at
  // most max_pane_placements. Entries of placements deleted since stay
  // until their turn.
  std::deque<std::pair<std::uint32_t, std::uint32_t>> placement_order;
  bool images_enabled = true;
};

// Which of a line's cells are image cells, from line_image_cells.
struct ImageCell {
  enum class Which : std::uint32_t { NoPlacement = 0, Placement = 1, NotImage = 2 };
  std::uint32_t id = 0;
  Which which = Which::NotImage;
  std::uint32_t placement = 0;
  friend bool operator==(const ImageCell&, const ImageCell&) = default;
};

std::uint32_t next_internal_image_id(ImageRegistry& images);
// False (and nothing changes) when the pending-decode budget refuses the
// picture. A new id past max_pane_images removes the oldest picture first.
bool register_image(ImageRegistry& images, std::uint32_t id, std::uint32_t width, std::uint32_t height,
                    codec::ImageSource source, std::string bytes, std::vector<ImageMsg>& messages);
// Writes the picture's placeholder cells at the cursor; returns the
// placement number. Past max_pane_placements the oldest placement goes.
std::uint32_t place_image(ImageRegistry& images, vt::Term& term, std::uint32_t id, std::uint32_t client_placement,
                          const ImagePlacement& placement, bool move_cursor, std::vector<ImageMsg>& messages);
// Counts a new placement (image id, placement number) in placement_order;
// past max_pane_placements the oldest goes, with a PlacementDeleted. Every
// kind of placement goes through here, or a program could pile them up.
void count_placement(ImageRegistry& images, std::uint32_t id, std::uint32_t placement,
                     std::vector<ImageMsg>& messages);
void forget_images(ImageRegistry& images, const std::vector<std::uint32_t>& ids);
// One entry per column of `line` (0 the top screen line, negative in the scrollback).
std::vector<ImageCell> line_image_cells(const vt::Term& term, int line);

// Columns or rows for a size in device pixels: ceil(size ÷ cell − 0.001),
// saturated to u32, at least 1.
std::uint32_t cells_for(double size_px, double cell_px);

}  // namespace zelta::terminal::graphics
