/*
 * Turns the body of one graphics command into changes to the image registry, messages for the
 * image store and reply bytes for the program. handle_kitty_command splits the body, parses its
 * keys and goes by the action: picture data is collected, checked and registered, and may then be
 * placed at once; placing and deleting work on pictures registered before. A picture sent in
 * chunks waits in images.kitty_transfer between calls, so until its last chunk the next
 * transmission command is taken as its continuation. Registry and messages must change together,
 * since the store learns of placements and removals only through the messages.
 */
#include "terminal/graphics/kitty.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <span>
#include <tuple>

#include "codec/base64.hpp"
#include "codec/inflate.hpp"
#include "terminal/graphics/placeholders.hpp"

namespace zelta::terminal::graphics {
namespace {

// A decimal u32 with an optional "+"; anything else (empty, a sign alone,
// negative, too large, not UTF-8 digits) reads as 0.
std::uint32_t read_number(std::string_view v) {
  // One sign goes, no more: "++5" still has a '+' where a digit must be and reads as 0.
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty()) return 0;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so n is below 2^32 before the next multiplication and cannot wrap
    // its 64 bits. 4294967295 is read as it is, 4294967296 gives 0.
    if (n > UINT32_MAX) return 0;
  }
  return static_cast<std::uint32_t>(n);
}

// The first byte decides and the rest is ignored: "a=Tx" is read as 'T'. An empty value gives
// '\0', which replaces the key's default, so "a=" ends up as an unsupported action.
char read_byte(std::string_view v) { return v.empty() ? '\0' : v.front(); }

}  // namespace

// Keys are one letter followed by '='; a token of any other shape is skipped without an error, as
// "zz=1" is in "a=T,zz=1,i=7". A key given twice keeps its last value, and one not given keeps the
// default of KittyCommand.
KittyCommand parse_kitty_command(std::string_view control) {
  KittyCommand c;
  while (true) {
    const std::size_t comma = control.find(',');
    const std::string_view token = control.substr(0, comma);
    if (token.size() >= 2 && token[1] == '=') {
      const std::string_view v = token.substr(2);
      switch (token[0]) {
        case 'q': c.quiet = read_number(v); break;
        case 'f': c.format = read_number(v); break;
        case 's': c.width = read_number(v); break;
        case 'v': c.height = read_number(v); break;
        case 'i': c.image_id = read_number(v); break;
        case 'I': c.image_number = read_number(v); break;
        case 'p': c.placement_id = read_number(v); break;
        case 'x': c.x = read_number(v); break;
        case 'y': c.y = read_number(v); break;
        case 'w': c.w = read_number(v); break;
        case 'h': c.h = read_number(v); break;
        case 'X': c.offset_x = read_number(v); break;
        case 'Y': c.offset_y = read_number(v); break;
        case 'c': c.columns = read_number(v); break;
        case 'r': c.rows = read_number(v); break;
        case 'a': c.action = read_byte(v); break;
        case 't': c.medium = read_byte(v); break;
        case 'd': c.delete_what = read_byte(v); break;
        case 'o': c.compressed = read_byte(v) == 'z'; break;
        // Only the number 1 switches these flags on: "m=2" or an unreadable value leaves `more`
        // false, which makes the chunk the last one.
        case 'm': c.more = read_number(v) == 1; break;
        case 'C': c.keep_cursor = read_number(v) == 1; break;
        case 'U': c.virtual_placement = read_number(v) == 1; break;
        default: break;  // z, P, Q, H, V, S, O, ...: not carried out
      }
    }
    if (comma == std::string_view::npos) break;
    control.remove_prefix(comma + 1);
  }
  return c;
}

