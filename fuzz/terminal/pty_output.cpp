// Fuzzes the output scanner: process_pty_output on arbitrary bytes at
// arbitrary splits and work budgets, as the PTY thread calls it. The first
// bytes choose the screen, the splits and whether images are on; the rest is
// a hostile program's output. Fed whole and fed in chunks, the terminal must
// end with the same screen, the same shell marks and erased lines and the
// same replies, and nothing may crash, leak or trip the sanitizers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "fuzz_support.hpp"
#include "terminal/event_loop/output_scanner.hpp"
#include "vt/parser.hpp"
#include "vt/screen_text.hpp"
#include "vt/term.hpp"

namespace {

struct Run {
  Run(vt::Size size, bool images_enabled)
      : term(size, options(), [](vt::Event&&) {}),
        images(zelta::terminal::image_registry(7.5f, 15.25f, images_enabled)) {}
  static vt::Options options() {
    vt::Options o;
    o.scrollback = 20;
    return o;
  }
  void take(const zelta::terminal::PtyOutput& out) {
    for (const auto& msg : out.messages) {
      if (const auto* e = std::get_if<zelta::terminal::pane_msg::Erased>(&msg)) {
        log_erased(e->lines);
        continue;
      }
      erased.reset();
      if (const auto* image = std::get_if<zelta::terminal::pane_msg::Image>(&msg)) {
        log += "image" + std::to_string(image->msg.index()) + ";";
        continue;
      }
      const auto& shell = std::get<zelta::terminal::pane_msg::Shell>(msg);
      log += std::to_string(shell.mark.index()) + "@" + std::to_string(shell.line) + ":" +
             std::to_string(shell.column) + (shell.alt_screen ? "a" : "") +
             (shell.tokened ? "t" : "") + ";";
    }
    replies += out.replies;
  }
  // Erasures in a row are logged as one span: where the input was cut
  // decides only how many messages carry them.
  void log_erased(vt::LineSpan lines) {
    if (erased) {
      log.resize(erased_at);
      erased->first = lines.first < erased->first ? lines.first : erased->first;
      erased->end = lines.end > erased->end ? lines.end : erased->end;
    } else {
      erased = lines;
      erased_at = log.size();
    }
    log += "erased" + std::to_string(erased->first) + "-" + std::to_string(erased->end) + ";";
  }
  std::string finish() {
    parser.end_sync(term);
    // Output a budget left in the parser's replay is parsed here; the pane
    // would hear of its erasures after the next call.
    if (const auto lines = term.take_erased_lines()) log_erased(*lines);
    return vt::screen_text(term, {.scrollback = true, .attributes = true}) + "\n" + log + "\n" + replies;
  }
  vt::Term term;
  vt::Parser parser;
  zelta::terminal::OutputScanner scanner;
  zelta::terminal::ImageRegistry images;
  std::string log;
  std::string replies;
  std::optional<vt::LineSpan> erased;  // the last entry of `log`, while it is an erasure
  std::size_t erased_at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const vt::Size screen{1 + data[0] % 40, 1 + data[1] % 12};
  const std::uint8_t split_seed = data[2];
  const bool images = (data[3] & 1) != 0;
  // A short token the fuzzer finds quickly ("133;A;zt=0f"), so that marks
  // dropped for the lack of it are compared across splits too.
  const std::string mark_token = (data[3] & 2) != 0 ? "0f" : "";
  std::span<const std::uint8_t> input(data + 4, size - 4);

  Run whole(screen, images);
  whole.scanner.mark_token = mark_token;
  whole.take(zelta::terminal::process_pty_output(whole.term, whole.parser, whole.scanner, whole.images, input));
  fuzz::expect(whole.scanner.backlog_bytes() == 0, "an unbudgeted call leaves nothing held");

  Run split(screen, images);
  split.scanner.mark_token = mark_token;
  std::uint32_t state = split_seed * 2654435761u + 1;
  std::size_t at = 0;
  while (at < input.size()) {
    state = state * 1103515245u + 12345u;
    const std::size_t len = 1 + (state >> 16) % 17;
    const std::size_t n = len < input.size() - at ? len : input.size() - at;
    const std::uint64_t budget = 1 + (state >> 8) % 64;
    std::span<const std::uint8_t> chunk = input.subspan(at, n);
    int rounds = 0;
    while (!chunk.empty() || split.scanner.backlog_bytes() > 0) {
      const auto out = zelta::terminal::process_pty_output(split.term, split.parser, split.scanner, split.images,
                                                           chunk, budget);
      split.take(out);
      chunk = chunk.subspan(out.consumed);
      fuzz::expect(++rounds < 1'000'000, "a budgeted call makes progress");
    }
    at += n;
  }
  fuzz::expect(whole.finish() == split.finish(), "whole and split input give the same screen, marks and replies");
  return 0;
}
