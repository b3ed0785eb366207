// iTerm2 payloads as a hostile program sends them: the first byte of each
// NUL-separated field picks File=, MultipartFile=, FilePart= or FileEnd. No
// replies exist; nothing may crash, and the cursor stays on the screen.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.hpp"
#include "terminal/graphics/iterm.hpp"

using namespace zelta::terminal::graphics;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = fuzz::text(data, size);
  vt::Term term({12, 6}, vt::Options{.scrollback = 20}, [](vt::Event&&) {});
  ImageRegistry images;
  images.cell_width_px = 7;
  images.cell_height_px = 13;
  std::vector<ImageMsg> messages;
  while (!rest.empty()) {
    std::string_view field = fuzz::next_field(rest);
    if (field.empty()) continue;
    const char kind = field.front();
    field.remove_prefix(1);
    switch (kind % 4) {
      case 0: iterm_file(term, images, field, messages); break;
      case 1: iterm_multipart_begin(images, field); break;
      case 2: iterm_file_part(images, field); break;
      default: iterm_file_end(term, images, messages); break;
    }
    (void)parse_iterm_args(field);
    const vt::Point at = term.cursor();
    fuzz::expect(at.line >= 0 && at.line < term.lines() && at.col >= 0 && at.col < term.cols(), "cursor on screen");
    for (const ImageMsg& m : messages)
      if (const auto* added = std::get_if<ImageAdded>(&m)) added->pending->fetch_sub(added->reserved);
    messages.clear();
  }
  return 0;
}
