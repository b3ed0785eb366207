#include "terminal/event_loop/output_scanner.hpp"

#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/version.hpp"
#include "terminal/absolute_line.hpp"
#include "terminal/event_loop/osc.hpp"
#include "terminal/graphics/iterm.hpp"
#include "terminal/graphics/kitty.hpp"
#include "terminal/sixel/place_sixel_image.hpp"
#include "vt/parser.hpp"
#include "vt/term.hpp"

namespace zelta::terminal {
namespace {

constexpr std::uint8_t bel = 0x07;
constexpr std::uint8_t can = 0x18;
constexpr std::uint8_t sub = 0x1A;
constexpr std::uint8_t esc_byte = 0x1B;
constexpr std::size_t closed = static_cast<std::size_t>(-1);

constexpr std::string_view iterm_file = "1337;File=";
constexpr std::string_view iterm_file_part = "1337;FilePart=";

std::optional<QueryKind> match_query(std::string_view params, std::uint8_t final_byte) {
  if (params.size() == 2) {
    if (final_byte == 'q' && params == ">0") return QueryKind::Version;
    if (final_byte == 't' && params == "14") return QueryKind::TextAreaSize;
    if (final_byte == 't' && params == "16") return QueryKind::CellSize;
    return std::nullopt;
  }
  if (final_byte == 'S' && (params == "?1;1" || params == "?1;4")) return QueryKind::ColorRegisters;
  if (final_byte == 'S' && (params == "?2;1" || params == "?2;4")) return QueryKind::SixelGeometry;
  if (final_byte == 'q' && params == ">") return QueryKind::Version;
  if (final_byte == 't' && params.size() >= 3 && params.starts_with("14;")) return QueryKind::TextAreaSize;
  return std::nullopt;
}

// Whether the parameter bytes of a CSI so far can still grow into a query
// match_query knows, so that SGR and the like (most CSIs on a busy screen)
// leave the scan at their second byte instead of being copied to their end.
// Compared byte by byte: the prefixes are one to four bytes, and a library
// compare per form and byte cost more than the rest of the scan on SGR.
bool may_become_query(std::string_view params) {
  static constexpr std::string_view forms[] = {">0", "?1;1", "?1;4", "?2;1", "?2;4", "16", "14;"};
  for (std::string_view form : forms) {
    if (params.size() > form.size()) continue;
    std::size_t i = 0;
    while (i < params.size() && params[i] == form[i]) ++i;
    if (i == params.size()) return true;
  }
  // "14;" takes any parameters after it, up to the cap.
  return params.size() > 3 && params[0] == '1' && params[1] == '4' && params[2] == ';';
}

// One call's walk over a chunk. `plain` is the start of the open plain
// range, or `closed`.
struct Scan {
  OutputScanner& s;
  std::span<const std::uint8_t> bytes;
  SegmentSink& sink;
  std::size_t plain = closed;

  void open(std::size_t at) { plain = at; }
  void close(std::size_t end) {
    if (plain != closed && end > plain) sink.plain(bytes.subspan(plain, end - plain));
    plain = closed;
  }
  // The plain range up to `end` goes first, then the segment; plain output
  // goes on after `end`.
  void emit_after(std::size_t end, OutputSegment segment) {
    close(end);
    sink.segment(std::move(segment));
    open(end);
  }

  void begin_payload(PayloadKind kind) {
    s.payload.clear();
    s.payload_overflow = false;
    s.payload_kind = kind;
    s.state = ScanState::Payload;
    if (kind == PayloadKind::Sixel) {
      s.sixel.emplace(s.sequence);  // the DCS parameters say whether it is transparent
    } else {
      s.sixel.reset();
    }
  }

