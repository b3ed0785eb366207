#pragma once
// The shell scripts of src/prompt/integration, compiled in. Slots are
// written {{NAME}} and filled by fill_template.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelta::prompt::detail {

extern const std::string_view init_zsh_template;
extern const std::string_view init_bash_template;
extern const std::string_view zdotdir_shim_template;

// Replaces every {{NAME}} of `text` whose name is in `slots` by its value, in
// one pass: a value is never searched for slots itself. An unknown name is a
// broken template and ends the process.
std::string fill_template(std::string_view text,
                          const std::vector<std::pair<std::string_view, std::string_view>>& slots);

}  // namespace zelta::prompt::detail
