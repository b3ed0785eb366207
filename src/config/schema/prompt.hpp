#pragma once
// The [prompt] section: the generated powerline prompt for zsh and bash.
// Unset options stay unset here; the prompt compiler picks what stands in.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/schema/enums.hpp"

namespace config {

struct SegmentOptions {
  std::optional<CwdStyle> style;
  std::optional<std::uint64_t> max_len;
  std::optional<bool> show_dirty;
  std::optional<std::string> dirty_bg;
  std::optional<bool> ahead_behind;
  std::optional<bool> hide_on_success;
  std::optional<std::string> format;
  std::optional<std::string> text;
  std::optional<std::string> var;
  friend bool operator==(const SegmentOptions&, const SegmentOptions&) = default;
};

struct SegmentConfig {
  SegmentKind kind = SegmentKind::Text;
  std::optional<std::string> fg;
  std::optional<std::string> bg;
  bool bold = false;
  SegmentOptions options;
  friend bool operator==(const SegmentConfig&, const SegmentConfig&) = default;
};

// U+E0B0, the powerline right arrow.
inline constexpr std::string_view powerline_arrow = "\xEE\x82\xB0";

struct PromptConfig {
  bool enabled = true;
  std::string separator{powerline_arrow};
  std::string end{powerline_arrow};  // empty: the separator is drawn instead
  bool newline_before_input = false;
  std::vector<SegmentConfig> segments;  // default_prompt_config() has three
  friend bool operator==(const PromptConfig&, const PromptConfig&) = default;
};

// The built-in prompt: cwd, git and exit-status segments.
PromptConfig default_prompt_config();

}  // namespace config
