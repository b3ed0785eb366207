// The byte-wise state machine, its fast paths, and the synchronized-update
// hold. One function per state; the bytes valid from anywhere (CAN, SUB, ESC)
// are checked before the per-state dispatch.

#include "vt/parser.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vt/detail/cell_writes.hpp"
#include "vt/detail/ops.hpp"
#include "vt/detail/short_number.hpp"
#include "vt/term.hpp"

namespace vt {
namespace detail {
namespace {

enum class ByteClass : std::uint8_t {
  Control,       // C0 except CAN, SUB, ESC
  Cancel,        // CAN, SUB
  Escape,
  Intermediate,  // 0x20..0x2F
  Digit,         // 0x30..0x39
  Colon,
  Semicolon,
  Private,       // 0x3C..0x3F
  Final,         // 0x40..0x7E
  Delete,
  High,          // 0x80..0xFF
};

constexpr std::array<ByteClass, 256> make_classes() {
  std::array<ByteClass, 256> t{};
  for (int b = 0; b < 256; ++b) {
    ByteClass c = ByteClass::High;
    if (b < 0x20) c = ByteClass::Control;
    else if (b < 0x30) c = ByteClass::Intermediate;
    else if (b < 0x3A) c = ByteClass::Digit;
    else if (b == 0x3A) c = ByteClass::Colon;
    else if (b == 0x3B) c = ByteClass::Semicolon;
    else if (b < 0x40) c = ByteClass::Private;
    else if (b < 0x7F) c = ByteClass::Final;
    else if (b == 0x7F) c = ByteClass::Delete;
    t[static_cast<std::size_t>(b)] = c;
  }
  t[0x18] = t[0x1A] = ByteClass::Cancel;
  t[0x1B] = ByteClass::Escape;
  return t;
}
constexpr auto byte_class = make_classes();

constexpr std::string_view end_of_update = "\x1b[?2026l";

// ---- actions -------------------------------------------------------------

void clear(ParserState& ps) {
  // Only the counts: every reader of a parameter or intermediate checks its
  // index against them, and zeroing the arrays of every sequence is a
  // measurable share of dense SGR output.
  ps.seq.params.count = 0;
  ps.seq.intermediate_count = 0;
  ps.seq.private_marker = 0;
  ps.seq.final = 0;
  ps.param = 0;
  ps.have_param = false;
  ps.next_is_sub = false;
}

void collect(ParserState& ps, std::uint8_t b) {
  if (ps.seq.intermediate_count < max_intermediates) {
    ps.seq.intermediates[ps.seq.intermediate_count] = b;
  }
  // One past the cap marks the sequence as too long; dispatch ignores it.
  if (ps.seq.intermediate_count <= max_intermediates) ++ps.seq.intermediate_count;
}

void push_param(ParserState& ps) {
  Params& p = ps.seq.params;
  if (p.count < max_params) {
    p.values[p.count] = static_cast<std::uint16_t>(ps.param);
    p.sub[p.count] = ps.next_is_sub;
    ++p.count;
  }
  ps.param = 0;
}

void param(ParserState& ps, std::uint8_t b) {
  ps.have_param = true;
  if (b == ';' || b == ':') {
    push_param(ps);
    ps.next_is_sub = b == ':';
    return;
  }
  ps.param = std::min<std::uint32_t>(ps.param * 10 + (b - '0'), max_param_value);
}

void finish_params(ParserState& ps) {
  if (ps.have_param) push_param(ps);
}

bool too_many_intermediates(const ParserState& ps) {
  return ps.seq.intermediate_count > max_intermediates;
}

void utf8_reset(ParserState& ps) { ps.utf8_need = 0; }

// Feeds one byte of a multi-byte character in ground. Returns false when the
// byte does not continue the pending character (it must then be handled as a
// fresh byte after U+FFFD was printed).
bool utf8_byte(ParserState& ps, TermState& st, std::uint8_t b) {
  if (ps.utf8_need == 0) {
    if (b >= 0xC2 && b <= 0xDF) {
      ps.utf8_cp = b & 0x1F;
      ps.utf8_need = 1;
      ps.utf8_lo = 0x80;
      ps.utf8_hi = 0xBF;
    } else if (b >= 0xE0 && b <= 0xEF) {
      ps.utf8_cp = b & 0x0F;
      ps.utf8_need = 2;
      ps.utf8_lo = b == 0xE0 ? 0xA0 : 0x80;
      ps.utf8_hi = b == 0xED ? 0x9F : 0xBF;
    } else if (b >= 0xF0 && b <= 0xF4) {
      ps.utf8_cp = b & 0x07;
      ps.utf8_need = 3;
      ps.utf8_lo = b == 0xF0 ? 0x90 : 0x80;
      ps.utf8_hi = b == 0xF4 ? 0x8F : 0xBF;
    } else {
      print(st, U'\uFFFD');
    }
    return true;
  }
  if (b < ps.utf8_lo || b > ps.utf8_hi) {
    utf8_reset(ps);
    print(st, U'\uFFFD');
    return false;
  }
  ps.utf8_cp = (ps.utf8_cp << 6) | (b & 0x3F);
  ps.utf8_lo = 0x80;
  ps.utf8_hi = 0xBF;
  if (--ps.utf8_need == 0) {
    // C1 controls arrive as U+0080..U+009F in UTF-8; they are not printed.
    if (ps.utf8_cp >= 0xA0) print(st, static_cast<char32_t>(ps.utf8_cp));
  }
  return true;
}

void osc_put(ParserState& ps, std::uint8_t b) {
  if (ps.osc_overflow) return;
  if (ps.osc.size() >= max_osc_bytes) {
    ps.osc_overflow = true;
    return;
  }
  ps.osc.push_back(static_cast<char>(b));
}

void osc_drop(ParserState& ps) {
  // Give back the memory of an unusually long string.
  if (ps.osc.capacity() > 64 * 1024) std::string().swap(ps.osc);
  ps.osc.clear();
  ps.osc_overflow = false;
}

void osc_end(ParserState& ps, TermState& st, bool bel) {
  if (!ps.osc_overflow) osc_dispatch(st, ps.osc, bel);
  osc_drop(ps);
}

void hook(ParserState& ps) {
  finish_params(ps);
  const std::uint8_t inter = ps.seq.intermediate();
  // Only status and capability requests are answered; other strings (sixel,
  // passthrough) are not kept at all.
  ps.dcs_collect = ps.seq.final == 'q' && (inter == '$' || inter == '+') &&
                   ps.seq.intermediate_count == 1;
  ps.dcs.clear();
  ps.dcs_overflow = false;
}

void dcs_put(ParserState& ps, std::uint8_t b) {
  if (!ps.dcs_collect || ps.dcs_overflow) return;
  if (ps.dcs.size() >= max_dcs_bytes) {
    ps.dcs_overflow = true;
    return;
  }
  ps.dcs.push_back(static_cast<char>(b));
}

// A capability request names capabilities in hex, separated by ';'.
bool is_capability_list(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != ';') return false;
  }
  return true;
}

void unhook(ParserState& ps, TermState& st) {
  if (!ps.dcs_collect || ps.dcs_overflow) return;
  if (ps.seq.intermediate() == '+') {
    // No capabilities are reported, and the answer does not repeat the
    // names asked for: hex digits and ';' already spell commands (";cd;"),
    // and a reply reaches the shell as typed input when the program that
    // asked is gone.
    if (is_capability_list(ps.dcs)) st.reply("\x1bP0+r\x1b\\");
  } else {
    dcs_dispatch(st, ps.seq, ps.dcs);
  }
  ps.dcs.clear();
}

bool is_sync_mode(const Sequence& seq) {
  if (seq.private_marker != '?' || seq.intermediate_count != 0) return false;
  for (std::size_t i = 0; i < seq.params.count; ++i)
    if (seq.params.values[i] == 2026 && !seq.params.sub[i]) return true;
  return false;
}

// Dispatches the collected sequence, whose parameters are complete.
void csi_finish(ParserState& ps, TermState& st, std::uint8_t final) {
  ps.seq.final = final;
  if (too_many_intermediates(ps)) return;
  if (is_sync_mode(ps.seq) && (final == 'h' || final == 'l')) {
    if (final == 'h' && !ps.sync_flushing && !ps.sync_active) {
      ps.sync_active = true;
      ps.sync_match = 0;
      ps.sync_deadline = std::chrono::steady_clock::now() + sync_timeout;
      st.set(SyncUpdate, true);
    }
  }
  csi_dispatch(st, ps.seq);
}

void csi_end(ParserState& ps, TermState& st, std::uint8_t final) {
  finish_params(ps);
  csi_finish(ps, st, final);
}

void esc_end(ParserState& ps, TermState& st, std::uint8_t final) {
  ps.seq.final = final;
  if (too_many_intermediates(ps)) return;
  esc_dispatch(st, ps.seq);
}

// ---- states: each takes a byte and returns the next state ------------------

State on_ground(ParserState& ps, TermState& st, std::uint8_t b) {
  if (ps.utf8_need > 0 || b >= 0x80) {
    // A byte that breaks a pending character starts afresh after U+FFFD.
    if (utf8_byte(ps, st, b) || (b >= 0x80 && utf8_byte(ps, st, b))) return State::Ground;
  }
  if (b < 0x20) {
    execute(st, b);
  } else if (b < 0x7F) {
    print(st, b);
  }
  return State::Ground;
}

// Ends the OSC or DCS string that an ESC cut: dispatched when the ESC was
// the start of the terminator, dropped otherwise. A program that left a
// query unterminated must not have it completed, and answered, by whatever
// the next program prints (the shell's prompt colours).
void end_string(ParserState& ps, TermState& st, bool terminated) {
  if (ps.string_ending == State::OscString) {
    if (terminated) {
      osc_end(ps, st, false);
    } else {
      osc_drop(ps);
    }
  } else {
    if (terminated) unhook(ps, st);
    ps.dcs.clear();
  }
  ps.string_ending = State::Ground;
}

State on_escape(ParserState& ps, TermState& st, std::uint8_t b) {
  if (ps.string_ending != State::Ground) {
    const bool terminated = b == '\\';
    end_string(ps, st, terminated);
    if (terminated) return State::Ground;
    clear(ps);
  }
  switch (byte_class[b]) {
    case ByteClass::Control:
      execute(st, b);
      return State::Escape;
    case ByteClass::Intermediate:
      collect(ps, b);
      return State::EscapeIntermediate;
    case ByteClass::Delete:
    case ByteClass::High:
      return State::Escape;
    default:
      break;
  }
  switch (b) {
    case '[':
      clear(ps);
      return State::CsiEntry;
    case ']':
      ps.osc.clear();
      ps.osc_overflow = false;
      return State::OscString;
    case 'P':
      clear(ps);
      return State::DcsEntry;
    case 'X':
    case '^':
    case '_':
      return State::SosPmApcString;
    default:
      esc_end(ps, st, b);
      return State::Ground;
  }
}

State on_escape_intermediate(ParserState& ps, TermState& st, std::uint8_t b) {
  switch (byte_class[b]) {
    case ByteClass::Control:
      execute(st, b);
      return State::EscapeIntermediate;
    case ByteClass::Intermediate:
      collect(ps, b);
      return State::EscapeIntermediate;
    case ByteClass::Delete:
    case ByteClass::High:
      return State::EscapeIntermediate;
    default:
      esc_end(ps, st, b);
      return State::Ground;
  }
}

State on_csi_entry(ParserState& ps, TermState& st, std::uint8_t b) {
  switch (byte_class[b]) {
    case ByteClass::Control:
      execute(st, b);
      return State::CsiEntry;
    case ByteClass::Intermediate:
      collect(ps, b);
      return State::CsiIntermediate;
    case ByteClass::Digit:
    case ByteClass::Colon:
    case ByteClass::Semicolon:
      param(ps, b);
      return State::CsiParam;
    case ByteClass::Private:
      ps.seq.private_marker = b;
      return State::CsiParam;
    case ByteClass::Final:
      csi_end(ps, st, b);
      return State::Ground;
    default:
      return State::CsiEntry;  // DEL and high bytes are ignored
  }
}

State on_csi_param(ParserState& ps, TermState& st, std::uint8_t b) {
  switch (byte_class[b]) {
    case ByteClass::Control:
      execute(st, b);
      return State::CsiParam;
    case ByteClass::Intermediate:
      collect(ps, b);
      return State::CsiIntermediate;
    case ByteClass::Digit:
    case ByteClass::Colon:
    case ByteClass::Semicolon:
      param(ps, b);
      return State::CsiParam;
    case ByteClass::Private:
      return State::CsiIgnore;
    case ByteClass::Final:
      csi_end(ps, st, b);
      return State::Ground;
    default:
      return State::CsiParam;
  }
}

State on_csi_intermediate(ParserState& ps, TermState& st, std::uint8_t b) {
  switch (byte_class[b]) {
    case ByteClass::Control:
      execute(st, b);
      return State::CsiIntermediate;
    case ByteClass::Intermediate:
      collect(ps, b);
      return State::CsiIntermediate;
    case ByteClass::Digit:
    case ByteClass::Colon:
    case ByteClass::Semicolon:
    case ByteClass::Private:
      return State::CsiIgnore;
    case ByteClass::Final:
      csi_end(ps, st, b);
      return State::Ground;
    default:
      return State::CsiIntermediate;
  }
}

State on_csi_ignore(ParserState&, TermState& st, std::uint8_t b) {
  switch (byte_class[b]) {
    case ByteClass::Control:
      execute(st, b);
      return State::CsiIgnore;
    case ByteClass::Final:
      return State::Ground;
    default:
      return State::CsiIgnore;
  }
}

State on_osc_string(ParserState& ps, TermState& st, std::uint8_t b) {
  if (b == 0x07) {
    osc_end(ps, st, true);
    return State::Ground;
  }
  if (b >= 0x20) osc_put(ps, b);  // other C0 controls are ignored inside strings
  return State::OscString;
}

State on_dcs_entry(ParserState& ps, TermState&, std::uint8_t b) {
  switch (byte_class[b]) {
    case ByteClass::Intermediate:
      collect(ps, b);
      return State::DcsIntermediate;
    case ByteClass::Digit:
    case ByteClass::Colon:
    case ByteClass::Semicolon:
      param(ps, b);
      return State::DcsParam;
    case ByteClass::Private:
      ps.seq.private_marker = b;
      return State::DcsParam;
    case ByteClass::Final:
      ps.seq.final = b;
      hook(ps);
      return State::DcsPassthrough;
    default:
      return State::DcsEntry;
  }
}

State on_dcs_param(ParserState& ps, TermState&, std::uint8_t b) {
  switch (byte_class[b]) {
    case ByteClass::Intermediate:
      collect(ps, b);
      return State::DcsIntermediate;
    case ByteClass::Digit:
    case ByteClass::Colon:
    case ByteClass::Semicolon:
      param(ps, b);
      return State::DcsParam;
    case ByteClass::Private:
      return State::DcsIgnore;
    case ByteClass::Final:
      ps.seq.final = b;
      hook(ps);
      return State::DcsPassthrough;
    default:
      return State::DcsParam;
  }
}

State on_dcs_intermediate(ParserState& ps, TermState&, std::uint8_t b) {
  switch (byte_class[b]) {
    case ByteClass::Intermediate:
      collect(ps, b);
      return State::DcsIntermediate;
    case ByteClass::Final:
      ps.seq.final = b;
      hook(ps);
      return State::DcsPassthrough;
    case ByteClass::Digit:
    case ByteClass::Colon:
    case ByteClass::Semicolon:
    case ByteClass::Private:
      return State::DcsIgnore;
    default:
      return State::DcsIntermediate;
  }
}

State on_dcs_passthrough(ParserState& ps, TermState&, std::uint8_t b) {
  if (b != 0x7F) dcs_put(ps, b);
  return State::DcsPassthrough;
}

// Handles CAN, SUB and ESC, which act the same from every state. Returns
// true when the byte was consumed here.
bool anywhere(ParserState& ps, TermState& st, std::uint8_t b) {
  const ByteClass c = byte_class[b];
  if (c != ByteClass::Cancel && c != ByteClass::Escape) return false;
  if (ps.utf8_need > 0) {
    utf8_reset(ps);
    print(st, U'\uFFFD');
  }
  // Leaving a string: an ESC may start its terminator, which the next byte
  // decides; CAN and SUB abandon it.
  const bool terminate = c == ByteClass::Escape;
  if (ps.string_ending != State::Ground) end_string(ps, st, false);
  if (ps.state == State::OscString || ps.state == State::DcsPassthrough) {
    ps.string_ending = ps.state;
    if (!terminate) end_string(ps, st, false);
  }
  if (terminate) {
    // A DCS string's sequence is kept for its terminator, which answers it.
    if (ps.string_ending == State::Ground) clear(ps);
    ps.state = State::Escape;
  } else {
    ps.state = State::Ground;
  }
  return true;
}

void step(ParserState& ps, TermState& st, std::uint8_t b) {
  if (anywhere(ps, st, b)) return;
  switch (ps.state) {
    case State::Ground: ps.state = on_ground(ps, st, b); break;
    case State::Escape: ps.state = on_escape(ps, st, b); break;
    case State::EscapeIntermediate: ps.state = on_escape_intermediate(ps, st, b); break;
    case State::CsiEntry: ps.state = on_csi_entry(ps, st, b); break;
    case State::CsiParam: ps.state = on_csi_param(ps, st, b); break;
    case State::CsiIntermediate: ps.state = on_csi_intermediate(ps, st, b); break;
    case State::CsiIgnore: ps.state = on_csi_ignore(ps, st, b); break;
    case State::OscString: ps.state = on_osc_string(ps, st, b); break;
    case State::DcsEntry: ps.state = on_dcs_entry(ps, st, b); break;
    case State::DcsParam: ps.state = on_dcs_param(ps, st, b); break;
    case State::DcsIntermediate: ps.state = on_dcs_intermediate(ps, st, b); break;
    case State::DcsPassthrough: ps.state = on_dcs_passthrough(ps, st, b); break;
    case State::DcsIgnore:
    case State::SosPmApcString: break;  // everything up to the terminator is dropped
  }
}

// Decodes up to `max_chars` whole characters, printable ASCII included, and
// prints them; stops at a control, at a malformed sequence or at a character
// cut by the end of the buffer (the byte-wise path takes those). Returns
// bytes consumed.
std::size_t print_utf8_run(TermState& st, std::span<const std::uint8_t> bytes, std::size_t max_chars) {
  constexpr std::size_t batch = 256;
  char32_t decoded[batch];
  std::size_t count = 0;
  std::size_t total = 0;
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n && total < max_chars) {
    const std::uint8_t b = bytes[i];
    char32_t cp;
    if (b >= 0x20 && b < 0x7F) {
      cp = b;
      ++i;
    } else if (b >= 0xC2 && b <= 0xDF && i + 1 < n && (bytes[i + 1] & 0xC0) == 0x80) {
      cp = (char32_t{b & 0x1Fu} << 6) | (bytes[i + 1] & 0x3Fu);
      i += 2;
      if (cp < 0xA0) continue;  // C1 control
    } else if (b >= 0xE0 && b <= 0xEF && i + 2 < n) {
      const std::uint8_t b1 = bytes[i + 1], b2 = bytes[i + 2];
      const std::uint8_t lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
      if (b1 < lo || b1 > hi || (b2 & 0xC0) != 0x80) break;
      cp = (char32_t{b & 0x0Fu} << 12) | (char32_t{b1 & 0x3Fu} << 6) | (b2 & 0x3Fu);
      i += 3;
    } else if (b >= 0xF0 && b <= 0xF4 && i + 3 < n) {
      const std::uint8_t b1 = bytes[i + 1], b2 = bytes[i + 2], b3 = bytes[i + 3];
      const std::uint8_t lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
      if (b1 < lo || b1 > hi || (b2 & 0xC0) != 0x80 || (b3 & 0xC0) != 0x80) break;
      cp = (char32_t{b & 0x07u} << 18) | (char32_t{b1 & 0x3Fu} << 12) |
           (char32_t{b2 & 0x3Fu} << 6) | (b3 & 0x3Fu);
      i += 4;
    } else {
      break;
    }
    decoded[count++] = cp;
    ++total;
    if (count == batch) {
      print_chars(st, std::span(decoded, count));
      count = 0;
    }
  }
  print_chars(st, std::span(decoded, count));
  return i;
}

