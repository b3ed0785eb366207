#include "ui/text/detail/shape.hpp"

#include <hb-aat.h>
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "ui/text/detail/face_store.hpp"
#include "ui/text/detail/utf8.hpp"
#include "unicode/emoji.hpp"

namespace ui::detail {
namespace {

constexpr char32_t zero_width_joiner = 0x200d;
constexpr char32_t emoji_presentation_selector = 0xfe0f;
constexpr char32_t text_presentation_selector = 0xfe0e;

bool is_control(char32_t ch) { return ch < 0x20 || (ch >= 0x7f && ch < 0xa0); }

// Moves a run boundary that falls inside a UTF-8 sequence to its end.
std::size_t snap_to_char_end(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  const std::size_t start = char_start(text, pos);
  return start == pos ? pos : start + decode_utf8(text, start).length;
}

// In place: kept runs move down over the dropped ones.
std::vector<TextRun> normalise_runs(std::string_view text, std::vector<TextRun> runs) {
  std::size_t kept = 0;
  std::size_t pos = 0;
  for (TextRun& run : runs) {
    if (pos >= text.size()) break;
    const std::size_t end = snap_to_char_end(text, pos + std::min(run.length, text.size() - pos));
    if (end == pos) continue;
    run.length = end - pos;
    if (&runs[kept] != &run) runs[kept] = std::move(run);
    ++kept;
    pos = end;
  }
  if (pos < text.size() && !runs.empty()) {
    if (kept == 0) {
      // Every run was empty: the last one covers the text.
      if (runs.size() > 1) runs.front() = std::move(runs.back());
      runs.front().length = 0;
      kept = 1;
    }
    runs[kept - 1].length += text.size() - pos;
  }
  runs.resize(kept);
  return runs;
}

std::vector<hb_feature_t> hb_features(const Font& font) {
  std::vector<hb_feature_t> features;
  for (const FontFeature& f : font.features)
    features.push_back({HB_TAG(f.tag[0], f.tag[1], f.tag[2], f.tag[3]), f.value, HB_FEATURE_GLOBAL_START,
                        HB_FEATURE_GLOBAL_END});
  return features;
}

// A font's tables are outside input: counts and offsets may point
// anywhere and repeat. Reads past the end give 0, and a table that needs
// more reads than any real font does gives no table at all (every span
// then goes through HarfBuzz).
constexpr std::size_t max_table_reads = std::size_t{1} << 22;

// Big-endian reads from a font table.
struct TableReader {
  const std::uint8_t* data;
  std::size_t size;
  mutable std::size_t reads = 0;
  std::uint32_t u16(std::size_t at) const {
    ++reads;
    return at + 2 <= size && !exhausted() ? std::uint32_t{data[at]} << 8 | data[at + 1] : 0;
  }
  std::uint32_t u32(std::size_t at) const { return u16(at) << 16 | u16(at + 2); }
  bool exhausted() const { return reads > max_table_reads; }
};

// The glyphs of the Coverage table at `at`, in coverage index order.
std::vector<hb_codepoint_t> coverage_glyphs(const TableReader& t, std::size_t at) {
  std::vector<hb_codepoint_t> glyphs;
  const std::uint32_t format = t.u16(at), count = t.u16(at + 2);
  for (std::uint32_t i = 0; i < count && !t.exhausted(); ++i) {
    if (format == 1) {
      glyphs.push_back(t.u16(at + 4 + 2 * std::size_t{i}));
    } else if (format == 2) {
      const std::size_t range = at + 4 + 6 * std::size_t{i};
      const std::uint32_t first = t.u16(range), last = t.u16(range + 2);
      // Each glyph id once at most in a real coverage.
      if (last >= first && glyphs.size() + (last - first) <= 0xffff)
        for (std::uint32_t g = first; g <= last; ++g) glyphs.push_back(g);
    }
  }
  return glyphs;
}

void add_coverage(const TableReader& t, std::size_t at, hb_set_t* out) {
  const std::uint32_t format = t.u16(at), count = t.u16(at + 2);
  for (std::uint32_t i = 0; i < count && !t.exhausted(); ++i) {
    if (format == 1) {
      hb_set_add(out, t.u16(at + 4 + 2 * std::size_t{i}));
    } else if (format == 2) {
      const std::size_t range = at + 4 + 6 * std::size_t{i};
      const std::uint32_t first = t.u16(range), last = t.u16(range + 2);
      if (first <= last) hb_set_add_range(out, first, last);
    }
  }
}

// A ligature substitution's glyphs, first and components, of the
// ligatures made of `ascii` glyphs alone: no other can form.
void add_ascii_ligatures(const TableReader& t, std::size_t sub, const hb_set_t* ascii, hb_set_t* touched) {
  const std::vector<hb_codepoint_t> firsts = coverage_glyphs(t, sub + t.u16(sub + 2));
  const std::uint32_t sets = t.u16(sub + 4);
  for (std::uint32_t i = 0; i < sets && i < firsts.size() && !t.exhausted(); ++i) {
    if (!hb_set_has(ascii, firsts[i])) continue;
    const std::size_t set = sub + t.u16(sub + 6 + 2 * std::size_t{i});
    const std::uint32_t count = t.u16(set);
    for (std::uint32_t k = 0; k < count && !t.exhausted(); ++k) {
      const std::size_t lig = set + t.u16(set + 2 + 2 * std::size_t{k});
      const std::uint32_t components = t.u16(lig + 2);
      // Components after the first, which the coverage gives.
      const auto component = [&](std::uint32_t c) { return t.u16(lig + 4 + 2 * std::size_t{c - 1}); };
      bool all = true;
      for (std::uint32_t c = 1; all && c < components; ++c) all = hb_set_has(ascii, component(c));
      if (!all) continue;
      hb_set_add(touched, firsts[i]);
      for (std::uint32_t c = 1; c < components; ++c) hb_set_add(touched, component(c));
    }
  }
}

bool coverage_meets(const TableReader& t, std::size_t at, const hb_set_t* glyphs) {
  hb_set_t* covered = hb_set_create();
  add_coverage(t, at, covered);
  hb_set_intersect(covered, glyphs);
  const bool meets = !hb_set_is_empty(covered);
  hb_set_destroy(covered);
  return meets;
}

// A lookup's type and subtables, an extension's unwrapped; type 0 for what
// cannot be read.
struct Lookup {
  std::uint32_t type = 0;
  std::vector<std::size_t> subtables;
};

Lookup read_lookup(const TableReader& t, unsigned index, std::uint32_t extension_type) {
  const std::size_t list = t.u16(8);
  if (list == 0 || index >= t.u16(list)) return {};
  const std::size_t at = list + t.u16(list + 2 + 2 * std::size_t{index});
  Lookup lookup{t.u16(at), {}};
  const std::uint32_t count = t.u16(at + 4);
  for (std::uint32_t i = 0; i < count; ++i) lookup.subtables.push_back(at + t.u16(at + 6 + 2 * std::size_t{i}));
  if (lookup.type == extension_type) {
    std::uint32_t wrapped = 0;
    for (std::size_t& sub : lookup.subtables) {
      const std::uint32_t type = t.u16(sub + 2);
      if (type == extension_type || (wrapped != 0 && type != wrapped)) return {};
      wrapped = type;
      sub += t.u32(sub + 4);
    }
    lookup.type = wrapped;
  }
  return lookup;
}

// The glyphs a lookup may substitute or move in a buffer that holds only
// glyphs of `ascii`, added to `touched`. A lookup acts only where the
// glyph at hand is in its coverage, so a buffer without any of those
// glyphs is left alone by it. Three kinds are read from the table itself,
// because their glyph sets name glyphs they never act on in such a buffer:
// mark attachment (GPOS 4, 5, 6) acts only on the glyphs of its first
// coverage, the attaching marks; a ligature (GSUB 4) forms only when all
// its components are there; a chained context by coverages (GSUB 6, GPOS
// 8, format 3) is one rule per subtable, and a rule with a position no
// ASCII glyph can fill never matches. Every other lookup counts with all
// its input glyphs.
void add_touched(hb_face_t* face, const TableReader& t, hb_tag_t table, unsigned index, const hb_set_t* ascii,
                 hb_set_t* touched) {
  const bool gpos = table == HB_OT_TAG_GPOS;
  const Lookup lookup = read_lookup(t, index, gpos ? 9 : 7);
  if (gpos && lookup.type >= 4 && lookup.type <= 6) {
    for (std::size_t sub : lookup.subtables) add_coverage(t, sub + t.u16(sub + 2), touched);
    return;
  }
  if (!gpos && lookup.type == 4) {
    for (std::size_t sub : lookup.subtables) add_ascii_ligatures(t, sub, ascii, touched);
    return;
  }
  const bool chained = lookup.type == (gpos ? 8u : 6u) && !lookup.subtables.empty() &&
                       std::all_of(lookup.subtables.begin(), lookup.subtables.end(),
                                   [&t](std::size_t sub) { return t.u16(sub) == 3; });
  if (!chained) {
    hb_ot_layout_lookup_collect_glyphs(face, table, index, nullptr, touched, nullptr, nullptr);
    return;
  }
  for (std::size_t sub : lookup.subtables) {
    if (t.exhausted()) return;
    // Backtrack, input and lookahead coverages, each a count and offsets.
    std::vector<std::size_t> coverages[3];
    std::size_t at = sub + 2;
    for (auto& list : coverages) {
      const std::uint32_t count = t.u16(at);
      for (std::uint32_t i = 0; i < count; ++i) list.push_back(sub + t.u16(at + 2 + 2 * std::size_t{i}));
      at += 2 + 2 * std::size_t{count};
    }
    const bool can_match = std::all_of(coverages, coverages + 3, [&](const std::vector<std::size_t>& list) {
      return std::all_of(list.begin(), list.end(), [&](std::size_t c) { return coverage_meets(t, c, ascii); });
    });
    if (can_match)
      for (std::size_t c : coverages[1]) add_coverage(t, c, touched);
  }
}

// HarfBuzz turns the fraction features on only around U+2044 FRACTION
// SLASH, which no ASCII span holds: their lookups act nowhere else, unless
// the font asks for them or another feature of the face shares them.
hb_set_t* fraction_only_lookups(hb_face_t* face, hb_tag_t table, const std::vector<hb_feature_t>& asked) {
  constexpr hb_tag_t fraction[] = {HB_TAG('f', 'r', 'a', 'c'), HB_TAG('n', 'u', 'm', 'r'),
                                    HB_TAG('d', 'n', 'o', 'm')};
  const auto is_fraction = [&](hb_tag_t tag) {
    return std::find(std::begin(fraction), std::end(fraction), tag) != std::end(fraction);
  };
  hb_set_t* only = hb_set_create();
  for (const hb_feature_t& f : asked)
    if (is_fraction(f.tag) && f.value != 0) return only;
  std::vector<hb_tag_t> tags(hb_ot_layout_table_get_feature_tags(face, table, 0, nullptr, nullptr));
  unsigned count = static_cast<unsigned>(tags.size());
  hb_ot_layout_table_get_feature_tags(face, table, 0, &count, tags.data());
  tags.resize(count);
  std::vector<hb_tag_t> others;
  for (hb_tag_t tag : tags)
    if (!is_fraction(tag)) others.push_back(tag);
  others.push_back(HB_TAG_NONE);
  const hb_tag_t fractions[] = {fraction[0], fraction[1], fraction[2], HB_TAG_NONE};
  hb_set_t* shared = hb_set_create();
  hb_ot_layout_collect_lookups(face, table, nullptr, nullptr, fractions, only);
  hb_ot_layout_collect_lookups(face, table, nullptr, nullptr, others.data(), shared);
  hb_set_subtract(only, shared);
  hb_set_destroy(shared);
  return only;
}

// The glyphs any lookup of `table` in the plan may substitute or move in a
// buffer of `ascii` glyphs; false when the table could not be read.
bool add_lookup_inputs(hb_face_t* face, hb_shape_plan_t* plan, hb_tag_t table,
                       const std::vector<hb_feature_t>& asked, const hb_set_t* ascii, hb_set_t* touched) {
  hb_blob_t* blob = hb_face_reference_table(face, table);
  unsigned size = 0;
  const char* data = hb_blob_get_data(blob, &size);
  const TableReader reader{reinterpret_cast<const std::uint8_t*>(data), data ? size : 0};
  hb_set_t* lookups = hb_set_create();
  hb_ot_shape_plan_collect_lookups(plan, table, lookups);
  hb_set_t* fractions = fraction_only_lookups(face, table, asked);
  hb_set_subtract(lookups, fractions);
  hb_set_destroy(fractions);
  for (hb_codepoint_t lookup = HB_SET_VALUE_INVALID; hb_set_next(lookups, &lookup) && !reader.exhausted();)
    add_touched(face, reader, table, lookup, ascii, touched);
  hb_set_destroy(lookups);
  hb_blob_destroy(blob);
  return !reader.exhausted();
}

AsciiTable build_ascii_table(const Face& face, hb_buffer_t* buffer, const Font& font) {
  const std::vector<hb_feature_t> features = hb_features(font);
  hb_face_t* hb_face = hb_font_get_face(face.hb);
  // A span of ASCII is Latin when it holds a letter and has no script when
  // it holds only digits and punctuation; both plans count.
  hb_set_t* ascii = hb_set_create();
  for (char c = AsciiTable::first; c <= AsciiTable::last; ++c) {
    hb_codepoint_t glyph = 0;
    if (hb_font_get_nominal_glyph(face.hb, static_cast<hb_codepoint_t>(c), &glyph)) hb_set_add(ascii, glyph);
  }
  hb_set_t* touched = hb_set_create();
  bool read = true;
  for (const char* sample : {"a", "0"}) {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, sample, -1, 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_segment_properties_t props;
    hb_buffer_get_segment_properties(buffer, &props);
    hb_shape_plan_t* plan = hb_shape_plan_create_cached(hb_face, &props, features.data(),
                                                        static_cast<unsigned>(features.size()), nullptr);
    read = add_lookup_inputs(hb_face, plan, HB_OT_TAG_GSUB, features, ascii, touched) && read;
    read = add_lookup_inputs(hb_face, plan, HB_OT_TAG_GPOS, features, ascii, touched) && read;
    hb_shape_plan_destroy(plan);
  }
  AsciiTable table;
  std::string plain;
  for (char c = AsciiTable::first; c <= AsciiTable::last; ++c) {
    AsciiTable::Entry& e = table.entries[static_cast<std::size_t>(c - AsciiTable::first)];
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(face.hb, static_cast<hb_codepoint_t>(c), &glyph) || glyph == 0 ||
        hb_set_has(touched, glyph))
      continue;
    e = {glyph, hb_font_get_glyph_h_advance(face.hb, glyph), true};
    plain += c;
  }
  hb_set_destroy(touched);
  hb_set_destroy(ascii);
  // Apple's layout tables (morx, kerx, trak) work by state machines over
  // the whole run, which neither the lookups nor the pairs above show.
  const bool aat = hb_aat_layout_has_substitution(hb_face) || hb_aat_layout_has_positioning(hb_face) ||
                   hb_aat_layout_has_tracking(hb_face);
  if (face.color || !read || aat) plain.clear();
  // Every ordered pair next to each other, shaped as one buffer: what the
  // lookups did not show (a legacy kerning table, a shaper's own rules)
  // shows here, and then no character is taken from the table.
  std::string pairs;
  pairs.reserve(plain.size() * plain.size() * 2);
  for (char a : plain)
    for (char b : plain) {
      pairs += a;
      pairs += b;
    }
  bool same = true;
  if (!pairs.empty()) {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, pairs.data(), static_cast<int>(pairs.size()), 0, -1);
    hb_buffer_guess_segment_properties(buffer);
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_shape(face.hb, buffer, features.data(), static_cast<unsigned>(features.size()));
    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
    same = count == pairs.size();
    for (unsigned i = 0; same && i < count; ++i) {
      const AsciiTable::Entry* e = table.find(pairs[i]);
      same = e && infos[i].cluster == i && infos[i].codepoint == e->glyph && positions[i].x_advance == e->advance &&
             positions[i].x_offset == 0 && positions[i].y_offset == 0;
    }
  }
  if (!same || plain.empty())
    for (AsciiTable::Entry& e : table.entries) e.plain = false;
  return table;
}