  // Ends the payload; `keep` is false when it was cut short, and then
  // nothing is produced (a sixel canvas is not even finished).
  std::optional<OutputSegment> finish_payload(bool keep = true) {
    s.state = ScanState::Ground;
    std::string body = std::exchange(s.payload, std::string());
    std::optional<SixelDecoder> sixel = std::exchange(s.sixel, std::nullopt);
    if (s.payload_overflow || !keep) return std::nullopt;
    switch (s.payload_kind) {
      case PayloadKind::Kitty: return OutputSegment{ImagePayload{image_payload::Kitty{std::move(body)}}};
      case PayloadKind::ItermFile: return OutputSegment{ImagePayload{image_payload::ItermFile{std::move(body)}}};
      case PayloadKind::ItermFilePart: return OutputSegment{ImagePayload{image_payload::FilePart{std::move(body)}}};
      case PayloadKind::Sixel: {
        if (!sixel) return std::nullopt;
        // Finishing can grow and fill the whole canvas: charged like painting.
        const std::uint64_t before = sixel->work();
        std::optional<codec::RgbaImage> picture = sixel->finish();
        sink.spend((sixel->work() - before) / sixel_pixels_per_work);
        if (!picture) return std::nullopt;
        return OutputSegment{
            ImagePayload{image_payload::Sixel{std::move(picture->pixels), picture->width, picture->height}}};
      }
    }
    return std::nullopt;
  }

  // Decodes sixel data from i to end in slices, charging the painting to the
  // sink; returns where it stopped (end, unless the sink ran out of budget).
  std::size_t feed_sixel(std::size_t i, std::size_t end) {
    while (i < end) {
      const std::size_t n = std::min(end - i, sixel_slice_bytes);
      const std::uint64_t before = s.sixel->work();
      s.sixel->feed(std::string_view(reinterpret_cast<const char*>(bytes.data() + i), n));
      i += n;
      sink.spend((s.sixel->work() - before) / sixel_pixels_per_work);
      if (sink.stop) break;
    }
    return i;
  }

  void on_escape(std::uint8_t b) {
    s.sequence.clear();
    switch (b) {
      case 'P': s.state = ScanState::Dcs; return;
      case '[': s.state = ScanState::Csi; return;
      case ']': s.state = ScanState::Osc; return;
      case '_': s.state = ScanState::Apc; return;
      default: break;
    }
    // C0 controls, another ESC, DEL and 8-bit bytes leave the escape pending.
    if (b == can || b == sub || (b >= 0x20 && b <= 0x7E)) s.state = ScanState::Ground;
  }

  void end_osc(std::size_t terminator_end) {
    s.state = ScanState::Ground;
    std::optional<OutputSegment> segment = parse_osc(s.sequence);
    if (segment) emit_after(terminator_end, std::move(*segment));
  }

  void on_osc(std::size_t i) {
    const std::uint8_t b = bytes[i];
    if (b == bel) {
      if (s.state == ScanState::Osc) {
        end_osc(i + 1);
      } else {
        s.state = ScanState::Ground;
      }
    } else if (b == can || b == sub) {
      s.state = ScanState::Ground;
    } else if (b == esc_byte) {
      s.state = ScanState::OscEscape;
    } else if (b < 0x20 || s.state == ScanState::OscOverflow) {
      // Other controls are not part of the text; an overflowed OSC is skipped.
    } else if (s.sequence.size() >= max_scanned_osc_bytes) {
      s.sequence.clear();
      s.state = ScanState::OscOverflow;
    } else {
      s.sequence.push_back(static_cast<char>(b));
      if (b == '=' && (s.sequence == iterm_file || s.sequence == iterm_file_part)) {
        // ESC ] and the prefix reach the core; the body does not.
        close(i + 1);
        begin_payload(s.sequence.size() == iterm_file.size() ? PayloadKind::ItermFile
                                                              : PayloadKind::ItermFilePart);
      }
    }
  }

