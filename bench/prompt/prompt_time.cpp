// prompt-time [prompts]
// What a user waits for at every Enter in a large repository: the time from
// sending "\r" on an empty command line to the shell being ready for input
// again, with Zelta's integration loaded (the hooks, the command-end and
// directory reports, the compiled prompt and its git calls). A temporary
// git repository holds 10,000 committed files of a few bytes and one
// modified file, so the git segment shows the dirty state. bash and zsh run
// on a real pseudo-terminal in a temporary home whose start-up files set a
// plain prompt of their own; the integration files are written the way a
// spawn writes them, once with the default [prompt] and once with an empty
// segment list (the integration's hooks and reports, the user's prompt
// shown). "Ready" is the end of the prompt: the input-start mark (OSC
// 133;B) of a drawn prompt, else the user's prompt text after the
// prompt-start mark; zsh's line editor takes the terminal after printing
// its prompt, so there the end is the bracketed-paste switch that follows.
// Three warm-up prompts first; then the median and the 90th percentile of
// the wall time.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/schema/config.hpp"
#include "os/environment.hpp"
#include "os/poll.hpp"
#include "os/process.hpp"
#include "os/pty.hpp"
#include "prompt/integration.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zelta;
using Clock = std::chrono::steady_clock;

constexpr int files = 10'000;
constexpr int warmup = 3;
constexpr std::string_view input_start = "\x1b]133;B\x1b\\";
constexpr std::string_view paste_on = "\x1b[?2004h";
constexpr std::string_view prompt_start = "\x1b]133;A\x1b\\";
// The user's own prompt, which shows when Zelta draws none.
constexpr std::string_view user_prompt = "ready> ";
constexpr auto deadline = std::chrono::seconds(10);

bool run(const std::vector<std::string>& argv, const fs::path& dir) {
  std::vector<std::string> env = os::Environment::current().entries();
  env.push_back("GIT_CONFIG_GLOBAL=/dev/null");
  auto r = os::run_captured(os::Command{argv.front(), {argv.begin() + 1, argv.end()}, env, dir.string()});
  return r.ok() && r->status.exit_code() == 0;
}

// 100 folders of 100 files; every file differs so git stores each blob.
bool make_repository(const fs::path& repo) {
  for (int d = 0; d < files / 100; ++d) {
    const fs::path dir = repo / ("dir" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 0; f < 100; ++f)
      std::ofstream(dir / ("file" + std::to_string(f) + ".txt")) << "line " << d << ' ' << f << '\n';
  }
  const std::vector<std::string> ident = {"-c", "user.name=bench", "-c", "user.email=bench@localhost"};
  auto git = [&](std::vector<std::string> args) {
    args.insert(args.begin(), ident.begin(), ident.end());
    args.insert(args.begin(), "git");
    return run(args, repo);
  };
  if (!git({"init", "-q", "-b", "main"}) || !git({"add", "-A"}) || !git({"commit", "-q", "-m", "files"}))
    return false;
  std::ofstream(repo / "dir0" / "file0.txt", std::ios::app) << "changed\n";
  return true;
}

