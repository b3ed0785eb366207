#pragma once
// Pages for the pager: a markdown file or the release notes rendered at a
// pane's width and written into the cache directory, where `less` shows
// them; written again, to the same file, when the pane's width changes.
// Everything here runs synchronously: a page being opened is rendered and
// written on the UI thread; a re-flow (and a restored page's first render)
// renders on the background executor and writes on the UI thread once the
// pane takes the result. Calls from several threads at once are safe.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "markdown/page.hpp"
#include "os/environment.hpp"

namespace markdown {

// A source file larger than this is not previewed: the page is rendered
// whole when it opens (on the UI thread) and at every width change of its
// pane.
inline constexpr std::size_t max_preview_source_bytes = 4 * 1024 * 1024;

// A page, or why it could not be had, in the system's words where a call
// failed ("No space left on device") and in a few of ours where a rule
// refused it ("not a regular file").
template <class T>
using PageResult = base::Result<T, std::string>;

struct RenderedPage {
  std::filesystem::path path;            // the page file
  std::vector<std::string> copy_blocks;  // its code-block texts, in page order
};

// Whether the file name (trailing "/" and "/." ignored) ends in ".md" or
// ".markdown", any ASCII case, with something before the dot.
bool is_markdown_path(std::string_view path);

// "preview-{:016x}.txt" of the path exactly as given (not canonicalised):
// empty components and "." after a "/" do not count, so "/a//./b.md/" and
// "/a/b.md" share a page.
std::string preview_file_name(std::string_view path);

// Writes `bytes` into `name` of the cache directory (created with its
// parents), in place and one write at a time in the process; the file's
// path, or why there is none: no home directory, or the directory or the
// file cannot be written (a failed write leaves no part of the page).
PageResult<std::filesystem::path> write_cache_file(std::string_view name, std::string_view bytes,
                                                      const os::Environment& env = os::Environment::current());

// Reads a regular file of at most `max_preview_source_bytes` (opened without
// blocking: a FIFO, a device or a link to one gives nothing) and renders it
// at `cols` columns (20 at least), in memory; its page file is
// `preview_file_name` of the source.
std::optional<PagerText> render_preview_text(const std::filesystem::path& source, std::uint64_t cols);
// Whether `render_preview_text` would take the file, without reading it:
// a regular file of at most `max_preview_source_bytes` that opens for
// reading.
bool can_preview(const std::filesystem::path& source);
// The same, written into its page file; or why not: the source could not
// be read or the page not written.
PageResult<RenderedPage> render_preview_file(const std::filesystem::path& source, std::uint64_t cols,
                                             const os::Environment& env = os::Environment::current());

// The page file `name` of the cache directory for a pager to show before
// its page is rendered: the file as it is, or one empty line where there is
// none (or an empty file); nothing when neither can be (no home directory,
// the directory or the file cannot be made, something other than a file in
// its place).
std::optional<std::filesystem::path> page_file_to_show(std::string_view name,
                                                       const os::Environment& env = os::Environment::current());

// The release notes compiled into the program (CHANGELOG.md).
std::string_view release_notes();

// The What's New markdown of release notes: a heading, then the "## Upcoming"
// section and the release sections, without the notes' own introduction or
// the "## [Unreleased]" section, brackets removed from their headings.
std::string whats_new_markdown(std::string_view notes);

// The embedded notes as "changelog.txt" at `cols` columns.
PageResult<RenderedPage> render_whats_new(std::uint64_t cols,
                                          const os::Environment& env = os::Environment::current());

// Whether `less --help` (run once per process, standard input from
// /dev/null) mentions "--wordwrap"; false when less cannot be started.
// Blocks on the first call.
bool less_supports_wordwrap();
// The same question asked afresh of the `less` found along the PATH of `env`.
bool probe_less_wordwrap(const os::Environment& env);

// "less -Rc --tilde[ --wordwrap] '<page>'", the page path single-quoted for
// the shell (invalid UTF-8 replaced).
std::string pager_command(const std::filesystem::path& page, bool wordwrap);
std::string pager_command(const std::filesystem::path& page);

}  // namespace markdown