// The digits at the start of `p` (at most 7 of them), read eight bytes at a
// time: their count and their value. Eight or more digits report a count of
// 8 and no value; the caller lets the byte-wise machine clamp those.
struct Digits {
  std::size_t count;
  std::uint32_t value;
};

inline Digits eight_digits(const std::uint8_t* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  // Digits become 0..9. Adding 0x76 sets the top bit of every byte above 9,
  // and bytes of 0x80 and up have it already; a carry out of a byte can
  // only spoil bytes after the first non-digit, which are not looked at.
  const std::uint64_t a = x ^ 0x3030303030303030u;
  const std::uint64_t non_digit = ((a + 0x7676767676767676u) | a) & 0x8080808080808080u;
  if (non_digit == 0) return {8, 0};
  const std::size_t count = static_cast<std::size_t>(__builtin_ctzll(non_digit)) / 8;
  if (count <= 4) [[likely]] {
    // Parameters are mostly four digits or fewer: they move to the top
    // bytes of a 32-bit word as below, and two steps combine them.
    std::uint32_t w = static_cast<std::uint32_t>((a << (8 * (4 - count))) & 0xFFFFFFFFu);
    w = (w * 10 + (w >> 8)) & 0x00FF00FFu;
    w = (w * 100 + (w >> 16)) & 0xFFFFu;
    return {count, w};
  }
  // The digits move to the top bytes (the first one highest in the number's
  // order), zeros before them act as leading zeros; then pairs, fours and
  // eights of digits are combined with multiplications.
  std::uint64_t v = a << (8 * (8 - count));
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFu;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFu;
  v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFu;
  return {count, static_cast<std::uint32_t>(v)};
}

