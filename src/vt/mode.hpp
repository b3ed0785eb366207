#pragma once
// Terminal modes that programs set and the pane reads (keyboard and mouse
// encoding, cursor visibility, screens).

#include <cstdint>

namespace vt {

// Mode bits, readable with Term::mode().
enum Mode : std::uint32_t {
  ShowCursor = 1u << 0,
  AppCursor = 1u << 1,
  AppKeypad = 1u << 2,
  MouseReportClick = 1u << 3,  // 1000
  MouseDrag = 1u << 4,         // 1002
  MouseMotion = 1u << 5,       // 1003
  FocusInOut = 1u << 6,        // 1004
  Utf8Mouse = 1u << 7,         // 1005
  SgrMouse = 1u << 8,          // 1006
  AlternateScroll = 1u << 9,   // 1007
  BracketedPaste = 1u << 10,   // 2004
  AltScreen = 1u << 11,
  LineWrap = 1u << 12,         // DECAWM
  Origin = 1u << 13,           // DECOM
  Insert = 1u << 14,           // IRM
  LineFeedNewLine = 1u << 15,  // LNM
  ReverseVideo = 1u << 16,     // DECSCNM
  SyncUpdate = 1u << 17,       // 2026, while the parser holds output back
  ViMode = 1u << 18,
  MouseMode = MouseReportClick | MouseDrag | MouseMotion,
};



}  // namespace vt
