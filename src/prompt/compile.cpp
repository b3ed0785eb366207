/*
 * Builds shell source text from the prompt configuration; nothing here runs a shell or git.
 * compile_prompt walks the configured segments in order, resolves each one's colours to "r;g;b"
 * strings, and segment_code picks the builder for its kind. Each builder returns lines that end in
 * a __zelta_seg call, or an empty string when there is nothing to emit. The result is then
 * indented and appended. Configured text is escaped for the kind of quotes it lands in before it
 * is pasted into the code.
 */
#include "prompt/compile.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "config/theme/parse_color.hpp"
#include "ui/color.hpp"

namespace zelta::prompt {

namespace {

// Already in the "r;g;b" form that color_channels returns, because a fallback is handed back
// without parsing.
constexpr std::string_view default_fg = "17;17;27";       // #11111b
constexpr std::string_view default_bg = "137;180;250";    // #89b4fa
constexpr std::string_view default_dirty = "249;226;175"; // #f9e2af
// Shorter limits leave nothing of a path but the ellipsis.
constexpr std::uint64_t min_cwd_length = 4;
constexpr std::uint64_t default_cwd_length = 40;

// fg and bg hold "r;g;b" channel text; bold is a view of the literal "1" or "0", so it needs no
// owner.
struct Colors {
  std::string fg, bg;
  std::string_view bold;
};

// The closing arguments of every __zelta_seg call: "FG" "BG" B.
std::string seg_tail(const Colors& c) {
  // The colours are digits and semicolons only, so they need quotes but no escaping. With the
  // default colours and no bold this gives "17;17;27" "137;180;250" 0.
  return "\"" + c.fg + "\" \"" + c.bg + "\" " + std::string(c.bold);
}

// The emitted code sets __cwd to the whole text first, may replace it with a path relative to the
// repository, and shortens it last, so the length limit applies to whichever form won.
std::string cwd_code(const config::SegmentConfig& seg, Shell shell, const Colors& c) {
  const auto style = seg.options.style.value_or(config::CwdStyle::TruncateToRepo);
  const bool zsh = shell == Shell::Zsh;
  std::string code;
  switch (style) {
    case config::CwdStyle::Basename:
      code += zsh ? "__cwd=\"${PWD:t}\"\n" : "__cwd=\"${PWD##*/}\"\n";
      break;
    case config::CwdStyle::Full:
    case config::CwdStyle::TruncateToRepo:
      // Both styles start from the path with the home directory written as ~. TruncateToRepo
      // overwrites it only when a repository root is found, so outside a repository this form
      // remains.
      code += zsh ? "__cwd=\"${(%):-%~}\"\n" : "__cwd=\"${PWD/#$HOME/\\~}\"\n";
      if (style == config::CwdStyle::TruncateToRepo) {
        // __zelta_git_timed must directly follow the assignment: $? is the status of the git call
        // there, and a command in between would replace it.
        code +=
            "if __zelta_git_on; then\n"
            "  __root=\"$(__zelta_git rev-parse --show-toplevel 2>/dev/null)\"\n"
            "  __zelta_git_timed $?\n"
            "  if [[ -n $__root && $PWD == \"$__root\"* ]]; then\n";
        // With root /src/zelta and directory /src/zelta/lib this gives zelta/lib. The inner quotes
        // around $__root make it match literally, not as a pattern.
        code += zsh ? "    __cwd=\"${__root:t}${PWD#\"$__root\"}\"\n"
                    : "    __cwd=\"${__root##*/}${PWD#\"$__root\"}\"\n";
        code += "  fi\nfi\n";
      }
      break;
  }
  // This many characters are kept after the ellipsis, so a 50-character path at the default 40
  // becomes 41 characters. A configured 2 is raised to 4.
  const std::string n = std::to_string(
      std::max(seg.options.max_len.value_or(default_cwd_length), min_cwd_length));
  if (zsh) {
    // The space before the minus is required: without it the shell reads ":-" as the default-value
    // operator and cuts nothing.
    code += "(( ${#__cwd} > " + n + " )) && __cwd=\"\xE2\x80\xA6${__cwd: -" + n + "}\"\n";
  } else {
    // bash counts bytes where the locale is not installed (the LANG given to
    // a shell without one, en_US.UTF-8, often is not): the cut may fall
    // inside a character.
    code += "if (( ${#__cwd} > " + n + " )); then\n"
            "  __zelta_utf8_start \"${__cwd: -" + n + "}\"\n"
            "  __cwd=\"\xE2\x80\xA6$REPLY\"\n"
            "fi\n";
  }
  code += "__zelta_seg \"$__cwd\" " + seg_tail(c) + "\n";
  return code;
}

// __br is emptied first and filled with the branch name or, when symbolic-ref fails as on a
// detached HEAD, the short commit hash. If it stays empty, no segment is drawn.
std::string git_code(const config::SegmentConfig& seg, const Colors& c) {
  const std::string dirty = color_channels(seg.options.dirty_bg, default_dirty);
  std::string code =
      "__br=\n"
      "if __zelta_git_on; then\n"
      "  __br=\"$(__zelta_git symbolic-ref --short HEAD 2>/dev/null)\" || {\n"
      "    __zelta_git_timed $? && __br=\"$(__zelta_git rev-parse --short HEAD 2>/dev/null)\"\n"
      "    __zelta_git_timed $?\n"
      "  }\n"
      "fi\n"
      "if [[ -n $__br ]]; then\n"
      "  __gbg=\"" + c.bg + "\"\n"
      "  __gtext=\"\xEE\x82\xA0 $__br\"\n";
  if (seg.options.show_dirty.value_or(true)) {
    // Untracked files do not make a tree dirty; __zelta_git_status keeps the
    // repository's own monitor and filters from running.
    code +=
        "  if __zelta_git_on; then\n"
        "    __ds=\"$(__zelta_git_status)\"\n"
        "    __zelta_git_timed $? && [[ -n $__ds ]] && __gbg=\"" + dirty + "\"\n"
        "  fi\n";
  }
  if (seg.options.ahead_behind.value_or(true)) {
    // The left count is commits only on HEAD, the right one commits only on the upstream. Output
    // of "2", a tab and "1" sets __a to 2 and __b to 1, and both arrows appear. Without an
    // upstream __ab is empty and nothing is added.
    code +=
        "  __ab=\n"
        "  if __zelta_git_on; then\n"
        "    __ab=\"$(__zelta_git rev-list --left-right --count 'HEAD...@{upstream}' 2>/dev/null)\"\n"
        "    __zelta_git_timed $?\n"
        "  fi\n"
        "  if [[ -n $__ab ]]; then\n"
        "    __a=\"${__ab%%[[:space:]]*}\"\n"
        "    __b=\"${__ab##*[[:space:]]}\"\n"
        "    (( __a > 0 )) && __gtext+=\" \xE2\x87\xA1$__a\"\n"
        "    (( __b > 0 )) && __gtext+=\" \xE2\x87\xA3$__b\"\n"
        "  fi\n";
  }
  // seg_tail does not fit here: the background is the shell variable __gbg, which the dirty check
  // may have changed at prompt time.
  code += "  __zelta_seg \"$__gtext\" \"" + c.fg + "\" \"$__gbg\" " + std::string(c.bold) +
          "\nfi\n";
  return code;
}

// With hide_on_success, the default, only a non-zero status is drawn, with a cross before it.
// Otherwise the bare number is drawn every time, 0 included.
std::string exit_status_code(const config::SegmentConfig& seg, const Colors& c) {
  if (seg.options.hide_on_success.value_or(true))
    return "[[ $__zelta_exit != 0 ]] && __zelta_seg \"\xE2\x9C\x97 $__zelta_exit\" " +
           seg_tail(c) + "\n";
  return "__zelta_seg \"$__zelta_exit\" " + seg_tail(c) + "\n";
}

std::string time_code(const config::SegmentConfig& seg, Shell shell, const Colors& c) {
  const std::string format = seg.options.format.value_or("%H:%M");
  if (shell == Shell::Zsh) {
    // strftime from zsh/datetime takes the format as one word: no prompt
    // expansion can cut it short or run it.
    return "__t=\nstrftime -s __t '" + escape_single_quoted(format) +
           "' \"$EPOCHSECONDS\" 2>/dev/null\n__zelta_seg \"$__t\" " + seg_tail(c) + "\n";
  }
  return "__zelta_seg \"$(command date +\"" + escape_double_quoted(format) + "\")\" " +
         seg_tail(c) + "\n";
}

std::string duration_code(Shell shell, const Colors& c) {
  std::string code = "if [[ -n $__zelta_dur ]] && (( __zelta_dur >= 2 )); then\n";
  if (shell == Shell::Zsh) {
    // zsh shows tenths below a minute; LC_ALL=C keeps the decimal separator a point in every
    // locale.
    code +=
        "  if (( __zelta_dur < 60 )); then\n"
        "    LC_ALL=C builtin printf -v __ds '%.1fs' \"$__zelta_dur\"\n"
        "  else\n"
        "    (( __s = __zelta_dur ))\n"
        "    __ds=\"$(( __s / 60 ))m$(( __s % 60 ))s\"\n"
        "  fi\n";
  } else {
    // 45 gives 45s and 125 gives 2m5s.
    code +=
        "  if (( __zelta_dur < 60 )); then\n"
        "    __ds=\"${__zelta_dur}s\"\n"
        "  else\n"
        "    __ds=\"$(( __zelta_dur / 60 ))m$(( __zelta_dur % 60 ))s\"\n"
        "  fi\n";
  }
  code += "  __zelta_seg \"$__ds\" " + seg_tail(c) + "\nfi\n";
  return code;
}

// The name is pasted unescaped into ${...}, where a character such as "}" or "$" would end or
// change the expansion.
bool is_variable_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '_';
  });
}

