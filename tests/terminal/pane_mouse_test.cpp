// The pane's pointer and focus input on the headless back end, read back
// from what a real child received, from the selection the platform was given and from
// the events the pane emitted.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "keymap/actions.hpp"
#include "support.hpp"
#include "support/poll.hpp"
#include "support/scoped.hpp"
#include "terminal/mod/clipboard_actions.hpp"
#include "terminal/mod/links.hpp"
#include "terminal/mod/mouse.hpp"
#include "ui/platform/headless.hpp"
#include "vt/parser.hpp"
#include "vt/term_text.hpp"

namespace zelta::terminal {
namespace {

namespace fs = std::filesystem;
using test::screen;

// Output written straight into the terminal, as if the child had printed it.
void feed(vt::Locked<vt::Term>& term, std::string_view bytes) {
  vt::Parser parser;
  term.with_lock([&](vt::Term& tm) { parser.advance(tm, bytes); });
}

ui::Modifiers shift() { return {false, false, true, false, false}; }
ui::Modifiers control() { return {true, false, false, false, false}; }
ui::Modifiers control_shift() { return {true, false, true, false, false}; }

class PaneMouseTest : public test::PaneTest {
 protected:
  zelta::test::TempDir dir_{"zelta-mouse"};
  fs::path input_file() const { return dir_.path() / "in.bin"; }

  // A child that sets the terminal modes `modes`, prints `text` and then
  // records every byte it reads, raw, in in.bin.
  ui::Entity<TerminalPane> recorder(const std::string& modes, const std::string& text = "",
                                    std::shared_ptr<const config::Config> config = test::test_config()) {
    const std::string script = "stty raw -echo; printf '" + modes + "%s' '" + text + "'; exec cat > in.bin";
    return make_pane(std::vector<std::string>{"/bin/sh", "-c", script}, std::move(config), dir_.path().string());
  }
  // The same with the shell left in the foreground, as at a prompt, where
  // paths are typed: "exit" after cat keeps sh from handing its process to it.
  ui::Entity<TerminalPane> prompt_recorder(const std::string& modes) {
    const std::string script = "stty raw -echo; printf '" + modes + "'; cat > in.bin; exit";
    return make_pane(std::vector<std::string>{"/bin/sh", "-c", script}, test::test_config(), dir_.path().string());
  }

  ui::WindowHandle<TerminalPane> show(const ui::Entity<TerminalPane>& pane) {
    auto window = t.open_window<TerminalPane>([&pane](ui::Window&, ui::App&) { return pane; }, {640, 360});
    window.update(t.app(), [](TerminalPane& p, ui::Window& w, ui::Context<TerminalPane>&) { w.focus(p.focus); });
    t.run_until_idle();
    return window;
  }

  bool wait_for_mode(vt::Locked<vt::Term>& term, std::uint32_t mode) {
    return t.run_until([&] { return term.with_lock([&](vt::Term& tm) { return (tm.mode() & mode) == mode; }); },
                       test::deadline);
  }

  bool wait_for_input(const std::string& expected) {
    return t.run_until([&] { return zelta::test::slurp(input_file()) == expected; }, test::deadline);
  }

  // The centre of a cell, from the last frame's layout.
  ui::Point at(const ui::Entity<TerminalPane>& pane, double col, double row) {
    const TerminalPane& p = read(pane);
    const GridLayout& g = *p.grid_layout;
    const config::Padding& pad = p.config->window.padding;
    return {g.bounds.origin.x + pad.x_px() + static_cast<float>(col + 0.25) * g.cell_width,
            g.bounds.origin.y + pad.y_px() + static_cast<float>(row + 0.5) * g.cell_height};
  }

