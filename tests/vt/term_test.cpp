#include "vt/term.hpp"

#include <gtest/gtest.h>

#include <random>

#include "base/version.hpp"
#include "unicode/utf8.hpp"
#include "unicode/width.hpp"
#include "support.hpp"

namespace vt {
namespace {

using test::Fixture;

TEST(TermReplies, QueriesAreAnswered) {
  struct Case {
    std::string_view name, input, reply;
  };
  constexpr Case cases[] = {
      {"PrimaryDeviceAttributes", "\x1b[c", "\x1b[?6c"},
      {"PrimaryDeviceAttributesZero", "\x1b[0c", "\x1b[?6c"},
      {"DeviceStatus", "\x1b[5n", "\x1b[0n"},
      {"CursorPosition", "\x1b[3;4H\x1b[6n", "\x1b[3;4R"},
      {"CursorPositionInOriginMode", "\x1b[2;4r\x1b[?6h\x1b[2;5H\x1b[6n", "\x1b[2;5R"},
      {"CursorPositionPrivate", "ab\x1b[?6n", "\x1b[?1;3;1R"},
      {"TextAreaInCharacters", "\x1b[18t", "\x1b[8;4;10t"},
      {"ModeSet", "\x1b[?2004h\x1b[?2004$p", "\x1b[?2004;1$y"},
      {"ModeReset", "\x1b[?1049$p", "\x1b[?1049;2$y"},
      {"SyncModeIsKnown", "\x1b[?2026$p", "\x1b[?2026;2$y"},
      {"SaveCursorModeIsKnown", "\x1b[?1048h\x1b[?1048$p", "\x1b[?1048;2$y"},
      {"ModeUnknown", "\x1b[?9999$p", "\x1b[?9999;0$y"},
      {"AnsiInsertMode", "\x1b[4h\x1b[4$p", "\x1b[4;1$y"},
      {"StatusOfSgr", "\x1b[1;4;31;48;5;200m\x1bP$qm\x1b\\", "\x1bP1$r0;1;4;31;48:5:200m\x1b\\"},
      {"StatusOfRegion", "\x1b[2;3r\x1bP$qr\x1b\\", "\x1bP1$r2;3r\x1b\\"},
      {"StatusOfCursorStyle", "\x1b[5 q\x1bP$q q\x1b\\", "\x1bP1$r5 q\x1b\\"},
      {"StatusUnknown", "\x1bP$qx\x1b\\", "\x1bP0$r\x1b\\"},
      {"CapabilityRequestIsRefused", "\x1bP+q544e\x1b\\", "\x1bP0+r\x1b\\"},
      {"TitleReportIsNotAnswered", "\x1b]2;secret\x07\x1b[21t\x1b[20t", ""},
      {"ImageQueriesAreLeftToThePane", "\x1b[16t\x1b[>q\x1b[?1;1S", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    Fixture f;
    f.feed(c.input);
    EXPECT_EQ(f.replies(), c.reply);
  }
}

TEST(TermReplies, SecondaryDeviceAttributesCarryTheVersionNumber) {
  Fixture f;
  f.feed("\x1b[>c\x1b[>0c");
  const std::string reply = "\x1b[>0;" + std::to_string(base::version_number) + ";1c";
  EXPECT_EQ(f.replies(), reply + reply);
}

// A capability request was answered by echoing its bytes, so
// "\eP+q\rtouch x\r\e\\" made a shell run `touch x`, and hex alone still
// spells commands (";cd;"). A reply carries only fixed text and numbers,
// whatever the request holds; everything here gets exactly this reply or
// none. A string cut by an ESC that does not start its terminator is
// dropped: the next program's output must not complete it and have it
// answered.
TEST(TermReplies, RequestsWithForeignBytesGetNoEcho) {
  struct Case {
    std::string_view name, input, reply;
  };
  constexpr Case cases[] = {
      {"CapabilityWithCommand", "\x1bP+q\rtouch x\r\x1b\\", ""},
      {"CapabilityByName", "\x1bP+qTN\x1b\\", ""},
      {"CapabilityHexThenSpace", "\x1bP+q544e 6b\x1b\\", ""},
      {"CapabilityHighByte", "\x1bP+q544e\x9c\x1b\\", ""},
      {"CapabilityEmpty", "\x1bP+q\x1b\\", ""},
      {"CapabilityHexList", "\x1bP+q544e;636F6c73\x1b\\", "\x1bP0+r\x1b\\"},
      {"CapabilitySpellingACommand", "\x1bP+q;cd;\x1b\\", "\x1bP0+r\x1b\\"},
      {"CapabilityCutByAPromptColour", "\x1bP+q544e\x1b[0m", ""},
      {"StatusCutByAPromptColour", "\x1bP$qm\x1b[32mX", ""},
      {"StatusCutByATitle", "\x1bP$qr\x1b]0;t\x07", ""},
      {"StatusCutBySecondEscape", "\x1bP$qm\x1b\x1b\\", ""},
      {"ColourQueryCutByAPromptColour", "\x1b]11;?\x1b[0m", ""},
      {"PaletteQueryCutByAnotherString", "\x1b]4;1;?\x1b]2;x\x07", ""},
      {"WhatCutItIsStillParsed", "\x1b]11;?\x1b[5n", "\x1b[0n"},
      {"CapabilityCancelled", "\x1bP+q544e\x18\x1b[5n", "\x1b[0n"},
      {"StatusWithCommand", "\x1bP$q\rtouch x\r\x1b\\", "\x1bP0$r\x1b\\"},
      {"StatusNearlyKnown", "\x1bP$qm\r\x1b\\", "\x1bP0$r\x1b\\"},
      {"ModeNumberClamped", "\x1b[?99999999$p", "\x1b[?65535;0$y"},
      {"ModeWithOtherMarker", "\x1b[>4$p", ""},
      {"CursorPositionOtherMarker", "\x1b[>6n\x1b[=6n", ""},
      {"PaletteIndexWithText", "\x1b]4;1\rtouch x;?\x07", ""},
      {"PaletteIndexPastTheEnd", "\x1b]4;256;?\x07", ""},
      {"ColourQueryWithText", "\x1b]10;?touch x\x07\x1b]11;touch x\x07", ""},
      {"TitleNeverReported", "\x1b]2;\rtouch x\r\x07\x1b[21t\x1b[20t\x1b[19t", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name));
    Fixture f;
    f.feed(c.input);
    EXPECT_EQ(f.replies(), c.reply);
    EXPECT_TRUE(f.events_of<ColorRequest>().empty());
  }
}

// Pushing a long title in a loop once kept up to 4,096 copies of it (about
// 8 GiB for 2 MiB titles); the stack now keeps at most 1 MiB of titles, the
// newest ones.
TEST(TermEvents, TitleStackKeepsABoundedNumberOfBytes) {
  Fixture f;
  const std::string title(400 * 1024, 't');
  std::string pushes = "\x1b]2;" + title + "\x07";
  for (int i = 0; i < 10; ++i) pushes += "\x1b[22t";
  pushes += "\x1b]2;short\x07";
  for (int i = 0; i < 10; ++i) pushes += "\x1b[23t";
  f.feed(pushes);
  // Two 400 KiB titles fit in 1 MiB; the other eight pushes were dropped.
  const auto titles = f.events_of<TitleSet>();
  ASSERT_EQ(titles.size(), 4u);
  EXPECT_EQ(titles[2].title, title);
  EXPECT_EQ(titles[3].title, title);
}

TEST(TermEvents, TitlesAndTheTitleStack) {
  Fixture f;
  f.feed("\x1b]0;one\x07\x1b[22;0t\x1b]2;two\x1b\\\x1b[23;0t");
  const auto titles = f.events_of<TitleSet>();
  ASSERT_EQ(titles.size(), 3u);
  EXPECT_EQ(titles[0].title, "one");
  EXPECT_EQ(titles[1].title, "two");
  EXPECT_EQ(titles[2].title, "one");
  EXPECT_EQ(f.term.title(), "one");
  // Controls, C1 ones included, are dropped and broken UTF-8 is replaced
  // before the UI sees it.
  f.feed("\x1b]2;a\x01" "b\xff\xc2\x9b" "31m\xc2\x85\xc2\xa0\x07");
  EXPECT_EQ(f.term.title(), "ab\uFFFD" "31m\u00A0");
  // A title cut short is not set.
  f.feed("\x1b]2;cut\x1b[m");
  EXPECT_EQ(f.term.title(), "ab\uFFFD" "31m\u00A0");
}

// A title larger than the stack's room once emptied the stack: the
// titles pushed before it were lost.
TEST(TermEvents, ATitleTooLargeToKeepLeavesTheStackBelowIt) {
  Fixture f;
  f.feed("\x1b]2;AAA\x07\x1b[22t\x1b]2;BBB\x07\x1b[22t\x1b]2;" + std::string(1100 * 1024, 'x') +
         "\x07\x1b[22t\x1b]2;CCC\x07\x1b[23t\x1b[23t");
  EXPECT_EQ(f.term.title(), "BBB");
  f.feed("\x1b[23t");
  EXPECT_EQ(f.term.title(), "AAA");
}

TEST(TermEvents, SettingOptionsAnnouncesTheTitle) {
  Fixture f;
  f.term.set_options(Options{});
  EXPECT_EQ(f.events_of<TitleReset>().size(), 1u);
  f.feed("\x1b]2;vim\x07");
  f.events.clear();
  f.term.set_options(Options{});
  ASSERT_EQ(f.events_of<TitleSet>().size(), 1u);
  EXPECT_EQ(f.events_of<TitleSet>()[0].title, "vim");
}

TEST(TermEvents, BellAndBlinkAndMouseCursor) {
  Fixture f;
  f.feed("\x07");
  EXPECT_EQ(f.events_of<Bell>().size(), 1u);
  f.feed("\x1b[1 q");  // blinking block
  EXPECT_EQ(f.events_of<CursorBlinkingChange>().size(), 1u);
  EXPECT_EQ(f.term.cursor_style(), (CursorStyle{CursorShape::Block, true}));
  f.feed("\x1b[6 q");
  EXPECT_EQ(f.term.cursor_style(), (CursorStyle{CursorShape::Beam, false}));
  f.feed("\x1b[0 q");
  EXPECT_EQ(f.term.cursor_style(), Options{}.cursor_style);
  f.feed("\x1b[?1002h");
  EXPECT_EQ(f.events_of<MouseCursorDirty>().size(), 1u);
  f.term.exit();
  EXPECT_EQ(f.events_of<Exit>().size(), 1u);
}

TEST(TermClipboard, StoreIsAllowedAndLoadIsRefusedByDefault) {
  Fixture f;
  f.feed("\x1b]52;c;aGVsbG8=\x07\x1b]52;p;d29ybGQ\x1b\\\x1b]52;c;?\x07\x1b]52;c;!!\x07");
  const auto stores = f.events_of<ClipboardStore>();
  ASSERT_EQ(stores.size(), 2u);
  EXPECT_EQ(stores[0].kind, ClipboardKind::Clipboard);
  EXPECT_EQ(stores[0].text, "hello");
  EXPECT_EQ(stores[1].kind, ClipboardKind::Selection);
  EXPECT_EQ(stores[1].text, "world");
  EXPECT_TRUE(f.events_of<ClipboardLoad>().empty());
}

TEST(TermClipboard, LoadWhenAllowedFormatsTheReplyWithTheQueryTerminator) {
  Options options;
  options.osc52 = Osc52::CopyPaste;
  Fixture f({10, 4}, options);
  f.feed("\x1b]52;c;?\x1b\\");
  const auto loads = f.events_of<ClipboardLoad>();
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].format("hi"), "\x1b]52;c;aGk=\x1b\\");
}

