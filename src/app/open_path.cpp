// Opening paths: the command texts, and the root view's choice between the
// picture preview, the editor and the tree.

#include "app/open_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <system_error>

#include <fmt/core.h>

#include "app/zelta.hpp"
#include "codec/image.hpp"
#include "config/schema/load.hpp"
#include "os/environment.hpp"
#include "os/path_search.hpp"
#include "os/read_file.hpp"
#include "os/cache_dir.hpp"
#include "terminal/mod/process_watch.hpp"
#include "terminal/mod/spawn.hpp"
#include "terminal/mod/startup.hpp"
#include "unicode/invisible.hpp"
#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace zelta::app {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t max_recent_files = 30;

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// What a shell-single-quoted text holds inside the quotes.
std::string escape_single_quotes(std::string_view text) { return replace_all(std::string(text), "'", "'\\''"); }

bool needs_path_file(std::string_view path) { return path.find_first_of("!'\\") != std::string_view::npos; }

std::string file_name_of(std::string_view path) {
  const fs::path p(path);
  return p.filename().string();
}

// Writes the path into a new file of the edit folder; its name, or none.
std::optional<std::string> write_path_file(std::string_view path, const PathFiles& files) {
  if (!files.dir) return std::nullopt;
  static std::atomic<std::uint64_t> counter{0};
  std::error_code ec;
  fs::create_directories(*files.dir, ec);
  if (ec) return std::nullopt;
  const std::string name = fmt::format("{}-{}.path", ::getpid(), counter.fetch_add(1, std::memory_order_relaxed));
  const fs::path file = *files.dir / name;
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::nullopt;
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < path.size()) {
    const ssize_t n = ::write(fd, path.data() + done, path.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    fs::remove(file, ec);
    return std::nullopt;
  }
  return name;
}

// "/bin/sh -c '<reads the path file into $p>; <body>'", body using "$p".
std::string path_file_wrapper(std::string_view name, std::string_view body) {
  return fmt::format("/bin/sh -c 'f=\"$HOME/.cache/zelta/edit/{}\"; p=$(cat \"$f\"); rm -f \"$f\"; {}'", name,
                     escape_single_quotes(body));
}

PathFiles edit_folder(const os::Environment& env) {
  const auto dir = os::cache_dir(env);
  if (!dir) return {};
  return PathFiles{*dir / "edit"};
}

// The header and the metadata before the pixels; a JPEG's EXIF block may
// come before its size.
constexpr std::size_t picture_head_bytes = 512 * 1024;

// Nothing for what is not a regular file: a FIFO named like a picture
// would otherwise hold the UI thread until something writes to it.
std::string read_file_head(const std::string& path) {
  os::SysResult<std::string> head = os::read_regular_file_head(path, picture_head_bytes);
  return head.ok() ? std::move(*head) : std::string();
}

// A path beginning with "-" is never taken for an option.
std::string option_safe(std::string_view path) {
  return path.starts_with('-') ? "./" + std::string(path) : std::string(path);
}

}  // namespace

std::string tilde_path(const fs::path& path, const std::optional<fs::path>& home) {
  if (home && !home->empty()) {
    const fs::path base = home->lexically_normal();
    const fs::path target = path.lexically_normal();
    auto b = base.begin(), t = target.begin();
    for (; b != base.end() && t != target.end() && *b == *t; ++b, ++t) {}
    // A trailing separator leaves an empty last component on the home.
    if (b != base.end() && b->empty() && std::next(b) == base.end()) ++b;
    if (b == base.end()) {
      fs::path rest;
      for (; t != target.end(); ++t)
        if (!t->empty()) rest /= *t;
      return rest.empty() ? "~" : unicode::to_valid_utf8("~/" + rest.string());
    }
  }
  return unicode::to_valid_utf8(path.string());
}

bool has_control_characters(std::string_view text) {
  // A malformed byte decodes as U+FFFD, never as a control character.
  for (std::size_t pos = 0; pos < text.size();) {
    const unicode::Decoded d = unicode::decode_utf8(text, pos);
    if (unicode::is_control(d.ch)) return true;
    pos += d.length;
  }
  return false;
}

