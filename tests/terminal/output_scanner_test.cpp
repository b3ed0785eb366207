#include "terminal/event_loop/output_scanner.hpp"
#include "terminal/event_loop/pty_event_loop.hpp"
#include "terminal/graphics/placeholders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "vt/parser.hpp"
#include "vt/screen_text.hpp"
#include "vt/term.hpp"

namespace zelta::terminal {
namespace {

std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string describe(const ShellMark& mark) {
  return std::visit(
      [](const auto& m) -> std::string {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, shell_mark::PromptStart>) return "PromptStart";
        if constexpr (std::is_same_v<M, shell_mark::InputStart>) return "InputStart";
        if constexpr (std::is_same_v<M, shell_mark::CommandStart>) return "CommandStart(" + m.command_line.value_or("-") + ")";
        if constexpr (std::is_same_v<M, shell_mark::CommandEnd>)
          return "CommandEnd(" + (m.replaced ? std::string("replaced") : m.exit_code ? std::to_string(*m.exit_code) : "-") + ")";
        if constexpr (std::is_same_v<M, shell_mark::Cwd>) return "Cwd(" + m.path + ")";
        if constexpr (std::is_same_v<M, shell_mark::Notification>) return "Notification(" + m.body + ")";
        if constexpr (std::is_same_v<M, shell_mark::CdRefused>) return "CdRefused";
      },
      mark);
}

// What a chunk sequence did: the shell messages with their positions, the
// scanner's replies, the core's own replies and the screen.
struct Fed {
  std::vector<std::string> messages;
  std::string replies;
  std::string core_replies;
  std::string screen;
  friend bool operator==(const Fed&, const Fed&) = default;
};

std::ostream& operator<<(std::ostream& os, const Fed& f) {
  os << "messages:";
  for (const auto& m : f.messages) os << " " << m;
  return os << " replies: " << testing::PrintToString(f.replies)
            << " core: " << testing::PrintToString(f.core_replies) << " screen: " << f.screen.substr(0, 200);
}

ImageRegistry test_cells(bool images_enabled = true) { return image_registry(8.6f, 17.2f, images_enabled); }

// Feeds `input` cut at `cuts` (ascending offsets), each piece with the given
// work budget, handing over again what a call did not take.
Fed feed(std::string_view input, const std::vector<std::size_t>& cuts,
         ImageRegistry images = test_cells(), std::uint64_t budget = UINT64_MAX) {
  Fed out;
  vt::Term term({80, 24}, vt::Options{}, [&out](vt::Event&& e) {
    if (auto* w = std::get_if<vt::PtyWrite>(&e)) out.core_replies += w->bytes;
  });
  vt::Parser parser;
  OutputScanner scanner;
  // Erasures that follow each other are written as one span: a split only
  // decides whether they arrive in one message or several, which does the
  // pane the same.
  std::optional<vt::LineSpan> erased;
  auto run = [&](std::string_view piece) {
    std::size_t at = 0;
    int rounds = 0;
    do {
      PtyOutput o = process_pty_output(term, parser, scanner, images, as_bytes(piece.substr(at)), budget);
      at += o.consumed;
      for (const PaneMsg& m : o.messages) {
        if (const auto* e = std::get_if<pane_msg::Erased>(&m)) {
          if (erased) {
            out.messages.pop_back();
            erased = vt::LineSpan{std::min(erased->first, e->lines.first), std::max(erased->end, e->lines.end)};
          } else {
            erased = e->lines;
          }
          out.messages.push_back("Erased(" + std::to_string(erased->first) + "-" + std::to_string(erased->end) + ")");
          continue;
        }
        erased.reset();
        if (const auto* image = std::get_if<pane_msg::Image>(&m)) {
          out.messages.push_back("image" + std::to_string(image->msg.index()));
          continue;
        }
        const auto& s = std::get<pane_msg::Shell>(m);
        out.messages.push_back(describe(s.mark) + "@" + std::to_string(s.line) + ":" +
                               std::to_string(s.column) + (s.alt_screen ? "alt" : ""));
      }
      out.replies += o.replies;
      if (++rounds > 1'000'000) ADD_FAILURE() << "no progress";
    } while ((at < piece.size() || scanner.backlog_bytes() > 0) && !testing::Test::HasFailure());
  };
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    run(input.substr(from, cut - from));
    from = cut;
  }
  run(input.substr(from));
  out.screen = vt::screen_text(term);
  return out;
}