struct ClusterStart {
  std::size_t index;
  float x;
};

struct LineBuilder {
  ShapedLine& line;
  std::vector<std::size_t> run_starts;
  std::vector<ClusterStart> clusters;
  float pen = 0;

  void add_metrics(FaceStore& store, FontId font) {
    const Face& face = store.face(font);
    hb_font_extents_t extents{};
    hb_font_get_h_extents(face.hb, &extents);
    const float scale = line.font_size / face.units_per_em;
    line.ascent = std::max(line.ascent, extents.ascender * scale);
    line.descent = std::max(line.descent, -extents.descender * scale);
  }

  // Which run holds byte `index`.
  std::uint32_t run_at(std::size_t index) const {
    auto it = std::upper_bound(run_starts.begin(), run_starts.end(), index);
    return static_cast<std::uint32_t>(it - run_starts.begin() - 1);
  }

  void shape_segment(FaceStore& store, hb_buffer_t* buffer, FontId font, const Font& run_font,
                     std::size_t start, std::size_t end) {
    const Face& face = store.face(font);
    hb_buffer_clear_contents(buffer);
    // The whole line goes in as context so clusters are byte offsets into it
    // and shaping at the segment's edges sees its neighbours.
    hb_buffer_add_utf8(buffer, line.text.data(), static_cast<int>(line.text.size()),
                       static_cast<unsigned>(start), static_cast<int>(end - start));
    hb_buffer_guess_segment_properties(buffer);
    // No bidirectional reordering yet: every segment is laid out left to right.
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    const std::vector<hb_feature_t> features = hb_features(run_font);
    hb_shape(face.hb, buffer, features.data(), static_cast<unsigned>(features.size()));

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
    const float scale = line.font_size / face.units_per_em;
    std::optional<hb_codepoint_t> space;
    for (unsigned i = 0; i < count; ++i) {
      if (i == 0 || infos[i].cluster != infos[i - 1].cluster) clusters.push_back({infos[i].cluster, pen});
      hb_codepoint_t id = infos[i].codepoint;
      float advance = positions[i].x_advance * scale;
      // Control characters (a tab, a stray escape) have no glyph in any face;
      // they take the place of a space instead of drawing missing-glyph boxes.
      if (is_control(decode_utf8(line.text, infos[i].cluster).ch)) {
        if (!space) space = hb_font_get_nominal_glyph(face.hb, ' ', &id) ? id : 0;
        id = *space;
        advance = hb_font_get_glyph_h_advance(face.hb, id) * scale;
      }
      line.glyphs.push_back({id, font, pen + positions[i].x_offset * scale, -positions[i].y_offset * scale,
                             infos[i].cluster, run_at(infos[i].cluster), face.color});
      pen += advance;
    }
    add_metrics(store, font);
  }

