#pragma once
// Texts typed into a shell for the user: quoted so that the shell reads them
// back as one word, whatever they hold.

#include <string>
#include <string_view>

namespace os {

// The text between single quotes, each single quote inside written as '\''.
std::string shell_single_quote(std::string_view text);

// A path ready to be typed at a prompt: single-quoted, with "./" in front
// of one that begins with "-" so that no command takes it for an option.
// The empty path gives ''.
std::string quote_path_for_prompt(std::string_view path);

}  // namespace os