  ui::HeadlessPlatform& platform() { return t.platform(); }
};

TEST_F(PaneMouseTest, AClickIsReportedInSgrAndShiftClickSelectsInstead) {
  auto pane = recorder("\\033[?1000h\\033[?1006h");
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  auto window = show(pane);
  ASSERT_TRUE(wait_for_mode(*term, vt::Mode::MouseReportClick | vt::Mode::SgrMouse));

  t.simulate_click(window.id(), at(pane, 3, 2));
  ASSERT_TRUE(wait_for_input("\x1b[<0;4;3M\x1b[<0;4;3m")) << zelta::test::slurp(input_file());

  // Shift keeps the press from the program: a selection starts instead.
  t.simulate_click(window.id(), at(pane, 5, 1), ui::MouseButton::Left, shift());
  EXPECT_TRUE(term->with_lock([](vt::Term& tm) { return tm.selection().has_value(); }));
  // Control's press is a link's: neither it nor its release is reported.
  t.simulate_click(window.id(), at(pane, 6, 1), ui::MouseButton::Left, control());
  // Click reporting alone: a drag reports its press and release, no motion;
  // control+wheel down adds 16 to 65. The bytes that arrive next are these
  // and nothing from the shift-click.
  t.simulate_drag(window.id(), at(pane, 0, 0), at(pane, 4, 0));
  t.simulate_scroll(window.id(), at(pane, 0, 0), {ui::ScrollDelta::Unit::Lines, {0, -1}}, control());
  EXPECT_TRUE(wait_for_input("\x1b[<0;4;3M\x1b[<0;4;3m\x1b[<0;1;1M\x1b[<0;5;1m\x1b[<81;1;1M"))
      << testing::PrintToString(zelta::test::slurp(input_file()));
}

TEST_F(PaneMouseTest, ADragIsReportedOncePerCellCrossedWithDragReporting) {
  auto pane = recorder("\\033[?1002h\\033[?1006h");
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  auto window = show(pane);
  ASSERT_TRUE(wait_for_mode(*term, vt::Mode::MouseDrag | vt::Mode::SgrMouse));

  t.simulate_mouse_down(window.id(), at(pane, 0, 0));
  for (int col = 1; col <= 5; ++col) {
    // Two moves inside each cell: the second is not reported.
    t.simulate_mouse_move(window.id(), at(pane, col, 0), ui::MouseButton::Left);
    t.simulate_mouse_move(window.id(), at(pane, col + 0.3, 0), ui::MouseButton::Left);
  }
  t.simulate_mouse_up(window.id(), at(pane, 5, 0));
  EXPECT_TRUE(
      wait_for_input("\x1b[<0;1;1M\x1b[<32;2;1M\x1b[<32;3;1M\x1b[<32;4;1M\x1b[<32;5;1M\x1b[<32;6;1M"
                     "\x1b[<0;6;1m"))
      << testing::PrintToString(zelta::test::slurp(input_file()));
  EXPECT_FALSE(read(pane).drag_report_cell.has_value());
}

TEST_F(PaneMouseTest, TheWheelOnTheAlternateScreenSendsArrowKeysInOneWrite) {
  auto pane = recorder("\\033[?1049h\\033[?1007h");
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  auto window = show(pane);
  ASSERT_TRUE(wait_for_mode(*term, vt::Mode::AltScreen | vt::Mode::AlternateScroll));

  // Shift does not keep the wheel from alternate scroll.
  t.simulate_scroll(window.id(), at(pane, 1, 1), {ui::ScrollDelta::Unit::Lines, {0, 3}}, shift());
  ASSERT_TRUE(wait_for_input("\x1b[A\x1b[A\x1b[A")) << testing::PrintToString(zelta::test::slurp(input_file()));
  feed(*term, "\x1b[?1h");
  ASSERT_TRUE(wait_for_mode(*term, vt::Mode::AppCursor));
  t.simulate_scroll(window.id(), at(pane, 1, 1), {ui::ScrollDelta::Unit::Lines, {0, -2}});
  EXPECT_TRUE(wait_for_input("\x1b[A\x1b[A\x1b[A\x1bOB\x1bOB")) << testing::PrintToString(zelta::test::slurp(input_file()));
}

TEST_F(PaneMouseTest, DragDoubleAndTripleClickSelectIntoThePrimarySelection) {
  auto pane = recorder("", "alpha beta gamma", test::test_config([](config::Config& c) { c.copy_on_select = true; }));
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  auto window = show(pane);
  ASSERT_TRUE(wait_for_screen(*term, "alpha beta gamma"));

  t.simulate_drag(window.id(), at(pane, 0, 0), at(pane, 9.5, 0));
  EXPECT_EQ(platform().read_primary(), "alpha beta");
  ASSERT_TRUE(platform().read_clipboard());
  EXPECT_EQ(platform().read_clipboard()->joined_text(), "alpha beta");

  t.simulate_mouse_down(window.id(), at(pane, 12, 0), ui::MouseButton::Left, {}, 2);
  t.simulate_mouse_up(window.id(), at(pane, 12, 0), ui::MouseButton::Left, {}, 2);
  EXPECT_EQ(platform().read_primary(), "gamma");

  t.simulate_mouse_down(window.id(), at(pane, 2, 0), ui::MouseButton::Left, {}, 3);
  t.simulate_mouse_up(window.id(), at(pane, 2, 0), ui::MouseButton::Left, {}, 3);
  EXPECT_EQ(platform().read_primary(), "alpha beta gamma\n");

  // A click that selects nothing copies nothing.
  t.simulate_click(window.id(), at(pane, 30, 3));
  EXPECT_EQ(platform().read_primary(), "alpha beta gamma\n");
}

// Copy on select of a drag over a long history took its first 8 MiB
// without a word that the rest was left out. The primary selection, taken
// on every release without being asked for, stays quiet.
TEST_F(PaneMouseTest, CopyOnSelectOfAHugeDragSaysItWasCut) {
  for (const bool copy_on_select : {true, false}) {
    SCOPED_TRACE(copy_on_select);
    auto pane = recorder("", "top", test::test_config([&](config::Config& c) { c.copy_on_select = copy_on_select; }));
    auto term = term_of(pane);
    ASSERT_NE(term, nullptr);
    auto window = show(pane);
    ASSERT_TRUE(wait_for_screen(*term, "top"));
    const std::size_t cols = test::fill_history_past(*term, max_copy_bytes);
    platform().write_clipboard(ui::ClipboardItem::text("before"));
    const std::size_t notices = log().notices(copy_cut_notice);

    // From the bottom row up to the top of the history, where the wheel
    // took the view during the drag.
    t.simulate_mouse_down(window.id(), at(pane, 0, read(pane).grid.rows - 1));
    term->with_lock([](vt::Term& tm) { tm.scroll_display({vt::Scroll::Kind::Top, 0}); });
    t.simulate_mouse_move(window.id(), at(pane, 0, 0), ui::MouseButton::Left);
    t.simulate_mouse_up(window.id(), at(pane, 0, 0));

    const std::optional<std::string> primary = platform().read_primary();
    ASSERT_TRUE(primary);
    EXPECT_TRUE(primary->starts_with("topxx")) << primary->substr(0, 20);
    EXPECT_LE(primary->size(), max_copy_bytes);
    EXPECT_GT(primary->size() + cols, max_copy_bytes) << "cut well short of the cap";
    ASSERT_TRUE(platform().read_clipboard());
    EXPECT_EQ(platform().read_clipboard()->joined_text(), copy_on_select ? *primary : "before");
    EXPECT_EQ(log().notices(copy_cut_notice), notices + (copy_on_select ? 1 : 0));
  }
}

TEST_F(PaneMouseTest, MiddleClickPastesThePrimarySelectionAndDropsTypeQuotedPaths) {
  // The SGR mouse encoding alone reports nothing; it is printed after stty
  // only so the test knows the terminal is raw, or the paste's CR would
  // reach the recorder as LF.
  auto pane = prompt_recorder("\\033[?1006h");
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  auto window = show(pane);
  ASSERT_TRUE(wait_for_mode(*term, vt::Mode::SgrMouse));
  platform().write_primary("echo a\nb");
  t.simulate_click(window.id(), at(pane, 1, 1), ui::MouseButton::Middle);
  ASSERT_TRUE(wait_for_input("echo a\rb")) << testing::PrintToString(zelta::test::slurp(input_file()));

  t.simulate_file_drop(window.id(), at(pane, 1, 1), {"/tmp/a b", "/tmp/-x", "/tmp/it's"});
  EXPECT_TRUE(wait_for_input("echo a\rb'/tmp/a b' '/tmp/-x' '/tmp/it'\\''s' "))
      << testing::PrintToString(zelta::test::slurp(input_file()));

  // The paste action reads the clipboard.
  platform().write_clipboard(ui::ClipboardItem::text("x\r\ny"));
  t.window(window.id()).dispatch_action(ui::BoxedAction(zelta::Paste{}));
  t.run_until_idle();
  EXPECT_TRUE(wait_for_input("echo a\rb'/tmp/a b' '/tmp/-x' '/tmp/it'\\''s' x\ry"))
      << testing::PrintToString(zelta::test::slurp(input_file()));
}

// A drag's preview: the drops below need a drag in progress, not its look.
struct DragDot {
  ui::AnyElement render(ui::Window&, ui::Context<DragDot>&) { return ui::div(); }
};

template <class T>
void start_drag(ui::test::TestApp& t, ui::Window& window, T payload) {
  auto dot = t.app().new_entity<DragDot>([](ui::Context<DragDot>&) { return DragDot{}; });
  window.start_drag(ui::detail::type_tag<T>(), std::make_shared<T>(std::move(payload)), dot,
                    [](const ui::AnyEntity& e) -> ui::AnyElement { return ui::AnyElement(*e.downcast<DragDot>()); },
                    {0, 0});
}

// What a tab's drag carries: another kind of payload.
struct TabPayload {
  std::size_t index = 0;
};

TEST_F(PaneMouseTest, ATreeEntryDroppedOnThePaneTypesItsPathAndOtherDragsNothing) {
  auto pane = prompt_recorder("");
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  auto window = show(pane);
  ASSERT_TRUE(wait_for_mode(*term, 0));
  pane.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>&) { p.cwd = dir_.path().string(); });
  t.window(window.id()).blur();