void kitty_reply(const KittyCommand& command, std::uint32_t image_id, std::string_view text, std::string& replies) {
  if (command.image_id == 0 && command.image_number == 0) return;
  // The level is the lowest quiet value that withholds the reply: q=1 drops "OK" and lets errors
  // through, q=2 drops both.
  const std::uint32_t level = text == "OK" ? 1 : 2;
  if (command.quiet >= level) return;
  // The id is the caller's and may differ from the command's. A command with only I=5 gets the id
  // chosen for it once the picture is registered, but "i=0,I=5" when it fails before that.
  replies += "\x1b_Gi=" + std::to_string(image_id);
  if (command.image_number != 0) replies += ",I=" + std::to_string(command.image_number);
  if (command.placement_id != 0) replies += ",p=" + std::to_string(command.placement_id);
  replies += ';';
  replies += text;
  replies += "\x1b\\";
}

namespace {

// Takes one chunk and, on the last one, checks the whole picture, registers it and, for action
// 'T', places it. Chunks before the last get no reply unless they fail.
void transmit(const KittyCommand& chunk, std::string_view data, vt::Term& term, ImageRegistry& images,
              std::vector<ImageMsg>& messages, std::string& replies) {
  KittyCommand command = chunk;
  std::string so_far;
  if (images.kitty_transfer) {
    // The first chunk's keys govern the whole transfer; of a later chunk only the data and `more`
    // count.
    command = images.kitty_transfer->command;
    so_far = std::move(images.kitty_transfer->data);
    // The waiting transfer is taken out before anything can fail, so a bad chunk drops all that
    // came before it, and the next transmission starts afresh with its own keys.
    images.kitty_transfer.reset();
  }
  auto fail = [&](std::string_view text) { kitty_reply(command, command.image_id, text, replies); };
  // Each chunk is decoded by itself, not as part of the joined text.
  const auto decoded = codec::base64_decode(data);
  if (!decoded) return fail("EINVAL:bad base64");
  // The limit holds for the decoded bytes of all chunks together and is checked before they are
  // joined; a total of exactly the limit passes.
  if (so_far.size() + decoded->size() > max_kitty_data_bytes) return fail("EFBIG:image too large");
  so_far += *decoded;
  // `chunk.more`, not `command.more`: in a continued transfer `command` is the first chunk's and
  // still says that more follows, so the transfer would never end. The checks below wait for the
  // last chunk, so a bad format is reported only then.
  if (chunk.more) {
    images.kitty_transfer = ImageRegistry::KittyTransfer{command, std::move(so_far)};
    return;
  }

  if (command.image_id != 0 && command.image_number != 0) return fail("EINVAL:both i and I given");
  if (command.medium != 'd') return fail("EINVAL:only direct transmission is supported");
  std::uint32_t width = 0, height = 0;
  codec::ImageSource source;
  if (command.format == 24 || command.format == 32) {
    // Widened to 64 bits, so that w * h cannot wrap before it is compared with the pixel limit.
    const std::uint64_t w = command.width, h = command.height;
    if (w < 1 || w > codec::max_image_side || h < 1 || h > codec::max_image_side || w * h > codec::max_image_pixels)
      return fail("EINVAL:bad image size");
    const std::uint64_t bytes_per_pixel = command.format == 24 ? 3 : 4;
    // A 10 × 10 picture needs 300 bytes in format 24 and 400 in format 32; more than that passes.
    // The length of compressed data says nothing about its pixels, so it is not checked here.
    if (!command.compressed && so_far.size() < w * h * bytes_per_pixel) return fail("ENODATA:not enough pixel data");
    width = command.width, height = command.height;
    source = {codec::ImageSource::Kind::Raw, command.format == 32, command.compressed};
  } else if (command.format == 100) {
    // The size comes from the file's own header; the s and v keys play no part in this format.
    const auto size = command.compressed
                          ? codec::probe_image_header(codec::inflate_zlib(so_far, kitty_header_probe_bytes))
                          : codec::probe_image_header(so_far);
    if (!size) return fail("EBADPNG:not an image this terminal reads");
    width = size->width, height = size->height;
    source = {codec::ImageSource::Kind::Encoded, false, command.compressed};
  } else {
    return fail("EINVAL:unknown format");
  }
  // A query ends here, after the same checks as a real transmission but before an id is taken or
  // anything is registered.
  if (command.action == 'q') return kitty_reply(command, command.image_id, "OK", replies);

  std::uint32_t id = command.image_id;
  if (id == 0) id = next_internal_image_id(images);
  if (!register_image(images, id, width, height, source, std::move(so_far), messages))
    return kitty_reply(command, id, "ENOMEM:too many images waiting to be decoded", replies);
  // Only now: a refused picture leaves no number behind, or a program
  // could grow the map without bound while the decode budget is full.
  if (command.image_id == 0 && command.image_number != 0) images.numbers[command.image_number] = id;
  // Placing sends the reply itself, so a 'T' command is answered once and not with a second "OK".
  if (command.action == 'T') return place_kitty_image(term, images, command, id, messages, replies);
  kitty_reply(command, id, "OK", replies);
}

using Target = std::tuple<std::uint32_t, PlacementDeleted::Which, std::uint32_t>;

// Adds what a delete by id or number is to remove. `p` is the program's placement id, while a
// target carries the registry's number for it: with the entry (5, 90), p = 5 gives the target 90.
// Without p all placements of the picture are meant, and an unknown picture adds nothing.
void add_image_targets(const ImageRegistry& images, std::uint32_t id, std::uint32_t p, std::vector<Target>& out) {
  const auto it = images.images.find(id);
  if (it == images.images.end()) return;
  if (p == 0) {
    out.emplace_back(id, PlacementDeleted::Which::All, 0);
    return;
  }
  // With no entry for p the target is p itself, which is also the number a virtual placement has.
  std::uint32_t n = p;
  for (const auto& [client, number] : it->second.placements) {
    if (client == p) {
      n = number;
      break;
    }
  }
  out.emplace_back(id, PlacementDeleted::Which::One, n);
}

// A cell that names no placement can only stand for the picture as a whole, so it targets all of
// its placements.
Target cell_target(const ImageCell& cell) {
  return cell.which == ImageCell::Which::Placement ? Target{cell.id, PlacementDeleted::Which::One, cell.placement}
                                                   : Target{cell.id, PlacementDeleted::Which::All, 0};
}

// Whether a row has a placeholder character at all: a plain pass over the
// written cells (those past used() are blanks), much cheaper than decoding
// every cell, so a screen of text costs a delete little.
bool may_hold_placeholder(const vt::Row& row) {
  const std::span<const vt::Cell> cells = row.cells().first(static_cast<std::size_t>(std::min(row.used(), row.cols())));
  return std::any_of(cells.begin(), cells.end(), [](const vt::Cell& c) { return c.ch() == image_placeholder; });
}

// Returns the work done, in cells read and list entries walked.
std::uint64_t delete_placements(const KittyCommand& command, vt::Term& term, ImageRegistry& images,
                                std::vector<ImageMsg>& messages) {
  std::uint64_t work = 0;
  std::vector<Target> targets;
  // The letter's case is a second setting: 'a' and 'A' choose the same placements, but the capital
  // also lets go of pictures left without any. The casts are needed because tolower and isupper
  // are undefined for negative values.
  const char what = static_cast<char>(std::tolower(static_cast<unsigned char>(command.delete_what)));
  switch (what) {
    case 'a': {
      // A picture covers many cells, so `seen` keeps each target to one message. Only the screen's
      // rows are read: a placement that lies wholly in the scrollback stays.
      std::set<Target> seen;
      for (int line = 0; line < term.lines(); ++line) {
        const vt::Row& row = term.row(line);
        work += 1 + static_cast<std::uint64_t>(std::min(row.used(), row.cols()));
        if (!may_hold_placeholder(row)) continue;
        // Decoding the row is charged on top of the plain pass: a row of 80 columns with 20
        // written costs 21, and 101 when it holds a placeholder.
        work += static_cast<std::uint64_t>(row.cols());
        for (const ImageCell& cell : line_image_cells(term, line)) {
          if (cell.which == ImageCell::Which::NotImage) continue;
          const Target t = cell_target(cell);
          if (seen.insert(t).second) targets.push_back(t);
        }
      }
      break;
    }
    case 'c': {
      const vt::Point at = term.cursor();
      const auto cells = line_image_cells(term, at.line);
      work += cells.size();
      // The cursor's column is checked against the cells read; outside them nothing is deleted.
      if (at.col >= 0 && static_cast<std::size_t>(at.col) < cells.size() &&
          cells[static_cast<std::size_t>(at.col)].which != ImageCell::Which::NotImage)
        targets.push_back(cell_target(cells[static_cast<std::size_t>(at.col)]));
      break;
    }
    case 'i': add_image_targets(images, command.image_id, command.placement_id, targets); break;
    case 'n': {
      const auto number = images.numbers.find(command.image_number);
      add_image_targets(images, number == images.numbers.end() ? 0 : number->second, command.placement_id, targets);
      break;
    }
    default: break;
  }
  const bool forget = std::isupper(static_cast<unsigned char>(command.delete_what));
  for (const auto& [id, which, number] : targets) {
    // Sent before the registry is asked, so a cell whose picture the registry no longer holds
    // still gets its placement removed from the store.
    emit(messages, PlacementDeleted{id, which, number});
    const auto it = images.images.find(id);
    if (it == images.images.end()) continue;
    auto& list = it->second.placements;
    work += list.size();
    if (which == PlacementDeleted::Which::One)
      std::erase_if(list, [n = number](const auto& e) { return e.second == n; });
    else
      list.clear();
    // A capital letter removes the picture only when its last placement is gone: deleting one of
    // two keeps it. `list` lies inside the image's entry, so nothing may use it after
    // forget_images.
    if (forget && list.empty()) {
      forget_images(images, {id});
      emit(messages, ImageRemoved{id});
    }
  }
  return work;
}

// Entries in the placement list of `id` that placing it walks.
std::uint64_t placement_list_size(const ImageRegistry& images, std::uint32_t id) {
  const auto it = images.images.find(id);
  return it == images.images.end() ? 0 : it->second.placements.size();
}

}  // namespace

