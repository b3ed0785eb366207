// open_path and run_in_pane on the headless back end with real bash in a
// pty, a temporary HOME, and EDITOR a recorder of its arguments: typed into
// an idle pane, a new tab (or split) for a busy or ended one that closes on
// exit 0, pictures in a preview pane, and the refusals.

#include <sys/stat.h>

#include <chrono>

#include "root_fixture.hpp"

namespace zelta::app::test {
namespace {

using namespace std::chrono_literals;

class OpenPathTest : public RootViewTest {
 protected:
  void SetUp() override {
    RootViewTest::SetUp();
    const fs::path editor = bin_.path() / "nvim";
    // Records (whole, through a rename), then stays open while "hold" exists and "release" does not.
    const std::string d = bin_.path().string();
    write_text(editor, "#!/bin/sh\n{ for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > '" + record().string() +
                           ".tmp'\nmv '" + record().string() + ".tmp' '" + record().string() + "'\nif [ -e '" + d + "/hold' ]; then while [ ! -e '" + d + "/release' ]; do sleep 0.02; done; fi\n");
    ::chmod(editor.c_str(), 0755);
  }
  fs::path record() const { return bin_.path() / "record"; }
  std::vector<std::string> recorded() {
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
  void hold_editor() { write_text(bin_.path() / "hold", ""); }
  void release_editor() { write_text(bin_.path() / "release", ""); }
  bool wait_for_record() { return t_.run_until([&] { return fs::exists(record()); }, 30s); }

  config::Config bash_config() {
    config::Config config;
    config.shell.program = "/bin/bash";
    return config;
  }
  void open_bash(config::Config config, std::optional<std::vector<std::string>> command = std::nullopt) {
    open(std::move(config), std::nullopt, {1280, 800}, std::move(command));
  }
  void open_file(const std::string& path, std::optional<TextPosition> position = std::nullopt) {
    with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.open_path(path, position, w, cx); });
    t_.run_until_idle();
  }
  bool busy(PaneId id) {
    return with_root([&](Zelta& root, ui::Window&, Zelta::Cx& cx) { return root.pane_busy(id, cx.app()); }).value_or(false);
  }
  std::size_t tab_count() { return root().workspaces()[0].tabs.size(); }

  zelta::test::TempDir bin_{"editor"};
  zelta::test::ScopedEnv editor_env_{"EDITOR", (bin_.path() / "nvim").string()};
};

TEST_F(OpenPathTest, IdleShellRunsTheEditorInItsOwnPane) {
  open_bash(bash_config());
  const PaneId first = focused();
  EXPECT_FALSE(busy(first));
  const std::string file = (home() / "notes it's.txt").string();
  open_file(file, TextPosition{12, 5});
  ASSERT_TRUE(wait_for_record());
  EXPECT_EQ(recorded(), (std::vector<std::string>{"+call cursor(12,5)", file}));
  EXPECT_EQ(tab_count(), 1u);
  EXPECT_EQ(focused(), first);
  // The status bar showed the whole one-line script as the running command
  // and the history listed it among the lines the user typed: it is named
  // by the editor and the file, and has no command line.
  ASSERT_TRUE(t_.run_until([&] { return !pane(first).command_log.records.empty(); }, 30s));
  EXPECT_EQ(pane(first).command_log.records.back().label, "nvim notes it's.txt:12");
  EXPECT_EQ(pane(first).command_log.records.back().command_line, std::nullopt);
  EXPECT_EQ(root().recent_files(), std::deque<std::string>{file});
}

TEST_F(OpenPathTest, BusyPaneGetsANewTabThatClosesOnExitZeroBackToTheOpener) {
  open_bash(bash_config());
  const PaneId first = focused();
  type_into(first, "sleep 30\r");
  ASSERT_TRUE(t_.run_until([&] { return busy(first); }, 30s));
  const std::string file = (home() / "a.txt").string();
  hold_editor();
  open_file(file, TextPosition{3, {}});
  ASSERT_EQ(tab_count(), 2u);
  EXPECT_EQ(root().workspaces()[0].active_tab, 1u);
  EXPECT_EQ(root().workspaces()[0].tabs[1].opener, first);
  ASSERT_TRUE(wait_for_record());
  EXPECT_EQ(recorded(), (std::vector<std::string>{"+3", file}));
  ASSERT_TRUE(t_.run_until([&] { return !pane(focused()).command_log.records.empty(); }, 30s));
  EXPECT_EQ(pane(focused()).command_log.records.back().label, "nvim a.txt:3");
  EXPECT_EQ(pane(focused()).command_log.records.back().command_line, std::nullopt);
  release_editor();
  ASSERT_TRUE(t_.run_until([&] { return tab_count() == 1; }, 30s));
  EXPECT_EQ(focused(), first);
}

// A second file opened before the first one's new tab had its prompt was
// typed into that tab's shell as an idle one's: it ran first, and the first
// editor's run trigger then went to the second editor as keys.
TEST_F(OpenPathTest, AFileOpenedWhileANewTabWaitsForItsShellGetsATabOfItsOwn) {
  open_bash(bash_config());
  const PaneId first = focused();
  type_into(first, "sleep 30\r");
  ASSERT_TRUE(t_.run_until([&] { return busy(first); }, 30s));
  hold_editor();
  with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
    root.open_path((home() / "a.txt").string(), std::nullopt, w, cx);
    root.open_path((home() / "b.txt").string(), std::nullopt, w, cx);
  });
  t_.run_until_idle();
  EXPECT_EQ(tab_count(), 3u);
  ASSERT_TRUE(wait_for_record());
  release_editor();
  ASSERT_TRUE(t_.run_until([&] { return tab_count() == 1; }, 30s));
}

