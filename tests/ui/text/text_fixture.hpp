#pragma once
// Shared set-up for text tests: a fontconfig pinned to fonts the setup
// script installs, so fallback results do not depend on the machine, and
// text systems with the built-in faces.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <unistd.h>

#include "ui/text/builtin_fonts.hpp"
#include "ui/text/text_system.hpp"

namespace ui::text_test {

// The colour emoji face (fonts-noto-color-emoji) is the only system font the
// pinned configuration sees.
inline constexpr const char* emoji_font_file = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

// Points FONTCONFIG_FILE at a configuration whose only font directory holds
// a link to the emoji face. It lives in a per-user temporary directory that
// later runs reuse, so fontconfig's cache there spares each test process a
// scan of the face; concurrent test processes write the same files, each
// through a rename. Idempotent; call before the first text system that uses
// fontconfig is created.
inline void pin_fontconfig() {
  static const bool pinned = [] {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("zelta-text-test-" + std::to_string(::getuid()));
    const std::string unique = "." + std::to_string(::getpid());
    std::error_code ec;
    fs::create_directories(root / "fonts", ec);
    const fs::path link = root / "fonts" / "NotoColorEmoji.ttf";
    if (!fs::exists(link)) {
      fs::create_symlink(emoji_font_file, link.string() + unique, ec);
      fs::rename(link.string() + unique, link, ec);
    }
    const fs::path conf = root / "fonts.conf";
    std::ofstream(conf.string() + unique)
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
        << "<fontconfig>\n  <dir>" << (root / "fonts").string() << "</dir>\n"
        << "  <cachedir>" << (root / "cache").string() << "</cachedir>\n</fontconfig>\n";
    fs::rename(conf.string() + unique, conf, ec);
    ::setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    return true;
  }();
  (void)pinned;
}

// A text system with the built-in faces; `system_fonts` adds the pinned
// fontconfig for fallbacks.
inline std::unique_ptr<TextSystem> make_text_system(bool system_fonts, TextSystemOptions options = {}) {
  if (system_fonts) pin_fontconfig();
  options.system_fonts = system_fonts;
  auto ts = std::make_unique<TextSystem>(options);
  register_builtin_fonts(*ts);
  return ts;
}

inline Font builtin_font(std::uint16_t weight = 400, FontStyle style = FontStyle::Normal) {
  Font font;
  font.family = std::string(builtin_family);
  font.weight = weight;
  font.style = style;
  return font;
}

inline TextRun run_of(std::size_t length, Font font) {
  TextRun run;
  run.length = length;
  run.font = std::move(font);
  return run;
}

}  // namespace ui::text_test