// Dispatches a CSI sequence the fast paths parsed: `count` parameters in
// ps.seq.params, no intermediates, an optional private marker.
[[gnu::always_inline]] inline void dispatch_parsed(ParserState& ps, TermState& st, std::uint8_t marker,
                                                   std::uint8_t final) {
  ps.seq.intermediate_count = 0;
  ps.seq.private_marker = marker;
  if (marker == 0) {
    // Without a private marker the sequence cannot be a synchronized
    // update's start; SGR, the most frequent sequence by far, goes straight
    // to its handler with what csi_dispatch does first (no repeat across a
    // sequence).
    ps.seq.final = final;
    if (final == 'm') {
      st.last_char = 0;
      select_graphic_rendition(st, ps.seq.params);
    } else {
      csi_dispatch_plain(st, ps.seq);
    }
  } else {
    csi_finish(ps, st, final);
  }
}

// The value of the `count` digits at `p` (count < 8); eight bytes are read.
inline std::uint32_t digits_value(const std::uint8_t* p, std::size_t count) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  const std::uint64_t a = x ^ 0x3030303030303030u;
  if (count <= 4) [[likely]] {
    std::uint32_t w = static_cast<std::uint32_t>((a << (8 * (4 - count))) & 0xFFFFFFFFu);
    w = (w * 10 + (w >> 8)) & 0x00FF00FFu;
    w = (w * 100 + (w >> 16)) & 0xFFFFu;
    return w;
  }
  std::uint64_t v = a << (8 * (8 - count));
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFu;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFu;
  v = (v * 10000 + (v >> 32)) & 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(v);
}