TEST_F(OpenPathTest, OpenInSplitPutsTheEditorRightOfTheBusyPane) {
  config::Config config = bash_config();
  config.editor.open_in = config::OpenIn::Split;
  open_bash(config);
  const PaneId first = focused();
  type_into(first, "sleep 30\r");
  ASSERT_TRUE(t_.run_until([&] { return busy(first); }, 30s));
  hold_editor();
  open_file((home() / "a.txt").string(), TextPosition{3, {}});
  ASSERT_EQ(leaves().size(), 2u);
  EXPECT_EQ(leaves()[0], first);
  EXPECT_EQ(focused(), leaves()[1]);
  ASSERT_TRUE(wait_for_record());
  release_editor();
  ASSERT_TRUE(t_.run_until([&] { return leaves().size() == 1; }, 30s));
}

// Issue 26: a pane whose child had ended counted as idle, and the command
// was typed into a pane with nobody to read it.
TEST_F(OpenPathTest, PaneWhoseChildEndedGetsANewTab) {
  open_bash(bash_config(), std::vector<std::string>{"/bin/sh", "-c", "exit 3"});
  const PaneId first = focused();
  ASSERT_TRUE(t_.run_until([&] { return !pane(first).exit_state.running; }, 30s));
  EXPECT_TRUE(busy(first));
  hold_editor();
  open_file((home() / "a.txt").string());
  EXPECT_EQ(tab_count(), 2u);
  ASSERT_TRUE(wait_for_record());
  release_editor();
}

// Issue 26: a name with ^C or ^U was typed at the prompt, cutting the line.
TEST_F(OpenPathTest, NameWithControlCharactersIsRefusedBeforeAnyBranch) {
  open_bash(bash_config());
  for (const std::string name : {"/tmp/a\x03" "b.txt", "/tmp/x\x15.png", "/tmp/c1\xc2\x9b.txt"}) {
    open_file(name, TextPosition{1, {}});
    ASSERT_FALSE(root().toasts().empty());
    EXPECT_EQ(root().toasts().back().text, control_characters_notice);
  }
  EXPECT_TRUE(root().recent_files().empty());
  EXPECT_EQ(tab_count(), 1u);
  t_.run_until([] { return false; }, 300ms);
  EXPECT_FALSE(fs::exists(record()));
}