TEST(TermClipboard, LoadReplyNamesOnlyAKnownSelection) {
  Options options;
  options.osc52 = Osc52::CopyPaste;
  Fixture f({10, 4}, options);
  f.feed("\x1b]52;p;?\x07\x1b]52;\x7f;?\x07\x1b]52;xtouch;?\x07\x1b]52;;?\x07");
  const auto loads = f.events_of<ClipboardLoad>();
  ASSERT_EQ(loads.size(), 4u);
  EXPECT_EQ(loads[0].format("hi"), "\x1b]52;p;aGk=\x07");
  EXPECT_EQ(loads[1].format("hi"), "\x1b]52;c;aGk=\x07");
  EXPECT_EQ(loads[2].format("hi"), "\x1b]52;c;aGk=\x07");
  EXPECT_EQ(loads[3].format("hi"), "\x1b]52;c;aGk=\x07");
}

TEST(TermColors, QueriesGoToThePaneAlsoAfterAProgramSetsTheColour) {
  Fixture f;
  f.feed("\x1b]4;1;?\x07\x1b]11;?\x1b\\");
  auto requests = f.events_of<ColorRequest>();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].index, 1u);
  EXPECT_EQ(requests[0].format({0x1e, 0xff, 0}), "\x1b]4;1;rgb:1e1e/ffff/0000\x07");
  EXPECT_EQ(requests[1].index, 257u);
  EXPECT_EQ(requests[1].format({1, 2, 3}), "\x1b]11;rgb:0101/0202/0303\x1b\\");

  f.feed("\x1b]4;1;rgb:ff/80/0;2;#102030\x07\x1b]10;rgb:ffff/0/0\x07");
  EXPECT_EQ(f.term.color(1), (Rgb{255, 128, 0}));
  EXPECT_EQ(f.term.color(2), (Rgb{0x10, 0x20, 0x30}));
  EXPECT_EQ(f.term.color(256), (Rgb{255, 0, 0}));
  // The pane draws its theme's colours, so it answers, not the colour set.
  f.feed("\x1b]4;1;?\x07\x1b]10;?\x07");
  EXPECT_EQ(f.replies(), "");
  requests = f.events_of<ColorRequest>();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2].index, 1u);
  EXPECT_EQ(requests[3].index, 256u);
  f.feed("\x1b]104;1\x07\x1b]110\x07");
  EXPECT_FALSE(f.term.color(1));
  EXPECT_TRUE(f.term.color(2));
  EXPECT_FALSE(f.term.color(256));
}