bool is_posix_shell(std::string_view shell) {
  const std::string name = file_name_of(shell);
  static constexpr std::array<std::string_view, 9> names{"sh", "bash", "zsh", "dash", "ksh", "mksh", "pdksh", "ash", "yash"};
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) {
    return name == n || (name.size() > n.size() && name.starts_with(n) && name[n.size()] == '-');
  });
}

std::string_view editor_word(std::string_view shell) {
  const std::string name = file_name_of(shell);
  return name == "zsh" || name.starts_with("zsh-") ? "${=EDITOR}" : "$EDITOR";
}

std::string editor_line_args(std::string_view p, const std::optional<TextPosition>& position,
                             const std::optional<std::string>& open_at_line, std::string_view editor) {
  if (!position)
    return fmt::format("if [ -n \"${{EDITOR:-}}\" ]; then {1} {0}; else xdg-open {0}; fi", p, editor);
  const std::uint32_t line = position->line;
  if (open_at_line) {
    // One pass over the template: a path that itself holds "{line}" or
    // "{col}" reaches the editor as it is.
    const std::string line_text = std::to_string(line), col_text = std::to_string(position->column.value_or(1));
    const std::pair<std::string_view, std::string_view> slots[] = {
        {"{path}", p}, {"{line}", line_text}, {"{col}", col_text}};
    std::string text;
    std::string_view rest = *open_at_line;
    while (!rest.empty()) {
      const auto slot =
          std::find_if(std::begin(slots), std::end(slots), [&](const auto& s) { return rest.starts_with(s.first); });
      if (slot != std::end(slots)) {
        text += slot->second;
        rest.remove_prefix(slot->first.size());
      } else {
        text += rest.front();
        rest.remove_prefix(1);
      }
    }
    return text;
  }
  const std::string colon_col = position->column ? fmt::format(":{}", *position->column) : "";
  const std::string vim = position->column ? fmt::format("\"+call cursor({},{})\" {}", line, *position->column, p)
                                           : fmt::format("+{} {}", line, p);
  return fmt::format(
      "if [ -n \"${{EDITOR:-}}\" ]; then case \"${{EDITOR##*/}}\" in "
      "vim*|nvim*|vi|view) {e} {vim};; "
      "code*|cursor*|zed*|codium*) {e} --goto {p}:{l}{c};; "
      "emacs*) {e} +{l}{c} {p};; "
      "subl*|hx*|micro*) {e} {p}:{l}{c};; "
      "*) {e} {p};; esac; else xdg-open {p}; fi",
      fmt::arg("vim", vim), fmt::arg("p", p), fmt::arg("l", line), fmt::arg("c", colon_col), fmt::arg("e", editor));
}

std::string editor_label(const os::Environment& env, std::string_view path,
                         const std::optional<TextPosition>& position, const std::optional<std::string>& open_at_line) {
  const auto first_word = [](std::string_view text) {
    const std::string_view trimmed = unicode::trim_white_space(text);
    return trimmed.substr(0, trimmed.find_first_of(" \t"));
  };
  std::string editor = "xdg-open";
  if (position && open_at_line && !first_word(*open_at_line).empty()) {
    editor = file_name_of(first_word(*open_at_line));
  } else if (const auto value = env.get("EDITOR"); value && !first_word(*value).empty()) {
    editor = file_name_of(first_word(*value));
  }
  std::string label = editor + " " + file_name_of(path);
  if (position) label += ":" + std::to_string(position->line);
  return label;
}