std::string env_code(const config::SegmentConfig& seg, Shell shell, std::size_t index,
                     const Colors& c) {
  const std::string name = seg.options.var.value_or("");
  if (!is_variable_name(name)) return {};
  std::string code = "[[ -n \"${" + name + "}\" ]] && __zelta_seg \"${" + name + "}\" " + seg_tail(c);
  if (shell == Shell::Zsh) code += " # segment " + std::to_string(index);
  return code + "\n";
}

std::string segment_code(const config::SegmentConfig& seg, Shell shell, std::size_t index,
                         const Colors& c) {
  const bool zsh = shell == Shell::Zsh;
  switch (seg.kind) {
    case config::SegmentKind::Cwd: return cwd_code(seg, shell, c);
    case config::SegmentKind::Git: return git_code(seg, c);
    case config::SegmentKind::ExitStatus: return exit_status_code(seg, c);
    case config::SegmentKind::Time: return time_code(seg, shell, c);
    case config::SegmentKind::User:
      return std::string("__zelta_seg \"") + (zsh ? "${(%):-%n}" : "$USER") + "\" " + seg_tail(c) + "\n";
    case config::SegmentKind::Host:
      return std::string("__zelta_seg \"") + (zsh ? "${(%):-%m}" : "${HOSTNAME%%.*}") + "\" " +
             seg_tail(c) + "\n";
    case config::SegmentKind::Duration: return duration_code(shell, c);
    case config::SegmentKind::Text:
      return "__zelta_seg \"" + escape_double_quoted(seg.options.text.value_or("")) + "\" " +
             seg_tail(c) + "\n";
    case config::SegmentKind::Env: return env_code(seg, shell, index, c);
  }
  // Reached only by a value outside the listed kinds. Leaving out a default case lets compilers
  // warn when a new kind is not handled.
  return {};
}

}  // namespace

