// Markdown previews and What's New opened by the root view: the page file,
// the pane that shows it and keeps its copy blocks, and the toasts of pages
// that cannot be made.

#include <sys/stat.h>

#include <chrono>
#include <functional>

#include <gtest/gtest.h>

#include "actions_fixture.hpp"
#include "app/saved_workspaces.hpp"
#include "markdown/page.hpp"
#include "markdown/preview.hpp"
#include "markdown/renderer.hpp"
#include "terminal/mod/startup.hpp"

namespace zelta::app::test {
namespace {

class MarkdownPagesTest : public ActionsTest {
 protected:
  void preview(const fs::path& path) {
    with_root([&](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.preview_markdown(path.string(), w, cx); });
    t_.run_until_idle();
  }
};

TEST(PreviewPageColumns, TheTabsWidthOrWhatHalfThePaneLeaves) {
  terminal::GridLayout layout;
  layout.bounds = ui::Bounds{{0, 0}, {800, 600}};
  layout.cell_width = 10;
  terminal::GridLayout unmeasured = layout;
  unmeasured.cell_width = 0;
  terminal::GridLayout narrow = layout;
  narrow.bounds.size.width = 30;
  struct Case {
    const char* name;
    bool split;
    std::optional<terminal::GridLayout> layout;
    float padding;
    std::uint64_t columns;
  };
  const Case cases[] = {
      {"tab", false, layout, 8, 132},
      {"tab before layout", false, std::nullopt, 8, 132},
      {"split: (400 - 2 * 8) / 10 - 1", true, layout, 8, 37},
      {"split without padding", true, layout, 0, 39},
      {"split before layout", true, std::nullopt, 8, 40},
      {"split with no cell width", true, unmeasured, 8, 40},
      {"split narrower than its padding", true, narrow, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(preview_page_columns(c.split, 132, c.layout, c.padding), c.columns);
  }
}

TEST_F(MarkdownPagesTest, PreviewOpensATabRunningLessOnThePage) {
  open();
  const fs::path dir = home() / "proj";
  write_text(dir / "README.md", "# Proj\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n```python\ndef f():\n    pass\n```\n");
  preview(dir / "README.md");
  ASSERT_EQ(workspace().tabs.size(), 2u);
  const Tab& tab = workspace().tabs[1];
  EXPECT_EQ(tab.title, "preview: README.md");
  const terminal::TerminalPane& p = pane(tab.focused);
  const fs::path page = cache() / markdown::preview_file_name((dir / "README.md").string());
  ASSERT_TRUE(p.startup.has_value());
  EXPECT_EQ(p.startup->text, markdown::pager_command(page));
  EXPECT_EQ(p.start_dir, dir.string());
  EXPECT_EQ(p.copy_blocks, std::vector<std::string>{"def f():\n    pass"});
  EXPECT_NE(read_text(page).find("\u250c"), std::string::npos);  // the table's grid
  // The re-flow renders the same source, and writes the same file only
  // when the pane takes the page.
  ASSERT_TRUE(p.reflow);
  const std::string opened = read_text(page);
  std::optional<terminal::ReflowedPage> narrow = p.reflow(20);
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->copy_blocks, p.copy_blocks);
  EXPECT_EQ(read_text(page), opened);
  ASSERT_TRUE(narrow->write());
  EXPECT_EQ(read_text(page), markdown::render_for_pager(read_text(dir / "README.md"), 20).out);
}

// The status bar counted "less -Rc --tilde '/home/…/preview-….txt'" as a
// command running for as long as a page was open, and its tab carried the
// busy dot: the pager is named for its page, and a page held open marks no
// tab as busy.
TEST_F(MarkdownPagesTest, APagesPagerIsNamedForThePageAndMarksNoTab) {
  config::Config config;
  config.shell.program = "/bin/bash";
  open(std::move(config), std::nullopt, {1280, 800}, std::nullopt);
  write_text(home() / "README.md", "# Proj\n");
  const struct {
    std::function<void()> show;
    const char* label;
  } cases[] = {
      {[&] { preview(home() / "README.md"); }, "preview README.md"},
      {[&] { act(zelta::ShowChangelog{}); }, "what's new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    c.show();
    const PaneId id = focused();
    ASSERT_TRUE(t_.run_until([&] { return pane(id).command_log.current_id.has_value(); }, std::chrono::seconds(30)));
    const terminal::CommandRecord& record = pane(id).command_log.records.back();
    EXPECT_EQ(record.label, c.label);
    EXPECT_EQ(record.command_line, std::nullopt);
    t_.draw(window_.id());
    for (const ui::ElementRecord& e : t_.elements(window_.id())) EXPECT_FALSE(e.id.ends_with("tab-dot")) << e.id;
  }
}

// Opening a preview rendered the page twice: once in the opener and again
// when the new pane's first layout reported the same width, which doubled
// the wait for a large file. A width the page already has is not rendered
// again; a new one is. A render the pane drops as stale leaves the file,
// and so its width, as it was: the render wrote the file on the background
// thread, under the pager that held it open.
TEST_F(MarkdownPagesTest, ReflowToTheWidthThePageHasRendersNothing) {
  open();
  const fs::path source = home() / "doc.md";
  // One long code line: its box rows fill the page, whatever its width.
  const std::string text = "```\n" + std::string(2000, 'x') + "\n```\n";
  write_text(source, text);
  preview(source);
  ASSERT_EQ(workspace().tabs.size(), 2u);
  const terminal::TerminalPane& p = pane(workspace().tabs[1].focused);
  const fs::path page = cache() / markdown::preview_file_name(source.string());
  std::size_t width = markdown::min_page_width + 1;  // the width the page has
  while (width < 1000 && read_text(page) != markdown::render_for_pager(text, width).out) ++width;
  ASSERT_LT(width, 1000u);
  write_text(page, "marker");
  ASSERT_TRUE(p.reflow);
  EXPECT_FALSE(p.reflow(width));
  EXPECT_EQ(read_text(page), "marker");
  std::optional<terminal::ReflowedPage> narrower = p.reflow(width - 1);
  ASSERT_TRUE(narrower);
  EXPECT_EQ(read_text(page), "marker") << "rendered, not taken";
  EXPECT_FALSE(p.reflow(width)) << "the file still has this width";
  ASSERT_TRUE(narrower->write());
  EXPECT_EQ(read_text(page), markdown::render_for_pager(text, width - 1).out);
  EXPECT_TRUE(p.reflow(width));
}

// A pinned workspace saved a preview as a plain `less` of its page in the
// cache, and marked the workspace as running startup commands: the preview
// is saved as one of its markdown file, its pager command kept beside it
// for readers that know no previews.
TEST_F(MarkdownPagesTest, APinnedPreviewIsSavedAsAPreviewOfItsFile) {
  open();
  const fs::path source = home() / "notes.md";
  write_text(source, "# Notes\n");
  preview(source);
  ASSERT_EQ(workspace().tabs.size(), 2u);
  EXPECT_FALSE(root().workspace_has_startup_commands(workspace()));
  with_root([](Zelta& root, ui::Window&, Zelta::Cx& cx) { root.set_workspace_pinned(0, true, cx); });
  const std::vector<RawWorkspace> saved = load_workspaces(cache() / "workspaces.json").workspaces;
  ASSERT_EQ(saved.size(), 1u);
  ASSERT_EQ(saved[0].tabs.size(), 2u);
  const panes::SavedPane* pane = saved[0].tabs[1].layout.leaf();
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->preview, source.string());
  EXPECT_EQ(pane->command, markdown::pager_command(cache() / markdown::preview_file_name(source.string())));
  EXPECT_EQ(pane->on_exit, panes::OnExit::Close);
  EXPECT_FALSE(saved[0].tabs[0].layout.leaf()->preview);

  // A command the user gives the pane replaces its preview: it was saved
  // beside the preview, ignored at the restore, and written over after.
  const PaneId id = workspace().tabs[1].focused;
  root().pane(id)->update(t_.app(), [](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>& pcx) {
    terminal::set_startup_command(p, terminal::StartupCommand{"htop", panes::OnExit::Close}, pcx);
  });
  with_root([](Zelta& root, ui::Window&, Zelta::Cx&) { root.save_workspaces(); });
  const std::vector<RawWorkspace> after = load_workspaces(cache() / "workspaces.json").workspaces;
  ASSERT_EQ(after.size(), 1u);
  const panes::SavedPane* user = after[0].tabs[1].layout.leaf();
  ASSERT_NE(user, nullptr);
  EXPECT_FALSE(user->preview);
  EXPECT_EQ(user->command, "htop");
  EXPECT_TRUE(root().workspace_has_startup_commands(workspace()));
}

// The toast says why: a source that is no regular file, or a page that
// cannot be written (a full disk, here a folder in the page's place) were
// both "couldn't render" without a reason.
TEST_F(MarkdownPagesTest, UnreadableSourceGivesAFadingToastAndNoPane) {
  open();
  write_text(home() / "z.md", "# Z\n");
  fs::create_directories(cache() / markdown::preview_file_name((home() / "z.md").string()));
  // A name's line feed, escape and right-to-left override stay visible in
  // the toast instead of breaking its line or reordering its text.
  const struct {
    std::string name, shown, why;
  } cases[] = {
      {"x.md", "x.md", "not a regular file"},
      {"y\n\x1b]0;t\a\u202e.md", "y\u240a\u241b]0;t\u2407<U+202E>.md", "not a regular file"},
      {"z.md", "z.md", "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const fs::path source = home() / c.name;
    if (!fs::exists(source)) {
      ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
    }
    preview(source);
    EXPECT_EQ(workspace().tabs.size(), 1u);
    ASSERT_EQ(root().toasts().size(), 1u);
    EXPECT_EQ(root().toasts().front().text,
              "couldn't render " + (home() / c.shown).string() + " for preview: " + c.why);
    EXPECT_TRUE(root().toasts().front().error);
    EXPECT_FALSE(root().toasts().front().sticky);
    t_.advance_clock(std::chrono::seconds(8));
    EXPECT_TRUE(root().toasts().empty());
  }
}

TEST_F(MarkdownPagesTest, WhatsNewWithoutACacheDirectoryGivesAToast) {
  open();
  fs::remove_all(cache());
  write_text(cache(), "a file where the directory should be");
  act(zelta::ShowChangelog{});
  EXPECT_EQ(workspace().tabs.size(), 1u);
  ASSERT_EQ(root().toasts().size(), 1u);
  EXPECT_EQ(root().toasts().front().text, "couldn't write the changelog to ~/.cache/zelta: Not a directory");
}

TEST_F(MarkdownPagesTest, PreviewActionTakesTheTreesSelectedMarkdownFile) {
  write_text(home() / "a.md", "a\n");
  write_text(home() / "Readme.markdown", "r\n");
  write_text(home() / "notes.txt", "n\n");
  fs::create_directories(home() / "dir.md");
  open();
  ASSERT_EQ(root().file_tree().root(), home().string());
  ASSERT_TRUE(t_.run_until([&] { return root().file_tree().rows().size() >= 4; }));
  install_default_keys();
  keys("ctrl-shift-e");
  auto select = [&](const std::string& name) {
    root().tree_entity().update(t_.app(), [&](tree::FileTree& t, tree::FileTree::Cx& cx) {
      for (std::size_t i = 0; i < t.rows().size(); ++i)
        if (t.rows()[i].path == (home() / name).string()) t.select_row(i, cx);
    });
    t_.run_until_idle();
  };
  // Neither a file of another kind nor a folder named like markdown.
  for (const char* name : {"notes.txt", "dir.md"}) {
    select(name);
    keys("shift-p");
    EXPECT_EQ(workspace().tabs.size(), 1u) << name;
  }
  select("Readme.markdown");
  keys("shift-p");
  ASSERT_EQ(workspace().tabs.size(), 2u);
  EXPECT_EQ(workspace().tabs[1].title, "preview: Readme.markdown");
}

}  // namespace
}  // namespace zelta::app::test
