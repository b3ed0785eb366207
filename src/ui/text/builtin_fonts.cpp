#include "ui/text/builtin_fonts.hpp"

#include <cstdint>
#include <span>
#include <string>

#include "base/check.hpp"
#include "ui/text/text_system.hpp"

// The font files are copied into .rodata at build time from the installed
// Debian packages (fonts-jetbrains-mono, fonts-font-awesome, fonts-powerline),
// so no font file lives in the repository and the binary needs none at run time.
#define ZELTA_EMBED(name, path)                   \
  ".balign 16\n"                                  \
  ".global zelta_font_" name "\n"                 \
  ".hidden zelta_font_" name "\n"                 \
  "zelta_font_" name ":\n"                        \
  ".incbin \"" path "\"\n"                        \
  ".global zelta_font_" name "_end\n"             \
  ".hidden zelta_font_" name "_end\n"             \
  "zelta_font_" name "_end:\n"

asm(".section .rodata\n"
    ZELTA_EMBED("regular", "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf")
    ZELTA_EMBED("bold", "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Bold.ttf")
    ZELTA_EMBED("italic", "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Italic.ttf")
    ZELTA_EMBED("bold_italic", "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-BoldItalic.ttf")
    ZELTA_EMBED("awesome", "/usr/share/fonts/opentype/font-awesome/FontAwesome.otf")
    ZELTA_EMBED("powerline", "/usr/share/fonts/opentype/PowerlineSymbols.otf")
    ".previous\n");

#undef ZELTA_EMBED

extern "C" {
extern const std::uint8_t zelta_font_regular[], zelta_font_regular_end[];
extern const std::uint8_t zelta_font_bold[], zelta_font_bold_end[];
extern const std::uint8_t zelta_font_italic[], zelta_font_italic_end[];
extern const std::uint8_t zelta_font_bold_italic[], zelta_font_bold_italic_end[];
extern const std::uint8_t zelta_font_awesome[], zelta_font_awesome_end[];
extern const std::uint8_t zelta_font_powerline[], zelta_font_powerline_end[];
}

namespace ui {
namespace {

// Family names of the icon faces inside the text system; they are found only
// through the built-in family's fallbacks.
constexpr const char* icons_family = "Zelta Builtin Icons";
constexpr const char* powerline_family = "Zelta Builtin Powerline";

std::span<const std::uint8_t> bytes(const std::uint8_t* begin, const std::uint8_t* end) {
  return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace

void register_builtin_fonts(TextSystem& text_system) {
  const std::string family(builtin_family);
  struct Embedded {
    std::span<const std::uint8_t> data;
    FaceInfo info;
  };
  const Embedded faces[] = {
      {bytes(zelta_font_regular, zelta_font_regular_end), {family, 400, FontStyle::Normal}},
      {bytes(zelta_font_bold, zelta_font_bold_end), {family, 700, FontStyle::Normal}},
      {bytes(zelta_font_italic, zelta_font_italic_end), {family, 400, FontStyle::Italic}},
      {bytes(zelta_font_bold_italic, zelta_font_bold_italic_end), {family, 700, FontStyle::Italic}},
      {bytes(zelta_font_awesome, zelta_font_awesome_end), {icons_family, 400, FontStyle::Normal}},
      {bytes(zelta_font_powerline, zelta_font_powerline_end), {powerline_family, 400, FontStyle::Normal}},
  };
  for (const Embedded& face : faces) {
    auto added = text_system.add_static_font(face.data, face.info);
    base::check(added.ok(), "a built-in font failed to load");
  }
  text_system.set_family_fallbacks(builtin_family, {icons_family, powerline_family});
  // The faces' own short family name finds them too.
  text_system.add_family_alias("JetBrainsMono NFM", builtin_family);
}

}  // namespace ui
