#pragma once
// The tree's order of names and the lower-casing it shares with the row
// filter: full Unicode lower-casing in the root locale (so "İ" becomes "i"
// and a combining dot above), digit runs compared as numbers.

#include <string>
#include <string_view>

namespace zelta::tree {

// The text lower-cased character by character with ICU's root locale; a
// character may become several. Invalid UTF-8 becomes U+FFFD first.
std::u32string lower_code_points(std::string_view utf8);
std::string lower_utf8(std::string_view utf8);

// Compares two names: lower-cased, digit runs by value (a run's value
// saturates at the largest unsigned 128-bit number instead of wrapping),
// everything else by code point; names equal that way are ordered by their
// raw bytes. Negative, zero (the same bytes) or positive.
int compare_names(std::string_view a, std::string_view b);

// The same with the lower-cased forms computed beforehand, for sorting.
int compare_names(const std::u32string& lower_a, std::string_view a, const std::u32string& lower_b,
                  std::string_view b);

}  // namespace zelta::tree