std::vector<std::size_t> every_byte(std::size_t n) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < n; ++i) cuts.push_back(i);
  return cuts;
}

// Split points for one cut: every one for short inputs; for long ones those
// near the ends and a stride through the middle.
std::vector<std::size_t> single_cuts(std::size_t n) {
  std::vector<std::size_t> cuts;
  for (std::size_t i = 1; i < n; ++i) {
    if (n <= 10'000 || i < 40 || n - i < 40 || i % 4099 == 0) cuts.push_back(i);
  }
  return cuts;
}

std::string osc_of_text_size(std::size_t size) {
  std::string text = "133;A;";
  text.resize(size, 'x');
  return "\x1b]" + text + "\x07" + "after";
}

std::string csi_14t_of_param_size(std::size_t size) {
  std::string params = "14;";
  params.resize(size, '0');
  return "\x1b[" + params + "t";
}

std::string kitty_of_body_size(std::size_t size) {
  std::string body = "a=T;";
  body.resize(size, 'A');
  return "x\x1b_G" + body + "\x1b\\y";
}

struct Case {
  std::string name;
  std::string input;
  std::vector<std::string> messages;
  std::string replies;
};

std::vector<Case> scanner_cases() {
  const std::string version = "\x1bP>|Zelta 0.8.2\x1b\\";
  return {
      {"OscPromptWithBel", "ab\x1b]133;A\x07" "cd", {"PromptStart@0:2"}, ""},
      {"OscPromptWithSt", "ab\x1b]133;A\x1b\\cd", {"PromptStart@0:2"}, ""},
      {"MarkAfterNewlines", "a\r\nb\r\n\x1b]133;D;2\x07", {"CommandEnd(2)@2:0"}, ""},
      {"Osc4096Bytes", osc_of_text_size(4096), {"PromptStart@0:0"}, ""},
      {"Osc4097BytesIsSkipped", osc_of_text_size(4097), {}, ""},
      {"Csi16ParamBytes", csi_14t_of_param_size(16), {}, "\x1b[4;413;688t"},
      {"Csi17ParamBytesUnanswered", csi_14t_of_param_size(17), {}, ""},
      {"Kitty1MiB", kitty_of_body_size(max_kitty_payload_bytes), {}, ""},
      {"Kitty1MiBAndOneByte", kitty_of_body_size(max_kitty_payload_bytes + 1), {}, ""},
      {"EscThenCsiInsideKittyPayload", "\x1b_Ga=T;AAAA\x1b[1mz", {}, ""},
      {"EscThenOscInsideItermPayload", "\x1b]1337;File=inline=1:AAAA\x1b]133;B\x07", {"InputStart@0:0"}, ""},
      {"CsiTwoTUnanswered", "\x1b[2t", {}, ""},
      {"CsiGreaterOneQUnanswered", "\x1b[>1q", {}, ""},
      // Near misses of the queries, each left at its first differing byte.
      {"NearMissesUnanswered", "\x1b[1;16t\x1b[164t\x1b[16;1t\x1b[?1;14S\x1b[?3;1S\x1b[>00q\x1b[1m", {}, ""},
      // CSIs no query can be, passed over whole, right before a query, a
      // mark and a CSI that a CAN or an ESC cuts short.
      {"QueriesAndMarksRightAfterPlainCsis", "\x1b[0;4;38;5;9mx\x1b[m\x1b[16t\x1b[2J\x1b]133;A\x07\x1b[;\x1b[>q\x1b[\x18",
       {"Erased(0-24)", "PromptStart@0:1"}, "\x1b[6;17;9t" + version},
      // An erasure goes between the marks it came between. 27 lines, 3 of
      // them history: the screen is lines 3 to 26, and erasing the history
      // drops lines 0 to 2 and leaves the screen's top at line 3.
      {"ClearBetweenMarks",
       "\x1b]133;A\x07" + std::string(26, '\n') + "\x1b]133;C\x07\x1b[H\x1b[2J\x1b[3J\x1b]133;D\x07\x1b[2J",
       {"PromptStart@0:0", "CommandStart(-)@26:0", "Erased(0-27)", "CommandEnd(-)@3:0", "Erased(3-27)"}, ""},
      // A status line kept below a region that starts at the top: the
      // region's lines go into the history under it, so a mark kept for
      // its row (23) would name a row of the region, and is forgotten.
      {"MarkBelowARegionScrollingIntoTheHistory",
       "\x1b[24;1H\x1b]133;C\x07\x1b[1;23r\x1b[23;1H\n\n\x1b[r\x1b[24;1H\x1b]133;A\x07",
       {"CommandStart(-)@23:0", "Erased(23-25)", "PromptStart@25:0"}, ""},
      {"DcsPlusQReachesTheCore", "\x1bP+q544e\x1b\\", {}, ""},
      {"CellSize", "\x1b[16t", {}, "\x1b[6;17;9t"},
      {"TextAreaSize", "\x1b[14t", {}, "\x1b[4;413;688t"},
      {"TextAreaSizeWithParameters", "\x1b[14;2t", {}, "\x1b[4;413;688t"},
      {"Version", "\x1b[>q\x1b[>0q", {}, version + version},
      {"ColorRegisters", "\x1b[?1;1S\x1b[?1;4S", {}, "\x1b[?1;0;256S\x1b[?1;0;256S"},
      {"SixelGeometry", "\x1b[?2;1S", {}, "\x1b[?2;0;688;413S"},
      {"MarkOnTheAlternateScreen", "\x1b[?1049h\x1b]133;A\x07", {"PromptStart@0:0alt"}, ""},
      {"CanCutsAQuery", "\x1b[1\x18" "6t", {}, ""},
      // CSIs that begin with a '1' and cannot become a query are passed over
      // at their second byte; a control there stays inside the CSI, which
      // then may still become one, and an ESC there begins a new sequence.
      {"BoldFormsRightBeforeQueries", "\x1b[1;4mx\x1b[16t\x1b[1m\x1b[14t\x1b[1\x1b[16t",
       {}, "\x1b[6;17;9t\x1b[4;413;688t\x1b[6;17;9t"},
      {"ControlInsideACsiAfterAOne", "\x1b[1\n6t\x1b[1\x07" "4t", {}, "\x1b[6;17;9t\x1b[4;413;688t"},
      // The body reaches the image protocols, never the core; the BEL inside is dropped.
      {"SixelPictureIsPlaced", "a\x1bPq#0;2;0;0;0~~\x07~\x1b\\b", {"image0", "image1"}, ""},
      // Found by the fuzzer: the erasure came after the picture's messages
      // when the input was fed whole, and before them when cut between.
      {"ErasureBeforeAPictureStaysBeforeIt", "\x1b[2Ja\x1bPq#0;2;0;0;0~~\x1b\\b", {"Erased(0-24)", "image0", "image1"}, ""},
      {"KittyPictureIsPlacedAndAnswered", "a\x1b_Ga=T,f=32,s=1,v=1,i=7;AAAA/w==\x1b\\b", {"image0", "image1"},
       "\x1b_Gi=7;OK\x1b\\"},
      {"ItermPictureIsPlaced",
       "a\x1b]1337;File=inline=1:R0lGODlhAQABAIAAAP8AAAAAACwAAAAAAQABAAACAkQBADs=\x07" "b", {"image0", "image1"}, ""},
      {"OscAndQueryInOrder", "\x1b]133;C;cmdline=ls\x07\x1b[16t\x1b]133;D;0\x1b\\",
       {"CommandStart(ls)@0:0", "CommandEnd(0)@0:0"}, "\x1b[6;17;9t"},
  };
}

TEST(OutputScannerSplit, EveryCaseGivesTheSameResultWholeByteByByteAndSplitInTwo) {
  for (const Case& c : scanner_cases()) {
    SCOPED_TRACE(c.name);
    const Fed whole = feed(c.input, {});
    EXPECT_EQ(whole.messages, c.messages);
    EXPECT_EQ(whole.replies, c.replies);
    EXPECT_EQ(feed(c.input, every_byte(c.input.size())), whole);
    for (std::size_t cut : single_cuts(c.input.size())) {
      const Fed split = feed(c.input, {cut});
      if (split != whole) {
        ADD_FAILURE() << "split at " << cut << ": " << split << "\nwhole: " << whole;
        break;
      }
    }
  }
}

TEST(OutputScannerSplit, PayloadBytesNeverReachTheScreenAndEverythingElseDoes) {
  const Fed kitty = feed(kitty_of_body_size(max_kitty_payload_bytes + 1), {});
  EXPECT_EQ(kitty.screen.substr(0, 2), "xy");
  const Fed iterm = feed("\x1b]1337;File=inline=1:QUFB\x07z", {});
  EXPECT_EQ(iterm.screen.substr(0, 1), "z");
  // The capability request is the core's to answer.
  EXPECT_FALSE(feed("\x1bP+q544e\x1b\\", {}).core_replies.empty());
}

TEST(OutputScannerReplies, GraphicsQueriesAreAnsweredOnlyWithImagesOn) {
  const ImageRegistry off = test_cells(false);
  EXPECT_EQ(feed("\x1b[?1;1S\x1b[?2;1S", {}, off).replies, "");
  EXPECT_EQ(feed("\x1b[16t\x1b[14t", {}, off).replies, "\x1b[6;17;9t\x1b[4;413;688t");
}

TEST(OutputScannerReplies, SizesRoundHalvesAwayAndSaturate) {
  EXPECT_EQ(query_reply(QueryKind::CellSize, image_registry(8.5f, 16.5f, true), 80, 24), "\x1b[6;17;9t");
  EXPECT_EQ(query_reply(QueryKind::CellSize, image_registry(-3.0f, 1e12f, true), 80, 24), "\x1b[6;4294967295;0t");
  EXPECT_EQ(query_reply(QueryKind::TextAreaSize, image_registry(std::nanf(""), 10.0f, true), 80, 24), "\x1b[4;240;0t");
}

// Records what the scan alone finds.
struct Recorder final : SegmentSink {
  std::string plain_bytes;
  std::vector<OutputSegment> segments;
  void plain(std::span<const std::uint8_t> b) override { plain_bytes.append(b.begin(), b.end()); }
  void segment(OutputSegment s) override { segments.push_back(std::move(s)); }
};

TEST(OutputScannerPayload, KittyBodyUpToTheCapIsKeptAndOneByteMoreDropsItWhole) {
  for (const std::size_t size : {max_kitty_payload_bytes, max_kitty_payload_bytes + 1}) {
    SCOPED_TRACE(size);
    OutputScanner scanner;
    Recorder rec;
    const std::string input = kitty_of_body_size(size);
    // Three reads, as a pty delivers a large APC.
    const std::size_t a = input.size() / 3;
    scan_output(scanner, as_bytes(std::string_view(input).substr(0, a)), rec);
    scan_output(scanner, as_bytes(std::string_view(input).substr(a, a)), rec);
    scan_output(scanner, as_bytes(std::string_view(input).substr(2 * a)), rec);
    EXPECT_EQ(rec.plain_bytes, "x\x1b_G\x1b\\y");
    if (size == max_kitty_payload_bytes) {
      ASSERT_EQ(rec.segments.size(), 1u);
      const auto& kitty = std::get<image_payload::Kitty>(std::get<ImagePayload>(rec.segments[0]));
      EXPECT_EQ(kitty.body.size(), size);
    } else {
      EXPECT_TRUE(rec.segments.empty());
    }
    EXPECT_EQ(scanner.state, ScanState::Ground) << to_string(scanner.state);
  }
}

TEST(OutputScannerPayload, ControlsInsideBodiesAreDroppedOrEndThemByKind) {
  OutputScanner scanner;
  Recorder rec;
  // A newline and a BEL inside a kitty body are dropped; a BEL ends an
  // iTerm2 file; a FilePart is a payload, a MultipartFile an ordinary OSC.
  scan_output(scanner,
              as_bytes("\x1b_GAB\nC\x07" "D\x1b\\"
                       "\x1b]1337;File=x:QQ\x07"
                       "\x1b]1337;FilePart=UVZ\x1b\\"
                       "\x1b]1337;MultipartFile=name=a\x07"
                       "\x1b]1337;FileEnd\x07"),
              rec);
  ASSERT_EQ(rec.segments.size(), 5u);
  EXPECT_EQ(std::get<image_payload::Kitty>(std::get<ImagePayload>(rec.segments[0])).body, "ABCD");
  EXPECT_EQ(std::get<image_payload::ItermFile>(std::get<ImagePayload>(rec.segments[1])).body, "x:QQ");
  EXPECT_EQ(std::get<image_payload::FilePart>(std::get<ImagePayload>(rec.segments[2])).body, "UVZ");
  EXPECT_EQ(std::get<image_payload::MultipartBegin>(std::get<ImagePayload>(rec.segments[3])).args, "name=a");
  EXPECT_TRUE(std::holds_alternative<image_payload::FileEnd>(std::get<ImagePayload>(rec.segments[4])));
  EXPECT_EQ(rec.plain_bytes,
            "\x1b_G\x1b\\\x1b]1337;File=\x07\x1b]1337;FilePart=\x1b\\"
            "\x1b]1337;MultipartFile=name=a\x07\x1b]1337;FileEnd\x07");
}

TEST(OutputScannerBudget, ASmallWorkBudgetGivesTheSameScreenMarksAndReplies) {
  // Screens of text and marks: the budget stops the core in the middle of
  // plain ranges, whose rest waits in the scanner with the mark after it.
  std::string input;
  for (int i = 0; i < 200; ++i) {
    input += "\x1b]133;A\x07$ \x1b]133;C\x07line " + std::to_string(i) + "\r\n\x1b[16t\x1b]133;D;0\x07";
  }
  const Fed whole = feed(input, {});
  ASSERT_EQ(whole.messages.size(), 600u);
  EXPECT_EQ(feed(input, {}, test_cells(), 50), whole);
  EXPECT_EQ(feed(input, {input.size() / 2}, test_cells(), 1), whole);
}

TEST(OutputScannerImages, WithImagesOffPayloadsAreTakenOutAndNothingIsAnswered) {
  const std::string input = "a\x1b_Ga=T,f=32,s=1,v=1,i=7;AAAA/w==\x1b\\b\x1bPq#1~\x1b\\c\x1b]1337;File=inline=1:QQ\x07" "d";
  const Fed off = feed(input, {}, test_cells(false));
  EXPECT_TRUE(off.messages.empty());
  EXPECT_EQ(off.replies, "");
  EXPECT_EQ(off.screen.substr(0, 4), "abcd");
}

TEST(OutputScannerImages, APictureLandsAfterTheTextASynchronizedUpdateHeldBack) {
  vt::Term term({80, 24}, vt::Options{}, [](vt::Event&&) {});
  vt::Parser parser;
  OutputScanner scanner;
  ImageRegistry images = test_cells();
  process_pty_output(term, parser, scanner, images,
                     as_bytes("\x1b[?2026hab\x1b_Ga=T,f=32,s=1,v=1,i=7;AAAA/w==\x1b\\"));
  EXPECT_EQ(term.row(0)[1].ch(), U'b');
  EXPECT_EQ(term.row(0)[2].ch(), image_placeholder);
}

TEST(OutputScannerBudget, SixelPaintingCountsAgainstTheWorkBudget) {
  // 60 bands of 2000-pixel repeats: 720,000 pixels from 430 bytes.
  std::string sixel = "x\x1bPq#1;2;100;0;0";
  for (int i = 0; i < 60; ++i) sixel += "!2000~-";
  sixel += "\x1b\\z";
  const Fed whole = feed(sixel, {});
  ASSERT_EQ(whole.messages, (std::vector<std::string>{"image0", "image1"}));
  EXPECT_EQ(feed(sixel, {}, test_cells(), 1000), whole);

  vt::Term term({80, 24}, vt::Options{}, [](vt::Event&&) {});
  vt::Parser parser;
  OutputScanner scanner;
  ImageRegistry images = test_cells();
  const PtyOutput first = process_pty_output(term, parser, scanner, images, as_bytes(sixel), 1000);
  EXPECT_LT(first.consumed, sixel.size());
  EXPECT_GE(first.payload_work, 1000u);
  EXPECT_LT(first.payload_work, 200'000u);  // stopped within a slice of the budget
}

TEST(OutputScannerBudget, ASixelCanvasGrownAtItsEndCountsAgainstTheWorkBudget) {
  // Finishing a sixel adds the rows up to its declared height and fills
  // them, and registering the picture copies it; none of that was counted,
  // so one read of such pictures, about a hundred bytes each, held the lock
  // for all of them (a minute for sixty of 10,000 x 6,400 pixels).
  std::string one = "\x1bP0;0q\"1;1;10000;600";
  one += std::string(100, '-');
  one += "\x1b\\";
  std::string input;
  for (int i = 0; i < 60; ++i) input += one;
  for (const bool images_on : {true, false}) {
    SCOPED_TRACE(images_on ? "images on" : "images off");
    vt::Term term({80, 24}, vt::Options{}, [](vt::Event&&) {});
    vt::Parser parser;
    OutputScanner scanner;
    ImageRegistry images = test_cells(images_on);
    const PtyOutput out = process_pty_output(term, parser, scanner, images, as_bytes(input), max_locked_work);
    EXPECT_EQ(out.consumed, one.size());  // one picture per hold, and it ends in that hold
    EXPECT_GE(out.payload_work, max_locked_work);
  }
}

TEST(OutputScannerBudget, KittyDeletesCountTheScreenTheyRead) {
  // A delete of every placement reads the whole screen; a flood of them,
  // 9 bytes each, went uncounted and held the lock for seconds at 300 x 100.
  struct Case {
    const char* name;
    std::string line;  // what fills each screen line
  };
  const std::string bare_placeholders = "\x1b[38;2;0;0;7m" + [] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += "\xF4\x8E\xBB\xAE";  // U+10EEEE
    return s;
  }();
  const Case cases[] = {{"Text", std::string(300, 'x')}, {"Placeholders", bare_placeholders}};
  std::string deletes;
  while (deletes.size() + 9 <= 65'536) deletes += "\x1b_Ga=d\x1b\\";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt::Term term({300, 100}, vt::Options{}, [](vt::Event&&) {});
    vt::Parser parser;
    OutputScanner scanner;
    ImageRegistry images = test_cells();
    std::string screen;
    for (int i = 0; i < 100; ++i) screen += "\x1b[" + std::to_string(i + 1) + "H" + c.line;
    process_pty_output(term, parser, scanner, images, as_bytes(screen));
    const PtyOutput out = process_pty_output(term, parser, scanner, images, as_bytes(deletes), max_locked_work);
    EXPECT_LT(out.consumed, deletes.size() / 10);
    EXPECT_GE(out.payload_work, max_locked_work);
  }
}

TEST(OutputScannerPosition, MarksCountLinesTheFullScrollbackDropped) {
  // Once the history is full, history size + screen line stops rising: the
  // mark of every later prompt had the same line (issue 19).
  vt::Options options;
  options.scrollback = 5;
  vt::Term term({20, 4}, options, [](vt::Event&&) {});
  vt::Parser parser;
  OutputScanner scanner;
  ImageRegistry images = test_cells();
  std::vector<std::uint64_t> lines;
  for (int i = 0; i < 20; ++i) {
    const std::string out = "\x1b]133;A\x07p" + std::to_string(i) + "\r\n";
    for (const PaneMsg& m : process_pty_output(term, parser, scanner, images, as_bytes(out)).messages)
      lines.push_back(std::get<pane_msg::Shell>(m).line);
  }
  ASSERT_EQ(lines.size(), 20u);
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], i);
  EXPECT_EQ(term.dropped_lines(), 12u);
}