  // The fast path of on_osc: a run of text bytes (0x20 and above) taken at
  // once. Gives up (returns 0) while the text could still become an iTerm2
  // file prefix, which on_osc checks byte by byte; stops at the first
  // control byte, which on_osc handles.
  std::size_t take_osc_text_run(std::size_t i) {
    if (s.state == ScanState::Osc && s.sequence.size() < iterm_file_part.size()) return 0;
    std::size_t j = i;
    while (j < bytes.size() && bytes[j] >= 0x20) ++j;
    if (s.state == ScanState::OscOverflow) return j - i;
    const std::size_t room = max_scanned_osc_bytes - s.sequence.size();
    if (j - i <= room) {
      s.sequence.append(reinterpret_cast<const char*>(bytes.data() + i), j - i);
    } else {
      // The byte after a full buffer overflows it; the rest is skipped.
      s.sequence.clear();
      s.state = ScanState::OscOverflow;
    }
    return j - i;
  }

  void on_csi(std::size_t i) {
    const std::uint8_t b = bytes[i];
    if (b >= 0x20 && b <= 0x3F) {
      if (s.sequence.size() >= max_query_param_bytes) {
        s.state = ScanState::Ground;
      } else {
        s.sequence.push_back(static_cast<char>(b));
        if (!may_become_query(s.sequence)) s.state = ScanState::Ground;
      }
    } else if (b >= 0x40 && b <= 0x7E) {
      s.state = ScanState::Ground;
      // The query reaches the core too; the core leaves these to us.
      if (const auto kind = match_query(s.sequence, b)) emit_after(i + 1, *kind);
    } else if (b == can || b == sub) {
      s.state = ScanState::Ground;
    } else if (b == esc_byte) {
      s.state = ScanState::Escape;
    }
  }

  void on_apc(std::size_t i) {
    const std::uint8_t b = bytes[i];
    if (b == esc_byte) {
      s.state = ScanState::Escape;
    } else if (b == 'G') {
      close(i + 1);  // ESC _ G reaches the core, the body does not
      begin_payload(PayloadKind::Kitty);
    } else {
      s.state = ScanState::Ground;
    }
  }

  void on_dcs(std::size_t i) {
    const std::uint8_t b = bytes[i];
    if ((b >= '0' && b <= '9') || b == ';') {
      if (s.sequence.size() >= max_query_param_bytes) {
        s.state = ScanState::Ground;
      } else {
        s.sequence.push_back(static_cast<char>(b));
      }
    } else if (b == 'q') {
      close(i + 1);
      begin_payload(PayloadKind::Sixel);
    } else if (b == esc_byte) {
      s.state = ScanState::Escape;
    } else if (b < 0x18 || b == 0x19 || (b >= 0x1C && b <= 0x1F)) {
      // Controls inside the parameters are ignored.
    } else {
      // Not a sixel image (a status or capability request, say): the core's.
      s.state = ScanState::Ground;
    }
  }

  // Takes the run of body bytes at i and the byte that ends it; returns the
  // offset after them.
  std::size_t on_payload(std::size_t i) {
    std::size_t j = i;
    while (j < bytes.size() && bytes[j] >= 0x20) ++j;
    const std::size_t run = j - i;
    if (run > 0 && s.sixel) {
      // Out of budget inside the run: the rest of it waits for the next call.
      if (const std::size_t fed = feed_sixel(i, j); fed < j) return fed;
    } else if (run > 0 && s.payload_kind != PayloadKind::Sixel && !s.payload_overflow) {
      const std::size_t cap =
          s.payload_kind == PayloadKind::Kitty ? max_kitty_payload_bytes : max_iterm_payload_bytes;
      if (s.payload.size() + run > cap) {
        std::string().swap(s.payload);
        s.payload_overflow = true;
      } else {
        s.payload.append(reinterpret_cast<const char*>(bytes.data() + i), run);
      }
    }
    if (j == bytes.size()) return j;
    const std::uint8_t b = bytes[j];
    const bool iterm = s.payload_kind == PayloadKind::ItermFile || s.payload_kind == PayloadKind::ItermFilePart;
    if (b == bel && iterm) {
      open(j);
      std::optional<OutputSegment> image = finish_payload();
      if (image) emit_after(j + 1, std::move(*image));
    } else if (b == can || b == sub) {
      open(j);
      finish_payload(false);
    } else if (b == esc_byte) {
      open(j);
      s.state = ScanState::PayloadEscape;
    }
    // Any other control (a BEL in a kitty or sixel body, a newline in
    // base64) is dropped.
    return j + 1;
  }