  // A tab dropped on the pane types nothing and takes no focus.
  start_drag(t, t.window(window.id()), TabPayload{1});
  t.simulate_mouse_up(window.id(), at(pane, 1, 1));
  EXPECT_FALSE(t.window(window.id()).is_focused(read(pane).focus.id()));

  // A tree entry: quoted, relative to the shell's directory, then a space.
  start_drag(t, t.window(window.id()), DraggedTreeEntry{(dir_.path() / "sub/it's").string()});
  t.simulate_mouse_up(window.id(), at(pane, 1, 1));
  EXPECT_TRUE(wait_for_input("'sub/it'\\''s' ")) << testing::PrintToString(zelta::test::slurp(input_file()));
  EXPECT_TRUE(t.window(window.id()).is_focused(read(pane).focus.id()));
  EXPECT_FALSE(t.window(window.id()).has_active_drag());
}

TEST_F(PaneMouseTest, WheelRemainderAndShiftScrollTheViewWhenTheProgramReports) {
  auto pane = recorder("\\033[?1000h\\033[?1006h", "");
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  auto window = show(pane);
  ASSERT_TRUE(wait_for_mode(*term, vt::Mode::MouseReportClick));
  term->with_lock([](vt::Term& tm) {
    for (int i = 0; i < 100; ++i) tm.linefeed();
  });
  auto offset = [&] { return term->with_lock([](vt::Term& tm) { return tm.display_offset(); }); };
  const ui::Modifiers shift_control = control_shift();
  for (int i = 0; i < 2; ++i) {
    t.simulate_scroll(window.id(), at(pane, 0, 0), {ui::ScrollDelta::Unit::Lines, {0, 0.4f}}, shift_control);
  }
  EXPECT_EQ(offset(), 0u);
  t.simulate_scroll(window.id(), at(pane, 0, 0), {ui::ScrollDelta::Unit::Lines, {0, 0.4f}}, shift_control);
  EXPECT_EQ(offset(), 1u);
  EXPECT_NEAR(read(pane).wheel_remainder, 0.2f, 1e-5);
  // Pixels count in cell heights.
  const float h = read(pane).grid_layout->cell_height;
  t.simulate_scroll(window.id(), at(pane, 0, 0), {ui::ScrollDelta::Unit::Pixels, {0, 3 * h}}, shift());
  EXPECT_EQ(offset(), 4u);
  EXPECT_EQ(zelta::test::slurp(input_file()), "");
}