std::string color_channels(const std::optional<std::string>& text, std::string_view fallback) {
  if (!text) return std::string(fallback);
  auto parsed = config::parse_color(*text);
  if (!parsed) return std::string(fallback);
  const ui::Rgba rgba = ui::to_rgba(parsed.value());
  // Scales 0..1 to 0..255, so 0.5 becomes 127.5 and then 128; the clamp holds values outside that
  // range to its ends.
  auto channel = [](float v) {
    // std::round takes halves away from zero.
    return std::to_string(static_cast<int>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f)));
  };
  return channel(rgba.r) + ";" + channel(rgba.g) + ";" + channel(rgba.b);
}

std::string indent_script_lines(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  bool any = false;
  // The "<=" gives an empty text one pass, and lets a text ending in a newline reach the check
  // that stops it.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    // A text ending in a newline has no further line after it.
    if (last && line.empty() && any) break;
    if (any) out += '\n';
    if (!line.empty()) out.append("  ").append(line);
    any = true;
    if (last) break;
    start = end + 1;
  }
  out += '\n';
  return out;
}

std::string escape_double_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // One pass over the input, so the backslashes added here are not escaped again: $5 becomes
    // \$5.
    if (ch == '\\' || ch == '"' || ch == '$' || ch == '`') out += '\\';
    out += ch;
  }
  return out;
}

std::string escape_single_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    if (ch == '\'')
      out += "'\\''";
    else
      out += ch;
  }
  return out;
}

CompiledPrompt compile_prompt(const config::Config& config, Shell shell) {
  const config::PromptConfig& prompt = config.prompt;
  CompiledPrompt out;
  for (std::size_t i = 0; i < prompt.segments.size(); ++i) {
    const config::SegmentConfig& seg = prompt.segments[i];
    const Colors colors{color_channels(seg.fg, default_fg), color_channels(seg.bg, default_bg),
                        seg.bold ? "1" : "0"};
    const std::string code = segment_code(seg, shell, i, colors);
    // An empty block must be skipped, since indent_script_lines would turn it into a blank line.
    if (!code.empty()) out.segment_lines += indent_script_lines(code);
  }
  out.separator = escape_double_quoted(prompt.separator);
  // The separator is already escaped at this point; escaping it again would double its
  // backslashes.
  out.end_cap = prompt.end.empty() ? out.separator : escape_double_quoted(prompt.end);
  out.line_break = prompt.newline_before_input ? "p+=$'\\n'" : ":";
  return out;
}

}  // namespace zelta::prompt
