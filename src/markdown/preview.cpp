#include "markdown/preview.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "base/siphash.hpp"
#include "markdown/page.hpp"
#include "os/process.hpp"
#include "os/read_file.hpp"
#include "os/shell_quote.hpp"
#include "os/unique_fd.hpp"
#include "os/cache_dir.hpp"
#include "unicode/utf8.hpp"

namespace markdown {

namespace fs = std::filesystem;

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// The last component, trailing "/" and "/." dropped; empty for the root.
std::string_view file_name_of(std::string_view path) {
  while (true) {
    if (path.size() > 1 && path.ends_with('/')) {
      path.remove_suffix(1);
    } else if (path.size() > 1 && path.ends_with("/.")) {
      path.remove_suffix(2);
    } else {
      break;
    }
  }
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name == ".." || name == "." ? std::string_view{} : name;
}

// The whole of a regular file of at most `max_preview_source_bytes`; a
// FIFO or a device (or a link to one) is refused without waiting. The
// reader's stand-in codes for these two would read as "Invalid argument"
// and "File too large": the reason names the rule instead.
PageResult<std::string> read_source(const fs::path& path) {
  os::SysResult<std::string> bytes = os::read_regular_file(path, max_preview_source_bytes);
  if (bytes.ok()) return std::move(*bytes);
  switch (bytes.error().code) {
    case EINVAL: return base::Failure{std::string("not a regular file")};
    case EFBIG:
      static_assert(max_preview_source_bytes == 4 * 1024 * 1024, "the reason names the cap");
      return base::Failure{std::string("larger than 4 MiB")};
    default: return base::Failure{bytes.error().message()};
  }
}

// The system's words for the errno of the call that just failed.
std::string errno_reason() { return os::last_error("").message(); }

// Only into a regular file: a FIFO in the page's place (no reader) would
// block the open, and one with a reader or a device would take the page
// somewhere else. The open does not wait; the check comes before anything
// is written or truncated. A page holds the text of a file only its owner
// may have been able to read: it is the owner's alone, a page written
// before as well. A write that fails (a full disk) takes its part back: a
// file it made goes, one that was there (a pager may hold it open) is left
// empty, which counts as no page; the part would have kept the disk full.
PageResult<void> write_all(const fs::path& file, std::string_view bytes) {
  constexpr int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  os::UniqueFd fd;
  bool made = false;
  // Made afresh with its mode from the start, never readable by others for
  // a moment; another writer may make it in between.
  for (int attempt = 0; attempt < 2 && fd.get() < 0; ++attempt) {
    fd = os::UniqueFd(::open(file.c_str(), flags));
    if (fd.get() >= 0 || errno != ENOENT) break;
    fd = os::UniqueFd(::open(file.c_str(), flags | O_CREAT | O_EXCL, 0600));
    made = fd.get() >= 0;
    if (fd.get() < 0 && errno != EEXIST) break;
  }
  if (fd.get() < 0) return errno_reason();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno_reason();
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if ((st.st_mode & 0777) != 0600 && ::fchmod(fd.get(), 0600) != 0) return errno_reason();
  // The reason is taken before the clean-up's own calls can change errno.
  const auto fail = [&]() -> PageResult<void> {
    std::string reason = errno_reason();
    if (made) {
      ::unlink(file.c_str());
    } else {
      (void)::ftruncate(fd.get(), 0);
    }
    return reason;
  };
  if (::ftruncate(fd.get(), 0) != 0) return fail();
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;  // a write that takes nothing has no errno of its own
    if (n <= 0) return fail();
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// The page is written in place, not renamed over: the pager's "R" reads
// again from the file it holds open, so a new file under the same name
// would never be shown. Pages are written by whichever thread calls, and
// two panes may show one page: one write at a time, so two are never mixed
// in the file. The page is rendered whole before the write begins, which
// keeps the time a reader could meet a part-written file short.
std::mutex cache_write_mutex;

PageResult<RenderedPage> write_page(std::string_view name, PagerText text, const os::Environment& env) {
  PageResult<fs::path> path = write_cache_file(name, text.out, env);
  // The page's bytes are in the file now; a large page gives its memory back.
  const std::size_t page_bytes = text.out.size();
  text.out = std::string();
  page_dropped(page_bytes);
  if (!path) return base::Failure{std::move(path).error()};
  return RenderedPage{std::move(*path), std::move(text.copy_blocks)};
}

}  // namespace

bool is_markdown_path(std::string_view path) {
  const std::string_view name = file_name_of(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  // An extension that is not valid UTF-8 never equals these ASCII names.
  return equals_ignoring_ascii_case(ext, "md") || equals_ignoring_ascii_case(ext, "markdown");
}

std::string preview_file_name(std::string_view path) {
  // The components' bytes without separators, then a tally of their
  // lengths, so "ab/c" and "a/bc" differ.
  std::string message;
  std::uint64_t tally = 0;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    const std::string_view component = path.substr(start, end - start);
    const bool dot_after_slash = component == "." && start > 0;
    if (!component.empty() && !dot_after_slash) {
      message += component;
      tally = std::rotr(tally + component.size(), 2);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  for (int i = 0; i < 8; ++i) message += static_cast<char>((tally >> (8 * i)) & 0xff);
  char name[32];
  std::snprintf(name, sizeof name, "preview-%016" PRIx64 ".txt", base::siphash13(0, 0, message));
  return name;
}

PageResult<fs::path> write_cache_file(std::string_view name, std::string_view bytes, const os::Environment& env) {
  const std::optional<fs::path> dir = os::cache_dir(env);
  if (!dir) return base::Failure{std::string("no home directory")};
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return base::Failure{ec.message()};
  fs::path file = *dir / fs::path(std::string(name));
  const std::lock_guard lock(cache_write_mutex);
  if (PageResult<void> written = write_all(file, bytes); !written) return base::Failure{std::move(written).error()};
  return file;
}

std::optional<fs::path> page_file_to_show(std::string_view name, const os::Environment& env) {
  const std::optional<fs::path> dir = os::cache_dir(env);
  if (!dir) return std::nullopt;
  const fs::path file = *dir / fs::path(std::string(name));
  std::error_code ec;
  if (fs::is_regular_file(file, ec) && fs::file_size(file, ec) > 0 && !ec) return file;
  // One empty line, not an empty file: less that opened an empty file shows
  // nothing of what is written into it later, "R" or not.
  PageResult<fs::path> blank = write_cache_file(name, "\n", env);
  if (!blank) return std::nullopt;
  return std::move(*blank);
}

bool can_preview(const fs::path& source) {
  const os::UniqueFd fd(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  return fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<std::uintmax_t>(st.st_size) <= max_preview_source_bytes;
}

std::optional<PagerText> render_preview_text(const fs::path& source, std::uint64_t cols) {
  PageResult<std::string> bytes = read_source(source);
  if (!bytes) return std::nullopt;
  // Invalid UTF-8 becomes U+FFFD in the parser's input.
  return render_for_pager(*bytes, cols);
}

PageResult<RenderedPage> render_preview_file(const fs::path& source, std::uint64_t cols,
                                             const os::Environment& env) {
  PageResult<std::string> bytes = read_source(source);
  if (!bytes) return base::Failure{std::move(bytes).error()};
  return write_page(preview_file_name(source.native()), render_for_pager(*bytes, cols), env);
}

std::string whats_new_markdown(std::string_view notes) {
  std::string out = "# Zelta \u2014 what's new\n\n";
  bool skipping = true;
  while (!notes.empty()) {
    const std::size_t lf = notes.find('\n');
    std::string_view line = notes.substr(0, lf);
    notes = lf == std::string_view::npos ? std::string_view{} : notes.substr(lf + 1);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (skipping) {
      const bool release = line.starts_with("## [") && !line.starts_with("## [Unreleased]");
      if (line != "## Upcoming" && !release) continue;
    } else if (line.starts_with("## [Unreleased]")) {
      skipping = true;
      continue;
    }
    skipping = false;
    if (line.starts_with("## ")) {
      for (char c : line)
        if (c != '[' && c != ']') out += c;
    } else {
      out += line;
    }
    out += '\n';
  }
  return out;
}

PageResult<RenderedPage> render_whats_new(std::uint64_t cols, const os::Environment& env) {
  return write_page("changelog.txt", render_for_pager(whats_new_markdown(release_notes()), cols), env);
}

bool probe_less_wordwrap(const os::Environment& env) {
  const os::Command command{.program = "less", .args = {"--help"}, .env = env.entries(), .cwd = std::nullopt};
  const auto captured = os::run_captured(command);
  if (!captured) return false;
  return unicode::to_valid_utf8(captured->output).find("--wordwrap") != std::string::npos;
}

bool less_supports_wordwrap() {
  // Initialised once; other first callers wait for the probe.
  static const bool supported = probe_less_wordwrap(os::Environment::current());
  return supported;
}

std::string pager_command(const fs::path& page, bool wordwrap) {
  return std::string("less -Rc --tilde") + (wordwrap ? " --wordwrap" : "") + " " +
         os::shell_single_quote(unicode::to_valid_utf8(page.native()));
}

std::string pager_command(const fs::path& page) { return pager_command(page, less_supports_wordwrap()); }

}  // namespace markdown