#if defined(__SSE2__)
// Bytes csi_sequence_wide needs after the ESC: the introducer, up to 32
// bytes looked at together, and the eight bytes read for a parameter
// starting at the last of them.
constexpr std::size_t wide_csi_bytes = 2 + 32 + 8;

// The usual CSI sequence, parsed without a byte-by-byte walk: ESC '[', then
// digits and ';' only, and a final byte, all within 32 bytes. Compares of
// sixteen bytes at a time find the separators and the final byte, so each
// parameter's digits are known before any is read and their values are
// found side by side rather than one after the other. Leaves the
// parameters in `params` and returns the bytes of the sequence (its final
// byte is the last of them); 0 leaves the sequence to csi_sequence (a
// private marker, a colon, an intermediate or a control inside, a parameter
// of eight digits or more, a longer sequence, fewer than wide_csi_bytes
// bytes).
// What scan_csi_wide finds before reading any parameter: the final byte's
// place after the '[', and a bit per byte before it for the ';' that end
// parameters, with one more at the final byte when there are parameters.
struct CsiShape {
  unsigned end;
  std::uint32_t ends;
  bool short_params;  // none has more than four digits
};

// The shape from masks of the bytes after the '[' at `params` (bit k about
// byte k): `other` marks those that are neither a digit nor a ';', and is
// not zero. False when the first of them is no final byte.
[[gnu::always_inline]] inline bool shape_from_masks(const std::uint8_t* params, std::uint32_t digits,
                                                    std::uint32_t semis, std::uint32_t other, CsiShape& shape) {
  const unsigned end = static_cast<unsigned>(__builtin_ctz(other));
  // A final byte is 0x40..0x7E; compared, not looked up, as the check
  // stands between the scan and the dispatch.
  if (static_cast<std::uint8_t>(params[end] - 0x40) > 0x3E) return false;
  const std::uint32_t inside = (std::uint32_t{1} << end) - 1;
  // Five digits in a row, found once for the whole sequence.
  const std::uint32_t d = digits & inside, two = d & d >> 1, four = two & two >> 2;
  shape.end = end;
  shape.ends = end > 0 ? (semis & inside) | std::uint32_t{1} << end : 0;
  shape.short_params = (four & d >> 4) == 0;
  return true;
}

