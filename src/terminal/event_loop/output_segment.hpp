#pragma once
// The work list of the output scanner: what one chunk of program output
// holds besides the bytes for the core.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "terminal/event_loop/shell_mark.hpp"

namespace zelta::terminal {

namespace image_payload {
struct Kitty {  // the APC body: control keys, optional ";" and base64 data
  std::string body;
};
struct ItermFile {  // the OSC body after "1337;File="
  std::string body;
};
struct MultipartBegin {  // the argument bytes after "1337;MultipartFile="
  std::string args;
};
struct FilePart {  // the OSC body after "1337;FilePart=" (base64 text)
  std::string body;
};
struct FileEnd {};
struct Sixel {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
}  // namespace image_payload

using ImagePayload =
    std::variant<image_payload::Kitty, image_payload::ItermFile, image_payload::MultipartBegin,
                 image_payload::FilePart, image_payload::FileEnd, image_payload::Sixel>;

// The queries the PTY thread answers itself.
enum class QueryKind : std::uint8_t {
  CellSize = 0,         // CSI 16 t
  TextAreaSize = 1,     // CSI 14 t
  Version = 2,          // CSI > q, CSI > 0 q (XTVERSION)
  ColorRegisters = 3,   // CSI ? 1 ; 1 S, CSI ? 1 ; 4 S (XTSMGRAPHICS)
  SixelGeometry = 4,    // CSI ? 2 ; 1 S, CSI ? 2 ; 4 S (XTSMGRAPHICS)
};

// A segment besides plain bytes, which the scanner hands over as ranges.
using OutputSegment = std::variant<ShellMark, ImagePayload, QueryKind>;

}  // namespace zelta::terminal