  // What shape_segment gives for a span whose every byte has a plain
  // entry in the face's table: one cluster per byte, each its nominal
  // glyph at the pen, no offsets.
  void place_ascii(const AsciiTable& table, const Face& face, FontId font, std::size_t start, std::size_t end) {
    const float scale = line.font_size / face.units_per_em;
    std::uint32_t run = run_at(start);
    for (std::size_t i = start; i < end; ++i) {
      while (run + 1 < run_starts.size() && run_starts[run + 1] <= i) ++run;
      const AsciiTable::Entry& e = *table.find(line.text[i]);
      clusters.push_back({i, pen});
      line.glyphs.push_back({e.glyph, font, pen, 0.0f, i, run, face.color});
      pen += static_cast<float>(e.advance) * scale;
    }
  }

  // Caret stops: every character boundary that does not split a base from
  // what joins it. A cluster of several characters (a ligature) is divided
  // evenly, the way editors place a caret inside "fi".
  void build_carets() {
    const std::string_view text = line.text;
    if (clusters.empty() || clusters.front().index > 0) clusters.insert(clusters.begin(), {0, 0});
    for (std::size_t k = 0; k < clusters.size(); ++k) {
      const std::size_t start = clusters[k].index;
      const std::size_t end = k + 1 < clusters.size() ? clusters[k + 1].index : text.size();
      const float x0 = clusters[k].x;
      const float x1 = k + 1 < clusters.size() ? clusters[k + 1].x : line.width;
      const std::size_t first = line.carets.size();
      ClusterWalk walk;
      for (std::size_t pos = start; pos < end;) {
        const Decoded d = decode_utf8(text, pos);
        if (!walk.continues(d.ch) || pos == start) line.carets.push_back({pos, 0});
        pos += d.length;
      }
      const std::size_t n = line.carets.size() - first;
      for (std::size_t j = 0; j < n; ++j)
        line.carets[first + j].x = x0 + (x1 - x0) * static_cast<float>(j) / static_cast<float>(n);
    }
    line.carets.push_back({text.size(), line.width});
  }
};

}  // namespace