// Printing measures characters from blocks of sixteen built from the width
// table; every character at the edges of the table's ranges (wide, narrow
// and zero-width, so blocks they share too) must still take the columns the
// table gives, through the run and the byte-wise paths.
TEST(TermPrint, CharactersTakeTheColumnsOfTheWidthTable) {
  std::vector<char32_t> edges;
  for (const unicode::WidthRange& r : unicode::width_ranges()) {
    for (const char32_t c : {char32_t(r.first - 1), r.first, r.last, char32_t(r.last + 1)})
      if (c >= 0xA0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF)) edges.push_back(c);
  }
  ASSERT_GT(edges.size(), 100u);
  for (const char32_t c : edges) {
    std::string bytes = "a";
    unicode::append_utf8(bytes, c);
    bytes += "b";
    const int expected = 2 + unicode::char_width(c);  // "a", the character (a zero-width one joins "a"), "b"
    for (const bool bytewise : {false, true}) {
      Fixture f({10, 2});
      if (bytewise) {
        for (const char b : bytes) f.feed(std::string_view(&b, 1));
      } else {
        f.feed(bytes);
      }
      EXPECT_EQ(f.term.cursor().col, expected) << std::hex << "U+" << static_cast<std::uint32_t>(c)
                                               << (bytewise ? " byte-wise" : "");
    }
  }
}

TEST(TermSgr, AttributesAndColours) {
  Fixture f;
  f.feed("\x1b[1;3;4:3;9;38;5;100;48:2::1:2:3;58:5:9mA\x1b[0;91;22m\x1b[21mB\x1b[4:0;38:2:9:8:7mC");
  const Row& row = f.term.row(0);
  EXPECT_TRUE(row[0].has(Bold));
  EXPECT_TRUE(row[0].has(Italic));
  EXPECT_TRUE(row[0].has(Strikeout));
  EXPECT_EQ(row[0].underline(), Underline::Curly);
  EXPECT_EQ(row[0].fg(), Color::make_indexed(100));
  EXPECT_EQ(row[0].bg(), Color::make_rgb({1, 2, 3}));
  ASSERT_NE(row.extra(0), nullptr);
  EXPECT_EQ(row.extra(0)->underline_color, Color::make_indexed(9));
  EXPECT_EQ(row[1].flags(), 0);
  EXPECT_EQ(row[1].fg(), Color::make_named(9));
  EXPECT_EQ(row[1].underline(), Underline::Double);
  EXPECT_EQ(row.extra(1), nullptr);
  EXPECT_EQ(row[2].underline(), Underline::None);
  EXPECT_EQ(row[2].fg(), Color::make_rgb({9, 8, 7}));
}

