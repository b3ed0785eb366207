#include "terminal/event_loop/osc.hpp"

#include <charconv>
#include <cstdint>

#include "os/user.hpp"
#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace zelta::terminal {
namespace {

constexpr std::string_view file_end = "1337;FileEnd";
constexpr std::string_view multipart_begin = "1337;MultipartFile=";

// The text up to the first ";" and what follows it (empty without one).
std::pair<std::string_view, std::string_view> split_field(std::string_view text) {
  const std::size_t semi = text.find(';');
  if (semi == std::string_view::npos) return {text, {}};
  return {text.substr(0, semi), text.substr(semi + 1)};
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view first_label(std::string_view name) { return name.substr(0, name.find('.')); }

bool same_first_label(std::string_view a, std::string_view b) {
  a = first_label(a);
  b = first_label(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding, then UTF-8 with each invalid sequence as U+FFFD.
std::string decode_path(std::string_view path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size()) {
      const int hi = hex_value(path[i + 1]);
      const int lo = hex_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += path[i];
  }
  return unicode::to_valid_utf8(bytes);
}

std::optional<OutputSegment> working_directory(std::string_view rest, HostNameReader host_name) {
  constexpr std::string_view scheme = "file://";
  if (!rest.starts_with(scheme)) return std::nullopt;
  rest.remove_prefix(scheme.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") {
    const std::optional<std::string> own = host_name();
    if (!own || !same_first_label(host, *own)) return std::nullopt;
  }
  std::string path = decode_path(rest.substr(slash));
  // "%00" would put a NUL in the path, and every system call that takes the
  // path would then see only the part before it: a different directory.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return OutputSegment{ShellMark{shell_mark::Cwd{std::move(path)}}};
}

std::optional<OutputSegment> notification_9(std::string_view rest) {
  if (rest.empty()) return std::nullopt;
  // "9;4;..." is a progress report, not a notification.
  if (rest.size() >= 2 && rest.starts_with("4;")) return std::nullopt;
  return OutputSegment{ShellMark{shell_mark::Notification{std::nullopt, std::string(rest)}}};
}

std::optional<OutputSegment> notification_777(std::string_view rest) {
  const auto [kind, after_kind] = split_field(rest);
  if (kind != "notify") return std::nullopt;
  const auto [title, body] = split_field(after_kind);
  if (title.empty() && body.empty()) return std::nullopt;
  shell_mark::Notification n;
  if (!title.empty()) n.title = std::string(title);
  n.body = std::string(body);
  return OutputSegment{ShellMark{std::move(n)}};
}

std::optional<std::int32_t> exit_status(std::string_view field) {
  field = unicode::trim_white_space(field);
  if (field.starts_with('+')) {
    field.remove_prefix(1);
    // "+-1" is not a number.
    if (field.starts_with('-')) return std::nullopt;
  }
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (field.empty() || error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

constexpr std::string_view cmdline_url_key = "cmdline_url=";
constexpr std::string_view cmdline_key = "cmdline=";

// The token of a mark's "zt=" field among `fields` (what follows the mark's
// letter and its ";"). A command line runs to the end of the OSC and may
// hold ";zt=" itself, so the search stops at it: Zelta's scripts put the
// token first. An empty value is no token.
std::optional<std::string> mark_token(std::string_view fields) {
  constexpr std::string_view key = "zt=";
  while (!fields.empty()) {
    const auto [field, next] = split_field(fields);
    if (field.starts_with(cmdline_url_key) || field.starts_with(cmdline_key)) break;
    if (field.starts_with(key) && field.size() > key.size()) return std::string(field.substr(key.size()));
    fields = next;
  }
  return std::nullopt;
}

std::optional<OutputSegment> shell_integration(std::string_view rest) {
  const auto [field, after] = split_field(rest);
  if (field.size() != 1) return std::nullopt;
  switch (field[0]) {
    case 'A':
      return OutputSegment{ShellMark{shell_mark::PromptStart{mark_token(after)}}};
    case 'B':
      return OutputSegment{ShellMark{shell_mark::InputStart{mark_token(after)}}};
    case 'C': {
      shell_mark::CommandStart start;
      start.token = mark_token(after);
      // The command line runs to the end of the OSC, ";" and all. Zelta's
      // scripts send it percent-encoded (cmdline_url), so that a line that
      // holds line breaks or tabs is logged as it is, not as another
      // command with spaces in their place.
      const std::string_view tail = rest.substr(1);
      if (const std::size_t at = tail.find(cmdline_url_key); at != std::string_view::npos) {
        const std::string line = decode_path(tail.substr(at + cmdline_url_key.size()));
        const std::string_view trimmed = unicode::trim_white_space(line);
        if (!trimmed.empty()) start.command_line = std::string(trimmed);
        start.withheld = trimmed.empty();
      } else if (const std::size_t at = tail.find(cmdline_key); at != std::string_view::npos) {
        const std::string_view line = unicode::trim_white_space(tail.substr(at + cmdline_key.size()));
        if (!line.empty()) start.command_line = std::string(line);
        start.withheld = line.empty();
      }
      return OutputSegment{ShellMark{std::move(start)}};
    }
    case 'D': {
      const std::string_view code = split_field(after).first;
      const bool has_field = rest.size() > 1;
      return OutputSegment{ShellMark{shell_mark::CommandEnd{has_field ? exit_status(code) : std::nullopt,
                                                            mark_token(after), code == "replaced"}}};
    }
    case 'R':
      if (split_field(after).first != "cd") return std::nullopt;
      return OutputSegment{ShellMark{shell_mark::CdRefused{mark_token(after)}}};
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> system_host_name() {
  // Read fresh each time: the host may be renamed while Zelta runs.
  os::SysResult<std::string> name = os::host_name();
  if (!name || !unicode::valid_utf8(*name)) return std::nullopt;
  return std::move(*name);
}

std::optional<OutputSegment> parse_osc(std::string_view text, HostNameReader host_name) {
  if (text == file_end) return OutputSegment{ImagePayload{image_payload::FileEnd{}}};
  if (text.starts_with(multipart_begin)) {
    return OutputSegment{
        ImagePayload{image_payload::MultipartBegin{std::string(text.substr(multipart_begin.size()))}}};
  }
  if (!unicode::valid_utf8(text)) return std::nullopt;
  const auto [ps, rest] = split_field(text);
  if (ps == "7") return working_directory(rest, host_name);
  if (ps == "9") return notification_9(rest);
  if (ps == "133") return shell_integration(rest);
  if (ps == "777") return notification_777(rest);
  return std::nullopt;
}

}  // namespace zelta::terminal
