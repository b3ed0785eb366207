/*
 * Makes text safe to type as one shell word.
 */
#include "os/shell_quote.hpp"

namespace os {

std::string shell_single_quote(std::string_view text) {
  std::string out = "'";
  out.reserve(text.size() + 2);
  for (char ch : text) {
    // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
    if (ch == '\'')
      out += "'\\''";
    else
      out += ch;
  }
  out += '\'';
  return out;
}

std::string quote_path_for_prompt(std::string_view path) {
  if (!path.empty() && path.front() == '-') return shell_single_quote("./" + std::string(path));
  return shell_single_quote(path);
}

}  // namespace os