// Works out which part of the picture is shown and how large. A virtual placement is only recorded
// and announced, with no cells written here; any other goes on to place_image with its size in
// pixels.
void place_kitty_image(vt::Term& term, ImageRegistry& images, const KittyCommand& command, std::uint32_t image_id,
                       std::vector<ImageMsg>& messages, std::string& replies) {
  const auto it = images.images.find(image_id);
  if (it == images.images.end()) return kitty_reply(command, image_id, "ENOENT:no such image", replies);
  const std::uint32_t pic_w = it->second.width, pic_h = it->second.height;
  // Clamped to the picture, so the subtractions below cannot wrap.
  const std::uint32_t x0 = std::min(command.x, pic_w), y0 = std::min(command.y, pic_h);
  // No width, or one past the edge, means up to the edge. In a picture 100 wide with x=30, w=50
  // gives 50 and w=90 gives 70; x=200 is clamped to 100, leaves 0 and is refused.
  const std::uint32_t src_w = command.w != 0 && command.w <= pic_w - x0 ? command.w : pic_w - x0;
  const std::uint32_t src_h = command.h != 0 && command.h <= pic_h - y0 ? command.h : pic_h - y0;
  if (src_w == 0 || src_h == 0) return kitty_reply(command, image_id, "EINVAL:empty source rectangle", replies);

  const float cw = images.cell_width_px, ch = images.cell_height_px;
  ImagePlacement record;
  record.cropped = x0 != 0 || y0 != 0 || src_w != pic_w || src_h != pic_h;
  record.source_x = x0, record.source_y = y0, record.source_width = src_w, record.source_height = src_h;
  record.columns = command.columns, record.rows = command.rows;
  record.offset_x = command.offset_x, record.offset_y = command.offset_y;
  record.cell_width = cw, record.cell_height = ch;

  if (command.virtual_placement) {
    if (record.columns == 0) record.columns = cells_for(src_w, cw);
    if (record.rows == 0) record.rows = cells_for(src_h, ch);
    record.size_mode = ImagePlacement::SizeMode::CellBox;
    const std::uint32_t p = command.placement_id;
    auto& list = it->second.placements;
    bool again = false;  // the same virtual placement once more
    std::erase_if(list, [&](const std::pair<std::uint32_t, std::uint32_t>& e) {
      // Entries pair the program's id with the registry's number. Without p only (0, 0) is this
      // placement; other entries with id 0 are separate placements and stay.
      const bool dropped = p != 0 ? e.first == p : (e.first == 0 && e.second == 0);
      // An entry under another number needs its own delete message, as for (4, 17) when p is 4.
      // One under the same number does not: the Placed message below overwrites it in the store.
      if (dropped && e.second != p)
        emit(messages, PlacementDeleted{image_id, PlacementDeleted::Which::One, e.second});
      again = again || (dropped && e.second == p);
      return dropped;
    });
    list.emplace_back(p, p);
    // Counted once: a program that sends its placement again on every
    // redraw would otherwise see it counted out as its own oldest entry.
    // Counted before it is placed, so the window never holds one over the
    // cap (it would drop whole pictures).
    if (!again) {
      // The program picks a virtual placement's number, so a deleted one's
      // entry may still wait in the order: reaching its front later, it
      // would count this live placement out.
      std::erase(images.placement_order, std::pair{image_id, p});
      count_placement(images, image_id, p, messages);
    }
    emit(messages, Placed{image_id, p, record});
    return kitty_reply(command, image_id, "OK", replies);
  }

  const float sw = static_cast<float>(src_w), sh = static_cast<float>(src_h);
  // With both c and r the source is stretched to that box, whatever its proportions.
  if (command.columns != 0 && command.rows != 0) {
    record.width = static_cast<float>(command.columns) * cw;
    record.height = static_cast<float>(command.rows) * ch;
  } else if (command.columns != 0) {
    record.width = static_cast<float>(command.columns) * cw;
    // The side not given follows the source's proportions: 200 × 100 pixels over 10 columns of 8
    // pixels become 80 × 40. The division is sound because empty sources were refused above.
    record.height = sh * record.width / sw;
    record.rows = cells_for(record.height, ch);
  } else if (command.rows != 0) {
    record.height = static_cast<float>(command.rows) * ch;
    record.width = sw * record.height / sh;
    record.columns = cells_for(record.width, cw);
  } else {
    // With neither key the source keeps its pixel size. The offset is added for the cell counts
    // alone, since the shifted picture reaches further into the grid.
    record.width = sw, record.height = sh;
    record.columns = cells_for(static_cast<float>(command.offset_x) + sw, cw);
    record.rows = cells_for(static_cast<float>(command.offset_y) + sh, ch);
  }
  record.size_mode = ImagePlacement::SizeMode::PixelSize;
  place_image(images, term, image_id, command.placement_id, record, !command.keep_cursor, messages);
  kitty_reply(command, image_id, "OK", replies);
}

