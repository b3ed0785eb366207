// x11-demo: a window with a line of text on a coloured background that
// shows the last characters typed into it. Every key's text is appended to
// the output file as it arrives; ctrl-c puts a fixed text on the clipboard
// and the primary selection, and ctrl-v appends the clipboard's text to the output file, so a test
// that drives the window from outside can read back what arrived.
//
//   x11-demo <output-file>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "ui/application.hpp"
#include "ui/system_text_shaper.hpp"
#include "ui/text/builtin_fonts.hpp"
#include "ui/text/text_system.hpp"
#include "ui/text_element.hpp"

namespace {

// The colours, padding, size and copied text are what the end-to-end tests
// look for.
constexpr std::uint32_t background_rgb = 0x1f5f3f;
constexpr std::uint32_t ink_rgb = 0xffd700;
constexpr float padding_px = 24;
constexpr std::string_view copied_text = "copied from x11-demo";
// The window shows this many of the last typed characters.
constexpr std::size_t shown_chars = 24;

struct CopyText final : ui::UnitAction<CopyText> {
  static constexpr std::string_view action_name = "x11_demo::CopyText";
};
struct PasteText final : ui::UnitAction<PasteText> {
  static constexpr std::string_view action_name = "x11_demo::PasteText";
};

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

// Keeps the last `n` UTF-8 characters of s.
void keep_last_chars(std::string& s, std::size_t n) {
  std::size_t chars = 0, cut = s.size();
  while (cut > 0 && chars < n) {
    --cut;
    if (!is_continuation(s[cut])) ++chars;
  }
  s.erase(0, cut);
}

bool is_printable(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return !text.empty();
}

class Demo {
 public:
  Demo(std::ofstream out, ui::FocusHandle focus) : out_(std::move(out)), focus_(std::move(focus)) {}

  ui::AnyElement render(ui::Window&, ui::Context<Demo>& cx) {
    auto root = ui::div()
        .size_full()
        .flex_col()
        .p(ui::px(padding_px))
        .gap(ui::px(12))
        .bg(ui::rgb(background_rgb))
        .text_color(ui::rgb(ink_rgb))
        .text_size(32)
        .key_context("Demo")
        .track_focus(focus_)
        .on_key_down(cx.listener([](Demo& d, const ui::KeyDownEvent& e, ui::Window&,
                                    ui::Context<Demo>& cx) {
          d.record(e.keystroke.text);
          if (is_printable(e.keystroke.text)) {
            d.shown_ += e.keystroke.text;
            keep_last_chars(d.shown_, shown_chars);
            cx.notify();
          }
        }))
        .on_action<CopyText>([](const CopyText&, ui::Window&, ui::App& app) {
          app.write_clipboard(ui::ClipboardItem::text(std::string(copied_text)));
          app.write_primary(std::string(copied_text));
        })
        .on_action<PasteText>(cx.listener([](Demo& d, const PasteText&, ui::Window&,
                                             ui::Context<Demo>& cx) {
          // Blocks for the owner's answer, a few seconds at most.
          if (auto item = cx.app().read_clipboard()) d.record(item->joined_text());
        }))
        .child(ui::text("Zelta X11 demo"));
    // Nothing below the title until something is typed: a screenshot then
    // shows whether the window drew again.
    if (!shown_.empty()) root = std::move(root).child(ui::text(shown_));
    return root;
  }

 private:
  void record(std::string_view text) {
    if (text.empty()) return;
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    out_.flush();
  }

  std::ofstream out_;
  ui::FocusHandle focus_;
  std::string shown_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: x11-demo <output-file>\n");
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::app);
  if (!out) {
    std::fprintf(stderr, "x11-demo: cannot open %s\n", argv[1]);
    return 1;
  }

  // Wayland or X11, as the environment says.
  ui::Application application = ui::Application::create(ui::Backend::Auto);
  std::string error;
  application.run([&](ui::App& cx) {
    cx.on_window_closed([](ui::WindowId, ui::App& app) { app.quit(); }).detach();
    auto text_system = std::make_shared<ui::TextSystem>();
    ui::register_builtin_fonts(*text_system);
    ui::use_text_system(cx, std::move(text_system));
    cx.bind_keys({*ui::KeyBinding::make("ctrl-c", CopyText{}, nullptr),
                  *ui::KeyBinding::make("ctrl-v", PasteText{}, nullptr)});

    ui::WindowOptions options;
    options.title = "x11-demo";
    options.app_id = "zelta-x11-demo";
    options.bounds = ui::Bounds{{0, 0}, {480, 200}};
    auto window = cx.open_window<Demo>(options, [&](ui::Window& w, ui::App& app) {
      ui::FocusHandle focus;
      focus.focus(w);
      return app.new_entity<Demo>([&](ui::Context<Demo>&) { return Demo(std::move(out), focus); });
    });
    if (!window) {
      error = window.error();
      cx.quit();
    }
  });
  if (!error.empty()) {
    std::fprintf(stderr, "x11-demo: failed to open window: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