// Each attribute changes its own part of the rendition and nothing else,
// from a rendition with every part set (read back with DECRQSS).
TEST(TermSgr, EachAttributeChangesOnlyItsOwnPart) {
  const std::string busy = "\x1b[1;2;3;4;5;7;8;9;38;2;1;2;3;48;5;200;58;5;9m";
  const std::string all = "1;2;3;4;5;7;8;9;38:2::1:2:3;48:5:200;58:5:9";
  ASSERT_EQ([&] {
    Fixture f;
    f.feed(busy + "\x1bP$qm\x1b\\");
    return f.replies();
  }(), "\x1bP1$r0;" + all + "m\x1b\\");
  const std::pair<const char*, const char*> cases[] = {
      {"0", "0"},
      {"0;1", "0;1"},
      {"22", "0;3;4;5;7;8;9;38:2::1:2:3;48:5:200;58:5:9"},
      {"24", "0;1;2;3;5;7;8;9;38:2::1:2:3;48:5:200;58:5:9"},
      {"21", "0;1;2;3;21;5;7;8;9;38:2::1:2:3;48:5:200;58:5:9"},
      {"21;4", "0;1;2;3;4;5;7;8;9;38:2::1:2:3;48:5:200;58:5:9"},
      {"4:3", "0;1;2;3;4:3;5;7;8;9;38:2::1:2:3;48:5:200;58:5:9"},
      {"25", "0;1;2;3;4;7;8;9;38:2::1:2:3;48:5:200;58:5:9"},
      {"27", "0;1;2;3;4;5;8;9;38:2::1:2:3;48:5:200;58:5:9"},
      {"28;29", "0;1;2;3;4;5;7;38:2::1:2:3;48:5:200;58:5:9"},
      {"31", "0;1;2;3;4;5;7;8;9;31;48:5:200;58:5:9"},
      {"95", "0;1;2;3;4;5;7;8;9;95;48:5:200;58:5:9"},
      {"39", "0;1;2;3;4;5;7;8;9;48:5:200;58:5:9"},
      {"44", "0;1;2;3;4;5;7;8;9;38:2::1:2:3;44;58:5:9"},
      {"103", "0;1;2;3;4;5;7;8;9;38:2::1:2:3;103;58:5:9"},
      {"49", "0;1;2;3;4;5;7;8;9;38:2::1:2:3;58:5:9"},
      {"59", "0;1;2;3;4;5;7;8;9;38:2::1:2:3;48:5:200"},
      {"22;23;24;25;27;28;29;39;49;59", "0"},
  };
  for (const auto& [sgr, expected] : cases) {
    Fixture f;
    f.feed(busy + "\x1b[" + sgr + "m\x1bP$qm\x1b\\");
    EXPECT_EQ(f.replies(), std::string("\x1bP1$r") + expected + "m\x1b\\") << sgr;
  }
}

// Lists without sub-parameters, with no underline colour set, are applied
// as masks on the rendition's words; a list led by an attribute that does
// nothing but carries a sub-parameter ("10:1") goes through the
// attribute-by-attribute path. From random renditions, random lists
// (every attribute number up to 110, the extended colours whole, cut short
// and of unknown kinds, empty parameters) must end in the same rendition
// either way.
TEST(TermSgr, PlainListsMatchTheGeneralPath) {
  std::mt19937 rng(31);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto random_list = [&] {
    std::string list;
    const int n = pick(0, 6);
    for (int k = 0; k < n; ++k) {
      if (!list.empty() || k > 0) list += ';';
      switch (pick(0, 7)) {
        case 0: list += (pick(0, 1) ? "38;5;" : "48;5;") + std::to_string(pick(0, 300)); break;
        case 1:
          list += (pick(0, 1) ? "38;2;" : "48;2;") + std::to_string(pick(0, 300)) + ";" +
                  std::to_string(pick(0, 255)) + ";" + std::to_string(pick(0, 255));
          break;
        case 2: list += pick(0, 1) ? "38;5" : "48;2;1;2"; break;  // cut short
        case 3: list += "38;" + std::to_string(pick(0, 9)); break;  // unknown kinds
        case 4: break;                                                // an empty parameter
        default: list += std::to_string(pick(0, 110)); break;
      }
    }
    return list;
  };
  auto rendition = [](const std::string& bytes) {
    Fixture f;
    f.feed(bytes + "\x1bP$qm\x1b\\");
    return f.replies();
  };
  for (int round = 0; round < 2000; ++round) {
    // A start of random attributes, now and then with an underline colour.
    const std::string start = "\x1b[" + random_list() + (pick(0, 4) == 0 ? ";58;5;9m" : "m");
    const std::string list = random_list();
    ASSERT_EQ(rendition(start + "\x1b[" + list + "m"), rendition(start + "\x1b[10:1;" + list + "m"))
        << "start " << start.substr(1) << " list " << list;
  }
}

TEST(TermSgr, EraseUsesTheCurrentBackground) {
  Fixture f;
  f.feed("\x1b[44m\x1b[2J\x1b[0m");
  EXPECT_EQ(f.term.row(3)[9].bg(), Color::make_named(4));
  EXPECT_EQ(f.term.row(3)[9].fg(), default_fg);
  f.feed("\x1b[3;1H\x1b[K");
  EXPECT_EQ(f.term.row(2)[0].bg(), default_bg);
}

TEST(TermHyperlinks, CellsCarryTheLinkUntilItEnds) {
  Fixture f;
  f.feed("a\x1b]8;id=x;http://e.com/a;b\x1b\\lnk\x1b]8;;\x1b\\z");
  const Row& row = f.term.row(0);
  EXPECT_EQ(row.extra(0), nullptr);
  for (int x = 1; x <= 3; ++x) {
    ASSERT_NE(row.extra(x), nullptr) << x;
    EXPECT_EQ(row.extra(x)->hyperlink->uri, "http://e.com/a;b");
    EXPECT_EQ(row.extra(x)->hyperlink->id, "x");
  }
  EXPECT_EQ(row.extra(4), nullptr);
  // Overwriting a linked cell drops its link.
  f.feed("\r\x1b[Cq");
  EXPECT_EQ(f.term.row(0).extra(1), nullptr);
}

TEST(TermModes, ProgramsSetTheModesThePaneReads) {
  Fixture f;
  EXPECT_TRUE(f.term.mode(ShowCursor));
  // On from the start, so the wheel scrolls a pager, which never asks for
  // it; a program turns it off.
  EXPECT_TRUE(f.term.mode(AlternateScroll));
  f.feed("\x1b[?1007l");
  EXPECT_FALSE(f.term.mode(AlternateScroll));
  f.feed("\x1b[?1h\x1b=\x1b[?25l\x1b[?1000h\x1b[?1003h\x1b[?1006h\x1b[?1004h\x1b[?1007h\x1b[?2004h");
  EXPECT_TRUE(f.term.mode(AppCursor));
  EXPECT_TRUE(f.term.mode(AppKeypad));
  EXPECT_FALSE(f.term.mode(ShowCursor));
  EXPECT_FALSE(f.term.mode(MouseReportClick)) << "tracking modes exclude each other";
  EXPECT_TRUE(f.term.mode(MouseMotion));
  EXPECT_TRUE(f.term.mode(SgrMouse));
  EXPECT_TRUE(f.term.mode(FocusInOut));
  EXPECT_TRUE(f.term.mode(AlternateScroll));
  EXPECT_TRUE(f.term.mode(BracketedPaste));
  f.feed("\x1b" "c");
  EXPECT_EQ(f.term.mode(), ShowCursor | LineWrap | AlternateScroll);
}

