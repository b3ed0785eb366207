/*
 * Chooses the font face for a requested family, weight and style, and a substitute when that face
 * lacks a character. Faces come from memory through add() or from files that fontconfig names;
 * both ways end in load(), which appends to faces_, and the index there identifies the face from
 * then on. family_font() picks a face and intern() pairs it with synthetic bold or slant to make a
 * FontId, which font_for_char() tests against the character. Lookups are cached, and add() and
 * add_family_alias() empty the family cache because they can change its answers.
 */
#include "ui/text/detail/face_store.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "base/check.hpp"

namespace ui::detail {
namespace {

// Family names are stored and compared in this form, so a name must pass through here before any
// lookup. The unsigned char cast matters because std::tolower is undefined for negative values
// other than EOF.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Weights at or above this count as bold when deciding to embolden a face
// that is lighter than asked for.
constexpr std::uint16_t bold_weight = 600;

// CSS font matching, reduced to one score: a matching style first, then the
// weight nearest in the direction CSS prefers (lighter for light requests,
// heavier for bold ones, 400 to 500 first for normal ones). Lower is better.
int match_score(const FaceInfo& face, std::uint16_t weight, FontStyle style) {
  // For weights from 1 to 1000 the weight penalty stays below 3000, so a face of the right style
  // beats one of the wrong style whatever their weights.
  const int style_penalty = face.style == style ? 0 : 100000;
  const int w = face.weight;
  const int want = weight;
  int weight_penalty;
  if (w == want) {
    weight_penalty = 0;
  } else if (want >= 400 && want <= 500) {
    // For a request of 400, a 500 face scores 100, a 300 face 1100 and a 700 face 2300, so the
    // offsets 1000 and 2000 keep the three groups in order.
    if (w > want && w <= 500)
      weight_penalty = w - want;
    else if (w < want)
      weight_penalty = 1000 + (want - w);
    else
      weight_penalty = 2000 + (w - want);
  } else if (want < 400) {
    weight_penalty = w < want ? want - w : 1000 + (w - want);
  } else {
    // For a request of 700, a 900 face scores 200 and a 600 face 1100, so the heavier one wins
    // though it is further away.
    weight_penalty = w > want ? w - want : 1000 + (want - w);
  }
  return style_penalty + weight_penalty;
}

// Glyph 0 is the missing-glyph shape, so a mapping to it counts as not having the character.
bool has_char(const Face& face, char32_t ch) {
  hb_codepoint_t glyph = 0;
  return hb_font_get_nominal_glyph(face.hb, ch, &glyph) && glyph != 0;
}

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
  // Opening at the end makes tellg() give the file size. Empty files are refused as well as
  // unreadable ones, so a returned buffer has at least one byte.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size <= 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::nullopt;
  return bytes;
}

// A property the pattern lacks leaves the FaceInfo default in place. fontconfig has its own weight
// scale, so weights are converted: its bold, 200, becomes 700. Every slant other than roman counts
// as italic, oblique included.
FaceInfo info_from_pattern(FcPattern* pattern) {
  FaceInfo info;
  FcChar8* family = nullptr;
  if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch)
    info.family = reinterpret_cast<const char*>(family);
  double weight = 0;
  if (FcPatternGetDouble(pattern, FC_WEIGHT, 0, &weight) == FcResultMatch)
    info.weight = static_cast<std::uint16_t>(FcWeightToOpenTypeDouble(weight));
  else if (int w = 0; FcPatternGetInteger(pattern, FC_WEIGHT, 0, &w) == FcResultMatch)
    info.weight = static_cast<std::uint16_t>(FcWeightToOpenType(w));
  int slant = 0;
  if (FcPatternGetInteger(pattern, FC_SLANT, 0, &slant) == FcResultMatch)
    info.style = slant == FC_SLANT_ROMAN ? FontStyle::Normal : FontStyle::Italic;
  return info;
}

