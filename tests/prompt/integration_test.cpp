/*
 * Writes the shell start-up files into a temporary folder and checks both the files and the
 * ShellIntegration returned for launching the shell. Bash is pointed at its init file through
 * arguments, zsh through environment variables, and a shell that gets no integration yields an
 * empty result. Further tests cover arguments that rule the integration out, replacing files on
 * disk, and the setting that keeps command lines out of the scripts.
 */
#include "prompt/integration.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "prompt/shell_session.hpp"
#include "support/scoped.hpp"

namespace zelta::prompt {
namespace {

namespace fs = std::filesystem;

TEST(WriteIntegrationFiles, WhatEachShellGets) {
  const zelta::test::TempDir home("zelta-int");
  const fs::path cache = home.path() / "cache";
  config::Config both_off;
  both_off.shell.integration = false;
  both_off.prompt.enabled = false;
  EXPECT_EQ(write_integration_files(both_off, "/usr/bin/zsh", cache, std::nullopt), ShellIntegration{});
  EXPECT_FALSE(fs::exists(cache));  // not even the folder

  config::Config prompt_only = both_off;
  prompt_only.prompt.enabled = true;
  // Either setting is enough for the files to be written; here the prompt alone is on.
  EXPECT_FALSE(write_integration_files(prompt_only, "/usr/bin/zsh", cache, std::nullopt).env.empty());
  EXPECT_NE(test::read_text(cache / "init.zsh").find("__zelta_style_prompt=1"), std::string::npos);

  config::Config c;
  // For fish the folder is made but nothing is put in it, and the result is empty.
  EXPECT_EQ(write_integration_files(c, "/usr/bin/fish", cache / "fish", std::nullopt), ShellIntegration{});
  EXPECT_TRUE(fs::is_directory(cache / "fish"));
  EXPECT_TRUE(fs::is_empty(cache / "fish"));
  // The name has to begin with the full "bash" or "zsh": "rbash" and "zs" do not count, while
  // "bash5" and "zsh-5.9" below do.
  for (std::string_view other : {"/bin/sh", "/bin/rbash", "/bin/zs", "/bin/bas"})
    EXPECT_EQ(write_integration_files(c, other, cache, std::nullopt), ShellIntegration{}) << other;

  c.shell.args = {"-l", "-i", "--login"};
  const ShellIntegration bash = write_integration_files(c, "/usr/bin/bash5", cache, std::nullopt);
  ASSERT_TRUE(bash.args);
  // Bash reads --init-file when it is interactive and not a login shell, so "-l" and "--login" are
  // taken out and "-i" is kept.
  EXPECT_EQ(*bash.args, (std::vector<std::string>{"--init-file", (cache / "init.bash").string(), "-i"}));
  EXPECT_TRUE(bash.env.empty());

  // Zsh looks for its start-up files in ZDOTDIR, which now names the cache. The user's own value
  // travels in a second variable, which is left out when there was none.
  const ShellIntegration zsh = write_integration_files(c, "/bin/zsh-5.9", cache, std::string("/x"));
  EXPECT_FALSE(zsh.args);
  EXPECT_EQ(zsh.env, (std::vector<std::pair<std::string, std::string>>{
                         {"ZDOTDIR", (cache / "zdotdir").string()}, {"_ZELTA_USER_ZDOTDIR", "/x"}}));
  EXPECT_EQ(write_integration_files(c, "/bin/zsh", cache, std::nullopt).env.size(), 1u);
  const std::string zshrc = test::read_text(cache / "zdotdir" / ".zshrc");
  EXPECT_NE(zshrc.find("sources your real .zshrc"), std::string::npos);
  EXPECT_NE(zshrc.find("builtin source \"" + (cache / "init.zsh").string() + "\""), std::string::npos);
  // Zsh reads .zshenv for scripts as well, and .zshrc for interactive shells, so the integration
  // must be sourced from the latter alone.
  EXPECT_EQ(test::read_text(cache / "zdotdir" / ".zshenv").find("init.zsh"), std::string::npos);
}

// A shell whose arguments keep it from reading the files was handed the
// marks' secret all the same, on a descriptor nothing read or closed.
TEST(WriteIntegrationFiles, NoneForArgumentsThatSkipTheStartUpFiles) {
  const zelta::test::TempDir home("zelta-int");
  struct Case {
    const char* shell;
    std::vector<std::string> args;
    bool integrated;
  };
  // Letters in a cluster count one by one: "-ic" holds c and "-if" holds f. The "vi" after "-o" is
  // that option's value, whereas "script.sh" by itself is a script to run, so the first keeps the
  // integration and the second loses it.
  const Case cases[] = {
      {"/bin/bash", {"--norc"}, false},
      {"/bin/bash", {"--posix", "-i"}, false},
      {"/bin/bash", {"--rcfile", "/dev/null"}, false},
      {"/bin/bash", {"-ic", "true"}, false},
      {"/bin/bash", {"script.sh"}, false},
      {"/bin/bash", {"-o", "vi", "-i"}, true},
      {"/bin/bash", {"--noprofile", "-i"}, true},
      {"/bin/zsh", {"-f"}, false},
      {"/bin/zsh", {"-if"}, false},
      {"/bin/zsh", {"--no-rcs"}, false},
      {"/bin/zsh", {"-c", "true"}, false},
      {"/bin/zsh", {"-o", "vi"}, true},
      {"/bin/zsh", {"-i", "-l"}, true},
  };
  for (const Case& c : cases) {
    config::Config config;
    config.shell.args = c.args;
    const ShellIntegration got = write_integration_files(config, c.shell, home.path(), std::nullopt);
    // Whether shell is set tells if the integration was granted.
    EXPECT_EQ(got.shell.has_value(), c.integrated) << c.shell << " " << ::testing::PrintToString(c.args);
  }
}

// The shared init files were truncated and rewritten in place at every
// spawn while other shells might be sourcing them; and on a full disk the
// rewrite of a file that already held the same bytes failed, so every new
// shell started without the integration.
TEST(WriteIntegrationFiles, ReplacesChangedFilesWholeAndKeepsTheSame) {
  const zelta::test::TempDir home("zelta-int");
  const fs::path init = home.path() / "init.bash";
  config::Config c;
  ASSERT_TRUE(write_integration_files(c, "/bin/bash", home.path(), std::nullopt).args);
  // The inode number tells a replaced file from one left alone: a new file moved over the old name
  // has another inode, while writing in place would keep it.
  const auto inode = [&init] {
    struct stat st {};
    return ::stat(init.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto first = inode();
  {
    // With no room to write, bash can succeed solely because its file already holds the right
    // bytes. Zsh's files do not exist yet, so it must fail and return no environment. The braces
    // end the limit before the next real write.
    const zelta::test::ScopedFileSizeLimit no_room(0);  // every write fails
    EXPECT_TRUE(write_integration_files(c, "/bin/bash", home.path(), std::nullopt).args);
    EXPECT_TRUE(write_integration_files(c, "/bin/zsh", home.path(), std::nullopt).env.empty());
  }
  EXPECT_EQ(inode(), first);
  // Changes the script's contents, so this time the file has to be replaced.
  c.prompt.enabled = !c.prompt.enabled;
  ASSERT_TRUE(write_integration_files(c, "/bin/bash", home.path(), std::nullopt).args);
  EXPECT_NE(inode(), first);
  EXPECT_EQ(test::read_text(init), init_bash_script(c));
  // No temporary file left; zsh's failed files made only their folder.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(home.path())) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"init.bash", "zdotdir"}));
  EXPECT_TRUE(fs::is_empty(home.path() / "zdotdir"));
}

TEST(WriteIntegrationFiles, CommandLineSentOnlyWhenAsked) {
  config::Config c;
  EXPECT_NE(init_zsh_script(c).find("cmdline_url=%s"), std::string::npos);
  EXPECT_NE(init_bash_script(c).find("history 1"), std::string::npos);
  // Sending is on by default. Once off, the word "cmdline" may not occur anywhere in either
  // script, which is stricter than testing for the full marks above.
  c.commands.emit_cmdline = false;
  EXPECT_EQ(init_zsh_script(c).find("cmdline"), std::string::npos);
  EXPECT_EQ(init_bash_script(c).find("cmdline"), std::string::npos);
}

}  // namespace
}  // namespace zelta::prompt