  void on_payload_escape(std::size_t i) {
    const std::uint8_t b = bytes[i];
    std::optional<OutputSegment> image = finish_payload(b == '\\');
    if (b == '\\') {
      if (image) emit_after(i + 1, std::move(*image));
    } else {
      // The ESC began a new sequence: the payload is cut short and dropped.
      on_escape(b);
    }
  }

  // The fast path of Ground: looks for the next ESC and passes over a CSI
  // whose first byte no query begins with (SGR and the like, most of a busy
  // screen's escapes) without going through the states; it gives the rest
  // to them. Returns where the scan goes on, in Escape after an ESC kept.
  std::size_t skip_ground(std::size_t i) {
    const std::uint8_t* data = bytes.data();
    const std::size_t n = bytes.size();
    while (true) {
      const void* found = std::memchr(data + i, esc_byte, n - i);
      if (found == nullptr) return n;
      const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - data);
      // on_escape then on_csi would end in Ground at this byte too.
      if (at + 2 < n && data[at + 1] == '[') {
        const std::uint8_t b = data[at + 2];
        if (b >= 0x20 && b <= 0x7E && b != '?' && b != '>' && b != '1') {
          i = at + 3;
          continue;
        }
        // After a '1' only "14" and "16" can still become queries; bold and
        // the like ("1;", "1m") end in Ground at the next byte. A control
        // there stays inside the CSI, so it is left to the states.
        if (b == '1' && at + 3 < n) {
          const std::uint8_t c = data[at + 3];
          if (c >= 0x20 && c <= 0x7E && c != '4' && c != '6') {
            i = at + 4;
            continue;
          }
        }
      }
      s.state = ScanState::Escape;
      return at + 1;
    }
  }

  std::size_t run() {
    if (s.state != ScanState::Payload) open(0);
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
      if (sink.stop) {
        // Bytes of the open range before i were taken: they reach the
        // sink (which holds them for the next call) rather than vanish.
        close(i);
        return i;
      }
      switch (s.state) {
        case ScanState::Ground: i = skip_ground(i); break;
        case ScanState::Escape: on_escape(bytes[i++]); break;
        case ScanState::Osc:
        case ScanState::OscOverflow: {
          const std::size_t taken = take_osc_text_run(i);
          if (taken > 0) {
            i += taken;
          } else {
            on_osc(i++);
          }
          break;
        }
        case ScanState::OscEscape:
          if (bytes[i] == '\\') {
            end_osc(i + 1);
          } else {
            on_escape(bytes[i]);
          }
          ++i;
          break;
        case ScanState::Csi: on_csi(i++); break;
        case ScanState::Apc: on_apc(i++); break;
        case ScanState::Dcs: on_dcs(i++); break;
        case ScanState::Payload: i = on_payload(i); break;
        case ScanState::PayloadEscape: on_payload_escape(i++); break;
      }
    }
    close(n);
    return n;
  }
};

// Equal texts in a time that does not depend on where they differ, so how
// fast marks are taken tells nothing of the token.
bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// The token an OSC 133 mark carried; null for OSC 7, 9 and 777, which have
// no room for one.
std::optional<std::string>* mark_token_field(ShellMark& mark) {
  if (auto* m = std::get_if<shell_mark::PromptStart>(&mark)) return &m->token;
  if (auto* m = std::get_if<shell_mark::InputStart>(&mark)) return &m->token;
  if (auto* m = std::get_if<shell_mark::CommandStart>(&mark)) return &m->token;
  if (auto* m = std::get_if<shell_mark::CommandEnd>(&mark)) return &m->token;
  if (auto* m = std::get_if<shell_mark::CdRefused>(&mark)) return &m->token;
  return nullptr;
}

enum class MarkSource : std::uint8_t { Dropped, Unproven, Shell };