// Names that fontconfig maps to a real family by its configuration. The comparison is exact, so
// `family` must already be lower-case.
bool is_generic_family(std::string_view family) {
  for (std::string_view generic : {"monospace", "mono", "sans-serif", "sans", "serif", "emoji", "system-ui"})
    if (family == generic) return true;
  return false;
}

// A face can list several family names (its own and a typographic family).
bool has_family(FcPattern* pattern, const std::string& family) {
  // `family` must already be lower-case, as only the pattern's names are converted here.
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &name) == FcResultMatch; ++i)
    if (lower(reinterpret_cast<const char*>(name)) == family) return true;
  return false;
}

// The caller owns the returned pattern and must destroy it.
FcPattern* base_pattern(std::uint16_t weight, FontStyle style) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, style == FontStyle::Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  return pattern;
}

}  // namespace

FaceStore::FaceStore(bool system_fonts) : system_fonts_(system_fonts) {
  base::check(FT_Init_FreeType(&library_) == 0, "FreeType failed to initialise");
}

FaceStore::~FaceStore() {
  // Faces go before the library, because FT_Done_FreeType would free the remaining FreeType faces
  // itself and leave these pointers dangling. The font bytes outlast both, since the Face objects
  // are destroyed after this body.
  for (auto& face : faces_) {
    hb_font_destroy(face->hb);
    FT_Done_Face(face->ft);
  }
  FT_Done_FreeType(library_);
  if (fontconfig_) FcConfigDestroy(fontconfig_);
}

// Takes the font data either in `owned`, which the new Face keeps, or, when that is empty, in
// `bytes`, which is not copied and must outlive the store. On failure nothing is appended to
// faces_.
Result<std::uint32_t> FaceStore::load(std::vector<std::uint8_t> owned, std::span<const std::uint8_t> bytes,
                                      unsigned index, FaceInfo info) {
  auto face = std::make_unique<Face>();
  face->owned = std::move(owned);
  // The span must be taken after the move, from the buffer the Face now holds. The Face sits on
  // the heap, so the span stays valid when faces_ reallocates.
  face->bytes = face->owned.empty() ? bytes : std::span<const std::uint8_t>(face->owned);
  FT_Face ft = nullptr;
  // FreeType does not copy this memory and reads glyphs from it later.
  const FT_Error status = FT_New_Memory_Face(library_, face->bytes.data(),
                                             static_cast<FT_Long>(face->bytes.size()),
                                             static_cast<FT_Long>(index), &ft);
  if (status != 0) {
    const std::string why = "not a font FreeType can read (error " + std::to_string(status) + ")";
    return Result<std::uint32_t>::failure(why);
  }
  face->ft = ft;
  // No destroy callback is given because the bytes belong to the Face or to the caller, not to
  // HarfBuzz.
  hb_blob_t* blob = hb_blob_create(reinterpret_cast<const char*>(face->bytes.data()),
                                   static_cast<unsigned>(face->bytes.size()), HB_MEMORY_MODE_READONLY,
                                   nullptr, nullptr);
  // fontconfig puts a variable font's named instance in the index's high
  // bits; HarfBuzz wants only the face's position in a collection.
  hb_face_t* hb_face = hb_face_create(blob, index & 0xffff);
  // The HarfBuzz face holds its own reference to the blob, as the font does to the face below, so
  // the local ones are released at once.
  hb_blob_destroy(blob);
  face->units_per_em = static_cast<float>(hb_face_get_upem(hb_face));
  face->hb = hb_font_create(hb_face);
  hb_face_destroy(hb_face);
  const int upem = static_cast<int>(face->units_per_em);
  // With the scale equal to the units per em, HarfBuzz reports positions in font units: an advance
  // of 600 in a 1000-unit font comes out as 600.
  hb_font_set_scale(face->hb, upem, upem);
  face->color = FT_HAS_COLOR(ft);
  face->info = std::move(info);
  faces_.push_back(std::move(face));
  return static_cast<std::uint32_t>(faces_.size() - 1);
}

