/*
 * Tests how desktop settings are read on X11: the dpi from the resource text, the scale worked out
 * from it, and single values and the dark or light choice from a binary XSETTINGS blob. The
 * functions take plain strings, so no X server is needed. Blob builds the binary input: its
 * constructor writes the header, each chained call appends one setting, and str() fills in the
 * count last.
 */
#include "ui/platform/x11/desktop_settings.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace ui::x11 {
namespace {

// A value that isn't wholly a positive number gives nothing, not a partial result: "96dpi" is not
// read as 96. Blanks around the key and a trailing CR are accepted.
TEST(X11Resources, XftDpi) {
  struct Case {
    const char* name;
    const char* resources;
    std::optional<float> dpi;
  };
  const Case cases[] = {
      {"Tab", "Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n", 144.0f},
      {"SpacesAndCr", "  Xft.dpi :  120.5 \r\n", 120.5f},
      {"Missing", "Xft.antialias:\t1\n", std::nullopt},
      {"OtherClassIsNotIt", "Foo.Xft.dpi: 200\n", std::nullopt},
      {"Zero", "Xft.dpi: 0\n", std::nullopt},
      {"Negative", "Xft.dpi: -96\n", std::nullopt},
      {"NotANumber", "Xft.dpi: large\n", std::nullopt},
      {"TrailingJunk", "Xft.dpi: 96dpi\n", std::nullopt},
      {"Empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xft_dpi(c.resources), c.dpi);
  }
  // The scale is dpi / 96 held between 0.5 and 8: 144 gives 1.5, 1 would give about 0.01 and is
  // raised to 0.5, and 1e9 is lowered to 8. Without a dpi it is 1.
  EXPECT_EQ(scale_for_dpi(std::nullopt), 1.0f);
  EXPECT_EQ(scale_for_dpi(96.0f), 1.0f);
  EXPECT_EQ(scale_for_dpi(144.0f), 1.5f);
  EXPECT_EQ(scale_for_dpi(1.0f), 0.5f);
  EXPECT_EQ(scale_for_dpi(1e9f), 8.0f);
}

// An XSETTINGS blob in either byte order.
class Blob {
 public:
  explicit Blob(bool big) : big_(big) {
    bytes_ += big ? 'B' : 'l';
    bytes_.append(3, '\0');
    u32(7);  // serial
    // Remembers where the count goes; the zero written next only holds the place until str().
    count_at_ = bytes_.size();
    u32(0);
  }
  Blob& text(std::string_view name, std::string_view value) {
    head(1, name);
    u32(static_cast<std::uint32_t>(value.size()));
    padded(value);
    return *this;
  }
  Blob& number(std::string_view name, std::int32_t value) {
    head(0, name);
    u32(static_cast<std::uint32_t>(value));
    return *this;
  }
  // The 8-byte body has no length in front of it, so a lookup for a later setting must know this
  // type's size to step over it.
  Blob& color(std::string_view name) {
    head(2, name);
    bytes_.append(8, '\x7f');
    return *this;
  }
  // Patches the count into a copy, so bytes_ keeps its placeholder and the builder can still be
  // added to.
  std::string str() const {
    std::string b = bytes_;
    const std::uint32_t n = count_;
    for (int i = 0; i < 4; ++i)
      b[count_at_ + static_cast<std::size_t>(i)] =
          static_cast<char>(n >> (8 * (big_ ? 3 - i : i)));
    return b;
  }

 private:
  // Writes 250 as 00 00 00 fa when big_ is set and as fa 00 00 00 otherwise.
  void u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_ += static_cast<char>(v >> (8 * (big_ ? 3 - i : i)));
  }
  // Fills up to a multiple of four. The outer % 4 keeps a full length from gaining four more
  // bytes: the 13 of "Net/ThemeName" get 3, the 12 of "Adwaita-dark" none.
  void padded(std::string_view s) {
    bytes_ += s;
    bytes_.append((4 - s.size() % 4) % 4, '\0');
  }
  // Starts each setting and counts it, so the count can't drift from the entries. The length
  // written is the name's own, without its padding.
  void head(char type, std::string_view name) {
    ++count_;
    bytes_ += type;
    bytes_ += '\0';
    const auto n = static_cast<std::uint16_t>(name.size());
    bytes_ += static_cast<char>(big_ ? n >> 8 : n & 0xff);
    bytes_ += static_cast<char>(big_ ? n & 0xff : n >> 8);
    padded(name);
    u32(1);  // last-change serial
  }
  bool big_;
  std::string bytes_;
  std::size_t count_at_ = 0;
  std::uint32_t count_ = 0;
};

TEST(X11XSettings, FindsSettingsInEitherByteOrder) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big endian" : "little endian");
    // The theme name comes last, so finding it means stepping correctly over a number and a
    // colour.
    const std::string blob = Blob(big)
                                 .number("Net/DoubleClickTime", 250)
                                 .color("Gtk/Color")
                                 .text("Net/ThemeName", "Adwaita-dark")
                                 .str();
    auto click = find_xsetting(blob, "Net/DoubleClickTime");
    ASSERT_TRUE(click && click->number);
    EXPECT_EQ(*click->number, 250);
    auto theme = find_xsetting(blob, "Net/ThemeName");
    ASSERT_TRUE(theme && theme->text);
    EXPECT_EQ(*theme->text, "Adwaita-dark");
    EXPECT_FALSE(find_xsetting(blob, "Net/Missing"));
    // Cut anywhere, the blob never reads past its end.
    for (std::size_t n = 0; n < blob.size(); ++n) find_xsetting(blob.substr(0, n), "Net/ThemeName");
  }
}

TEST(X11XSettings, AppearanceIsDarkUnlessTheDesktopSaysOtherwise) {
  // With neither a theme name nor a colour scheme to go by, the answer is dark.
  EXPECT_EQ(appearance_from_xsettings(""), Appearance::Dark);
  EXPECT_EQ(appearance_from_xsettings(Blob(false).number("Xft/DPI", 1).str()), Appearance::Dark);
  EXPECT_EQ(appearance_from_xsettings(Blob(false).text("Net/ThemeName", "Adwaita").str()),
            Appearance::Light);
  EXPECT_EQ(appearance_from_xsettings(Blob(true).text("Net/ThemeName", "Breeze-Dark").str()),
            Appearance::Dark);
  // The colour scheme, where the desktop sets it, wins over the theme name.
  EXPECT_EQ(appearance_from_xsettings(Blob(false)
                                          .text("Net/ThemeName", "Adwaita")
                                          .text("Gtk/ColorScheme", "prefer-dark")
                                          .str()),
            Appearance::Dark);
  // A setting of an unknown type stops the walk; nothing is invented.
  std::string broken = Blob(false).text("Net/ThemeName", "Adwaita").str();
  // The header takes 12 bytes (4 for order mark and filler, 4 serial, 4 count), so index 12 is the
  // first setting's type. Blob itself writes only 0, 1 and 2. The same blob left intact gives
  // Light, so Dark shows that the name was not used.
  broken[12] = 9;
  EXPECT_EQ(appearance_from_xsettings(broken), Appearance::Dark);
}

}  // namespace
}  // namespace ui::x11
