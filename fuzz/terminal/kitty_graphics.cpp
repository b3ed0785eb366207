// Kitty graphics commands as a hostile program sends them: NUL-separated APC
// bodies, chunks and deletes in any order, on a small terminal. Every reply
// is one well-formed APC, the pending-decode counter stays within its budget,
// and the grid reads back one image cell per column.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.hpp"
#include "terminal/graphics/kitty.hpp"

using namespace zelta::terminal::graphics;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = fuzz::text(data, size);
  vt::Term term({12, 6}, vt::Options{.scrollback = 20}, [](vt::Event&&) {});
  ImageRegistry images;
  images.cell_width_px = 7;
  images.cell_height_px = 13;
  std::vector<ImageMsg> messages;
  while (!rest.empty()) {
    const std::string_view body = fuzz::next_field(rest);
    std::string replies;
    handle_kitty_command(body, term, images, messages, replies);
    if (!replies.empty()) {
      fuzz::expect(replies.starts_with("\x1b_Gi=") && replies.ends_with("\x1b\\"), "a reply is an APC");
      fuzz::expect(replies.find('\x1b', 1) == replies.size() - 2, "one reply a command");
    }
    fuzz::expect(images.pending->load() <= max_pending_decode_bytes, "within the decode budget");
    // The decoding side gives reservations back now and then.
    if (messages.size() > 4) {
      for (const ImageMsg& m : messages)
        if (const auto* added = std::get_if<ImageAdded>(&m)) added->pending->fetch_sub(added->reserved);
      messages.clear();
    }
  }
  for (int line = -static_cast<int>(term.history_size()); line < term.lines(); ++line)
    fuzz::expect(line_image_cells(term, line).size() == static_cast<std::size_t>(term.cols()), "a cell per column");
  return 0;
}