Result<void> FaceStore::add(std::vector<std::uint8_t> owned, std::span<const std::uint8_t> bytes,
                            FaceInfo info) {
  // Taken before `info` is moved from in the next call.
  const std::string family = lower(info.family);
  auto index = load(std::move(owned), bytes, 0, std::move(info));
  if (!index) return std::move(index).error();
  auto [it, inserted] = families_.try_emplace(family);
  // Records each family once, in order of first registration. The first one added becomes the last
  // resort in family_font(), so the order of add() calls matters.
  if (inserted) family_order_.push_back(family);
  it->second.push_back(*index);
  // A new face may match better than what was resolved before.
  resolved_families_.clear();
  return {};
}

void FaceStore::set_family_fallbacks(std::string_view family, std::vector<std::string> fallbacks) {
  // Replaces any earlier list. font_for_char() looks the list up under the canonical name, so set
  // it for the real family and not for an alias.
  family_fallbacks_[lower(family)] = std::move(fallbacks);
}

// Follows a single step, so an alias of an alias is not resolved further. The result may refer to
// the argument itself, so a caller that passes a temporary must use it within the same expression.
const std::string& FaceStore::canonical(const std::string& family) const {
  auto it = family_aliases_.find(family);
  return it == family_aliases_.end() ? family : it->second;
}

void FaceStore::add_family_alias(std::string_view alias, std::string_view family) {
  family_aliases_[lower(alias)] = lower(family);
  resolved_families_.clear();
}

std::optional<std::uint32_t> FaceStore::registered_face(const std::string& family, std::uint16_t weight,
                                                        FontStyle style) const {
  auto it = families_.find(canonical(family));
  if (it == families_.end()) return std::nullopt;
  const auto& candidates = it->second;
  // The list cannot be empty, since add() fills an entry as soon as it creates it. On equal scores
  // the face registered first wins.
  return *std::min_element(candidates.begin(), candidates.end(), [&](std::uint32_t a, std::uint32_t b) {
    return match_score(faces_[a]->info, weight, style) < match_score(faces_[b]->info, weight, style);
  });
}

FcConfig* FaceStore::fontconfig() {
  // A failed load is remembered, so the message below is printed once per store and later lookups
  // return null straight away.
  if (!system_fonts_ || fontconfig_failed_) return nullptr;
  if (!fontconfig_) {
    // Our own configuration object, not the library's global one, so tests can
    // point FONTCONFIG_FILE elsewhere and each text system sees its own set.
    fontconfig_ = FcInitLoadConfigAndFonts();
    if (!fontconfig_) {
      std::fprintf(stderr, "zelta: fontconfig failed to load; only built-in fonts are available\n");
      fontconfig_failed_ = true;
    }
  }
  return fontconfig_;
}

std::optional<std::uint32_t> FaceStore::system_face_from_file(const std::string& path, int index,
                                                              FaceInfo info) {
  // The index is part of the key because one collection file can hold several faces; each is
  // loaded as a separate Face.
  const auto key = std::make_pair(path, index);
  if (auto it = system_files_.find(key); it != system_files_.end()) return it->second;
  auto bytes = read_file(path);
  if (!bytes) return std::nullopt;
  auto face = load(std::move(*bytes), {}, static_cast<unsigned>(index), std::move(info));
  if (!face) return std::nullopt;  // a file fontconfig lists but FreeType cannot read
  system_files_.emplace(key, *face);
  return *face;
}

