// The command texts of opening paths, run by real shells: bash for the
// POSIX form, /bin/sh for the wrapper a non-POSIX shell gets. EDITOR (and
// xdg-open) are recorders that write their name and arguments.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/open_path.hpp"
#include "app/zelta.hpp"
#include "os/process.hpp"
#include "support/scoped.hpp"

namespace zelta::app {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(TildePath, HomeShownAsTilde) {
  const fs::path home = "/home/ann";
  EXPECT_EQ(tilde_path("/home/ann", home), "~");
  EXPECT_EQ(tilde_path("/home/ann/", home), "~");
  EXPECT_EQ(tilde_path("/home/ann/src", home), "~/src");
  EXPECT_EQ(tilde_path("/home/ann/src", fs::path("/home/ann/")), "~/src");
  EXPECT_EQ(tilde_path("/home/anna/src", home), "/home/anna/src");
  EXPECT_EQ(tilde_path("/etc", home), "/etc");
  EXPECT_EQ(tilde_path("/home/ann/src", std::nullopt), "/home/ann/src");
  EXPECT_EQ(tilde_path("/tmp/\xff", home), "/tmp/\uFFFD");
}

TEST(HasControlCharacters, C0DelAndC1) {
  for (const char* name : {"a\x03" "b", "\x15", "x\n", "\x7f", "\xc2\x80", "\xc2\x9b", "\t"})
    EXPECT_TRUE(has_control_characters(name)) << name;
  for (const char* name : {"", "plain.txt", "caf\xc3\xa9", "\xe6\x97\xa5", "\xff\xfe", "\xc2\xa0", "a b"})
    EXPECT_FALSE(has_control_characters(name)) << name;
}

TEST(IsPictureName, ExtensionAfterSomething) {
  for (const char* name : {"a.png", "/x/b.PNG", "c.jpeg", "d.JpG", "e.gif", "f.webp", "g.bmp", ".x.png"})
    EXPECT_TRUE(is_picture_name(name)) << name;
  for (const char* name : {".png", "/x/.png", "png", "a.png.txt", "a.tiff", "..", "/x/", ""})
    EXPECT_FALSE(is_picture_name(name)) << name;
}

// Recorders named after editors on PATH; each writes "name\0arg\0...".
class EditorRun : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"nvim", "code", "emacs", "subl", "myeditor", "xdg-open", "other"}) {
      const fs::path program = bin_.path() / name;
      std::ofstream(program) << "#!/bin/sh\n{ printf '%s\\0' \"${0##*/}\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > '"
                             << record().string() << "'\n";
      ::chmod(program.c_str(), 0755);
    }
  }
  fs::path record() const { return bin_.path() / "record"; }

  // Runs `text` with `shell`, EDITOR set to `editor` (unset when empty);
  // the recorded name and arguments.
  std::vector<std::string> run(const std::string& shell, const std::string& text, const std::string& editor) {
    fs::remove(record());
    std::vector<std::string> env{"PATH=" + bin_.path().string() + ":/usr/bin:/bin", "HOME=" + home_.path().string()};
    if (!editor.empty()) env.push_back("EDITOR=" + (editor == "none" ? std::string() : bin_.path().string() + "/" + editor));
    auto answer = os::run_captured(os::Command{shell, {"-c", text}, env, home_.path().string()});
    EXPECT_TRUE(answer) << text;
    std::vector<std::string> out;
    std::string field;
    for (char c : read_text(record())) {
      if (c == '\0') {
        out.push_back(field);
        field.clear();
      } else {
        field += c;
      }
    }
    return out;
  }

  zelta::test::TempDir bin_{"editors"};
  zelta::test::TempDir home_{"home"};
};

using Args = std::vector<std::string>;