class Shell {
 public:
  static std::optional<Shell> start(const std::string& name, const config::Config& config, const fs::path& home,
                                    const fs::path& repo) {
    const std::string program = "/usr/bin/" + name;
    std::ofstream(home / ".bashrc") << "PS1='" << user_prompt << "'\n";
    std::ofstream(home / ".zshrc") << "PS1='" << user_prompt << "'\n";
    const bool drawn = !config.prompt.segments.empty();
    const prompt::ShellIntegration integration =
        prompt::write_integration_files(config, program, home / ".cache" / "zelta", std::nullopt);
    if (!integration.args && integration.env.empty()) return std::nullopt;
    std::vector<std::string> env = {"HOME=" + home.string(), "TERM=xterm-256color", "ZELTA_SESSION=bench",
                                    "LANG=C.UTF-8", "HISTFILE=/dev/null", "GIT_CONFIG_GLOBAL=/dev/null"};
    if (const char* path = ::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    for (const auto& [key, value] : integration.env) env.push_back(key + "=" + value);
    std::vector<std::string> args = integration.args.value_or(config.shell.args);
    if (name == "zsh") args.push_back("-i");
    auto pty = os::Pty::open(os::WindowSize{.rows = 30, .cols = 120});
    if (!pty) return std::nullopt;
    auto process = os::spawn(os::Command{program, std::move(args), std::move(env), repo.string()}, pty->slave_fd());
    if (!process) return std::nullopt;
    pty->close_slave();
    auto poller = os::Poller::create();
    if (!poller || !poller->add(pty->master_fd(), 0, os::Interest::Read)) return std::nullopt;
    return Shell(name == "zsh", drawn, std::move(pty).value(), std::move(process).value(), std::move(poller).value());
  }

  Shell(Shell&&) = default;
  ~Shell() {
    if (process_.pidfd() < 0) return;
    (void)process_.signal(SIGKILL);
    (void)process_.wait();
  }

  // Reads until the shell takes input at its next prompt; false on a hang-up
  // or when the deadline passes.
  bool next_prompt() {
    const bool printed = drawn_ ? read_past(input_start) : read_past(prompt_start) && read_past(user_prompt);
    return printed && (!zsh_ || read_past(paste_on));
  }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      auto r = pty_.write(std::as_bytes(std::span(bytes.data(), bytes.size())));
      if (r.status == os::IoStatus::Failed) return false;
      bytes.remove_prefix(r.count);
    }
    return true;
  }

  const std::string& output() const { return seen_; }

 private:
  Shell(bool zsh, bool drawn, os::Pty pty, os::Process process, os::Poller poller)
      : zsh_(zsh), drawn_(drawn), pty_(std::move(pty)), process_(std::move(process)), poller_(std::move(poller)) {}

  bool read_past(std::string_view needle) {
    const auto until = Clock::now() + deadline;
    std::vector<os::PollEvent> events;
    while (true) {
      if (const std::size_t at = buffer_.find(needle); at != std::string::npos) {
        buffer_.erase(0, at + needle.size());
        return true;
      }
      const auto left = until - Clock::now();
      if (left <= Clock::duration::zero()) return false;
      (void)poller_.wait(events, left);
      char bytes[65536];
      const os::IoResult r = pty_.read(std::as_writable_bytes(std::span(bytes)));
      if (r.status == os::IoStatus::Done) {
        buffer_.append(bytes, r.count);
        seen_.append(bytes, r.count);
        if (seen_.size() > (1 << 16)) seen_.erase(0, seen_.size() - (1 << 15));
      }
      if (r.status == os::IoStatus::HungUp || r.status == os::IoStatus::Failed) return false;
    }
  }

  bool zsh_;
  bool drawn_;  // Zelta draws the prompt; else the user's own shows
  os::Pty pty_;
  os::Process process_;
  os::Poller poller_;
  std::string buffer_;  // read and not yet matched
  std::string seen_;    // the latest output, for a failure message
};

struct Figure {
  double median_ms = 0;
  double p90_ms = 0;
  bool dirty_shown = false;
};

std::optional<Figure> measure(const std::string& shell, const config::Config& config, const fs::path& home,
                              const fs::path& repo, int prompts) {
  std::optional<Shell> s = Shell::start(shell, config, home, repo);
  if (!s || !s->next_prompt()) {
    std::fprintf(stderr, "prompt-time: %s gave no first prompt; output:\n%s\n", shell.c_str(),
                 s ? s->output().c_str() : "");
    return std::nullopt;
  }
  std::vector<double> ms;
  for (int i = 0; i < warmup + prompts; ++i) {
    const auto start = Clock::now();
    if (!s->send("\r") || !s->next_prompt()) {
      std::fprintf(stderr, "prompt-time: %s gave no prompt after Enter; last output:\n%s\n", shell.c_str(),
                   s->output().c_str());
      return std::nullopt;
    }
    if (i >= warmup) ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  Figure f;
  f.median_ms = ms[ms.size() / 2];
  f.p90_ms = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
  // The git segment's background turns to the dirty colour (#f9e2af).
  f.dirty_shown = s->output().find("48;2;249;226;175m") != std::string::npos;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int prompts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  std::string tmpl = (fs::temp_directory_path() / "zelta-prompt-time-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) {
    std::perror("prompt-time: mkdtemp");
    return 1;
  }
  const fs::path root = tmpl;
  const fs::path repo = root / "repo";
  int rc = 0;
  if (!make_repository(repo)) {
    std::fprintf(stderr, "prompt-time: could not build the git repository\n");
    rc = 1;
  } else {
    config::Config with_default = config::default_config();
    config::Config with_empty = with_default;
    with_empty.prompt.segments.clear();
    std::printf("prompt-time: Enter on an empty line until the next prompt takes input, in a git repository\n"
                "of %d committed files and one modified; %d prompts after %d warm-up, wall time in ms\n",
                files, prompts, warmup);
    std::printf("%-6s %-24s %10s %10s %12s\n", "shell", "prompt", "median", "p90", "dirty shown");
    for (const std::string shell : {"bash", "zsh"}) {
      if (!fs::exists("/usr/bin/" + shell)) {
        std::printf("%-6s (not installed)\n", shell.c_str());
        continue;
      }
      int n = 0;
      for (const auto* config : {&with_default, &with_empty}) {
        const fs::path home = root / (shell + std::to_string(n));
        fs::create_directories(home);
        const auto f = measure(shell, *config, home, repo, prompts);
        const char* label = n++ == 0 ? "default segments" : "empty (segments = [])";
        if (!f) {
          std::printf("%-6s %-24s %10s\n", shell.c_str(), label, "failed");
          rc = 1;
          continue;
        }
        std::printf("%-6s %-24s %10.2f %10.2f %12s\n", shell.c_str(), label, f->median_ms, f->p90_ms,
                    f->dirty_shown ? "yes" : "no");
      }
    }
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return rc;
}
