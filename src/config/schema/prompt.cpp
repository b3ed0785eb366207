/*
 * Builds the built-in prompt as three segments, setting just the options that concern each kind
 * and leaving the others unset. read_prompt_config starts from this record, so changes here also
 * affect a user's partly written [prompt].
 */
#include "config/schema/prompt.hpp"

namespace config {

PromptConfig default_prompt_config() {
  PromptConfig out;
  SegmentConfig cwd{SegmentKind::Cwd, "#11111b", "#89b4fa", true, {}};
  cwd.options.style = CwdStyle::TruncateToRepo;
  cwd.options.max_len = 40;
  SegmentConfig git{SegmentKind::Git, "#11111b", "#a6e3a1", false, {}};
  git.options.show_dirty = true;
  git.options.dirty_bg = "#f9e2af";
  git.options.ahead_behind = true;
  SegmentConfig exit_status{SegmentKind::ExitStatus, "#11111b", "#f38ba8", false, {}};
  exit_status.options.hide_on_success = true;
  out.segments = {std::move(cwd), std::move(git), std::move(exit_status)};
  return out;
}

}  // namespace config