// A mark inside a synchronized update took the cursor from before the
// update, and a `clear` held in it then removed the mark as if the prompt
// were on an erased line.
TEST(OutputScannerMarks, AMarkInASynchronizedUpdateComesAfterTheTextHeldBeforeIt) {
  const auto marks_of = [](std::string_view sync_on, std::string_view sync_off) {
    vt::Term term({20, 6}, vt::Options{}, [](vt::Event&&) {});
    vt::Parser parser;
    OutputScanner scanner;
    ImageRegistry images = test_cells();
    const std::string out = "a\r\nb\r\nc\r\nd\r\n" + std::string(sync_on) + "\x1b[2J\x1b[Hx\r\ny\r\n\x1b]133;A\x07$ " +
                            std::string(sync_off);
    std::vector<std::string> kinds;
    for (const PaneMsg& m : process_pty_output(term, parser, scanner, images, as_bytes(out)).messages) {
      if (const auto* shell = std::get_if<pane_msg::Shell>(&m)) {
        kinds.push_back("mark at " + std::to_string(shell->line));
      } else if (const auto* erased = std::get_if<pane_msg::Erased>(&m)) {
        kinds.push_back("erased " + std::to_string(erased->lines.first) + ".." + std::to_string(erased->lines.end));
      }
    }
    return kinds;
  };
  const std::vector<std::string> plain = marks_of("", "");
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(marks_of("\x1b[?2026h", "\x1b[?2026l"), plain);
}