// A link to a folder is listed as a file, and Enter on it ran
// $EDITOR with the folder. A folder, linked or not, is shown in the tree.
TEST_F(OpenPathTest, AFolderOrALinkToOneIsShownInTheTreeNeverEdited) {
  config::Config config = bash_config();
  config.tree.open_on_startup = false;
  fs::create_directories(home() / "real");
  fs::create_directory_symlink(home() / "real", home() / "linked");
  open_bash(config);
  for (const char* name : {"linked", "real"}) {
    SCOPED_TRACE(name);
    open_file((home() / name).string());
    EXPECT_TRUE(root().drawer_open());
    ASSERT_FALSE(root().toasts().empty());
    EXPECT_EQ(root().toasts().back().text, std::string(name) + " is a folder: not opened in $EDITOR");
  }
  EXPECT_TRUE(root().recent_files().empty());
  t_.run_until([] { return false; }, 300ms);
  EXPECT_FALSE(fs::exists(record()));
}

TEST_F(OpenPathTest, PicturesShowInlineWithinTheirLimitsElseTheEditor) {
  const fs::path dir = home() / "pics";
  write_text(dir / "icon.png", png_header(64, 64));
  write_text(dir / "photo.png", png_header(4000, 3000));
  write_text(dir / "wide.png", png_header(20000, 10));
  write_text(dir / "CAPS.PNG", png_header(64, 64));
  write_text(dir / ".png", png_header(64, 64));
  // Reading it for its size would wait for a writer for ever.
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  open_bash(bash_config());
  const PaneId first = focused();
  // The pane has been laid out, so the icon's size is known to fit.
  ASSERT_TRUE(pane(first).grid_layout.has_value());

  struct Case {
    const char* name;
    const char* shown;  // the inline request's arguments; none: the editor
  };
  const Case cases[] = {
      {"icon.png", "File=inline=1:"},
      {"photo.png", "File=inline=1;width=100%%;height=100%%:"},
      {"CAPS.PNG", "File=inline=1:"},
      {"wide.png", nullptr},
      {".png", nullptr},
      {"pipe.png", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record());
    open_file((dir / c.name).string());
    if (c.shown) {
      ASSERT_EQ(tab_count(), 2u);
      // The new pane's shell is given the viewer as its startup command,
      // which closes the pane when it ends with status 0.
      const auto startup = pane(focused()).startup;
      ASSERT_TRUE(startup.has_value());
      EXPECT_EQ(startup->on_exit, panes::OnExit::Close);
      EXPECT_NE(startup->text.find(c.shown), std::string::npos) << startup->text;
      EXPECT_EQ(root().active_tab().title, std::optional<std::string>(c.name));
      EXPECT_EQ(pane(focused()).start_dir, dir.string());
      // The viewer is how the picture is shown, no command the user set:
      // no mark on the workspace, and nothing offered to edit, which an
      // untouched field leaves alone.
      EXPECT_EQ(pane(focused()).picture_source, (dir / c.name).string());
      EXPECT_FALSE(root().workspace_has_startup_commands(root().workspaces()[0]));
      ASSERT_TRUE(t_.run_until([&] { return !pane(focused()).command_log.records.empty(); }, 30s));
      EXPECT_EQ(pane(focused()).command_log.records.back().label, c.name);
      with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.open_startup_editor(0, w, cx); });
      const auto* editor = std::get_if<overlays::StartupEditor>(&*root().overlay());
      ASSERT_NE(editor, nullptr);
      ASSERT_EQ(editor->rows.size(), 2u);
      EXPECT_EQ(editor->rows[1].command.text, "");
      with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.confirm_startup_editor(w, cx); });
      EXPECT_EQ(pane(focused()).startup, startup);
      EXPECT_EQ(pane(focused()).picture_source, (dir / c.name).string());
      with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.close_tab(0, 1, w, cx); });
    } else {
      EXPECT_EQ(tab_count(), 1u);
      ASSERT_TRUE(wait_for_record());
      EXPECT_EQ(recorded(), (std::vector<std::string>{(dir / c.name).string()}));
      // The shell is back at its prompt before the next file.
      ASSERT_TRUE(t_.run_until([&] { return !busy(first); }, 30s));
    }
  }
  EXPECT_EQ(focused(), first);
}