// Whether `mark` is to be taken (OutputScanner::mark_token), and whether it
// is proven the shell's: it carried the secret. The token goes no further
// than here.
MarkSource mark_source(OutputScanner& scanner, ShellMark& mark) {
  std::optional<std::string>* token = mark_token_field(mark);
  if (token == nullptr) {
    if (!scanner.mark_token_seen || !std::holds_alternative<shell_mark::Cwd>(mark)) return MarkSource::Unproven;
    return std::exchange(scanner.directory_report_due, false) ? MarkSource::Unproven : MarkSource::Dropped;
  }
  const bool ours = !scanner.mark_token.empty() && *token && same_secret(**token, scanner.mark_token);
  token->reset();
  if (ours) {
    scanner.mark_token_seen = true;
    if (std::holds_alternative<shell_mark::CommandStart>(mark)) {
      scanner.shell_command_running = true;
    } else if (std::holds_alternative<shell_mark::CommandEnd>(mark) ||
               std::holds_alternative<shell_mark::PromptStart>(mark)) {
      scanner.shell_command_running = false;
    }
    // What takes the shell's place sends no marks with the secret: its own
    // count again, as before the shell's first.
    const auto* end = std::get_if<shell_mark::CommandEnd>(&mark);
    if (end != nullptr && end->replaced) scanner.mark_token_seen = false;
    scanner.directory_report_due = end != nullptr && !end->replaced;
    return MarkSource::Shell;
  }
  return scanner.mark_token_seen ? MarkSource::Dropped : MarkSource::Unproven;
}

std::uint32_t rounded_u32(double v) {
  if (!(v > 0.0)) return 0;  // negative and not-a-number
  v = std::round(v);         // halves away from zero
  if (v >= 4294967295.0) return UINT32_MAX;
  return static_cast<std::uint32_t>(v);
}

// Feeds the core and carries out segments: the second pass, interleaved with
// the first so each mark reads the cursor after the bytes before it.
class CoreSink final : public SegmentSink {
 public:
  CoreSink(vt::Term& term, vt::Parser& parser, OutputScanner& scanner, ImageRegistry& images,
           std::uint64_t work_budget, PtyOutput& out, const ReplySink& reply)
      : term_(term), parser_(parser), scanner_(scanner), images_(images), out_(out), reply_(reply) {
    const std::uint64_t now = term.work_done();
    work_limit_ = work_budget > UINT64_MAX - now ? UINT64_MAX : now + work_budget;
  }

  void plain(std::span<const std::uint8_t> bytes) override {
    fed_ = true;
    const std::size_t used = parser_.advance(term_, bytes, work_left());
    if (used < bytes.size()) {
      // Copied only here, when the budget ran out inside a range.
      scanner_.held.assign(reinterpret_cast<const char*>(bytes.data()) + used, bytes.size() - used);
      stop = true;
    } else if (work_left() == 0) {
      stop = true;
    }
  }

  // Feeds bytes that already wait in the scanner; returns how many the core
  // took.
  std::size_t plain_in_place(std::span<const std::uint8_t> bytes) {
    fed_ = true;
    const std::size_t used = parser_.advance(term_, bytes, work_left());
    if (used < bytes.size() || work_left() == 0) stop = true;
    return used;
  }

  void segment(OutputSegment segment) override {
    if (!scanner_.held.empty()) {
      scanner_.held_segment = std::move(segment);
      return;
    }
    carry_out(segment);
  }

  void spend(std::uint64_t work) override {
    out_.payload_work += work;
    if (work_left() == 0) stop = true;
  }