// The shape of the sequence at `p`, or false for one scan_csi_wide does
// not take.
[[gnu::always_inline]] inline bool csi_shape(const std::uint8_t* p, CsiShape& shape) {
  if (p[1] != '[') return false;
  // Bit k of each mask is about byte k after the '['.
  auto masks = [](const std::uint8_t* at, std::uint32_t& digits, std::uint32_t& semis) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    digits = static_cast<std::uint32_t>(_mm_movemask_epi8(digit));
    semis = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(';'))));
  };
  std::uint32_t digits, semis;
  masks(p + 2, digits, semis);
  std::uint32_t other = ~(digits | semis) & 0xFFFFu;
  if (other == 0) {
    // Longer lists (a truecolour SGR) take the next sixteen bytes too.
    std::uint32_t digits_hi, semis_hi;
    masks(p + 18, digits_hi, semis_hi);
    digits |= digits_hi << 16;
    semis |= semis_hi << 16;
    other = ~(digits | semis);
    if (other == 0) return false;
  }
  return shape_from_masks(p + 2, digits, semis, other, shape);
}

// Text and the sequence after it, found with one look at the 32 bytes at
// `p`: the length of the printable ASCII run at the start, and, when that
// run ends at a CSI sequence lying whole within those bytes, the sequence's
// shape as csi_shape finds it. Output that moves the cursor about is short
// text between sequences; each position found from the last one by a load
// and compares of its own made a chain that a mispredicted sequence kind
// waited on, twice an item. Returns the run's length (32 for a run that
// fills the bytes); `has_next` says whether `next` was filled.
[[gnu::always_inline]] inline unsigned text_then_csi(const std::uint8_t* p, CsiShape& next, bool& has_next) {
  std::uint32_t printable = 0, digits = 0, semis = 0;
  for (int half = 0; half < 2; ++half) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * half));
    const __m128i text = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
    printable |= static_cast<std::uint32_t>(_mm_movemask_epi8(text)) << (16 * half);
    digits |= static_cast<std::uint32_t>(_mm_movemask_epi8(digit)) << (16 * half);
    semis |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(';')))) << (16 * half);
  }
  const unsigned run = static_cast<unsigned>(__builtin_ctzll(~std::uint64_t{printable}));
  has_next = false;
  // The ESC, the '[' and at least the final byte inside the 32.
  if (run + 3 > 32 || p[run] != 0x1b || p[run + 1] != '[') return run;
  const unsigned from = run + 2;
  const std::uint32_t valid = (std::uint32_t{1} << (32 - from)) - 1;
  const std::uint32_t d_all = digits >> from, s_all = semis >> from;
  const std::uint32_t other = ~(d_all | s_all) & valid;
  if (other == 0) return run;
  has_next = shape_from_masks(p + from, d_all, s_all, other, next);
  return run;
}

// The parameters of a sequence of that shape into `params`; false, having
// read none that counts, for a parameter of eight digits or more, which
// csi_sequence clamps.
[[gnu::always_inline]] inline bool csi_params(Params& params, const std::uint8_t* p, const CsiShape& shape) {
  // Parameters run from the start and from after each ';' to the next ';'
  // or the final byte; an empty one is 0, as in the byte machine.
  std::uint32_t ends = shape.ends;
  unsigned start = 0;
  std::uint8_t count = 0;
  if (!shape.short_params) [[unlikely]] {
    // Lengths checked and values clamped one by one.
    while (ends != 0) {
      const unsigned stop = static_cast<unsigned>(__builtin_ctz(ends));
      const unsigned length = stop - start;
      if (length >= 8) return false;
      params.values[count] =
          static_cast<std::uint16_t>(std::min<std::uint32_t>(digits_value(p + 2 + start, length), max_param_value));
      params.sub[count] = false;
      ++count;
      start = stop + 1;
      ends &= ends - 1;
    }
  } else {
    // Each is one eight-byte read and two multiplications, with nothing to
    // check or clamp.
    while (ends != 0) {
      const unsigned stop = static_cast<unsigned>(__builtin_ctz(ends));
      params.values[count] = static_cast<std::uint16_t>(short_number(p + 2 + start, stop - start));
      params.sub[count] = false;
      ++count;
      start = stop + 1;
      ends &= ends - 1;
    }
  }
  params.count = count;
  return true;
}