TEST_F(PaneMouseTest, ASelectionDraggedPastTheTopEdgeScrollsFasterWithDistance) {
  auto pane = recorder("", "");
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  auto window = show(pane);
  ASSERT_TRUE(wait_for_mode(*term, 0));
  term->with_lock([](vt::Term& tm) {
    for (int i = 0; i < 200; ++i) tm.linefeed();
  });
  auto offset = [&] { return term->with_lock([](vt::Term& tm) { return tm.display_offset(); }); };
  const GridLayout g = *read(pane).grid_layout;
  const float top = g.bounds.origin.y;

  t.simulate_mouse_down(window.id(), at(pane, 2, 5));
  // Inside the first row, pressed lower: one line per tick.
  t.simulate_mouse_move(window.id(), {at(pane, 2, 0).x, top + 1}, ui::MouseButton::Left);
  EXPECT_EQ(offset(), 0u);
  t.advance_clock(std::chrono::milliseconds(50));
  EXPECT_EQ(offset(), 1u);
  // Held above the window (seen by the grid's window-level listener, here
  // at a negative y): 1 + 7 whole cell heights is the most, 8.
  t.simulate_mouse_move(window.id(), {at(pane, 2, 0).x, top - 7.5f * g.cell_height}, ui::MouseButton::Left);
  t.advance_clock(std::chrono::milliseconds(50));
  EXPECT_EQ(offset(), 9u);
  // Back in the middle: the next tick stops the task.
  t.simulate_mouse_move(window.id(), at(pane, 2, 5), ui::MouseButton::Left);
  t.advance_clock(std::chrono::milliseconds(50));
  t.advance_clock(std::chrono::milliseconds(50));
  EXPECT_EQ(offset(), 9u);
  EXPECT_FALSE(read(pane).autoscroll_running);
  t.simulate_mouse_up(window.id(), at(pane, 2, 5));
  EXPECT_FALSE(read(pane).selecting);
}

