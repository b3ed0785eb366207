#pragma once
// The loaded faces and how a ui::Font and a character find one: registered
// families first, fontconfig for the rest. Shared by shaping and
// rasterisation inside TextSystem; UI thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/check.hpp"
#include "ui/font.hpp"
#include "ui/result.hpp"
#include "ui/text/font_id.hpp"
#include "ui/text/text_system.hpp"

typedef struct FT_LibraryRec_* FT_Library;
typedef struct FT_FaceRec_* FT_Face;
typedef struct hb_font_t hb_font_t;
typedef struct _FcConfig FcConfig;

namespace ui::detail {

struct Face {
  std::vector<std::uint8_t> owned;  // empty for static bytes
  std::span<const std::uint8_t> bytes;
  FT_Face ft = nullptr;
  hb_font_t* hb = nullptr;  // scaled to units per em: positions come out in font units
  FaceInfo info;
  float units_per_em = 1000;
  bool color = false;
  float ppem = 0;  // size FreeType is set to, 0 before the first glyph
};

// A face with the synthesis needed to match the weight and style asked for.
struct ResolvedFont {
  std::uint32_t face = 0;
  bool embolden = false;
  bool oblique = false;
  friend auto operator<=>(const ResolvedFont&, const ResolvedFont&) = default;
};

class FaceStore {
 public:
  explicit FaceStore(bool system_fonts);
  ~FaceStore();
  FaceStore(const FaceStore&) = delete;
  FaceStore& operator=(const FaceStore&) = delete;

  Result<void> add(std::vector<std::uint8_t> owned, std::span<const std::uint8_t> bytes, FaceInfo info);
  void set_family_fallbacks(std::string_view family, std::vector<std::string> fallbacks);
  void add_family_alias(std::string_view alias, std::string_view family);

  std::optional<FontId> font_id(const Font& font);
  // See TextSystem::substitute_family.
  std::optional<std::string> substitute_family(const Font& font);
  // `primary` is font_id(font), passed in because the caller has it. With
  // `want_color` (the character asked for emoji presentation) a colour face
  // that has it wins over the others.
  FontId font_for_char(FontId primary, const Font& font, char32_t ch, bool want_color = false);

  const ResolvedFont& resolved(FontId id) const {
    base::check(id.value < fonts_.size(), "font id from another text system");
    return fonts_[id.value];
  }
  Face& face(FontId id) { return *faces_[resolved(id).face]; }
  const Face& face(FontId id) const { return *faces_[resolved(id).face]; }
  FT_Library library() const { return library_; }

 private:
  using FontKey = std::tuple<std::string, std::uint16_t, FontStyle>;

  // The new face's index.
  Result<std::uint32_t> load(std::vector<std::uint8_t> owned, std::span<const std::uint8_t> bytes,
                             unsigned index, FaceInfo info);
  std::optional<std::uint32_t> registered_face(const std::string& family, std::uint16_t weight,
                                               FontStyle style) const;
  std::optional<std::uint32_t> system_face(const std::string& family, std::uint16_t weight,
                                           FontStyle style, bool exact_family);
  std::optional<std::uint32_t> system_face_for_char(char32_t ch, std::uint16_t weight, FontStyle style,
                                                    bool want_color);
  std::optional<std::uint32_t> system_face_from_file(const std::string& path, int index, FaceInfo info);
  std::optional<FontId> family_font(const std::string& family, std::uint16_t weight, FontStyle style,
                                    bool exact_family);
  // The family an alias stands for, or the name itself; both lower-case.
  const std::string& canonical(const std::string& family) const;
  FontId intern(std::uint32_t face, std::uint16_t weight, FontStyle style);
  FcConfig* fontconfig();

  bool system_fonts_;
  FT_Library library_ = nullptr;
  FcConfig* fontconfig_ = nullptr;
  bool fontconfig_failed_ = false;
  std::vector<std::unique_ptr<Face>> faces_;
  std::vector<ResolvedFont> fonts_;
  std::map<ResolvedFont, FontId> font_ids_;
  std::map<std::string, std::vector<std::uint32_t>> families_;  // lower-case name -> registered faces
  std::vector<std::string> family_order_;                       // lower-case, in registration order
  std::map<std::string, std::vector<std::string>> family_fallbacks_;
  std::map<std::string, std::string> family_aliases_;  // lower-case alias -> lower-case family
  std::map<std::pair<FontKey, bool>, std::optional<FontId>> resolved_families_;
  std::map<std::pair<std::string, int>, std::uint32_t> system_files_;
  std::unordered_map<std::uint64_t, std::optional<std::uint32_t>> system_char_faces_;
};

}  // namespace ui::detail
