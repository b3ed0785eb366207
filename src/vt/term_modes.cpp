// Setting, resetting and reporting modes (SM/RM, DECSET/DECRST, DECRQM).

#include <string>

#include "vt/detail/ops.hpp"

namespace vt::detail {
namespace {

// Mouse tracking modes exclude each other, and so do the report encodings.
constexpr std::uint32_t mouse_encodings = Utf8Mouse | SgrMouse;

// Applies one DECSET or DECRST mode number; set_mode calls it once per parameter, so a number it
// does not know is dropped without affecting the others in the sequence.
void set_private(TermState& st, int mode, bool on) {
  switch (mode) {
    case 1:
      return st.set(AppCursor, on);
    case 5:
      return st.set(ReverseVideo, on);
    case 6:
      // The flag changes before the cursor homes, so that 0, 0 is taken under the new origin
      // setting.
      st.set(Origin, on);
      return goto_origin_relative(st, 0, 0);
    case 7:
      return st.set(LineWrap, on);
    case 12: {
      // Starts from the style in force so that only the blinking changes and the shape stays. A
      // request that matches it stores nothing, so the configured style still applies, and raises
      // no event.
      CursorStyle style = st.program_cursor_style.value_or(st.options.cursor_style);
      if (style.blinking != on) {
        style.blinking = on;
        st.program_cursor_style = style;
        st.emit(CursorBlinkingChange{});
      }
      return;
    }
    case 25:
      return st.set(ShowCursor, on);
    case 47:
      return swap_screen(st, on, false, false);
    case 1047:
      return swap_screen(st, on, !on, false);
    case 1048:
      return on ? save_cursor(st) : restore_cursor(st);
    case 1049:
      return swap_screen(st, on, on, true);
    case 1000:
    case 1002:
    case 1003: {
      const Mode m = mode == 1000 ? MouseReportClick : mode == 1002 ? MouseDrag : MouseMotion;
      // The whole group is cleared first, so resetting one tracking mode also ends another: after
      // 1003 is set, a reset of 1000 leaves no tracking on.
      st.modes &= ~static_cast<std::uint32_t>(MouseMode);
      if (on) st.modes |= m;
      return st.emit(MouseCursorDirty{});
    }
    case 1004:
      return st.set(FocusInOut, on);
    case 1005:
    case 1006:
      // The encodings exclude each other: setting one drops the other, but
      // resetting one leaves the other as it was.
      if (on) st.modes &= ~mouse_encodings;
      return st.set(mode == 1005 ? Utf8Mouse : SgrMouse, on);
    case 1007:
      return st.set(AlternateScroll, on);
    case 2004:
      return st.set(BracketedPaste, on);
    default:
      return;  // 2026 is the parser's; others are not supported
  }
}

void set_ansi(TermState& st, int mode, bool on) {
  if (mode == 4) st.set(Insert, on);
  if (mode == 20) st.set(LineFeedNewLine, on);
}

// 1 set, 2 reset, 0 not recognised (DECRQM).
int private_mode_state(const TermState& st, int mode) {
  auto bit = [&](Mode m) { return st.has(m) ? 1 : 2; };
  switch (mode) {
    case 1: return bit(AppCursor);
    case 5: return bit(ReverseVideo);
    case 6: return bit(Origin);
    case 7: return bit(LineWrap);
    case 12:
      return st.program_cursor_style.value_or(st.options.cursor_style).blinking ? 1 : 2;
    case 25: return bit(ShowCursor);
    // The three numbers share one bit, so a screen entered with 1049 is also reported as set for
    // 47 and 1047.
    case 47:
    case 1047:
    case 1049: return bit(AltScreen);
    case 1048: return 2;  // known, but an action (save or restore the cursor), never left set
    case 1000: return bit(MouseReportClick);
    case 1002: return bit(MouseDrag);
    case 1003: return bit(MouseMotion);
    case 1004: return bit(FocusInOut);
    case 1005: return bit(Utf8Mouse);
    case 1006: return bit(SgrMouse);
    case 1007: return bit(AlternateScroll);
    case 2004: return bit(BracketedPaste);
    case 2026: return bit(SyncUpdate);
    default: return 0;
  }
}

}  // namespace

void set_mode(TermState& st, const Sequence& seq, bool on) {
  // Modes apply left to right, so ?1002;1003h ends with 1003 in force. With no parameters nothing
  // changes.
  for (std::size_t i = 0; i < seq.params.count; ++i) {
    // A sub-parameter belongs to the value before it and is not a mode number of its own.
    if (seq.params.sub[i]) continue;
    const int mode = seq.params.values[i];
    if (seq.private_marker == '?') {
      set_private(st, mode, on);
    } else {
      set_ansi(st, mode, on);
    }
  }
}

// Answers with the number asked for and its state: ?7$p while line wrap is on gives ?7;1$y. An
// unknown number is still answered, with state 0, so the program does not wait in vain.
void report_mode(TermState& st, const Sequence& seq) {
  const int mode = seq.params.get(0, 0);
  std::string r = "\x1b[";
  int state = 0;
  if (seq.private_marker == '?') {
    r += '?';
    state = private_mode_state(st, mode);
  } else if (seq.private_marker == 0) {
    state = mode == 4 ? (st.has(Insert) ? 1 : 2) : mode == 20 ? (st.has(LineFeedNewLine) ? 1 : 2) : 0;
  } else {
    return;
  }
  r += std::to_string(mode) + ";" + std::to_string(state) + "$y";
  st.reply(std::move(r));
}

}  // namespace vt::detail