class PaneLinkTest : public PaneMouseTest {};

TEST_F(PaneLinkTest, ControlHoverUnderlinesAPathAndControlClickOpensItAtItsPosition) {
  fs::create_directories(dir_.path() / "src");
  std::ofstream(dir_.path() / "src" / "main.c") << "int main;\n";
  auto pane = recorder("", "src/main.c:40:2 https://example.invalid/x src/");
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  auto window = show(pane);
  ASSERT_TRUE(wait_for_screen(*term, "example.invalid/x src/"));

  t.simulate_mouse_move(window.id(), at(pane, 3, 0), std::nullopt, control());
  ASSERT_TRUE(read(pane).hovered_link);
  EXPECT_EQ(read(pane).hovered_link->first_col, 0u);
  EXPECT_EQ(read(pane).hovered_link->end_col, 15u);
  EXPECT_FALSE(read(pane).hover_label);  // paths show no label
  // The frame draws a 1 px line in the foreground colour under those cells.
  {
    const GridLayout& g = *read(pane).grid_layout;
    const ui::Hsla fg = read(pane).theme->foreground;
    int underlines = 0;
    for (const ui::Quad& q : t.scene(window.id()).quads) {
      if (q.bounds.size.height == 1.0f && q.background == fg) {
        ++underlines;
        EXPECT_FLOAT_EQ(q.bounds.size.width, 15 * g.cell_width);
        EXPECT_FLOAT_EQ(q.bounds.origin.x, at(pane, 0, 0).x - 0.25f * g.cell_width);
      }
    }
    EXPECT_EQ(underlines, 1);
  }

  t.simulate_mouse_move(window.id(), at(pane, 20, 0), std::nullopt, control());
  EXPECT_EQ(read(pane).hover_label, "https://example.invalid/x");
  EXPECT_FALSE(t.texts(window.id()).empty());
  const auto texts = t.texts(window.id());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "https://example.invalid/x"), texts.end());

  // Without control nothing is hovered.
  t.simulate_mouse_move(window.id(), at(pane, 20, 0));
  EXPECT_FALSE(read(pane).hovered_link);
  EXPECT_FALSE(read(pane).hover_label);

  const std::size_t before = log().events.size();
  t.simulate_click(window.id(), at(pane, 3, 0), ui::MouseButton::Left, control());
  ASSERT_EQ(log().events.size(), before + 1);
  const auto* open = std::get_if<terminal_event::OpenPath>(&log().events.back());
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->path, (dir_.path() / "src" / "main.c").string());
  EXPECT_EQ(open->line, 40u);
  EXPECT_EQ(open->column, 2u);

  t.simulate_click(window.id(), at(pane, 20, 0), ui::MouseButton::Left, control());
  EXPECT_EQ(platform().opened_urls, std::vector<std::string>{"https://example.invalid/x"});

  t.simulate_click(window.id(), at(pane, 43, 0), ui::MouseButton::Left, control());
  const auto* reveal = std::get_if<terminal_event::RevealInTree>(&log().events.back());
  ASSERT_NE(reveal, nullptr);
  EXPECT_EQ(reveal->path, dir_.path().string() + "/src/");

  // A control-click neither selects nor reaches the program.
  EXPECT_FALSE(term->with_lock([](vt::Term& tm) { return tm.selection().has_value(); }));
  EXPECT_EQ(zelta::test::slurp(input_file()), "");

  // Leaving the pane drops the underline.
  t.simulate_mouse_move(window.id(), at(pane, 3, 0), std::nullopt, control());
  ASSERT_TRUE(read(pane).hovered_link);
  pane.update(t.app(), [&](TerminalPane& p, ui::Context<TerminalPane>& cx) {
    on_terminal_hover(p, false, t.window(window.id()), cx);
  });
  EXPECT_FALSE(read(pane).hovered_link);
}