// The shell's prompt marks reach the core: bash redraws its prompt after a
// resize by moving up the rows it took at the old width, and the core keeps
// those rows as they were instead of re-wrapping them into fewer, which sent
// bash up into the output above ("MARK" was erased). The bytes are what bash
// 5.2 wrote with Zelta's prompt at 8 columns and back at 40; once a command
// runs, its output re-wraps again.
TEST(OutputScannerMarks, PromptMarksKeepThePromptRowsThroughAResize) {
  vt::Options options;
  options.prompt_redraw = vt::PromptRedraw::LastLine;  // as a pane running bash sets it
  vt::Term term({40, 6}, options, [](vt::Event&&) {});
  vt::Parser parser;
  OutputScanner scanner;
  ImageRegistry images = test_cells();
  auto out = [&](std::string_view bytes) { process_pty_output(term, parser, scanner, images, as_bytes(bytes)); };
  auto text = [&] { return vt::screen_text(term); };
  const std::string prompt = "\x1b]133;A\x1b\\\x1b[1m /tmp \x1b[0m>\x1b[0m \x1b]133;B\x1b\\";
  out("1\r\n2\r\nMARK\r\n\x1b]133;D;0\x1b\\" + prompt);
  const std::string wide = text();
  ASSERT_TRUE(wide.starts_with("1\n2\nMARK\n /tmp >")) << wide;
  for (int cycle = 0; cycle < 2; ++cycle) {
    term.resize({8, 6});
    out("\r\x1b[K\r" + prompt + " \r");
    term.resize({40, 6});
    out("\r\x1b[K\r\x1b[A\x1b[K\r" + prompt);
    EXPECT_EQ(text(), wide) << "cycle " << cycle;
  }
  out("\x1b]133;C\x1b\\\r\nabcdefghijkl");
  term.resize({8, 6});
  term.resize({40, 6});
  EXPECT_NE(text().find("\nabcdefghijkl"), std::string::npos) << text();
}