bool ClusterWalk::continues(char32_t ch) {
  const bool regional_indicator = ch >= 0x1f1e6 && ch <= 0x1f1ff;
  bool joins = after_joiner_ || ch == zero_width_joiner || (ch >= 0xfe00 && ch <= 0xfe0f) ||
               (ch >= 0xe0100 && ch <= 0xe01ef) || (ch >= 0x1f3fb && ch <= 0x1f3ff) ||
               (ch >= 0xe0020 && ch <= 0xe007f) || (regional_indicator && odd_regional_indicator_);
  if (!joins) {
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), ch)) {
      case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
      case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
      case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
        joins = true;
        break;
      default:
        break;
    }
  }
  after_joiner_ = ch == zero_width_joiner;
  odd_regional_indicator_ = regional_indicator && !odd_regional_indicator_;
  return joins;
}

const AsciiTable& AsciiTables::get(FaceStore& store, FontId font, const Font& features_of) {
  const std::uint32_t face = store.resolved(font).face;
  for (const Entry& e : entries_)
    if (e.face == face && e.features == features_of.features) return *e.table;
  hb_buffer_t* buffer = hb_buffer_create();
  entries_.push_back({face, features_of.features,
                      std::make_unique<AsciiTable>(build_ascii_table(store.face(font), buffer, features_of))});
  hb_buffer_destroy(buffer);
  return *entries_.back().table;
}