TEST_F(EditorRun, EachEditorGetsItsLineAndColumnSyntax) {
  const std::string p = shell_single_quote("/w/my file.txt");
  struct Case {
    const char* editor;
    std::optional<TextPosition> position;
    std::optional<std::string> open_at_line;
    Args args;
  };
  const Case cases[] = {
      {"nvim", TextPosition{12, 5}, std::nullopt, {"nvim", "+call cursor(12,5)", "/w/my file.txt"}},
      {"nvim", TextPosition{12, {}}, std::nullopt, {"nvim", "+12", "/w/my file.txt"}},
      {"code", TextPosition{3, 7}, std::nullopt, {"code", "--goto", "/w/my file.txt:3:7"}},
      {"emacs", TextPosition{3, 7}, std::nullopt, {"emacs", "+3:7", "/w/my file.txt"}},
      {"emacs", TextPosition{3, {}}, std::nullopt, {"emacs", "+3", "/w/my file.txt"}},
      {"subl", TextPosition{3, {}}, std::nullopt, {"subl", "/w/my file.txt:3"}},
      {"other", TextPosition{3, 7}, std::nullopt, {"other", "/w/my file.txt"}},
      {"nvim", std::nullopt, std::nullopt, {"nvim", "/w/my file.txt"}},
      {"", TextPosition{3, 7}, std::nullopt, {"xdg-open", "/w/my file.txt"}},
      {"none", std::nullopt, std::nullopt, {"xdg-open", "/w/my file.txt"}},
      // A template is used as written, $EDITOR or not; {col} is 1 without one.
      {"", TextPosition{9, {}}, std::string("myeditor --line {line} --col {col} {path}"),
       {"myeditor", "--line", "9", "--col", "1", "/w/my file.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(editor_line_args(p, c.position, c.open_at_line));
    EXPECT_EQ(run("/bin/bash", editor_line_args(p, c.position, c.open_at_line), c.editor), c.args);
  }
  // The status bar names the program that runs: the template's for a
  // position (it named $EDITOR's, or xdg-open, while the template's ran).
  struct Label {
    std::optional<std::string> editor;
    std::optional<TextPosition> position;
    std::optional<std::string> open_at_line;
    const char* label;
  };
  for (const Label& l : {Label{"/usr/bin/code --wait", TextPosition{3, 7}, std::nullopt, "code my file.txt:3"},
                         Label{std::nullopt, std::nullopt, std::nullopt, "xdg-open my file.txt"},
                         Label{std::nullopt, TextPosition{9, {}}, std::string(" myeditor --line {line} {path}"),
                               "myeditor my file.txt:9"},
                         Label{"nvim", std::nullopt, std::string("myeditor {path}"), "nvim my file.txt"}}) {
    os::Environment env;
    if (l.editor) env.set("EDITOR", *l.editor);
    EXPECT_EQ(editor_label(env, "/w/my file.txt", l.position, l.open_at_line), l.label);
  }
  // The template's slots are filled once: a name holding one stays as it is.
  const std::string odd = shell_single_quote("/w/notes{line}{col}.md");
  const std::string slots = "myeditor +{line}:{col} {path}";
  EXPECT_EQ(run("/bin/bash", editor_line_args(odd, TextPosition{9, 2}, slots), ""),
            (Args{"myeditor", "+9:2", "/w/notes{line}{col}.md"}));
}

TEST_F(EditorRun, AwkwardNamesArriveAsOneArgumentInEveryShellForm) {
  const PathFiles files{home_.path() / ".cache/zelta/edit"};
  const TextPosition at{12, 5};
  for (const std::string name : {"/w/a b.txt", "/w/it's.txt", "/w/bang!.txt", "/w/back\\slash.txt", "-lead.txt",
                                 "/w/\xe6\x97\xa5\xe6\x9c\xac.txt", "/w/$(touch pwned)`x`.txt"}) {
    SCOPED_TRACE(name);
    const std::string expected = name.starts_with('-') ? "./" + name : name;
    const auto posix = open_in_editor(name, at, "/bin/bash", std::nullopt, files);
    ASSERT_TRUE(posix);
    EXPECT_EQ(run("/bin/bash", *posix, "nvim"), (Args{"nvim", "+call cursor(12,5)", expected}));
    // For fish the wrapper runs under /bin/sh; a name fish would read
    // differently goes through a path file, which is gone afterwards.
    const auto wrapped = open_in_editor(name, at, "/usr/bin/fish", std::nullopt, files);
    ASSERT_TRUE(wrapped);
    const bool via_file = name.find_first_of("!'\\") != std::string::npos;
    EXPECT_EQ(wrapped->find(name) == std::string::npos, via_file) << *wrapped;
    EXPECT_EQ(fs::exists(*files.dir) && !fs::is_empty(*files.dir), via_file);
    EXPECT_EQ(run("/bin/sh", *wrapped, "nvim"), (Args{"nvim", "+call cursor(12,5)", expected}));
    EXPECT_TRUE(!fs::exists(*files.dir) || fs::is_empty(*files.dir));
  }
  EXPECT_FALSE(fs::exists(home_.path() / "pwned"));
}

// An EDITOR with options ("code --wait", "emacsclient -t") is split at
// blanks in every shell the command is written for. zsh keeps an unquoted
// parameter whole, so it looked for a program named "other -w" and failed
// with status 127 while bash ran the same text.
TEST_F(EditorRun, EditorWithOptionsIsSplitInEveryShell) {
  const std::string name = "/w/a b $(x).txt";
  struct Case {
    const char* shell;    // the user's shell the command is written for
    const char* runner;   // what runs it
    const char* editor;
    std::optional<TextPosition> position;
    Args args;
  };
  const Case cases[] = {
      {"/bin/bash", "/bin/bash", "other -w", std::nullopt, {"other", "-w", name}},
      {"/usr/bin/zsh", "/usr/bin/zsh", "other -w", std::nullopt, {"other", "-w", name}},
      {"/usr/bin/zsh", "/usr/bin/zsh", "code --wait", TextPosition{3, 7}, {"code", "--wait", "--goto", name + ":3:7"}},
      {"/usr/bin/zsh", "/usr/bin/zsh", "nvim -p", TextPosition{4, {}}, {"nvim", "-p", "+4", name}},
      {"/usr/bin/fish", "/bin/sh", "other -w", std::nullopt, {"other", "-w", name}},
  };
  const PathFiles files{home_.path() / ".cache/zelta/edit"};
  for (const Case& c : cases) {
    const auto text = open_in_editor(name, c.position, c.shell, std::nullopt, files);
    ASSERT_TRUE(text);
    SCOPED_TRACE(std::string(c.shell) + ": " + *text);
    EXPECT_EQ(run(c.runner, *text, c.editor), c.args);
  }
  EXPECT_FALSE(fs::exists(home_.path() / "x"));
}

// Issue 26: a picture named \'; touch pwned; #.png was typed POSIX-quoted
// into fish, which reads \' inside single quotes as a quote: touch ran.
TEST_F(EditorRun, PictureCommandBeforeANonPosixShellNeverHoldsAnAwkwardName) {
  const std::string name = "/w/\\'; touch pwned; #.png";
  const PathFiles files{home_.path() / ".cache/zelta/edit"};
  const auto text = picture_command(name, false, "/usr/bin/fish", files);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("pwned"), std::string::npos) << *text;
  ASSERT_FALSE(fs::is_empty(*files.dir));
  EXPECT_EQ(read_text(fs::directory_iterator(*files.dir)->path()), name);
  // Nowhere to write the path file: nothing to run.
  const PathFiles blocked{home_.path() / "file-not-dir" / "edit"};
  std::ofstream(home_.path() / "file-not-dir") << "x";
  EXPECT_EQ(picture_command(name, false, "/usr/bin/fish", blocked), std::nullopt);
  EXPECT_EQ(open_in_editor(name, std::nullopt, "nu", std::nullopt, blocked), std::nullopt);
  EXPECT_EQ(open_in_editor(name, std::nullopt, "nu", std::nullopt, PathFiles{}), std::nullopt);
  // A plain name needs no file; a POSIX shell never needs one.
  EXPECT_TRUE(open_in_editor("/w/plain.png", std::nullopt, "nu", std::nullopt, blocked));
  EXPECT_TRUE(picture_command(name, false, "/bin/zsh", blocked));
  EXPECT_TRUE(is_posix_shell("/usr/bin/bash-5.2"));
  EXPECT_FALSE(is_posix_shell("/usr/bin/fish"));
  EXPECT_FALSE(is_posix_shell("/usr/bin/shell"));
}

TEST(PictureScript, ScaledOnlyWhenTooBig) {
  EXPECT_NE(picture_script(true).find("File=inline=1;width=100%%;height=100%%:"), std::string::npos);
  EXPECT_NE(picture_script(false).find("File=inline=1:"), std::string::npos);
}

}  // namespace
}  // namespace zelta::app