// The shape and the parameters together, as described above: returns the
// bytes of the sequence, or 0.
[[gnu::always_inline]] inline std::size_t scan_csi_wide(Params& params, const std::uint8_t* p) {
  CsiShape shape;
  if (!csi_shape(p, shape) || !csi_params(params, p, shape)) return 0;
  return 2 + shape.end + 1;
}

// The same, dispatched; returns the bytes consumed.
std::size_t csi_sequence_wide(ParserState& ps, TermState& st, const std::uint8_t* p) {
  const std::size_t k = scan_csi_wide(ps.seq.params, p);
  if (k > 0) dispatch_parsed(ps, st, 0, p[k - 1]);
  return k;
}
#endif

// Fast path for a whole CSI sequence at the start of `bytes`: ESC '[', an
// optional private marker, parameters (digits, ';', ':') and a final byte,
// dispatched as the byte-wise machine would. Returns the bytes consumed; 0
// lets the machine have it: an intermediate byte, a control or any other
// byte inside the sequence, a private marker after the first parameter byte,
// a parameter of eight digits or more, or a sequence cut by the end of the
// buffer.
std::size_t csi_sequence(ParserState& ps, TermState& st, std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  const std::uint8_t* p = bytes.data();
  if (n < 3 || p[1] != '[') return 0;
  std::size_t i = 2;
  std::uint8_t marker = 0;
  if (byte_class[p[i]] == ByteClass::Private) marker = p[i++];
  Params& params = ps.seq.params;
  std::uint8_t count = 0;
  bool sub = false;        // the parameter being read follows a ':'
  bool have_param = false;  // a digit or separator was seen
  while (true) {
    Digits d;
    if (i + 8 <= n) {
      d = eight_digits(p + i);
      if (d.count == 8) return 0;
    } else {
      d = {0, 0};
      while (i + d.count < n && static_cast<unsigned>(p[i + d.count] - '0') < 10u) {
        d.value = d.value * 10 + (p[i + d.count] - '0');
        if (++d.count == 8) return 0;
      }
    }
    i += d.count;
    if (i >= n) return 0;
    const std::uint8_t b = p[i];
    if (d.count > 0 || b == ';' || b == ':') have_param = true;
    if (b != ';' && b != ':') {
      if (byte_class[b] != ByteClass::Final) return 0;
      if (have_param && count < max_params) {
        params.values[count] = static_cast<std::uint16_t>(std::min<std::uint32_t>(d.value, max_param_value));
        params.sub[count] = sub;
        ++count;
      }
      params.count = count;
      dispatch_parsed(ps, st, marker, b);
      return i + 1;
    }
    if (count < max_params) {
      params.values[count] = static_cast<std::uint16_t>(std::min<std::uint32_t>(d.value, max_param_value));
      params.sub[count] = sub;
      ++count;
    }
    sub = b == ':';
    ++i;
  }
}

#if defined(__SSE2__)
// Insert characters (ICH) at column x of the cursor's row, as insert_chars
// does, for the usual row: no side-table entries, and none of the cells the
// shift can cut in half (the one before x, the one at x and the one pushed
// to the last column) is half of a wide character. Those three are read
// before the move: they are the cells insert_chars checks after it, so when
// none is a half, nothing needs fixing afterwards. Returns false, having
// changed nothing, for any other row; insert_chars takes it.
[[gnu::always_inline]] inline bool insert_blanks_fast(TermState& st, Row& row, int x, int count) {
  constexpr std::uint16_t halves = WideChar | WideCharSpacer;
  const int cols = row.cols();
  const int n = std::min(count, cols - x);
  const Cell* const cells = row.cells().data();
  const std::uint16_t cut =
      cells[std::max(x - 1, 0)].flags() | cells[x].flags() | cells[std::max(cols - 1 - n, 0)].flags();
  if ((cut & halves) != 0 || row.has_extras()) [[unlikely]]
    return false;
  insert_blank_cells(row, x, n, blank_cell(st));
  st.work += 2 * static_cast<std::uint64_t>(cols);  // what insert_chars counts for a row without extras
  return true;
}

// Erase in line from column x to the end (EL 0), as erase_cells does, for a
// row without side-table entries whose cell at x is not the right half of a
// wide character; false, having changed nothing, for any other row. Out of
// line: the erase itself is a call, and inlined this moved the ground loop's
// text code so that plain text ran 3-5 % slower on the same instructions.
// Aligned to a cache line, as ground_run is (see there).
[[gnu::noinline, gnu::aligned(64)]] bool erase_to_end(TermState& st, Row& row, int x) {
  if (row[x].has(WideCharSpacer) || row.has_extras()) [[unlikely]]
    return false;
  const int cols = row.cols();
  st.work += 2 * static_cast<std::uint64_t>(cols - x);
  const Cell blank = blank_cell(st);
  if (blank.is_default_blank()) {
    // Cells from the used length on are default blanks already.
    row.clear_to_end(x);
  } else {
    row.erase(x, cols, blank);
  }
  return true;
}