std::optional<std::uint32_t> FaceStore::system_face(const std::string& family, std::uint16_t weight,
                                                    FontStyle style, bool exact_family) {
  FcConfig* config = fontconfig();
  if (!config) return std::nullopt;
  FcPattern* pattern = base_pattern(weight, style);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // fontconfig expects both substitutions before a match: the first applies the configuration's
  // rules, the second fills in properties still unset.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return std::nullopt;
  std::optional<std::uint32_t> face;
  FcChar8* file = nullptr;
  int index = 0;
  FaceInfo info = info_from_pattern(match);
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
      (!exact_family || has_family(match, family))) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    face = system_face_from_file(reinterpret_cast<const char*>(file), index, std::move(info));
  }
  // `file` points into this pattern, so it is destroyed only after the path has been used.
  FcPatternDestroy(match);
  return face;
}

std::optional<std::uint32_t> FaceStore::system_face_for_char(char32_t ch, std::uint16_t weight,
                                                             FontStyle style, bool want_color) {
  // Packs the request into one number without overlap: the character in bits 0 to 31, the weight
  // in 32 to 47, italic in 48 and colour in 49. "A" at weight 400, upright and without colour,
  // gives 0x19000000041.
  const std::uint64_t key = std::uint64_t{ch} | std::uint64_t{weight} << 32 |
                            std::uint64_t{style == FontStyle::Italic} << 48 | std::uint64_t{want_color} << 49;
  if (auto it = system_char_faces_.find(key); it != system_char_faces_.end()) return it->second;
  std::optional<std::uint32_t> found;
  if (FcConfig* config = fontconfig()) {
    FcPattern* pattern = base_pattern(weight, style);
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, ch);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    // The pattern keeps its own reference to the set, so ours can go.
    FcCharSetDestroy(wanted);
    if (want_color) FcPatternAddBool(pattern, FC_COLOR, FcTrue);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    // FcFalse turns trimming off. Trimming drops fonts that add no new characters to those ranked
    // before them, which could remove a usable face when an earlier one turns out to be
    // unreadable.
    FcFontSet* set = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy(pattern);
    // The sort ranks by everything in the pattern; the first that really has
    // the character wins.
    for (int i = 0; set && i < set->nfont && !found; ++i) {
      FcPattern* candidate = set->fonts[i];
      FcCharSet* charset = nullptr;
      FcChar8* file = nullptr;
      FcBool color = FcFalse;
      if (FcPatternGetCharSet(candidate, FC_CHARSET, 0, &charset) != FcResultMatch ||
          !FcCharSetHasChar(charset, ch) ||
          (want_color && (FcPatternGetBool(candidate, FC_COLOR, 0, &color) != FcResultMatch || !color)) ||
          FcPatternGetString(candidate, FC_FILE, 0, &file) != FcResultMatch)
        continue;
      int index = 0;
      FcPatternGetInteger(candidate, FC_INDEX, 0, &index);
      auto face = system_face_from_file(reinterpret_cast<const char*>(file), index,
                                        info_from_pattern(candidate));
      // The loaded face is asked as well, so a wrong character list from fontconfig does not end
      // the search; the next candidate is tried.
      if (face && has_char(*faces_[*face], ch)) found = face;
    }
    if (set) FcFontSetDestroy(set);
  }
  // Misses are stored too, so a character that no font has costs one sort per weight, style and
  // colour choice.
  system_char_faces_.emplace(key, found);
  return found;
}

// Turns a face and the wanted weight and style into an id, the font's index in fonts_. Requests
// that end in the same face and the same effects share one: with just a 400 face, weights 400 and
// 500 give the same id.
FontId FaceStore::intern(std::uint32_t face, std::uint16_t weight, FontStyle style) {
  const FaceInfo& info = faces_[face]->info;
  ResolvedFont font{face, false, false};
  // Colour glyphs are bitmaps or layered paints; emboldening or slanting
  // them looks broken, so they are drawn as they are.
  if (!faces_[face]->color) {
    // A 400 face asked for 700 is emboldened; a 600 face asked for 700 is not, because it already
    // counts as bold.
    font.embolden = weight >= bold_weight && info.weight < bold_weight;
    font.oblique = style == FontStyle::Italic && info.style == FontStyle::Normal;
  }
  if (auto it = font_ids_.find(font); it != font_ids_.end()) return it->second;
  const FontId id{static_cast<std::uint32_t>(fonts_.size())};
  fonts_.push_back(font);
  font_ids_.emplace(font, id);
  return id;
}