  void carry_out(OutputSegment& segment) {
    if (auto* mark = std::get_if<ShellMark>(&segment)) {
      // A mark a program printed changes nothing, not even an update's end.
      const bool command_was_running = scanner_.shell_command_running;
      const MarkSource source = mark_source(scanner_, *mark);
      if (source == MarkSource::Dropped) return;
      // The mark belongs after the text before it, also when an update holds
      // that text back: its cursor would be the one before the update, and
      // an erasure held with it would remove the mark. Ending the update
      // costs at most a frame drawn halfway through it.
      parser_.end_sync(term_);
      // The core keeps the shell's prompt rows as they are through a new
      // width while the shell edits there (it redraws them itself).
      if (std::holds_alternative<shell_mark::PromptStart>(*mark)) {
        term_.set_prompt_start(term_.options().prompt_redraw);
      } else if (std::holds_alternative<shell_mark::CommandStart>(*mark) ||
                 (std::holds_alternative<shell_mark::CommandEnd>(*mark) &&
                  (source != MarkSource::Shell || command_was_running))) {
        // The shell's end mark that ends no command is its report at the
        // prompt (zsh's "cd here"): the prompt is still being edited.
        term_.clear_prompt_start();
      }
      // Ahead of the mark: a prompt printed after `clear` is on a line the
      // clear erased, and must keep its mark.
      report_erased_lines();
      const vt::Point cursor = term_.cursor();
      pane_msg::Shell shell{std::move(*mark),
                            absolute_line(term_.dropped_lines(), term_.history_size(), cursor.line),
                            static_cast<std::uint64_t>(std::max(cursor.col, 0)), term_.alt_screen(),
                            source == MarkSource::Shell};
      // Built in place: GCC 12 takes a moved temporary variant for one whose
      // picture fields may be read uninitialised.
      out_.messages.emplace_back(std::in_place_type<pane_msg::Shell>, std::move(shell));
    } else if (const auto* kind = std::get_if<QueryKind>(&segment)) {
      reply(query_reply(*kind, images_, term_.cols(), term_.lines()));
    } else if (auto* image = std::get_if<ImagePayload>(&segment)) {
      carry_out_image(*image);
    }
  }

  // Lines erased since the last report, if any, go to the pane in their
  // place among the marks.
  void report_erased_lines() {
    if (const std::optional<vt::LineSpan> erased = term_.take_erased_lines())
      out_.messages.emplace_back(std::in_place_type<pane_msg::Erased>, pane_msg::Erased{*erased});
  }

  // An update whose time is up ends in the parser even without new bytes.
  void feed_nothing_if_idle() {
    if (!fed_) parser_.advance(term_, std::span<const std::uint8_t>(), work_left());
  }

  std::uint64_t work_left() const {
    const std::uint64_t done = term_.work_done();
    if (done >= work_limit_) return 0;
    const std::uint64_t left = work_limit_ - done;
    return out_.payload_work >= left ? 0 : left - out_.payload_work;
  }

 private:
  void reply(std::string bytes) {
    if (bytes.empty()) return;
    if (reply_) {
      reply_(std::move(bytes));
    } else {
      out_.replies += bytes;
    }
  }

  void carry_out_image(ImagePayload& payload) {
    // Taken out of the stream either way; with images off nothing is answered.
    if (!images_.images_enabled) return;
    // The picture lands where the text before it left the cursor, also when
    // an update was holding that text back.
    parser_.end_sync(term_);
    // Its messages keep their place after the erasures before it, however
    // the output was cut into calls.
    report_erased_lines();
    std::vector<graphics::ImageMsg> messages;
    std::string replies;
    std::visit(
        [&](auto& p) {
          using P = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<P, image_payload::Kitty>) {
            spend(graphics::handle_kitty_command(p.body, term_, images_, messages, replies));
          } else if constexpr (std::is_same_v<P, image_payload::ItermFile>) {
            graphics::iterm_file(term_, images_, p.body, messages);
          } else if constexpr (std::is_same_v<P, image_payload::MultipartBegin>) {
            graphics::iterm_multipart_begin(images_, p.args);
          } else if constexpr (std::is_same_v<P, image_payload::FilePart>) {
            graphics::iterm_file_part(images_, p.body);
          } else if constexpr (std::is_same_v<P, image_payload::FileEnd>) {
            graphics::iterm_file_end(term_, images_, messages);
          } else {
            place_sixel_image(term_, images_, codec::RgbaImage{p.width, p.height, std::move(p.rgba)}, messages);
            spend(std::uint64_t{p.width} * p.height / sixel_pixels_per_work);  // registering copies the pixels
          }
        },
        payload);
    reply(std::move(replies));
    for (graphics::ImageMsg& m : messages) out_.messages.push_back(PaneMsg{pane_msg::Image{std::move(m)}});
  }

  vt::Term& term_;
  vt::Parser& parser_;
  OutputScanner& scanner_;
  ImageRegistry& images_;
  PtyOutput& out_;
  const ReplySink& reply_;
  std::uint64_t work_limit_ = UINT64_MAX;
  bool fed_ = false;
};