// The ground state's loop for the usual output: runs of printable ASCII,
// UTF-8 text the UTF-8 fast path takes, CR and LF, and the CSI sequences of
// cursor motion, erasing in the line and SGR. The cursor's column and its
// row stay in locals from one to the next (the line, which changes seldom,
// stays in the cursor), so neither a sequence nor a short run reloads the
// terminal's state or checks again what cannot have changed. Starts only
// where text may be written straight into cells (writes_plain_text), writes
// its runs as print_ascii_run does, and hands back to the other paths, the
// cursor written back, at anything else: other bytes, sequences
// scan_csi_wide does not take, a run that reaches the right margin, an SGR
// that needs the side table, fewer than wide_csi_bytes bytes at an ESC, or
// the work limit, checked before each run and sequence as run() does. Other
// sequences of that shape go through dispatch_parsed, after which the loop
// goes on only if its starting conditions still hold. A single byte is left
// to the other paths, so input fed a byte at a time, which the tests and the
// fuzz target take as the reference, never runs through this loop. Returns
// the bytes consumed. Aligned to a cache line: where it fell against one
// moved plain text's rate by some 4 %, and code that grows in other files
// of the library shifts it.
[[gnu::aligned(64)]] std::size_t ground_run(ParserState& ps, TermState& st, std::span<const std::uint8_t> bytes) {
  Cursor& cur = st.cursor;
  if (bytes.size() < 2 || !writes_plain_text(st)) return 0;
  const std::uint8_t* const p = bytes.data();
  const std::size_t n = bytes.size();
  const int cols = st.cols();
  const int lines = st.lines();
  const std::uint64_t work_limit = ps.work_limit;
  Params& params = ps.seq.params;
  // The column is a local, written back before anything that reads it; the
  // line changes seldom and stays in the cursor.
  int col = cur.col;
  Row* row = &st.grid().screen_row(cur.line);
  std::size_t i = 0;
  CsiShape shape;
  // Text right after a sequence is short (output that moves the cursor
  // about); other text, after a line end, is the long runs of plain output.
  bool after_sequence = false;
  while (i < n && st.work < work_limit) {
    const std::uint8_t b = p[i];
    if (static_cast<std::uint8_t>(b - 0x20) < 0x5F) {
      const std::size_t room = static_cast<std::size_t>(cols - col);
      std::size_t k;
      bool has_next = false;
      if (after_sequence && n - i >= 32 + wide_csi_bytes) {
        // The run and the sequence after it at once (see text_then_csi); a
        // longer run is found and written whole.
        k = text_then_csi(p + i, shape, has_next);
        k = k < 32 ? std::min(k, room) : printable_prefix(bytes.subspan(i), room);
      } else {
        k = printable_prefix(bytes.subspan(i), room);
      }
      const int end = write_ascii_run(st, *row, col, bytes.subspan(i, k));
      i += k;
      if (end >= cols) {
        col = cols - 1;
        cur.pending_wrap = st.has(LineWrap);
        break;
      }
      col = end;
      if (has_next && st.work < work_limit) goto sequence;
      continue;
    }
    if (b == 0x1b) {
      if (n - i < wide_csi_bytes) break;
      if (!csi_shape(p + i, shape)) break;
    sequence:
      after_sequence = true;
      const std::uint8_t final = p[i + 2 + shape.end];
      // The usual SGR is applied straight from its bytes, its parameters
      // never stored.
      if (final == 'm' && shape.short_params && select_graphic_rendition_list(st, p + i + 2, shape.ends)) {
        st.last_char = 0;
        i += 3 + shape.end;
        continue;
      }
      if (!csi_params(params, p + i, shape)) break;
      i += 3 + shape.end;
      // What csi_dispatch_plain does for these finals, on the locals.
      switch (final) {
        case 'A': {
          const int line = cur.line;
          cur.line = std::max(line - params.at_least(0, 1), line >= st.region_top ? st.region_top : 0);
          row = &st.grid().screen_row(cur.line);
          break;
        }
        case 'B': {
          const int line = cur.line;
          cur.line = std::min(line + params.at_least(0, 1), line < st.region_bottom ? st.region_bottom - 1 : lines - 1);
          row = &st.grid().screen_row(cur.line);
          break;
        }
        case 'C':
          col = std::min(col + params.at_least(0, 1), cols - 1);
          break;
        case 'D':
          col = std::max(col - params.at_least(0, 1), 0);
          break;
        case 'H':
          if (st.has(Origin)) goto general;
          cur.line = std::min(params.at_least(0, 1), lines) - 1;
          col = std::min(params.at_least(1, 1), cols) - 1;
          row = &st.grid().screen_row(cur.line);
          break;
        case 'K':
          switch (params.get(0, 0)) {
            case 0:
              if (!erase_to_end(st, *row, col)) erase_cells(st, cur.line, col, cols);
              row->set_wrapped(false);
              break;
            case 1:
              erase_cells(st, cur.line, 0, col + 1);
              break;
            case 2:
              erase_cells(st, cur.line, 0, cols);
              row->set_wrapped(false);
              break;
            default:
              break;
          }
          break;
        case '@':
          // Inserting characters in place, as erasing to the end above: rows
          // where a wide character would be cut, or with side-table
          // entries, go the general way.
          if (!insert_blanks_fast(st, *row, col, params.at_least(0, 1))) goto general;
          break;
        case 'm':
          st.last_char = 0;
          select_graphic_rendition(st, params);
          if (cur.tmpl.needs_extra()) goto done;
          continue;
        default:
        general:
          cur.col = col;
          dispatch_parsed(ps, st, 0, final);
          if (!writes_plain_text(st)) return i;
          col = cur.col;
          row = &st.grid().screen_row(cur.line);
          continue;
      }
      st.last_char = 0;
      continue;
    }
    after_sequence = false;
    if (b == '\r') {
      col = 0;
      st.last_char = 0;
      ++i;
      continue;
    }
    if (b >= 0x80) {
      // Text beyond ASCII the UTF-8 fast path can take in one pass; it
      // stops where that path does, leaving a pending wrap at the margin.
      cur.col = col;
      const std::size_t k = print_utf8_cells(st, bytes.subspan(i));
      if (k == 0) break;
      i += k;
      col = cur.col;
      if (cur.pending_wrap) break;
      continue;
    }
    if (b == '\n') {
      cur.col = col;
      execute(st, b);
      col = cur.col;
      row = &st.grid().screen_row(cur.line);
      ++i;
      continue;
    }
    break;
  }
done:
  cur.col = col;
  return i;
}
#endif