ShapedLine shape_text(FaceStore& store, hb_buffer_t* buffer, AsciiTables* ascii, std::string_view text,
                      float font_size, std::vector<TextRun> runs) {
  ShapedLine line;
  line.text = std::string(text);
  line.font_size = font_size;
  // An empty text keeps no run, but its line is as tall as the first.
  std::optional<FontId> empty_line_font;
  if (text.empty() && !runs.empty()) empty_line_font = store.font_id(runs.front().font);
  line.runs = normalise_runs(text, std::move(runs));
  LineBuilder builder{line, {}, {}, 0};
  builder.run_starts.reserve(line.runs.size());
  for (std::size_t start = 0; const TextRun& run : line.runs) {
    builder.run_starts.push_back(start);
    start += run.length;
  }
  // ASCII text has a glyph and a caret stop per byte (other text fewer,
  // and its lines stay as long as they are drawn).
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    line.glyphs.reserve(text.size());
    builder.clusters.reserve(text.size() + 1);
    line.carets.reserve(text.size() + 1);
  }
  // The faces of the line's fonts, looked up once each: spans switch back
  // and forth between a few (a terminal row's regular and bold).
  std::vector<std::pair<const Font*, std::optional<FontId>>> primaries;
  const auto primary_of = [&](const Font& font) {
    for (const auto& [seen, id] : primaries)
      if (*seen == font) return id;
    return primaries.emplace_back(&font, store.font_id(font)).second;
  };

  // Runs that differ only in colour or decoration are shaped together, so a
  // ligature or a contextual form survives a colour change inside it.
  std::size_t span_start = 0;
  for (std::size_t r = 0; r < line.runs.size();) {
    const Font& span_font = line.runs[r].font;
    std::size_t span_end = span_start;
    for (; r < line.runs.size() && line.runs[r].font == span_font; ++r) span_end += line.runs[r].length;
    const std::optional<FontId> primary = primary_of(span_font);
    if (!primary) {
      // No face at all: the span takes no space but keeps its caret stops.
      builder.clusters.push_back({span_start, builder.pen});
      span_start = span_end;
      continue;
    }
    if (ascii) {
      const AsciiTable& table = ascii->get(store, *primary, span_font);
      const bool plain = std::all_of(text.begin() + static_cast<std::ptrdiff_t>(span_start),
                                     text.begin() + static_cast<std::ptrdiff_t>(span_end),
                                     [&table](char c) { return table.find(c) != nullptr; });
      if (plain) {
        builder.place_ascii(table, store.face(*primary), *primary, span_start, span_end);
        builder.add_metrics(store, *primary);
        span_start = span_end;
        continue;
      }
    }
    std::size_t segment_start = span_start;
    FontId segment_font = *primary;
    ClusterWalk walk;
    for (std::size_t pos = span_start; pos < span_end;) {
      const Decoded d = decode_utf8(text, pos);
      const bool joins = walk.continues(d.ch) && pos != span_start;
      // U+FE0F after a character asks for its emoji form ("1", "#" and the
      // copyright sign are text by default), and characters that are emoji
      // by default (faces, flags) want it unless U+FE0E asks for text: look
      // for a colour face first.
      const char32_t next = pos + d.length < span_end ? decode_utf8(text, pos + d.length).ch : 0;
      const bool emoji_presentation =
          next == emoji_presentation_selector ||
          (next != text_presentation_selector && unicode::has_emoji_presentation(d.ch));
      const FontId font = joins || is_control(d.ch)
                              ? segment_font
                              : store.font_for_char(*primary, span_font, d.ch, emoji_presentation);
      if (pos != span_start && font != segment_font) {
        builder.shape_segment(store, buffer, segment_font, span_font, segment_start, pos);
        segment_start = pos;
      }
      segment_font = font;
      pos += d.length;
    }
    builder.shape_segment(store, buffer, segment_font, span_font, segment_start, span_end);
    builder.add_metrics(store, *primary);
    span_start = span_end;
  }
  // An empty line is still as tall as its font, for a caret or an empty row.
  if (empty_line_font) builder.add_metrics(store, *empty_line_font);
  line.width = builder.pen;
  builder.build_carets();
  return line;
}

}  // namespace ui::detail
