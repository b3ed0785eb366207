/*
 * Computes the rows the two searchable lists show and keeps no state of its own between calls. On
 * the palette side each registry row is admitted and scored by itself, then the survivors are
 * sorted; the sorts are stable, so full ties stay in registry order, and the caller's recent list
 * takes over the ordering when nothing is typed. On the history side entries are put newest first
 * and stripped of repeats, and a query is then ranked against such a list. A ranked result holds
 * an index, so it is only meaningful together with the entries it was ranked from.
 */
#include "app/overlay_lists.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "palette/fuzzy_matcher.hpp"
#include "terminal/mod/process_watch.hpp"
#include "unicode/white_space.hpp"

namespace zelta::app::overlays {

std::optional<PaletteItem> score_palette_entry(std::string_view query, bool drawer_open,
                                               const keymap::ResolvedKeymap& keymap, const keymap::ActionEntry& row) {
  using keymap::ActionScope;
  if (row.id == "app::palette") return std::nullopt;
  if (row.scope == ActionScope::Overlay) return std::nullopt;
  if (row.scope == ActionScope::FileTree && !drawer_open) return std::nullopt;

  // The first of title, "category title" and keywords that matches; the
  // best keyword among them.
  palette::FuzzyMatcher matcher(query);
  // Each stage runs only when the one before found nothing, so a weak title match still beats a
  // perfect keyword match once palette_items sorts by kind.
  PaletteMatch match = PaletteMatch::Title;
  std::optional<palette::FuzzyMatch> best = matcher.score(row.title);
  if (!best) {
    std::string category_form;
    category_form.reserve(row.category.size() + 1 + row.title.size());
    category_form.append(row.category).append(" ").append(row.title);
    match = PaletteMatch::Category;
    best = matcher.score(category_form);
  }
  if (!best) {
    match = PaletteMatch::Keyword;
    for (const std::string_view keyword : row.keywords)
      if (auto m = matcher.score(keyword); m && (!best || m->score > best->score)) best = std::move(m);
  }
  if (!best) return std::nullopt;
  // Positions found in the category form or in a keyword count into that text and would mark the
  // wrong letters of the title.
  if (match != PaletteMatch::Title) best->positions.clear();  // only the title is highlighted

  PaletteItem item;
  item.positions = std::move(best->positions);
  item.key_hint = keymap.key_hint(row.id);
  item.id = row.id;
  item.title = row.title;
  item.category = row.category;
  item.match = match;
  item.score = best->score;
  return item;
}

std::vector<PaletteItem> palette_items(std::string_view query, bool drawer_open, const keymap::ResolvedKeymap& keymap,
                                       const std::deque<std::string_view>& recent) {
  const std::string_view trimmed = unicode::trim_white_space(query);
  std::vector<PaletteItem> items;
  for (const keymap::ActionEntry& row : keymap::action_registry())
    if (auto item = score_palette_entry(trimmed, drawer_open, keymap, row)) items.push_back(std::move(*item));
  if (!trimmed.empty()) {
    std::stable_sort(items.begin(), items.end(), [](const PaletteItem& a, const PaletteItem& b) {
      if (a.match != b.match) return a.match < b.match;
      if (a.score != b.score) return a.score > b.score;
      return a.title.size() < b.title.size();
    });
  } else {
    auto rank = [&](std::string_view id) {
      const auto at = std::find(recent.begin(), recent.end(), id);
      return static_cast<std::size_t>(at - recent.begin());  // recent.size() when not listed
    };
    // With recent = {b, a}, b ranks 0, a ranks 1 and everything else 2, so the unlisted rows tie
    // and keep their registry order.
    std::stable_sort(items.begin(), items.end(),
                     [&](const PaletteItem& a, const PaletteItem& b) { return rank(a.id) < rank(b.id); });
  }
  return items;
}

void record_recent_action(std::deque<std::string_view>& recent, std::string_view id) {
  // Erasing first keeps an action that is run again from appearing twice. The list stores views,
  // so the text behind `id` must outlive its place in it.
  std::erase(recent, id);
  recent.push_front(id);
  if (recent.size() > max_recent_actions) recent.resize(max_recent_actions);
}

std::vector<HistoryEntry> order_history(std::vector<HistoryEntry> gathered) {
  std::stable_sort(gathered.begin(), gathered.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
    if (a.time && b.time) return *a.time > *b.time;
    return a.time.has_value() && !b.time.has_value();
  });
  std::vector<HistoryEntry> out;
  out.reserve(gathered.size());
  // Views into `out`, whose storage never moves once reserved.
  std::unordered_set<std::string_view> seen;
  for (HistoryEntry& e : gathered) {
    if (seen.count(e.command) != 0) continue;
    // The move comes before the insert because the set must view the string now in `out`, not the
    // one moved from.
    out.push_back(std::move(e));
    seen.insert(out.back().command);
  }
  return out;
}

std::vector<HistoryResult> rank_history(std::span<const HistoryEntry> entries, std::string_view query,
                                        const std::optional<std::string>& cwd) {
  palette::FuzzyMatcher matcher(unicode::trim_white_space(query));
  std::vector<HistoryResult> results;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::optional<palette::FuzzyMatch> m = matcher.score(entries[i].command);
    if (!m) continue;
    const bool here = cwd && entries[i].cwd && terminal::same_path(*entries[i].cwd, *cwd);
    // With whole-number scores the bonus only breaks ties: 10 here gives 21 against 20 for 10
    // elsewhere, but 11 elsewhere gives 22 and still wins.
    results.push_back({std::move(m->positions), i, 2 * m->score + (here ? 1 : 0)});
  }
  std::stable_sort(results.begin(), results.end(),
                   [](const HistoryResult& a, const HistoryResult& b) { return a.score > b.score; });
  return results;
}

}  // namespace zelta::app::overlays
