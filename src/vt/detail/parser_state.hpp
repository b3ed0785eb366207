#pragma once
// The parser's state between calls: the state machine's position, the
// sequence being collected, a pending UTF-8 character, the string buffers and
// the synchronized-update hold. Split inputs resume from here.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vt/cell.hpp"
#include "vt/detail/sequence.hpp"

namespace vt::detail {

// Names follow the DEC/ANSI parser diagram.
enum class State : std::uint8_t {
  Ground,
  Escape,
  EscapeIntermediate,
  CsiEntry,
  CsiParam,
  CsiIntermediate,
  CsiIgnore,
  OscString,
  DcsEntry,
  DcsParam,
  DcsIntermediate,
  DcsPassthrough,
  DcsIgnore,
  SosPmApcString,
};

const char* to_string(State s);

struct ParserState {
  State state = State::Ground;
  Sequence seq;
  std::uint32_t param = 0;      // the parameter being read
  bool have_param = false;      // a digit or separator was seen
  bool next_is_sub = false;     // the parameter being read follows a ':'

  // UTF-8 in ground: the bits so far, continuation bytes still needed, and the
  // range the next byte must fall in (rules out overlongs and surrogates).
  std::uint32_t utf8_cp = 0;
  std::uint8_t utf8_need = 0;
  std::uint8_t utf8_lo = 0x80;
  std::uint8_t utf8_hi = 0xBF;

  std::string osc;
  bool osc_overflow = false;
  std::string dcs;
  bool dcs_collect = false;
  bool dcs_overflow = false;
  // An OSC or DCS string met an ESC: it counts only if a backslash follows
  // (ESC \ is the string terminator); any other byte drops it.
  State string_ending = State::Ground;

  // Synchronized update: output is held back from `sync_since` until the
  // end-of-update sequence, the deadline, or the byte cap.
  bool sync_active = false;
  bool sync_flushing = false;   // parsing `replay`: a new update does not start
  std::uint8_t sync_match = 0;  // bytes of the end sequence matched at the buffer's end
  std::string sync_buf;
  std::chrono::steady_clock::time_point sync_deadline;
  // What an update held, once it ended: parsed before any newer input, over
  // as many budgeted calls as its work needs.
  std::string replay;
  std::size_t replay_at = 0;

  // The machine stops between sequences once the terminal's work counter
  // reaches this (a budgeted advance sets it).
  std::uint64_t work_limit = UINT64_MAX;

  // The selected screen cells a SelectionWatch keeps around each parse,
  // reused from one parse to the next.
  std::vector<Cell> watched_cells;
};

}  // namespace vt::detail