TEST_F(PaneLinkTest, HyperlinksOfAllowedSchemesOnlyAndCopyLinksCopyTheirBlock) {
  auto pane = recorder("", "");
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  auto window = show(pane);
  ASSERT_TRUE(wait_for_mode(*term, 0));
  feed(*term,
       "ab\x1b]8;;HTTPS://x.invalid/a\x1b\\cdefgh\x1b]8;;\x1b\\ "
       "\x1b]8;;file:///etc/passwd\x1b\\https://no.invalid\x1b]8;;\x1b\\ "
       "\x1b]8;;zelta-copy:2\x1b\\[copy]\x1b]8;;\x1b\\");
  pane.update(t.app(), [](TerminalPane& p, auto&) { p.copy_blocks = {"a", "b", "1\n2\n3\n4\n"}; });

  t.simulate_mouse_move(window.id(), at(pane, 4, 0), std::nullopt, control());
  ASSERT_TRUE(read(pane).hovered_link);
  EXPECT_EQ(read(pane).hovered_link->first_col, 2u);
  EXPECT_EQ(read(pane).hovered_link->end_col, 8u);
  EXPECT_EQ(read(pane).hover_label, "HTTPS://x.invalid/a");
  // A file:// hyperlink is not offered, and the URL text under it is not searched.
  t.simulate_mouse_move(window.id(), at(pane, 12, 0), std::nullopt, control());
  EXPECT_FALSE(read(pane).hovered_link);
  t.simulate_click(window.id(), at(pane, 12, 0), ui::MouseButton::Left, control());
  EXPECT_TRUE(platform().opened_urls.empty());

  // A copy link: hovered without control, a plain click copies the block.
  t.simulate_mouse_move(window.id(), at(pane, 29, 0));
  ASSERT_TRUE(read(pane).hovered_link);
  EXPECT_EQ(read(pane).hovered_link->first_col, 28u);
  EXPECT_EQ(read(pane).hovered_link->end_col, 34u);
  t.simulate_click(window.id(), at(pane, 29, 0));
  ASSERT_TRUE(platform().read_clipboard());
  EXPECT_EQ(platform().read_clipboard()->joined_text(), "1\n2\n3\n4\n");
  const auto* notice = std::get_if<terminal_event::Notice>(&log().events.back());
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text, "copied 4 lines");
}

// The label is where a user reads where a click goes; a right-to-left
// override in the address made "…/moc.elpmaxe" read as "example.com". The
// notice of a link the desktop could not open is written out the same, and
// cut: the address may be kilobytes long.
TEST_F(PaneLinkTest, TheLabelAndNoticeWriteOutInvisibleCharactersOfTheAddress) {
  auto pane = recorder("", "");
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  auto window = show(pane);
  ASSERT_TRUE(wait_for_mode(*term, 0));
  const std::string tail(4000, 'a');
  feed(*term, "\x1b]8;;https://x.invalid/\u202emoc.elpmaxe\x1b\\link\x1b]8;;\x1b\\ \x1b]8;;https://x.invalid/\u202e" +
                  tail + "\x1b\\long\x1b]8;;\x1b\\");
  t.simulate_mouse_move(window.id(), at(pane, 1, 0), std::nullopt, control());
  ASSERT_TRUE(read(pane).hovered_link);
  const auto texts = t.texts(window.id());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "https://x.invalid/<U+202E>moc.elpmaxe"), texts.end());

  platform().open_url_failure = "xdg-open not found";
  t.simulate_click(window.id(), at(pane, 6, 0), ui::MouseButton::Left, control());
  const auto* notice = std::get_if<terminal_event::Notice>(&log().events.back());
  ASSERT_NE(notice, nullptr);
  const std::string shown = "https://x.invalid/<U+202E>" + tail;
  EXPECT_EQ(notice->text, "couldn't open " + shown.substr(0, 200) + "\u2026: xdg-open not found");
}