// Before a shell that does not read POSIX quoting, a name holding a quote
// or a backslash travels only through a path file; where none can be
// written nothing opens and a notice says why.
TEST_F(OpenPathTest, WithoutAPathFileAnAwkwardPictureBeforeFishOpensNothing) {
  const fs::path picture = home() / "it's.png";
  write_text(picture, png_header(64, 64));
  write_text(cache() / "edit", "a file where the folder would go");
  config::Config config;
  config.shell.program = "/usr/bin/fish";
  open(config);  // the pane itself runs sh
  open_file(picture.string());
  EXPECT_EQ(tab_count(), 1u);
  EXPECT_EQ(root().panes().size(), 1u);
  std::vector<std::string> texts;
  for (const Toast& t : root().toasts()) texts.push_back(t.text);
  EXPECT_EQ(texts, std::vector<std::string>{std::string(no_path_file_notice)});
}

TEST_F(OpenPathTest, SettingsActionOpensConfigTomlInTheEditor) {
  open_bash(bash_config());
  window().dispatch_action(ui::BoxedAction(zelta::OpenSettings{}));
  ASSERT_TRUE(wait_for_record());
  EXPECT_EQ(recorded(), (std::vector<std::string>{config_file().string()}));
}

// Zelta's own environment says nothing of the shell's: its start-up file
// may set $EDITOR, so no error is shown before the shell has tried.
TEST_F(OpenPathTest, SettingsWithoutEditorInZeltasEnvironmentShowNoError) {
  zelta::test::ScopedEnv no_editor("EDITOR", std::nullopt);
  zelta::test::ScopedEnv path("PATH", bin_.path().string());
  open_bash(bash_config());
  window().dispatch_action(ui::BoxedAction(zelta::OpenSettings{}));
  t_.run_until_idle();
  EXPECT_TRUE(root().toasts().empty());
}

TEST_F(OpenPathTest, PicturesOffOpenInTheEditor) {
  write_text(home() / "icon.png", png_header(64, 64));
  config::Config config = bash_config();
  config.images.enabled = false;
  open_bash(config);
  open_file((home() / "icon.png").string());
  EXPECT_EQ(tab_count(), 1u);
  ASSERT_TRUE(wait_for_record());
  EXPECT_EQ(recorded(), (std::vector<std::string>{(home() / "icon.png").string()}));
}

TEST_F(OpenPathTest, WithoutIntegrationTheFileIsRevealedAndRecentFilesKeepThirty) {
  config::Config config = bash_config();
  config.shell.integration = false;
  config.tree.open_on_startup = false;
  write_text(home() / "src/a.txt", "");
  open(config);
  open_file((home() / "src/a.txt").string(), TextPosition{1, {}});
  EXPECT_TRUE(root().drawer_open());
  // Revealed in the tree: src is listed and opened, and the file selected.
  ASSERT_TRUE(t_.run_until([&] {
    const auto& tree = root().file_tree();
    return tree.selected() < tree.rows().size() && tree.rows()[tree.selected()].path == (home() / "src/a.txt").string();
  }));
  ASSERT_FALSE(root().toasts().empty());
  EXPECT_EQ(root().toasts().back().text, revealed_notice);
  // The same path three times is there once, in front; 31 distinct paths
  // push the oldest out.
  open_file((home() / "src/b.txt").string());
  open_file((home() / "src//a.txt").string());
  EXPECT_EQ(root().recent_files(),
            (std::deque<std::string>{(home() / "src//a.txt").string(), (home() / "src/b.txt").string()}));
  for (int i = 0; i < 31; ++i) open_file((home() / ("f" + std::to_string(i))).string());
  EXPECT_EQ(root().recent_files().size(), 30u);
  EXPECT_EQ(root().recent_files().front(), (home() / "f30").string());
  EXPECT_EQ(root().recent_files().back(), (home() / "f1").string());
}

}  // namespace
}  // namespace zelta::app::test