// One call's scanning and parsing: first what the last call held back,
// then the new bytes.
void scan_and_feed(CoreSink& sink, OutputScanner& scanner, std::span<const std::uint8_t> bytes, PtyOutput& out) {
  if (!scanner.held.empty()) {
    // Parsed in place: the buffer keeps its capacity for the next time the
    // budget runs out.
    std::string& held = scanner.held;
    const std::size_t used = sink.plain_in_place(
        std::span(reinterpret_cast<const std::uint8_t*>(held.data()), held.size()));
    held.erase(0, used);
    if (!held.empty()) return;
    if (scanner.held_segment) {
      OutputSegment segment = std::move(*scanner.held_segment);
      scanner.held_segment.reset();
      sink.carry_out(segment);
    }
    if (sink.stop) return;
  }
  out.consumed = scan_output(scanner, bytes, sink);
  sink.feed_nothing_if_idle();
}

}  // namespace

std::string_view to_string(ScanState state) {
  switch (state) {
    case ScanState::Ground: return "Ground";
    case ScanState::Escape: return "Escape";
    case ScanState::Osc: return "Osc";
    case ScanState::OscEscape: return "OscEscape";
    case ScanState::OscOverflow: return "OscOverflow";
    case ScanState::Csi: return "Csi";
    case ScanState::Apc: return "Apc";
    case ScanState::Dcs: return "Dcs";
    case ScanState::Payload: return "Payload";
    case ScanState::PayloadEscape: return "PayloadEscape";
  }
  return "?";
}

std::size_t scan_output(OutputScanner& scanner, std::span<const std::uint8_t> bytes,
                        SegmentSink& sink) {
  return Scan{scanner, bytes, sink}.run();
}

ImageRegistry image_registry(float cell_width_px, float cell_height_px, bool images_enabled) {
  ImageRegistry images;
  images.cell_width_px = cell_width_px;
  images.cell_height_px = cell_height_px;
  images.images_enabled = images_enabled;
  return images;
}

PtyOutput process_pty_output(vt::Term& term, vt::Parser& parser, OutputScanner& scanner,
                             ImageRegistry& images, std::span<const std::uint8_t> bytes,
                             std::uint64_t work_budget, const ReplySink& reply) {
  PtyOutput out;
  CoreSink sink(term, parser, scanner, images, work_budget, out, reply);
  scan_and_feed(sink, scanner, bytes, out);
  sink.report_erased_lines();
  return out;
}

std::string query_reply(QueryKind kind, const ImageRegistry& images, int cols, int lines) {
  const double cell_w = images.cell_width_px;
  const double cell_h = images.cell_height_px;
  const auto area_w = std::to_string(rounded_u32(cols * cell_w));
  const auto area_h = std::to_string(rounded_u32(lines * cell_h));
  switch (kind) {
    case QueryKind::CellSize:
      return "\x1b[6;" + std::to_string(rounded_u32(cell_h)) + ";" + std::to_string(rounded_u32(cell_w)) + "t";
    case QueryKind::TextAreaSize:
      return "\x1b[4;" + area_h + ";" + area_w + "t";
    case QueryKind::Version:
      return "\x1bP>|Zelta " + std::string(base::version) + "\x1b\\";
    case QueryKind::ColorRegisters:
      return images.images_enabled ? "\x1b[?1;0;256S" : "";
    case QueryKind::SixelGeometry:
      return images.images_enabled ? "\x1b[?2;0;" + area_w + ";" + area_h + "S" : "";
  }
  return {};
}

}  // namespace zelta::terminal
