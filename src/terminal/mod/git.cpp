#include "terminal/mod/git.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "os/environment.hpp"
#include "unicode/utf8.hpp"
#include "unicode/white_space.hpp"

namespace zelta::terminal {
namespace {

// A summary's answers are a line or two; a status of the work tree is read
// with its own, larger cap.
constexpr std::size_t max_text_output = 1 << 20;
// Far beyond the status of any work tree a person browses, but a git stuck
// on a repository someone else made (a fifo for a ref, patterns that make
// its matcher run for ever) is ended: it held a background thread for good,
// and Zelta's exit waited for it.
constexpr std::chrono::seconds git_time_limit{15};

os::SysResult<os::Captured> run_git(const os::Command& command, std::size_t max_output) {
  return os::run_captured(command, max_output, git_time_limit);
}

bool succeeded(const os::Captured& r) { return r.status.exit_code() == 0; }

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const unicode::Decoded d = unicode::decode_utf8(bytes, i);
    unicode::append_utf8(out, d.ch);
    i += d.length;
  }
  return out;
}

// git status hashes each file whose stat data is stale (every file, once an
// archive is unpacked) through the clean filter its attributes name, and a
// filter is a command. Filters set in the repository's own configuration,
// or in a file it includes, are chosen by whoever made the directory: the
// reads switch those off. The user's own (global, system) filters stay, so
// large-file filters installed for the user keep working. None when the
// configuration cannot be read or a name cannot go through -c.
std::optional<std::vector<std::string>> repository_filter_guards(const std::string& dir) {
  auto r = run_git(
      git_command(dir, {"config", "--null", "--show-scope", "--name-only", "--get-regexp", "^filter\\."}),
      max_text_output + 1);
  if (!r.ok() || r->output.size() > max_text_output) return std::nullopt;
  // 1: no filter is configured anywhere.
  if (r->status.exit_code() == 1 && r->output.empty()) return std::vector<std::string>{};
  if (!succeeded(*r)) return std::nullopt;
  std::vector<std::string> drivers;
  std::string_view rest = r->output;
  while (!rest.empty()) {
    const std::size_t scope_end = rest.find('\0');
    const std::size_t name_end = scope_end == std::string_view::npos ? scope_end : rest.find('\0', scope_end + 1);
    if (name_end == std::string_view::npos) return std::nullopt;
    const std::string_view scope = rest.substr(0, scope_end);
    const std::string_view name = rest.substr(scope_end + 1, name_end - scope_end - 1);
    rest.remove_prefix(name_end + 1);
    if (scope != "local" && scope != "worktree") continue;
    // filter.<driver>.<key>; a key without a driver names no filter.
    const std::size_t last_dot = name.rfind('.');
    if (last_dot == std::string_view::npos || last_dot <= 7) continue;
    const std::string driver(name.substr(7, last_dot - 7));
    if (driver.find('=') != std::string::npos) return std::nullopt;
    if (std::find(drivers.begin(), drivers.end(), driver) == drivers.end()) drivers.push_back(driver);
  }
  std::vector<std::string> guards;
  for (const std::string& driver : drivers) {
    for (const char* key : {".clean=", ".smudge=", ".process=", ".required=false"}) {
      guards.push_back("-c");
      guards.push_back("filter." + driver + key);
    }
  }
  return guards;
}

}  // namespace

bool git_available() {
  // A function-local static: the first caller runs the probe, callers on
  // other threads wait for its answer.
  static const bool available = [] {
    os::Command probe{"/bin/sh", {"-c", "command -v git"}, os::Environment::current().entries(), std::nullopt};
    auto r = run_git(probe, 4096);
    return r.ok() && succeeded(*r);
  }();
  return available;
}

namespace {

// Deeper than any real tree; a walk that gets this far says "maybe".
constexpr int max_walk_levels = 128;

// Present, missing, or unknown (a directory that cannot be searched). A
// link counts as present whether or not it leads anywhere, as git's own
// look does.
enum class Found { Yes, No, Unsure };
Found look(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return Found::Yes;
  return errno == ENOENT || errno == ENOTDIR ? Found::No : Found::Unsure;
}

}  // namespace

bool may_find_git_repository(const std::string& dir) {
  if (!dir.starts_with('/') || ::getenv("GIT_DIR") != nullptr) return true;
  // git starts from the real directory and goes up by "..": a link from
  // outside into a work tree is found, a link from a work tree to outside is
  // not. A path that cannot be resolved for want of permission may still be
  // one; a missing one is none.
  char* real = ::realpath(dir.c_str(), nullptr);
  if (real == nullptr) return errno != ENOENT && errno != ENOTDIR;
  std::string at = real;
  std::free(real);
  for (int level = 0; level < max_walk_levels; ++level) {
    const std::string base = at == "/" ? at : at + "/";
    // ".git" (a directory, or the file of a linked work tree); HEAD where
    // the directory is a repository itself (bare, or inside a ".git").
    if (look(base + ".git") != Found::No || look(base + "HEAD") != Found::No) return true;
    if (at == "/") return false;
    const std::size_t slash = at.rfind('/');
    at.resize(slash == 0 ? 1 : slash);
  }
  return true;
}

os::Command git_command(const std::string& dir, const std::vector<std::string>& args) {
  os::Command command;
  command.program = "git";
  command.args = {"-C", dir, "-c", "core.fsmonitor=false"};
  command.args.insert(command.args.end(), args.begin(), args.end());
  os::Environment env = os::Environment::current();
  env.set("GIT_OPTIONAL_LOCKS", "0");
  command.env = env.entries();
  return command;
}

GitRun run_git_for(const std::string& dir, const std::vector<std::string>& args, std::size_t max_output) {
  std::vector<std::string> full;
  if (!args.empty() && args.front() == "status") {
    auto guards = repository_filter_guards(dir);
    if (!guards) return {};
    full = std::move(*guards);
    full.insert(full.end(), args.begin(), args.end());
    // A submodule's status would run in a repository of its own, with its
    // own filters: its commit is compared, its work tree is not.
    full.push_back("--ignore-submodules=dirty");
  }
  // One byte past the cap tells a full answer from a cut one.
  auto r = run_git(git_command(dir, full.empty() ? args : full), max_output + 1);
  if (!r.ok()) {
    const bool timed_out = r.error().code == ETIMEDOUT && std::string_view(r.error().op) == "run";
    return {timed_out ? GitEnd::TimedOut : GitEnd::Failed, {}};
  }
  if (!succeeded(*r)) return {};
  if (r->output.size() > max_output) return {GitEnd::TooLong, {}};
  return {GitEnd::Answered, std::move(r->output)};
}

std::optional<std::string> git_output_bytes(const std::string& dir, const std::vector<std::string>& args,
                                            std::size_t max_output) {
  GitRun run = run_git_for(dir, args, max_output);
  if (run.end != GitEnd::Answered) return std::nullopt;
  return std::move(run.output);
}

std::optional<std::string> git_output(const std::string& dir, const std::vector<std::string>& args) {
  auto bytes = git_output_bytes(dir, args, max_text_output);
  if (!bytes) return std::nullopt;
  return std::string(unicode::trim_white_space(lossy_utf8(*bytes)));
}

std::optional<std::string> git_toplevel(const std::string& dir) {
  if (!may_find_git_repository(dir) || !git_available()) return std::nullopt;
  auto out = git_output(dir, {"rev-parse", "--show-toplevel"});
  if (!out || out->empty()) return std::nullopt;
  return out;
}

}  // namespace zelta::terminal
