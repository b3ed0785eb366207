#pragma once
// The [prompt] section compiled into shell code. Zelta does not draw the
// prompt: each segment becomes a few lines of zsh or bash that compute its
// text at every prompt and hand it to __zelta_seg with its colours; the init
// scripts join the segments.

#include <string>
#include <string_view>

#include "config/schema/config.hpp"

namespace zelta::prompt {

enum class Shell { Zsh, Bash };

struct CompiledPrompt {
  std::string segment_lines;  // indented code, one block per segment
  std::string separator;      // escaped for a double-quoted string
  std::string end_cap;        // likewise; the separator when prompt.end is empty
  std::string line_break;     // p+=$'\n' or the empty command ":"
};

CompiledPrompt compile_prompt(const config::Config& config, Shell shell);

// Two spaces before every non-empty line, one newline after each line (a
// "\r" before a newline is dropped); an empty text gives "\n".
std::string indent_script_lines(std::string_view text);

// Text made safe inside a shell double-quoted string: backslashes doubled,
// then '"', '$' and '`' preceded by a backslash.
std::string escape_double_quoted(std::string_view text);

// Text made safe inside a shell single-quoted string: each "'" becomes '\''.
std::string escape_single_quoted(std::string_view text);

// A configured colour as "r;g;b" (0..255 each) for an SGR 38;2 / 48;2
// sequence, or `fallback` when the text is absent or no colour.
std::string color_channels(const std::optional<std::string>& text, std::string_view fallback);

}  // namespace zelta::prompt