std::optional<FontId> FaceStore::family_font(const std::string& family, std::uint16_t weight,
                                             FontStyle style, bool exact_family) {
  // exact_family belongs to the key because the same request can give a face without it and
  // nothing with it.
  const auto key = std::make_pair(FontKey{family, weight, style}, exact_family);
  if (auto it = resolved_families_.find(key); it != resolved_families_.end()) return it->second;
  // A family that is neither registered nor installed gets the first
  // registered family (the built-in monospace face), not whatever fontconfig
  // substitutes, which is usually a proportional sans. Generic names are
  // fontconfig's to resolve.
  std::optional<std::uint32_t> face = registered_face(family, weight, style);
  // An unknown name such as "nosuchfont" must match exactly here, so it finds nothing and goes on
  // to the first registered family. "monospace" may take whatever fontconfig chooses, unless the
  // caller wants an exact family.
  if (!face) face = system_face(family, weight, style, exact_family || !is_generic_family(family));
  if (!face && !exact_family && !family_order_.empty())
    face = registered_face(family_order_.front(), weight, style);
  // Reached for inexact requests when the steps above gave no face, for example when nothing is
  // registered. Any face fontconfig offers is then better than none.
  if (!face && !exact_family) face = system_face(family, weight, style, false);
  std::optional<FontId> id;
  if (face) id = intern(*face, weight, style);
  resolved_families_.emplace(key, id);
  return id;
}

std::optional<FontId> FaceStore::font_id(const Font& font) {
  return family_font(lower(font.family), font.weight, font.style, false);
}

// Names the family drawn in place of the one asked for. It gives nullopt when there is nothing to
// report: the family is available, empty or generic, or no font was found.
std::optional<std::string> FaceStore::substitute_family(const Font& font) {
  const std::string family = lower(font.family);
  if (family.empty() || is_generic_family(family) || registered_face(family, font.weight, font.style) ||
      system_face(family, font.weight, font.style, true))
    return std::nullopt;
  const std::optional<FontId> used = font_id(font);
  if (!used) return std::nullopt;
  return face(*used).info.family;
}

// Tries the primary font, the fallbacks set for its family, the font's own fallbacks and then the
// system fonts, and the first that has the character wins. If a colour glyph was wanted and none
// was found, the whole search runs again without that demand.
FontId FaceStore::font_for_char(FontId primary, const Font& font, char32_t ch, bool want_color) {
  const auto fits = [&](FontId id) { return has_char(face(id), ch) && (!want_color || face(id).color); };
  if (fits(primary)) return primary;
  auto try_families = [&](const std::vector<std::string>& families) -> std::optional<FontId> {
    for (const auto& family : families) {
      // The exact lookup makes a fallback family that is missing yield nothing. Otherwise the
      // first registered family could stand in for it and win over fallbacks later in the list.
      auto id = family_font(lower(family), font.weight, font.style, true);
      if (id && fits(*id)) return id;
    }
    return std::nullopt;
  };
  if (auto it = family_fallbacks_.find(canonical(lower(font.family))); it != family_fallbacks_.end())
    if (auto id = try_families(it->second)) return *id;
  if (auto id = try_families(font.fallbacks)) return *id;
  if (auto face = system_face_for_char(ch, font.weight, font.style, want_color))
    return intern(*face, font.weight, font.style);
  // No colour face has it: draw it as text rather than not at all.
  if (want_color) return font_for_char(primary, font, ch, false);
  // No face has the character, so the caller gets the primary font even though it lacks the glyph.
  return primary;
}

}  // namespace ui::detail
