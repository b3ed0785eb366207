#pragma once
// The output scanner: every chunk a pane's PTY thread reads passes through
// process_pty_output before the core parses it. A small byte machine that
// survives from chunk to chunk finds what Zelta handles itself (image
// payloads, four queries, the shell's OSC marks); every other byte reaches
// the core unchanged and in order, as ranges of the read buffer.
// Threads: the PTY thread only, with the terminal lock held by the caller.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/event_loop/messages.hpp"
#include "terminal/event_loop/output_segment.hpp"
#include "terminal/graphics/image_registry.hpp"
#include "terminal/sixel/sixel_decoder.hpp"

namespace vt {
class Term;
class Parser;
}  // namespace vt

namespace zelta::terminal {

using graphics::ImageRegistry;
// A registry with the cell size in device pixels and the images-enabled flag
// set, the rest fresh.
ImageRegistry image_registry(float cell_width_px, float cell_height_px, bool images_enabled);

// An OSC the shell marks use is short; a longer one is skipped (it still
// reaches the core, which has its own, larger cap).
inline constexpr std::size_t max_scanned_osc_bytes = 4096;
// The queries answered here have at most a few parameter bytes; a longer CSI
// or DCS is none of them, and DCS sixel parameters are three numbers.
inline constexpr std::size_t max_query_param_bytes = 16;
// One kitty APC carries at most a 4096-byte chunk in practice; the cap bounds
// what a hostile one can hold.
inline constexpr std::size_t max_kitty_payload_bytes = 1 << 20;
// An iTerm2 file is sent in one OSC; large pictures are tens of megabytes.
inline constexpr std::size_t max_iterm_payload_bytes = 64 << 20;
// Sixel data is decoded in slices of at most this many bytes, so a scan
// that has spent its work budget stops within a slice's work (a slice of
// repeats paints at most about 2 million pixels).
inline constexpr std::size_t sixel_slice_bytes = 256;
// Painted sixel pixels per unit of the core's work (Term::work_done): a pixel
// is a 4-byte store, a cell written by the core costs about as much as this many.
inline constexpr std::uint64_t sixel_pixels_per_work = 8;

enum class ScanState : std::uint8_t {
  Ground,         // plain output; only ESC is looked for
  Escape,         // an ESC was seen
  Osc,            // inside ESC ], text collected
  OscEscape,      // ESC inside an OSC
  OscOverflow,    // the OSC outgrew its cap; its remainder is skipped
  Csi,            // inside ESC [, parameter bytes collected
  Apc,            // after ESC _, waiting for "G"
  Dcs,            // inside ESC P, parameter bytes collected
  Payload,        // inside the body of an image payload
  PayloadEscape,  // ESC inside a payload body
};
std::string_view to_string(ScanState state);

enum class PayloadKind : std::uint8_t { Kitty, ItermFile, ItermFilePart, Sixel };

// One per pane, owned by its PTY thread.
struct OutputScanner {
  ScanState state = ScanState::Ground;
  std::string sequence;  // the OSC text, or the CSI or DCS parameter bytes
  std::string payload;   // the body of the current kitty or iTerm2 payload
  PayloadKind payload_kind = PayloadKind::Kitty;
  bool payload_overflow = false;  // the body outgrew its cap: the rest is dropped
  std::optional<SixelDecoder> sixel;  // only while a sixel payload is read
  // Plain bytes the core had no work budget left for, and the segment that
  // followed them; the next call carries them out before anything new.
  std::string held;
  std::optional<OutputSegment> held_segment;
  // The secret this pane's shell adds to its OSC 133 marks (empty: it was
  // given none). Once a mark has carried it, a 133 mark without it, or with
  // another, is a program's output passing for the shell's (a `cat` of a
  // captured log) and is dropped; before that every mark counts, so a
  // user's own OSC 133 setup and shells without Zelta's scripts still work.
  std::string mark_token;
  bool mark_token_seen = false;
  // Between the shell's command start and its end or next prompt (marks
  // with the secret).
  bool shell_command_running = false;
  // Right after the shell's end mark with the secret, where its hooks print
  // the directory report (OSC 7, which has no room for the secret). Once
  // the secret has been seen, one report is taken per such mark; any other
  // is a program's, running or left printing in the background at the
  // prompt, and is dropped: it would become the pane's directory, and with
  // it the folder a saved workspace starts its startup command in.
  bool directory_report_due = false;

  std::size_t backlog_bytes() const { return held.size(); }
};

// Where the first pass delivers what it finds, in stream order: plain byte
// ranges for the core, and segments. Setting `stop` makes the scan end after
// the byte it is on.
class SegmentSink {
 public:
  virtual void plain(std::span<const std::uint8_t> bytes) = 0;
  virtual void segment(OutputSegment segment) = 0;
  // Work done on a payload while it streams in (sixel painting), in the
  // core's units; a sink with a budget sets `stop` once it is spent.
  virtual void spend(std::uint64_t /*work*/) {}
  bool stop = false;

 protected:
  ~SegmentSink() = default;
};

// The scan alone: runs the scanner over `bytes` and returns how many it
// took (all of them unless the sink stopped it).
std::size_t scan_output(OutputScanner& scanner, std::span<const std::uint8_t> bytes,
                        SegmentSink& sink);

struct PtyOutput {
  std::vector<PaneMsg> messages;  // shell marks, erased lines and image messages, in stream order
  std::string replies;            // every reply of the chunk, in order, without a ReplySink
  std::size_t consumed = 0;       // bytes taken; the caller hands the rest over again
  std::uint64_t payload_work = 0;  // work besides the core's (sixel painting)
};

// Takes each reply (a query's, the kitty protocol's) the moment it is made,
// between the core's own, which the terminal's listener gets as the chunk is
// parsed: a program that sends a probe and then CSI c takes the device
// attributes' answer as the end of the others.
using ReplySink = std::function<void(std::string bytes)>;

// Scans a chunk and feeds the core. With a work budget (vt::Term::work_done)
// it stops once the core has done that much; the bytes it took but the core
// did not get to wait in the scanner (backlog_bytes) for the next call.
// Image payloads are carried out by the image protocols while images are
// on, and dropped without a reply while they are off. Replies go to
// `reply`, or without one to PtyOutput::replies.
PtyOutput process_pty_output(vt::Term& term, vt::Parser& parser, OutputScanner& scanner,
                             ImageRegistry& images, std::span<const std::uint8_t> bytes,
                             std::uint64_t work_budget = UINT64_MAX, const ReplySink& reply = {});

// The answer to a query for a terminal of `cols` x `lines` cells; empty for
// the graphics queries while images are off.
std::string query_reply(QueryKind kind, const ImageRegistry& images, int cols, int lines);

}  // namespace zelta::terminal