// A program that turned focus events on (mode 1004) hears CSI I or CSI O once
// for each change of the pane's keyboard focus or of the window's
// activation; before it asked, it heard nothing.
TEST_F(PaneMouseTest, FocusChangesReachOnlyAProgramThatAskedForThem) {
  auto pane = recorder("");
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  auto window = show(pane);
  ASSERT_TRUE(wait_for_mode(*term, 0));
  ui::HeadlessWindow& system = t.platform_window(window.id());
  auto set_active = [&](bool active) {
    system.set_active(active);
    t.run_until_idle();
  };
  auto set_focused = [&](bool focused) {
    window.update(t.app(), [focused](TerminalPane& p, ui::Window& w, ui::Context<TerminalPane>&) {
      if (focused) {
        w.focus(p.focus);
      } else {
        w.blur();
      }
    });
    t.run_until_idle();
  };
  set_active(true);
  set_active(false);
  set_active(true);
  set_focused(false);
  set_focused(true);

  feed(*term, "\x1b[?1004h");
  set_active(false);
  set_active(false);
  set_active(true);
  set_focused(false);
  set_active(false);
  set_active(true);
  set_focused(true);
  EXPECT_TRUE(wait_for_input("\x1b[O\x1b[I\x1b[O\x1b[I"))
      << testing::PrintToString(zelta::test::slurp(input_file()));
}

// The focus that a click gives comes before the click: the press was
// reported first, the focus only when the pane was next drawn.
TEST_F(PaneMouseTest, AClickThatGivesTheFocusReportsTheFocusFirst) {
  auto pane = recorder("\\033[?1000h\\033[?1006h\\033[?1004h");
  auto term = term_of(pane);
  ASSERT_NE(term, nullptr);
  auto window = show(pane);
  ASSERT_TRUE(wait_for_mode(*term, vt::Mode::MouseReportClick | vt::Mode::SgrMouse | vt::Mode::FocusInOut));
  window.update(t.app(), [](TerminalPane&, ui::Window& w, ui::Context<TerminalPane>&) { w.blur(); });
  t.run_until_idle();
  t.simulate_click(window.id(), at(pane, 1, 1));
  // (The window's first activation may come before all of it.)
  EXPECT_TRUE(t.run_until(
      [&] { return zelta::test::slurp(input_file()).ends_with("\x1b[O\x1b[I\x1b[<0;2;2M\x1b[<0;2;2m"); },
      test::deadline))
      << testing::PrintToString(zelta::test::slurp(input_file()));
}

// An ended child's screen stays in view under the banner; its last words
// (often why it failed) can be selected and copied like any output, where
// presses used to do nothing without a live child.
TEST_F(PaneMouseTest, TheScreenAnEndedChildLeftCanBeSelectedAndCopied) {
  auto pane = make_pane(std::vector<std::string>{"/bin/sh", "-c", "echo make: no rule for target; exit 2"});
  ASSERT_TRUE(wait_for_exit(pane));
  auto window = show(pane);
  ASSERT_FALSE(read(pane).pty.has_value());

  t.simulate_drag(window.id(), at(pane, 0, 0), at(pane, 3.5, 0));
  EXPECT_EQ(platform().read_primary(), "make");
  t.simulate_mouse_down(window.id(), at(pane, 10, 0), ui::MouseButton::Left, {}, 3);
  t.simulate_mouse_up(window.id(), at(pane, 10, 0), ui::MouseButton::Left, {}, 3);
  EXPECT_EQ(platform().read_primary(), "make: no rule for target\n");
  t.window(window.id()).dispatch_action(ui::BoxedAction(zelta::Copy{}));
  t.run_until_idle();
  ASSERT_TRUE(platform().read_clipboard());
  EXPECT_EQ(platform().read_clipboard()->joined_text(), "make: no rule for target\n");
}

}  // namespace
}  // namespace zelta::terminal