// Runs the machine until the input ends, a synchronized update starts
// holding output back, or the terminal's work reaches the limit. Returns the
// bytes consumed.
std::size_t run(ParserState& ps, TermState& st, std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  const std::uint64_t work_limit = ps.work_limit;  // nothing below changes it
  while (i < n) {
    if (ps.state == State::Ground && ps.utf8_need == 0) {
      // Between sequences: the only place a budgeted parse stops.
      if (st.work >= work_limit) [[unlikely]] break;
#if defined(__SSE2__)
      if (const std::size_t g = ground_run(ps, st, bytes.subspan(i)); g > 0) {
        i += g;
        continue;
      }
#endif
      const std::uint8_t b = bytes[i];
      if (b >= 0x20 && b < 0x7F) {
        const std::size_t k = print_ascii_run(st, bytes.subspan(i));
        if (k > 0) {
          i += k;
          continue;
        }
      } else if (b == '\r' || b == '\n') {
        // Line ends dominate plain output; they need no state-machine step.
        execute(st, b);
        ++i;
        continue;
      } else if (b >= 0x80) {
        // Text that fits the row in one pass; else one character the
        // general way (a wrap, a zero-width character, a character cut by
        // the end of the input), then the fast path again.
        std::size_t k = print_utf8_cells(st, bytes.subspan(i));
        if (k == 0) k = print_utf8_run(st, bytes.subspan(i), 1);
        if (k > 0) {
          i += k;
          continue;
        }
      } else if (b == 0x1b) {
        std::size_t k = 0;
#if defined(__SSE2__)
        if (n - i >= wide_csi_bytes) k = csi_sequence_wide(ps, st, bytes.data() + i);
        if (k == 0)
#endif
          k = csi_sequence(ps, st, bytes.subspan(i));
        if (k > 0) {
          i += k;
          if (ps.sync_active && !ps.sync_flushing) break;
          continue;
        }
      }
    }
    step(ps, st, bytes[i++]);
    if (ps.sync_active && !ps.sync_flushing) break;
  }
  return i;
}

// Ends the hold: what it held becomes the replay, parsed before newer input.
void end_hold(ParserState& ps, TermState& st) {
  ps.sync_active = false;
  ps.sync_match = 0;
  st.set(SyncUpdate, false);
  ps.replay.swap(ps.sync_buf);  // the replay is empty: it ran before this hold began
  ps.replay_at = 0;
  ps.sync_flushing = true;
}

// Parses the replay up to the work limit; true once it is all parsed.
bool run_replay(ParserState& ps, TermState& st) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(ps.replay.data());
  ps.replay_at += run(ps, st, std::span(data + ps.replay_at, ps.replay.size() - ps.replay_at));
  if (ps.replay_at < ps.replay.size()) return false;
  ps.sync_flushing = false;
  ps.replay.clear();
  ps.replay_at = 0;
  if (ps.replay.capacity() > 64 * 1024) std::string().swap(ps.replay);  // keep a modest buffer
  return true;
}

// Adds bytes to the held output until the end-of-update sequence, which ends
// the hold; returns the bytes consumed.
std::size_t hold(ParserState& ps, TermState& st, std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    if (ps.sync_match == 0) {
      // Nothing matched yet: jump to the next ESC.
      const void* esc = std::memchr(bytes.data() + i, 0x1b, n - i);
      const std::size_t j = esc ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(esc) - bytes.data()) : n;
      ps.sync_buf.append(reinterpret_cast<const char*>(bytes.data() + i), j - i);
      i = j;
      if (i == n) break;
    }
    const std::uint8_t b = bytes[i++];
    ps.sync_buf.push_back(static_cast<char>(b));
    if (b == static_cast<std::uint8_t>(end_of_update[ps.sync_match])) {
      if (++ps.sync_match == end_of_update.size()) {
        end_hold(ps, st);
        return i;
      }
    } else {
      ps.sync_match = b == 0x1b ? 1 : 0;
    }
  }
  if (ps.sync_buf.size() > max_sync_bytes) end_hold(ps, st);
  return i;
}

// The loop of both advances: the replay first, then the new bytes, held or
// parsed; stops when the bytes end or the work limit is reached.
std::size_t advance_until_limit(ParserState& ps, TermState& st, std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (true) {
    if (ps.replay_at < ps.replay.size() && !run_replay(ps, st)) break;
    if (ps.sync_active) {
      if (std::chrono::steady_clock::now() >= ps.sync_deadline) {
        end_hold(ps, st);
        continue;
      }
      if (i == n) break;
      i += hold(ps, st, bytes.subspan(i));
    } else {
      if (i == n || st.work >= ps.work_limit) break;
      i += run(ps, st, bytes.subspan(i));
    }
  }
  return i;
}

}  // namespace

const char* to_string(State s) {
  static constexpr const char* names[] = {
      "Ground",    "Escape",          "EscapeIntermediate", "CsiEntry",       "CsiParam",
      "CsiIntermediate", "CsiIgnore", "OscString",          "DcsEntry",       "DcsParam",
      "DcsIntermediate", "DcsPassthrough", "DcsIgnore",     "SosPmApcString",
  };
  return names[static_cast<std::size_t>(s)];
}

}  // namespace detail

void Parser::advance(Term& term, std::span<const std::uint8_t> bytes) {
  const SelectionWatch watch(term, state_.watched_cells);
  detail::advance_until_limit(state_, *term.state_, bytes);
  watch.drop_if_overwritten(term);
}

std::size_t Parser::advance(Term& term, std::span<const std::uint8_t> bytes,
                            std::uint64_t work_budget) {
  detail::TermState& st = *term.state_;
  state_.work_limit = work_budget > UINT64_MAX - st.work ? UINT64_MAX : st.work + work_budget;
  const SelectionWatch watch(term, state_.watched_cells);
  const std::size_t consumed = detail::advance_until_limit(state_, st, bytes);
  watch.drop_if_overwritten(term);
  state_.work_limit = UINT64_MAX;
  return consumed;
}

void Parser::reset() { state_ = detail::ParserState{}; }

std::optional<std::chrono::steady_clock::time_point> Parser::sync_deadline() const {
  if (!state_.sync_active) return std::nullopt;
  return state_.sync_deadline;
}

void Parser::end_sync(Term& term) {
  if (state_.sync_active) detail::end_hold(state_, *term.state_);
  if (state_.replay_at < state_.replay.size()) {
    const SelectionWatch watch(term, state_.watched_cells);
    detail::run_replay(state_, *term.state_);
    watch.drop_if_overwritten(term);
  }
}

}  // namespace vt