std::uint64_t handle_kitty_command(std::string_view body, vt::Term& term, ImageRegistry& images,
                                   std::vector<ImageMsg>& messages, std::string& replies) {
  if (!images.images_enabled) return 0;  // nothing carried out, nothing replied
  const std::size_t semi = body.find(';');
  const std::string_view control = body.substr(0, semi);
  // A body without ';' is all control keys and has no data.
  const std::string_view data = semi == std::string_view::npos ? std::string_view{} : body.substr(semi + 1);
  const KittyCommand command = parse_kitty_command(control);
  switch (command.action) {
    case 'T':
    case 't':
    case 'q': transmit(command, data, term, images, messages, replies); return 0;
    case 'p': {
      std::uint32_t id = command.image_id;
      // The number wins over an id given with it, where a transmission with both is refused. An
      // unknown number turns into id 0.
      if (command.image_number != 0) {
        const auto it = images.numbers.find(command.image_number);
        id = it == images.numbers.end() ? 0 : it->second;
      }
      // Counted before placing, which changes the list.
      const std::uint64_t work = placement_list_size(images, id);
      place_kitty_image(term, images, command, id, messages, replies);
      return work;
    }
    case 'd': return delete_placements(command, term, images, messages);
    default: kitty_reply(command, command.image_id, "EINVAL:unsupported action", replies); return 0;
  }
}

}  // namespace zelta::terminal::graphics
