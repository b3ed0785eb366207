#pragma once
// vt::Parser: the DEC/ANSI escape-sequence state machine that drives a
// vt::Term. Any split of the input is safe, inside UTF-8 characters and
// inside sequences.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vt/detail/parser_state.hpp"

namespace vt {

class Term;

// OSC payloads up to this size are dispatched; a longer one is skipped to its
// terminator. Large enough for an OSC 52 copy of about 1.5 MB of text.
inline constexpr std::size_t max_osc_bytes = 2 * 1024 * 1024;
// DCS data the terminal answers (status and capability requests) is short;
// longer strings are ignored.
inline constexpr std::size_t max_dcs_bytes = 4096;
// A synchronized update (mode 2026) holds output back at most this long and at
// most this many bytes, so a program that never ends its update cannot freeze
// the screen or grow memory without bound.
inline constexpr std::chrono::milliseconds sync_timeout{150};
inline constexpr std::size_t max_sync_bytes = 2 * 1024 * 1024;

class Parser {
 public:
  // Parses all of `bytes`.
  void advance(Term& term, std::span<const std::uint8_t> bytes);
  void advance(Term& term, std::string_view bytes) {
    advance(term, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  // Parses until the bytes end or the terminal has done `work_budget` more
  // work (Term::work_done; checked between sequences, so it is passed by at
  // most max_sequence_work). Returns the bytes consumed: the caller hands
  // the rest over again. Output of an ended synchronized update is parsed
  // first, and an update whose time is up ends here, even with no bytes.
  std::size_t advance(Term& term, std::span<const std::uint8_t> bytes, std::uint64_t work_budget);
  void reset();

  // Synchronized update: when it ends at the latest, how many bytes it holds,
  // and ending it now (the held bytes are parsed into the terminal).
  std::optional<std::chrono::steady_clock::time_point> sync_deadline() const;
  std::size_t sync_bytes_held() const { return state_.sync_buf.size(); }
  void end_sync(Term& term);
  // Bytes of an ended update that a budgeted advance has not parsed yet;
  // the next call goes on with them.
  std::size_t backlog_bytes() const { return state_.replay.size() - state_.replay_at; }

 private:
  detail::ParserState state_;
};

}  // namespace vt