std::optional<std::string> open_in_editor(std::string_view path, const std::optional<TextPosition>& position,
                                          std::string_view shell, const std::optional<std::string>& open_at_line,
                                          const PathFiles& files) {
  const std::string safe = option_safe(path);
  const std::string quoted = shell_single_quote(safe);
  if (is_posix_shell(shell)) return editor_line_args(quoted, position, open_at_line, editor_word(shell));
  if (needs_path_file(safe)) {
    // Such a shell reads "!", "'" or "\" in its own way even inside single
    // quotes: the name never appears on its command line.
    const auto name = write_path_file(safe, files);
    if (!name) return std::nullopt;
    return path_file_wrapper(*name, editor_line_args("\"$p\"", position, open_at_line));
  }
  return fmt::format("/bin/sh -c {} zelta {}", shell_single_quote(editor_line_args("\"$1\"", position, open_at_line)),
                     quoted);
}

bool is_picture_name(std::string_view path) {
  const std::string name = file_name_of(path);
  if (name.empty() || name == "..") return false;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  static constexpr std::array<std::string_view, 6> pictures{"png", "jpg", "jpeg", "gif", "webp", "bmp"};
  return std::find(pictures.begin(), pictures.end(), ext) != pictures.end();
}

std::string picture_script(bool too_big) {
  // printf writes the escapes as the bytes ESC and BEL, and %% as %.
  return fmt::format(
      "s=$(stty -g); stty -icanon -echo; printf \"\\033[2J\\033[H\\033[?25l\\033]1337;File=inline=1{}:\"; "
      "base64 < \"$1\"; printf \"\\007\"; dd bs=1 count=1 >/dev/null 2>&1; printf \"\\033[?25h\"; stty \"$s\"",
      too_big ? ";width=100%%;height=100%%" : "");
}

std::optional<std::string> picture_command(std::string_view path, bool too_big, std::string_view shell,
                                           const PathFiles& files) {
  if (!is_posix_shell(shell) && needs_path_file(path)) {
    const auto name = write_path_file(path, files);
    if (!name) return std::nullopt;
    return path_file_wrapper(*name, "set -- \"$p\"; " + picture_script(too_big));
  }
  return fmt::format("/bin/sh -c {} sh {}", shell_single_quote(picture_script(too_big)), shell_single_quote(path));
}

// ---- The root view ----

void Zelta::open_path(const std::string& path, std::optional<TextPosition> position, ui::Window& window, Cx& cx) {
  if (has_control_characters(path)) {
    push_notice(std::string(control_characters_notice), cx);
    return cx.notify();
  }
  // A folder, or a link to one (which the tree lists as a file), never
  // goes to $EDITOR. The tree reveals what it can (a folder under its root;
  // it does not expand links), and the note says why nothing opened.
  if (struct stat st {}; ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    drawer_open_ = true;
    tree_.update(cx.app(), [&](tree::FileTree& tree, tree::FileTree::Cx& tcx) { tree.reveal_path(path, tcx); });
    std::string_view name = path;
    while (name.size() > 1 && name.ends_with('/')) name.remove_suffix(1);
    push_notice(fmt::format(folder_notice, unicode::to_valid_utf8(file_name_of(name))), cx);
    return cx.notify();
  }
  std::erase_if(recent_files_, [&](const std::string& p) { return terminal::same_path(p, path); });
  recent_files_.push_front(path);
  while (recent_files_.size() > max_recent_files) recent_files_.pop_back();

  const os::Environment env = os::Environment::current();
  const std::string shell = terminal::user_shell(config_->shell.program, env);
  const PathFiles files = edit_folder(env);

  if (config_->images.enabled && is_picture_name(path)) {
    if (const auto size = codec::probe_image_header(read_file_head(path))) {
      const bool split = config_->images.preview_in == config::OpenIn::Split;
      bool too_big = true;
      if (const auto& layout = active_pane().read(cx.app()).grid_layout) {
        const float s = split ? 0.5f : 1.0f;
        const float f = window.scale_factor();
        const auto& padding = config_->window.padding;
        const float room_w = (s * layout->bounds.size.width - 2 * padding.x_px() - layout->cell_width) * f;
        const float room_h = (layout->bounds.size.height - 2 * padding.y_px() - layout->cell_height) * f;
        too_big = static_cast<float>(size->width) > room_w || static_cast<float>(size->height) > room_h;
      }
      const auto command = picture_command(path, too_big, shell, files);
      if (!command) {
        push_notice(std::string(no_path_file_notice), cx);
        return cx.notify();
      }
      const fs::path p(path);
      std::string directory = p.has_parent_path() ? p.parent_path().string() : new_pane_directory(cx.app());
      const PaneId id =
          open_in_tab_or_split(*command, std::move(directory), p.filename().string(), split, window, cx);
      if (auto opened = pane(id))
        opened->update(cx.app(), [&](terminal::TerminalPane& live, ui::Context<terminal::TerminalPane>&) {
          live.picture_source = path;
          live.own_command = terminal::OwnCommand{*command, p.filename().string()};
        });
      // The new tab was saved before its pane was marked as a picture's.
      save_workspaces();
      return;
    }
  }

  if (config_->shell.integration && terminal::shell_has_integration(*config_, env)) {
    const auto command = open_in_editor(path, position, shell, config_->editor.open_at_line, files);
    if (!command) {
      push_notice(std::string(no_path_file_notice), cx);
      return cx.notify();
    }
    return run_in_pane(*command, editor_label(env, path, position, config_->editor.open_at_line), window, cx);
  }

  drawer_open_ = true;
  tree_.update(cx.app(), [&](tree::FileTree& tree, tree::FileTree::Cx& tcx) { tree.reveal_path(path, tcx); });
  push_notice(std::string(revealed_notice), cx);
  cx.notify();
}