// zsh's "cd here" sends its end mark and directory report while the prompt
// is being edited (Zelta takes a report only after such a mark): that mark
// ends no command, and the core keeps the prompt rows through a new width
// as before it, for a shell that redraws them itself.
TEST(OutputScannerMarks, AnEndMarkAtThePromptKeepsThePromptRows) {
  const std::string token = "0f0f";
  auto narrowed = [&](std::string_view report) {
    vt::Term term({30, 6}, vt::Options{}, [](vt::Event&&) {});
    vt::Parser parser;
    OutputScanner scanner;
    scanner.mark_token = token;
    ImageRegistry images = test_cells();
    const std::string bytes = "\x1b]133;D;0;zt=" + token + "\x1b\\\x1b]133;A;zt=" + token +
                              "\x1b\\user@host ~/some/dir % ls" + std::string(report);
    process_pty_output(term, parser, scanner, images, as_bytes(bytes));
    term.resize({8, 6});
    return vt::screen_text(term);
  };
  EXPECT_EQ(narrowed("\x1b]133;D;0;zt=" + token + "\x1b\\\x1b]7;file:///srv\x1b\\"), narrowed(""));
}

// `cat` of a log captured from a shell with integration printed its marks,
// and the pane took them for the shell's: the command counted as ended and
// a "cd here" was typed into the program's `read`. Once a mark has carried
// the pane's token, a 133 mark without it or with another changes nothing
// at all (it does not even end a synchronized update); before that, bare
// marks count. OSC 7 has no room for a token: once the token is seen, only
// the report right after the shell's end mark counts. The token goes no
// further than the scanner.
TEST(OutputScannerMarks, OnceTheShellsTokenIsSeenMarksWithoutItChangeNothing) {
  const std::string token = "00112233445566778899aabbccddeeff";
  const std::string ours = ";zt=" + token;
  const std::string other = ";zt=00112233445566778899aabbccddeefe";
  struct Step {
    const char* name;
    std::string bytes;
    std::vector<std::string> marks;
    bool held_shown = false;  // the text of the update below has reached the screen
  };
  const Step steps[] = {
      {"BareBeforeAnyToken", "\x1b]133;A\x1b\\\x1b]7;file:///a\x1b\\\x1b]7;file:///b\x1b\\",
       {"PromptStart", "Cwd(/a)", "Cwd(/b)"}},
      {"WrongTokenBeforeAnyToken", "\x1b]133;B" + other + "\x1b\\", {"InputStart"}},
      {"Ours",
       "\x1b]133;A" + ours + "\x1b\\$ \x1b]133;B" + ours + "\x1b\\\x1b]133;C" + ours +
           ";cmdline_url=cat log\x1b\\",
       {"PromptStart zt", "InputStart zt", "CommandStart(cat log) zt"}},
      // A directory report has no room for the token: while the shell's
      // command runs, one is the program's (a pinned workspace saved it and
      // started its startup command there).
      {"Captured",
       "line\r\n\x1b]133;D;0\x1b\\\x1b]133;A\x1b\\\x1b]133;D;0" + other +
           "\x1b\\\x1b]133;C;cmdline=x" + ours + "\x1b\\\x1b]7;file:///srv\x1b\\",
       {}},
      {"CapturedInAnUpdate", "\x1b[?2026hheld\x1b]133;D;1\x1b\\", {}},
      {"OursAgain", "\x1b[?2026l\x1b]133;D;0" + ours + "\x1b\\\x1b]7;file:///home\x1b\\",
       {"CommandEnd(0) zt", "Cwd(/home)"}, true},
      // At the prompt a report is a program's too: one left in the
      // background. The shell's own comes right after its end mark, one
      // per mark.
      {"AtThePrompt",
       "\x1b]133;A" + ours + "\x1b\\$ \x1b]133;B" + ours + "\x1b\\\x1b]7;file:///etc\x1b\\",
       {"PromptStart zt", "InputStart zt"}, true},
      {"OnePerEndMark", "\x1b]133;D;0" + ours + "\x1b\\\x1b]7;file:///x\x1b\\\x1b]7;file:///etc\x1b\\",
       {"CommandEnd(0) zt", "Cwd(/x)"}, true},
      // The shell execs another program, which has no secret: its marks
      // count again, as before the shell's first.
      {"ReplacedByAnotherProgram",
       "\x1b]133;C" + ours + ";cmdline=exec sh\x1b\\\x1b]133;D;replaced" + ours + "\x1b\\\x1b]133;A\x1b\\",
       {"CommandStart(exec sh) zt", "CommandEnd(replaced) zt", "PromptStart"}, true},
      // The exec failed: the shell's marks say so (the pane takes its
      // integration back), and bare ones are dropped again.
      {"TheShellIsStillThere", "\x1b]133;D;127" + ours + "\x1b\\\x1b]133;A\x1b\\", {"CommandEnd(127) zt"}, true},
  };
  vt::Term term({40, 10}, vt::Options{}, [](vt::Event&&) {});
  vt::Parser parser;
  OutputScanner scanner;
  scanner.mark_token = token;
  ImageRegistry images = test_cells();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    std::vector<std::string> marks;
    for (PaneMsg& m : process_pty_output(term, parser, scanner, images, as_bytes(step.bytes)).messages) {
      auto* shell = std::get_if<pane_msg::Shell>(&m);
      if (shell == nullptr) continue;
      marks.push_back(describe(shell->mark) + (shell->tokened ? " zt" : ""));
      std::visit(
          [](const auto& mark) {
            if constexpr (requires { mark.token; }) {
              EXPECT_FALSE(mark.token);
            }
          },
          shell->mark);
    }
    EXPECT_EQ(marks, step.marks);
    EXPECT_EQ(vt::screen_text(term).find("held") != std::string::npos, step.held_shown);
  }
}

}  // namespace
}  // namespace zelta::terminal
