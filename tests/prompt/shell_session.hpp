#pragma once
// Test support: zsh or bash started with Zelta's integration files in a
// temporary home, on a real pseudo-terminal, reading what they send.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/child_session.hpp"
#include "prompt/integration.hpp"
#include "support/scoped.hpp"

namespace zelta::prompt::test {

namespace fs = std::filesystem;

inline constexpr std::string_view input_start = "\x1b]133;B\x1b\\";
inline constexpr std::string_view paste_on = "\x1b[?2004h";

inline void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ShellSession {
 public:
  // `shell` is "zsh" or "bash"; the integration files go to the home's
  // cache directory as a spawn would write them.
  // `bashrc` becomes the home's .bashrc before the shell starts; a
  // `mark_token` is handed over as a spawn hands it, in a pipe, which the
  // shell finds at `mark_fd` (moved there by a bash in front of it when
  // that is not where a spawn puts it).
  ShellSession(std::string_view shell, const config::Config& config,
               std::optional<std::string> user_zdotdir = std::nullopt,
               std::string_view bashrc = {}, std::string_view mark_token = {},
               int mark_fd = os::inherited_fd_number)
      : zsh_(shell == "zsh"),
        home_("zelta-shell"),
        integration_(prepare(shell, config, user_zdotdir, bashrc)),
        child_(launch(shell, config, mark_token, mark_fd)) {}

  const fs::path& home() const { return home_.path(); }
  fs::path cache() const { return home_.path() / ".cache" / "zelta"; }
  const ShellIntegration& integration() const { return integration_; }
  bool started() const { return child_.has_value(); }
  pid_t pid() const { return child_ ? child_->process.pid() : -1; }

  void send(std::string_view bytes) {
    ASSERT_TRUE(child_);
    while (!bytes.empty()) {
      auto r = child_->pty.write(std::as_bytes(std::span(bytes.data(), bytes.size())));
      ASSERT_NE(r.status, os::IoStatus::Failed) << r.error;
      bytes.remove_prefix(r.count);
    }
  }

  // What the shell sent after the previous call's end, up to and including
  // the `count`th `needle` (reading on until it arrives); later bytes are
  // kept for the next call.
  std::string read_until(std::string_view needle, int count = 1) {
    if (!child_) return {};
    std::size_t end = std::string::npos;
    auto found = [&] {
      std::size_t at = pos_;
      for (int i = 0; i < count; ++i) {
        at = all_.find(needle, at);
        if (at == std::string::npos) return false;
        at += needle.size();
      }
      end = at;
      return true;
    };
    if (!found()) {
      all_ += os::test::read_until(child_->pty, [&](const std::string& out) {
        const std::size_t before = all_.size();
        all_ += out;
        const bool done = found();
        all_.resize(before);
        return done;
      });
      if (!found()) end = all_.size();
    }
    std::string out = all_.substr(pos_, end - pos_);
    pos_ = end;
    return out;
  }

  // Waits for the next prompt to be ready for input: zsh prints its prompt
  // before its line editor takes the terminal (and would drop what came in
  // between), bash after; both switch bracketed paste on when ready.
  std::string next_prompt() {
    std::string out = read_until(input_start);
    if (zsh_) out += read_until(paste_on);
    return out;
  }

 private:
  ShellIntegration prepare(std::string_view shell, const config::Config& config,
                           const std::optional<std::string>& user_zdotdir,
                           std::string_view bashrc) const {
    if (!bashrc.empty()) write_text(home_.path() / ".bashrc", bashrc);
    return write_integration_files(config, "/usr/bin/" + std::string(shell), cache(),
                                   user_zdotdir);
  }

  std::optional<os::test::ChildSession> launch(std::string_view shell, const config::Config& config,
                                               std::string_view mark_token, int mark_fd_number) const {
    std::vector<std::string> env = {"HOME=" + home_.path().string(), "TERM=xterm-256color",
                                    "ZELTA_SESSION=s1", "LANG=C.UTF-8", "HISTFILE=/dev/null"};
    os::UniqueFd mark_fd;
    if (!mark_token.empty()) {
      auto pipe = os::pipe_holding(std::string(mark_token) + "\n");
      if (!pipe) {
        ADD_FAILURE() << "pipe: " << pipe.error().message();
        return std::nullopt;
      }
      mark_fd = std::move(*pipe);
      env.push_back(std::string(mark_fd_variable) + "=" + std::to_string(mark_fd_number));
    }
    if (const char* path = ::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    for (const auto& [name, value] : integration_.env) env.push_back(name + "=" + value);
    std::vector<std::string> args = integration_.args.value_or(config.shell.args);
    if (shell == "zsh") args.push_back("-i");
    os::Command command{"/usr/bin/" + std::string(shell), std::move(args), std::move(env), home_.path().string()};
    if (mark_fd_number != os::inherited_fd_number) {
      const std::string n = std::to_string(mark_fd_number), at = std::to_string(os::inherited_fd_number);
      command.args.insert(command.args.begin(),
                          {"-c", "exec " + n + "<&" + at + " " + at + "<&-; exec \"$0\" \"$@\"", command.program});
      command.program = "/usr/bin/bash";
    }
    command.inherited_fd = mark_fd.get();
    return os::test::start(command, os::WindowSize{.rows = 30, .cols = 120});
  }

  bool zsh_;
  zelta::test::TempDir home_;
  ShellIntegration integration_;
  std::optional<os::test::ChildSession> child_;
  std::string all_;      // everything read
  std::size_t pos_ = 0;  // where the next read_until starts
};

}  // namespace zelta::prompt::test