PaneId Zelta::restore_picture_pane(const panes::SavedPane& saved, const std::string& picture, Cx& cx,
                                   std::optional<terminal::MeasuredGrid> grid) {
  bool enterable = true;
  const PaneId id = start_restored_shell(saved, cx, grid, enterable);
  std::optional<std::string> command;
  if (config_->images.enabled && !has_control_characters(picture) && is_picture_name(picture)) {
    if (const auto size = codec::probe_image_header(read_file_head(picture))) {
      // The grid the pane starts with stands for the box it is laid out in;
      // without one the picture is scaled to whatever the pane is.
      bool too_big = true;
      if (grid) {
        const float room_w = static_cast<float>(grid->cols - std::min<std::uint64_t>(grid->cols, 1)) *
                             grid->cell_width * grid->scale;
        const float room_h = static_cast<float>(grid->rows - std::min<std::uint64_t>(grid->rows, 1)) *
                             grid->cell_height * grid->scale;
        too_big = static_cast<float>(size->width) > room_w || static_cast<float>(size->height) > room_h;
      }
      const os::Environment env = os::Environment::current();
      command = picture_command(picture, too_big, terminal::user_shell(config_->shell.program, env), edit_folder(env));
    }
  }
  if (!command) {
    push_fading_error("couldn't show " + unicode::with_stand_ins(picture, true), cx);
    return id;
  }
  // Shown whether or not startup commands run: it is no command of the user's.
  panes_.panes.at(id).update(cx.app(), [&](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>& pcx) {
    terminal::set_startup_command(p, terminal::StartupCommand{*command, panes::OnExit::Close}, pcx);
    terminal::arm_startup_command(p, config_->workspaces.startup_timeout, pcx);
    p.picture_source = picture;
    p.own_command = terminal::OwnCommand{*command, file_name_of(picture)};
  });
  return id;
}

void Zelta::open_settings(ui::Window& window, Cx& cx) {
  const os::Environment env = os::Environment::current();
  const std::string shell = terminal::user_shell(config_->shell.program, env);
  const PathFiles files = edit_folder(env);
  const auto command = open_in_editor(config::config_path().string(), std::nullopt, shell, std::nullopt, files);
  if (!command) {
    push_notice(std::string(no_path_file_notice), cx);
    return cx.notify();
  }
  // No notice from Zelta's own environment: the shell may set an $EDITOR
  // of its own at start-up, and where it has none its own error shows in
  // the pane.
  run_in_pane(*command, editor_label(env, config::config_path().string(), std::nullopt, std::nullopt), window, cx);
}

}  // namespace zelta::app