// Insert and delete characters keep a row's used length to what they wrote:
// cells past it must be default blanks, or a line that leaves the screen is
// stored without its coloured blanks. Each row, scrolled into the history,
// reads back as it was on the screen.
// Setting or resetting either mouse encoding used to clear both, so
// resetting the one not in use switched off the one a program had chosen.
TEST(TermModes, ResettingOneMouseEncodingLeavesTheOther) {
  struct Case {
    std::string_view name, input, reply;
  };
  constexpr Case cases[] = {
      {"ResetUtf8KeepsSgr", "\x1b[?1006h\x1b[?1005l", "\x1b[?1005;2$y\x1b[?1006;1$y"},
      {"ResetSgrKeepsUtf8", "\x1b[?1005h\x1b[?1006l", "\x1b[?1005;1$y\x1b[?1006;2$y"},
      {"SetSgrDropsUtf8", "\x1b[?1005h\x1b[?1006h", "\x1b[?1005;2$y\x1b[?1006;1$y"},
      {"SetUtf8DropsSgr", "\x1b[?1006h\x1b[?1005h", "\x1b[?1005;1$y\x1b[?1006;2$y"},
      {"ResetTheOneSet", "\x1b[?1006h\x1b[?1006l", "\x1b[?1005;2$y\x1b[?1006;2$y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.feed(c.input);
    f.feed("\x1b[?1005$p\x1b[?1006$p");
    EXPECT_EQ(f.replies(), c.reply);
  }
}

// Insert mode used to shift cells without mending the wide characters the
// shift cut: one pushed into the last column kept its wide flag without a
// spacer, and one split at the cursor kept its left half. Printing in
// insert mode must leave the row as CSI @ followed by the print does.
TEST(TermPrint, InsertModeMendsTheWideCharactersItSplits) {
  struct Case {
    std::string_view name, before, typed, text;
  };
  constexpr Case cases[] = {
      {"PushedToTheLastColumn", "abc\u4e2d\x1b[1;1H", "XY", "XYabc"},
      {"SplitAtTheCursor", "a\u4e2d\x1b[1;3H", "X", "a X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture irm({6, 2});
    irm.feed(c.before);
    irm.feed("\x1b[4h");
    irm.feed(c.typed);
    Fixture ich({6, 2});
    ich.feed(c.before);
    for (const char ch : c.typed) {
      ich.feed("\x1b[@");
      ich.feed(std::string_view(&ch, 1));
    }
    EXPECT_EQ(irm.text(), c.text);
    EXPECT_EQ(irm.exact(), ich.exact());
  }
}

TEST(TermScrollback, InsertedAndDeletedBlanksSurviveTheTripToHistory) {
  const std::string_view rows[] = {
      "ab\x1b[44m\x1b[6G\x1b[2@\x1b[0m",        // coloured blanks past the text
      "abcdef\x1b[44m\x1b[2G\x1b[3@\x1b[0m",    // pushing text right
      "0123456789\x1b[44m\x1b[3G\x1b[2@\x1b[0m",  // text pushed off the edge
      "abcdef\x1b[44m\x1b[2G\x1b[2P\x1b[0m",    // blanks shifted in at the margin
      "abcdef\x1b[2G\x1b[2P",                   // default blanks shifted in
      "ab\x1b[8G\x1b[3P",                        // deleting past the text
  };
  Options options;
  options.scrollback = 10;
  for (const std::string_view row : rows) {
    SCOPED_TRACE(row);
    Fixture f({10, 2}, options);
    f.feed(row);
    const std::string on_screen = f.text({.attributes = true});
    f.feed("\r\n\r\n");
    ASSERT_EQ(f.term.history_size(), 1u);
    EXPECT_EQ(f.text({.scrollback = true, .attributes = true}).substr(0, on_screen.size()), on_screen);
  }
}

TEST(TermScrollback, HistoryGrowsToTheLimitThenCountsDroppedLines) {
  Options options;
  options.scrollback = 3;
  Fixture f({5, 2}, options);
  for (int i = 0; i < 4; ++i) f.feed(std::to_string(i) + "\r\n");
  f.feed("4");
  // Lines 0..2 are history, 3 and 4 on screen.
  EXPECT_EQ(f.term.history_size(), 3u);
  EXPECT_EQ(f.term.dropped_lines(), 0u);
  EXPECT_EQ(f.text({.scrollback = true}), "0\n1\n2\n3\n4");
  f.feed("\r\n5\r\n6");
  EXPECT_EQ(f.term.history_size(), 3u);
  EXPECT_EQ(f.term.dropped_lines(), 2u);
  EXPECT_EQ(f.text({.scrollback = true}), "2\n3\n4\n5\n6");
  // Absolute line of the screen's first line: dropped + history stays true to
  // the count of lines ever written above it.
  EXPECT_EQ(f.term.dropped_lines() + f.term.history_size(), 5u);
  f.feed("\x1b[3J");
  EXPECT_EQ(f.term.history_size(), 0u);
  EXPECT_EQ(f.term.dropped_lines(), 5u);
  EXPECT_EQ(f.text({.scrollback = true}), "5\n6");
}

TEST(TermScrollback, LinesErasedWholeAreReportedOnceAsOneSpan) {
  struct Case {
    std::string_view name, input;
    std::optional<LineSpan> erased;
  };
  // After the lines 0 to 5, 0 and 1 are history and the screen is 2 to 5;
  // with a scrollback of one line, line 0 was dropped.
  const Case cases[] = {
      {"EraseDisplay", "\x1b[2J", LineSpan{2, 6}},
      {"SelectiveEraseDisplay", "\x1b[?2J", LineSpan{2, 6}},
      {"EraseSavedLines", "\x1b[3J", LineSpan{0, 2}},
      {"ClearAsTheShellSendsIt", "\x1b[H\x1b[2J\x1b[3J", LineSpan{0, 6}},
      {"HardReset", "\x1b" "c", LineSpan{2, 6}},
      {"ErasingAgainAddsNothing", "\x1b[2J\x1b[2J\x1b[2J", LineSpan{2, 6}},
      // Four new lines scroll the screen to lines 6 to 9.
      {"OutputBetweenTwoErasures", "\x1b[2J\r\n\r\n\r\n\r\n\x1b[2J", LineSpan{2, 10}},
      {"AlternateScreenErasesItsOwn", "\x1b[?1049h\x1b[2J\x1b[3J\x1b[?1049l", std::nullopt},
      {"PartialErasures", "\x1b[H\x1b[J\x1b[1J\x1b[2K\x1b[3;1H\x1b[0J", std::nullopt},
  };
  for (const Case& c : cases) {
    for (const std::size_t scrollback : {std::size_t{10}, std::size_t{1}}) {
      SCOPED_TRACE(std::string(c.name) + " with a scrollback of " + std::to_string(scrollback));
      Options options;
      options.scrollback = scrollback;
      Fixture f({10, 4}, options);
      f.feed("0\r\n1\r\n2\r\n3\r\n4\r\n5");
      EXPECT_EQ(f.term.take_erased_lines(), std::nullopt);
      f.feed(c.input);
      EXPECT_EQ(f.term.take_erased_lines(), c.erased);
      EXPECT_EQ(f.term.take_erased_lines(), std::nullopt);
    }
  }
}

TEST(TermScrollback, RegionsBelowTheTopAndTheAltScreenKeepHistoryUntouched) {
  Fixture f({5, 3});
  f.feed("a\r\nb\r\nc\x1b[2;3r\x1b[3;1H\n\n\n");
  EXPECT_EQ(f.term.history_size(), 0u);
  EXPECT_EQ(f.text(), "a");
  f.feed("\x1b[r\x1b[?1049h\x1b[1;2r\x1b[2;1H\n\n\n\x1b[r\x1b[3;1H\n\n\n\x1b[?1049l");
  EXPECT_EQ(f.term.history_size(), 0u);
  EXPECT_EQ(f.term.take_erased_lines(), std::nullopt);
}

// A log printed above a status line kept on the last row, as progress bars
// do: the lines leaving the region's top are history like any other, and
// what lies below the region stays put on the screen and under a selection.
TEST(TermScrollback, RegionAtTheTopFeedsTheHistory) {
  struct Case {
    std::size_t scrollback;
    int selected;  // the line of a selection, before and after
    std::optional<int> selected_after;
  };
  // The region's first line goes up with it, and out of a short history;
  // the row below the region stays.
  const Case cases[] = {{10, 0, -4}, {2, 0, std::nullopt}, {10, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("scrollback " + std::to_string(c.scrollback) + ", line " + std::to_string(c.selected));
    Options options;
    options.scrollback = c.scrollback;
    Fixture f({6, 4}, options);
    f.feed("\x1b[4;1Hfoot\x1b[1;3r\x1b[1;1Hp");
    Selection selection(SelectionKind::Simple, {c.selected, 0}, Side::Left);
    selection.update({c.selected, 2}, Side::Right);
    f.term.set_selection(selection);
    for (int i = 1; i <= 5; ++i) f.feed("\r\nl" + std::to_string(i));
    f.feed("\x1b[S\x1b[r");
    const std::size_t kept = std::min<std::size_t>(c.scrollback, 4);
    EXPECT_EQ(f.term.history_size(), kept);
    EXPECT_EQ(f.term.dropped_lines() + f.term.history_size(), 4u);
    EXPECT_EQ(f.text(), "l4\nl5\n\nfoot");
    std::string expected = "p\nl1\nl2\nl3\nl4\nl5\n\nfoot";
    for (std::size_t i = kept; i < 4; ++i) expected.erase(0, expected.find('\n') + 1);
    EXPECT_EQ(f.text({.scrollback = true}), expected);
    ASSERT_EQ(f.term.selection().has_value(), c.selected_after.has_value());
    if (c.selected_after) {
      EXPECT_EQ(f.term.selection()->start().point.line, *c.selected_after);
      EXPECT_EQ(f.term.selection()->end().point.line, *c.selected_after);
    }
    // Marks kept for the row below the region, line 3 at the first scroll
    // and 6 at the last, would now name rows of the region.
    EXPECT_EQ(f.term.take_erased_lines(), (LineSpan{3, 7}));
  }
}

TEST(TermScrollback, LimitChangesOnALiveTerminal) {
  Options options;
  options.scrollback = 10;
  Fixture f({5, 2}, options);
  for (int i = 0; i < 8; ++i) f.feed(std::to_string(i) + "\r\n");
  EXPECT_EQ(f.term.history_size(), 7u);
  options.scrollback = 2;
  f.term.set_options(options);
  EXPECT_EQ(f.term.history_size(), 2u);
  EXPECT_EQ(f.term.dropped_lines(), 5u);
  EXPECT_EQ(f.text({.scrollback = true}), "5\n6\n7");
  options.scrollback = 4;
  f.term.set_options(options);
  f.feed("8\r\n9\r\n");
  EXPECT_EQ(f.term.history_size(), 4u);
  EXPECT_EQ(f.text({.scrollback = true}), "5\n6\n7\n8\n9");
}

TEST(TermDisplay, ScrollDisplayIsClampedAndFollowsNewOutput) {
  Fixture f({5, 2});
  for (int i = 0; i < 6; ++i) f.feed(std::to_string(i) + "\r\n");
  ASSERT_EQ(f.term.history_size(), 5u);
  f.term.scroll_display({Scroll::Kind::Lines, 2});
  EXPECT_EQ(f.term.display_offset(), 2u);
  f.term.scroll_display({Scroll::Kind::PageUp});
  EXPECT_EQ(f.term.display_offset(), 4u);
  f.term.scroll_display({Scroll::Kind::Lines, 100});
  EXPECT_EQ(f.term.display_offset(), 5u);
  f.term.scroll_display({Scroll::Kind::PageDown});
  EXPECT_EQ(f.term.display_offset(), 3u);
  // New lines pushed into history keep the scrolled-back view on its content.
  f.feed("x\r\n");
  EXPECT_EQ(f.term.display_offset(), 4u);
  f.term.scroll_display({Scroll::Kind::Lines, -100});
  EXPECT_EQ(f.term.display_offset(), 0u);
  f.term.scroll_display({Scroll::Kind::Top});
  EXPECT_EQ(f.term.display_offset(), f.term.history_size());
  f.term.scroll_display({Scroll::Kind::Bottom});
  EXPECT_EQ(f.term.display_offset(), 0u);
}

TEST(TermResize, ShrinkKeepsTheCursorRowAndGrowPullsHistoryBack) {
  Fixture f({6, 4});
  f.feed("a\r\nb\r\nc\r\nd");
  f.term.resize({4, 2});
  EXPECT_EQ(f.text(), "c\nd");
  EXPECT_EQ(f.term.cursor(), (Point{1, 1}));
  EXPECT_EQ(f.term.history_size(), 2u);
  f.term.resize({6, 4});
  EXPECT_EQ(f.text(), "a\nb\nc\nd");
  EXPECT_EQ(f.term.cursor(), (Point{3, 1}));
  EXPECT_EQ(f.term.history_size(), 0u);
}

TEST(TermResize, ShrinkCutsBlankRowsBelowTheCursorFirst) {
  Fixture f({6, 4});
  f.feed("abc\x1b[1;1H");
  f.term.resize({6, 2});
  EXPECT_EQ(f.text(), "abc");
  EXPECT_EQ(f.term.history_size(), 0u);
  EXPECT_EQ(f.term.cursor(), (Point{0, 0}));
}

TEST(TermResize, CursorAtTheRightEdgeIsClampedAndRegionReset) {
  Fixture f({10, 5});
  f.feed("\x1b[2;4r\x1b[1;10H");
  f.term.resize({5, 5});
  EXPECT_EQ(f.term.cursor(), (Point{0, 4}));
  EXPECT_EQ(f.term.scroll_region().top, 0);
  EXPECT_EQ(f.term.scroll_region().bottom, 5);
}

// Shrinking the window on the alternate screen used to take the primary
// screen's cursor from the DECSC slot, which 47 and 1047 never fill and a
// soft reset clears: the primary screen then lost its bottom lines instead
// of pushing its top lines into history.
TEST(TermResize, ShrinkOnTheAltScreenKeepsThePrimaryLinesAroundItsCursor) {
  struct Case {
    std::string_view name, enter, leave;
  };
  constexpr Case cases[] = {
      {"Mode47", "\x1b[?47h", "\x1b[?47l"},
      {"Mode1047", "\x1b[?1047h", "\x1b[?1047l"},
      {"Mode1049AfterSoftReset", "\x1b[?1049h\x1b[!p", "\x1b[?1049l"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f({10, 6});
    f.feed("a\r\nb\r\nc\r\nd\r\ne\r\n$ ");
    f.feed(c.enter);
    f.feed("alt");
    f.term.resize({10, 3});
    f.feed(c.leave);
    EXPECT_EQ(f.text(), "d\ne\n$");
    EXPECT_EQ(f.text({.scrollback = true}), "a\nb\nc\nd\ne\n$");
    EXPECT_EQ(f.term.history_size(), 3u);
  }
}

// Narrowing the window on the alternate screen cut its rows at the new edge
// and left a wide character there without its right half: one cell drawn
// and copied as a two-column character.
TEST(TermResize, NarrowingTheAltScreenDropsAWideCharacterCutInHalf) {
  Fixture f({10, 2});
  f.feed("\x1b[?1049h" "abcd\xe4\xb8\x80" "\r\n" "abc\xe4\xb8\x80");
  f.term.resize({5, 2});
  EXPECT_EQ(f.text(), "abcd\nabc\xe4\xb8\x80");
  EXPECT_FALSE(f.term.row(0)[4].has(WideChar));
  EXPECT_TRUE(f.term.row(1)[3].has(WideChar));
}

// Tab stops of columns cut by a narrower window used to be forgotten, and
// the columns that came back got the default stops every 8.
TEST(TermResize, CustomTabStopsSurviveNarrowingAndWidening) {
  Fixture f({20, 2});
  f.feed("\x1b[3g\x1b[1;5H\x1bH\x1b[1;9H\x1bH\x1b[1;13H\x1bH\x1b[1;17H\x1bH");
  f.term.resize({10, 2});
  f.term.resize({20, 2});
  f.feed("\r\ta\tb\tc\td");
  EXPECT_EQ(f.text(), "    a   b   c   d");
}

// A cursor saved at a pending wrap used to keep the flag through a reflow
// that gave its line room: the next character then wrapped to a new row
// instead of following the text.
TEST(TermResize, SavedCursorAtAPendingWrapFollowsTheWidenedLine) {
  struct Case {
    std::string_view name;
    int cols_after;
    std::string_view text;
    Point cursor;
  };
  constexpr Case cases[] = {
      {"Widened", 20, "0123456789X", {0, 11}},
      {"SameWidthStillWraps", 10, "0123456789\nX", {1, 1}},
      {"NarrowedKeepsTheWrapAtTheNewEdge", 5, "01234\n56789\nX", {2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f({10, 4});
    f.feed("0123456789\x1b" "7\r");
    f.term.resize({c.cols_after, 4});
    f.feed("\x1b" "8X");
    EXPECT_EQ(f.text({.scrollback = true}), c.text);
    EXPECT_EQ(f.term.cursor(), c.cursor);
  }
}

// The pane writes image placeholders through these calls; they must act as
// printed output does.
TEST(TermDirectAccess, WritingAsPrintedOutput) {
  Fixture f({4, 2});
  CellTemplate t;
  t.cell.set_fg(Color::make_rgb({1, 2, 3}));
  t.underline_color = Color::make_rgb({255, 255, 255});
  f.term.set_cursor_template(t);
  f.term.set_insert_mode(false);
  f.term.set_cursor({0, 3});
  f.term.input(U'\U0010EEEE');
  f.term.input(U'\u0305');  // a combining diacritic joins the placeholder cell
  EXPECT_TRUE(f.term.pending_wrap());
  EXPECT_EQ(f.term.cursor(), (Point{0, 3}));
  const Row& row = f.term.row(0);
  EXPECT_EQ(row[3].ch(), U'\U0010EEEE');
  EXPECT_EQ(row[3].fg(), Color::make_rgb({1, 2, 3}));
  ASSERT_NE(row.extra(3), nullptr);
  EXPECT_EQ(row.extra(3)->zerowidth, U"\u0305");
  EXPECT_EQ(row.extra(3)->underline_color, Color::make_rgb({255, 255, 255}));
  f.term.linefeed();
  f.term.linefeed();
  EXPECT_EQ(f.term.cursor(), (Point{1, 3}));
  EXPECT_EQ(f.term.history_size(), 1u);
  f.term.carriage_return();
  EXPECT_EQ(f.term.cursor(), (Point{1, 0}));
}

// issue 18: REP in insert mode shifted the rest of the row once per repeated
// character: "\x1b[4hx\x1b[65535b" (13 bytes) moved 4.5 million cells on a
// 300x100 screen. Each row's room is now opened once.
TEST(TermWork, RepeatInInsertModeCostsAFewScreens) {
  Fixture f({300, 100});
  f.feed("\x1b[4hx\x1b[65535b");
  EXPECT_LE(f.term.work_done(), max_sequence_work({300, 100}));
}

// ... and leaves what inserting the characters one by one leaves.
TEST(TermWork, RepeatInInsertModeMatchesCharacterByCharacter) {
  struct Case {
    std::string_view name, setup, ch;
    int repeats;
  };
  constexpr Case cases[] = {
      {"MidRowWraps", "\x1b[2;4H", "x", 25},
      {"WideFromAnOddColumn", "\x1b[1;6H", "\u4e2d", 9},
      {"WideFillsToTheEdge", "\x1b[1;2H", "\u4e2d", 4},
      {"NoAutowrapStaysInTheLastColumn", "\x1b[?7l\x1b[3;7H", "y", 12},
      {"LineDrawingCharset", "\x1b(0\x1b[4;1H", "q", 7},
      {"CursorOnASpacer", "\x1b[1;1H\u4e2d\u4e2d\x1b[1;2H", "z", 3},
      {"Scrolls", "\x1b[4;9H", "w", 30},
  };
  const std::string_view fill = "0123456789\u4e2dbcdefgh\x1b[41mABCDEFGHIJ\x1b[m\u00e9e\u0301";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string start = std::string(fill) + std::string(c.setup) + "\x1b[4h";
    Fixture repeated;
    repeated.feed(start + std::string(c.ch) + "\x1b[" + std::to_string(c.repeats) + "b");
    Fixture typed;
    std::string one_by_one = start;
    for (int i = 0; i <= c.repeats; ++i) one_by_one += c.ch;
    typed.feed(one_by_one);
    EXPECT_EQ(repeated.exact(), typed.exact());
  }
}

TEST(TermSync, OutputIsHeldUntilTheUpdateEnds) {
  Fixture f;
  f.feed("a\x1b[?2026hbc");
  EXPECT_EQ(f.text(), "a");
  EXPECT_TRUE(f.term.mode(SyncUpdate));
  EXPECT_TRUE(f.parser.sync_deadline().has_value());
  EXPECT_EQ(f.parser.sync_bytes_held(), 2u);
  f.feed("d\x1b[?20");
  EXPECT_EQ(f.text(), "a");
  f.feed("26le");
  EXPECT_EQ(f.text(), "abcde");
  EXPECT_FALSE(f.term.mode(SyncUpdate));
  EXPECT_FALSE(f.parser.sync_deadline().has_value());
}

TEST(TermSync, EndingTheUpdateFromOutsideParsesWhatWasHeld) {
  Fixture f;
  f.feed("\x1b[?2026hxy\x1b[");
  EXPECT_EQ(f.text(), "");
  f.parser.end_sync(f.term);
  EXPECT_EQ(f.text(), "xy");
  f.feed("2Cz");  // the sequence cut at the end of the hold continues
  EXPECT_EQ(f.text(), "xy  z");
}

TEST(TermSync, ByteCapEndsTheUpdate) {
  Fixture f({10, 4});
  f.feed("\x1b[?2026h");
  std::string lots(max_sync_bytes + 1, 'x');
  f.feed(lots);
  EXPECT_EQ(f.parser.sync_bytes_held(), 0u);
  EXPECT_FALSE(f.term.mode(SyncUpdate));
  EXPECT_EQ(f.text(), "xxxxxxxxxx\nxxxxxxxxxx\nxxxxxxxxxx\nxxx");
}

// A combining mark that lands on a blank cell past a row's text (the cursor
// moved there without writing) makes that cell part of the row: it leaves
// with the row into history, and erasing the row clears it whole. Before,
// the row's used length did not count it, so an erase left the cell flagged
// with an extra it no longer had, and the screen then depended on how the
// following output was split.
TEST(TermCombining, AMarkOnABlankCellPastTheTextIsPartOfTheRow) {
  {
    Options options;
    options.scrollback = 10;
    Fixture f({4, 2}, options);
    f.feed("\x1b[4G\xcc\x81\r\n\n\n");
    EXPECT_EQ(f.text({.scrollback = true}), "   \xcc\x81");
  }
  {
    Fixture f({4, 5});
    f.feed("\x1b[4G\xcc\x81\x1b[H\x1b[2J");
    for (int x = 0; x < 4; ++x) EXPECT_FALSE(f.term.row(0)[x].has_extra()) << x;
  }
  const auto screens = test::screens_for_every_split("\x1b[4G\xcc\x81\x1b[H\x1b[2Ja\xe2\xb1\xb1\xe2", {4, 5});
  for (const auto& s : screens) EXPECT_EQ(s.exact, screens.front().exact) << s.how;
}

}  // namespace
}  // namespace vt
