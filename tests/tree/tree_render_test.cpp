// The drawer's view: header, rows (indentation, icons, colours, selection),
// footer, control pictures, and the context menu's entries and placement.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "config/theme/presets.hpp"
#include "support/family_shaper.hpp"
#include "support/sprite_shaper.hpp"
#include "tree/mod/tree_menu.hpp"
#include "tree/mod/tree_rows.hpp"
#include "tree_view_fixture.hpp"
#include "ui/context_menu.hpp"

namespace zelta::tree::test {
namespace {

TEST(TreeVisibleEscapes, InvisibleCharactersAreWrittenOutAndControlsPictured) {
  struct Case {
    std::string_view name, input, shown;
  };
  const Case cases[] = {
      {"RightToLeftOverride", "report\u202efdp.exe", "report<U+202E>fdp.exe"},
      {"IsolatesAndMarks", "\u2066a\u2069\u200e\u200f\u061c", "<U+2066>a<U+2069><U+200E><U+200F><U+061C>"},
      {"ZeroWidthAndByteOrderMark", "a\u200b\u200c\u200d\u2060\ufeffb", "a<U+200B><U+200C><U+200D><U+2060><U+FEFF>b"},
      {"C1", "a\u009b", "a<U+009B>"},
      {"ControlsStayPictures", "a\n\x7f", "a\u240a\u2421"},
      {"PrintableAndWide", "é 漢 ~", "é 漢 ~"},
      {"InvalidUtf8", "a\xff", "a\ufffd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(with_visible_escapes(c.input), c.shown);
  }
}

// The drawer is the background darkened toward black, its text blended
// toward the background: on a light theme the text paled while the drawer
// darkened, and an untracked name (1.02:1 on flexoki-light) or the delete
// question vanished. Every preset's text stands out from the drawer; the
// dark ones keep their blends exactly (the untracked check above).
TEST(TreeColorsTest, EveryPresetsTextStandsOutFromTheDrawer) {
  const config::Config config;
  for (std::string_view name : config::PRESET_NAMES) {
    SCOPED_TRACE(name);
    const config::Theme theme = config::Theme::resolve({}, name);
    const TreeColors c(theme, config);
    const ui::Hsla drawer = c.drawer_background.with_alpha(1);
    for (ui::Hsla text : {c.file_name, c.directory_name, c.footer_text, c.added, c.renamed, c.modified, c.deleted,
                          c.conflicted})
      EXPECT_GE(ui::contrast_ratio(text, drawer), config::text_contrast);
    for (ui::Hsla text : {c.header_text, c.muted, c.untracked, c.directory_icon})
      EXPECT_GE(ui::contrast_ratio(text, drawer), config::faint_text_contrast);
    for (ui::Hsla text : {c.menu_text, c.delete_text})
      EXPECT_GE(ui::contrast_ratio(text, c.menu_background), config::text_contrast);
  }
}

TEST(TreeMenuPlacement, KeptInsideTheRightAndBottomEdgesOnly) {
  struct Case {
    std::string_view name;
    MenuTarget target;
    ui::Point click;
    ui::Size viewport;
    ui::Point origin;
    float width = ui::context_menu_min_width_px;
  };
  const MenuTarget file{"/r/a.txt", false, false, false};
  const MenuTarget markdown{"/r/n.md", false, true, false};
  const MenuTarget dir{"/r/src", true, false, false};
  const MenuTarget root{"/r", true, false, true};
  const Case cases[] = {
      {"NearTheRightEdge", file, {950, 100}, {1000, 800}, {792, 100}},
      {"FileNearTheBottom", file, {10, 790}, {1000, 800}, {10, 572}},
      {"MarkdownNearTheBottom", markdown, {10, 790}, {1000, 800}, {10, 544}},
      {"DirectoryNearTheBottom", dir, {10, 790}, {1000, 800}, {10, 544}},
      {"RootNearTheBottom", root, {10, 790}, {1000, 800}, {10, 684}},
      {"RoomEnough", file, {100, 100}, {1000, 800}, {100, 100}},
      {"NarrowWindowGoesNegative", file, {50, 10}, {150, 800}, {-58, 10}},
      {"WiderBoxNearTheRightEdge", file, {950, 100}, {1000, 800}, {752, 100}, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ui::Point at = ui::context_menu_origin(c.click, c.viewport, {c.width, menu_height(c.target)});
    EXPECT_EQ(at.x, c.origin.x);
    EXPECT_EQ(at.y, c.origin.y);
  }
}

using TreeRender = TreeViewTest;

TEST_F(TreeRender, HeaderNamesTheRootAndKeepsRoomForTheMenuButton) {
  write_file(dir() / "a.txt");
  show();
  const ui::ElementRecord& header = t_.element(wid(), "tree-header");
  EXPECT_EQ(texts_in(header.bounds), (std::vector<std::string>{dir().filename().string()}));
  auto text_left = [&] {
    const ui::ElementRecord& h = t_.element(wid(), "tree-header");
    for (const auto& e : t_.elements(wid()))
      if (e.id.empty() && e.text == dir().filename().string()) return e.bounds.origin.x - h.bounds.origin.x;
    return -1.0f;
  };
  EXPECT_EQ(text_left(), 12);
  with_tree([](FileTree& t, FileTree::Cx& cx) {
    t.header_inset = true;
    cx.notify();
  });
  EXPECT_EQ(text_left(), 34);
  EXPECT_EQ(header_label("/"), "/");
}

TEST_F(TreeRender, DepthTwoStartsFortyPixelsInAndIconsOffLeaveTwoCells) {
  write_file(dir() / "a/b/c.txt");
  for (const bool icons : {true, false}) {
    SCOPED_TRACE(icons ? "icons" : "no icons");
    config::Config config;
    config.tree.icons = icons;
    show(config);
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.expand_dir(at("a"), cx); });
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.expand_dir(at("a/b"), cx); });
    const auto index = row_of(at("a/b/c.txt"));
    ASSERT_TRUE(index);
    const ui::ElementRecord r = row(*index);
    EXPECT_EQ(r.bounds.size.height, row_height_px);
    const ui::ElementRecord disclosure = t_.element(wid(), "file-tree/#" + std::to_string(*index) + "/disclosure");
    EXPECT_EQ(disclosure.bounds.origin.x - r.bounds.origin.x, 40);
    const ui::ElementRecord name = t_.element(wid(), "file-tree/#" + std::to_string(*index) + "/name");
    EXPECT_EQ(find("file-tree/#" + std::to_string(*index) + "/icon").has_value(), icons);
    if (!icons) {
      EXPECT_EQ(name.bounds.origin.x - disclosure.bounds.origin.x, 12 + 4);
    }
    const std::vector<std::string> shown = row_texts(*index);
    EXPECT_EQ(shown.back(), "c.txt");
    EXPECT_EQ(shown.size(), icons ? 3u : 2u);
  }
}

TEST_F(TreeRender, NameColoursFollowGitAndIgnoreRules) {
  git_init(dir());
  write_file(dir() / ".gitignore", "build/\nkept.log\n");
  write_file(dir() / "a.txt", "one\n");
  write_file(dir() / "kept.log", "one\n");
  write_file(dir() / "clean.txt");
  write_file(dir() / "new.txt");
  write_file(dir() / "build/out.o");
  ASSERT_EQ(sh(dir(), "git add a.txt clean.txt .gitignore && git add -f kept.log && git commit -qm init"), 0);
  write_file(dir() / "a.txt", "two\n");
  write_file(dir() / "kept.log", "two\n");
  show();
  ASSERT_TRUE(wait([&] { return !tree().git_statuses()->empty(); }));
  ASSERT_TRUE(tree().git_statuses()->contains(at("kept.log")));
  const TreeColors colors(*tree().theme(), *tree().config());
  struct Case {
    std::string_view name, path;
    ui::Hsla color;
  };
  const Case cases[] = {
      {"Modified", "a.txt", colors.modified},
      {"Untracked", "new.txt", colors.untracked},
      {"IgnoredDirectory", "build", colors.muted},
      {"IgnoredButModified", "kept.log", colors.muted},
      {"Clean", "clean.txt", colors.file_name},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto index = row_of(at(std::string(c.path)));
    if (!index) {
      ADD_FAILURE() << "no row";
      continue;
    }
    EXPECT_EQ(row_look(tree(), colors, *index).name_color, c.color);
  }
  // Untracked is green moved 40 % toward the background, at green's alpha.
  EXPECT_EQ(colors.untracked, ui::blend(tree().theme()->ansi[2], tree().theme()->background, 0.4f));
  EXPECT_EQ(colors.untracked.a, tree().theme()->ansi[2].a);
  // An ignored directory's icon is muted, an open one's blue.
  EXPECT_EQ(row_look(tree(), colors, *row_of(at("build"))).icon_color, colors.muted);
}

// The names were measured against the drawer only, not against the
// selection laid over it: the selected untracked name read at 2.13 : 1
// under miasma with the keys elsewhere and 1.66 : 1 with them in the tree,
// and last-horizon's modified name at 1.32 : 1. Every glyph of a selected
// row is measured against what it is painted on: names at the ratio of
// names, untracked and ignored ones and the signs before them at the faint
// one.
TEST_F(TreeRender, TheSelectedRowsTextStandsOutFromTheSelectionInEveryPreset) {
  t_.app().set_text_shaper(std::make_unique<zelta::test::SpriteShaper>());
  git_init(dir());
  write_file(dir() / ".gitignore", "skip.log\n");
  write_file(dir() / "changed.txt", "one\n");
  write_file(dir() / "clean.txt");
  write_file(dir() / "sub/in.txt");
  ASSERT_EQ(sh(dir(), "git add . && git commit -qm init"), 0);
  write_file(dir() / "changed.txt", "two\n");
  write_file(dir() / "staged.txt");
  ASSERT_EQ(sh(dir(), "git add staged.txt"), 0);
  write_file(dir() / "new.txt");
  write_file(dir() / "skip.log");
  show();
  ASSERT_TRUE(wait([&] { return tree().git_statuses()->contains(at("new.txt")); }));
  const std::pair<const char*, bool> rows[] = {{"sub", false},        {"changed.txt", false}, {"clean.txt", false},
                                               {"staged.txt", false}, {"new.txt", true},      {"skip.log", true}};
  for (const std::string_view name : config::PRESET_NAMES) {
    SCOPED_TRACE(name);
    with_tree([&](FileTree& t, FileTree::Cx& cx) {
      t.set_config(t.config(), std::make_shared<const config::Theme>(config::Theme::resolve({}, name)));
      cx.notify();
    });
    for (const bool focused : {true, false}) {
      SCOPED_TRACE(focused ? "focused" : "keys elsewhere");
      focused ? focus_tree() : focus_elsewhere();
      for (const auto& [path, faint] : rows) {
        SCOPED_TRACE(path);
        const auto index = row_of(at(path));
        ASSERT_TRUE(index);
        with_tree([&](FileTree& t, FileTree::Cx& cx) { t.select_row(*index, cx); });
        t_.draw(wid());
        const ui::Scene& scene = t_.scene(wid());
        const std::string id = "file-tree/#" + std::to_string(*index);
        const std::optional<float> row_least = zelta::test::least_contrast(scene, row(*index).bounds);
        const std::optional<float> name_least =
            zelta::test::least_contrast(scene, t_.element(wid(), id + "/name").bounds);
        ASSERT_TRUE(row_least && name_least);
        EXPECT_GE(*name_least, faint ? config::faint_text_contrast : config::text_contrast);
        EXPECT_GE(*row_least, config::faint_text_contrast) << "the disclosure and the icon";
      }
    }
  }
}

TEST_F(TreeRender, PlaceholderRowsAreMutedAndTheRangeStopsAtTheEnd) {
  fs::create_directories(dir() / "sub");
  write_file(dir() / "z.txt");
  show();
  // A listing that dropped 120 entries at its cap ends with a More row.
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.expand_dir(at("sub"), cx); });
  with_tree([&](FileTree& t, FileTree::Cx& cx) {
    DirListing more;
    more.truncated = 120;
    t.apply_listing(at("sub"), std::move(more), cx);
  });
  const auto index = row_of(join_path(at("sub"), "\u2026"));
  ASSERT_TRUE(index);
  const TreeColors colors(*tree().theme(), *tree().config());
  const RowLook look = row_look(tree(), colors, *index);
  EXPECT_EQ(look.name, "\u2026 120 more");
  EXPECT_EQ(look.name_color, colors.muted);
  EXPECT_EQ(look.disclosure, " ");
  EXPECT_TRUE(look.icon.empty());
  EXPECT_EQ(row_texts(*index).back(), "\u2026 120 more");

  std::size_t built = 99;
  with_tree([&](FileTree& t, FileTree::Cx& cx) {
    built = render_tree_rows(t, 1, t.rows().size() + 5, window(), cx).size();
  });
  EXPECT_EQ(built, tree().rows().size() - 1);
}

TEST_F(TreeRender, SelectionIsFainterWhileAnotherElementHasTheKeys) {
  write_file(dir() / "a.txt");
  write_file(dir() / "b.txt");
  show();
  const ui::Hsla selection = tree().theme()->selection_bg;
  focus_tree();
  ASSERT_TRUE(row_background(0));
  EXPECT_EQ(row_background(0)->a, selection.a);
  EXPECT_FALSE(row_background(1));
  focus_elsewhere();
  ASSERT_TRUE(row_background(0));
  EXPECT_EQ(*row_background(0), selection.with_alpha(0.45f));
}

// Issue 33: the text element breaks at a line feed, so a name holding one
// was drawn over the next row; names, the header and the footer show C0 and
// DEL as control pictures instead.
TEST_F(TreeRender, ControlCharactersInNamesStayOnTheirRow) {
  write_file(dir() / "x\ny");
  write_file(dir() / "z\x1b[31m");
  show();
  const auto lf = row_of(at("x\ny"));
  const auto esc = row_of(at("z\x1b[31m"));
  ASSERT_TRUE(lf && esc);
  EXPECT_EQ(row_texts(*lf).back(), "x\u240ay");
  EXPECT_EQ(row_texts(*esc).back(), "z\u241b[31m");
  const ui::ElementRecord name = t_.element(wid(), "file-tree/#" + std::to_string(*lf) + "/name");
  EXPECT_LE(name.bounds.size.height, row_height_px);
  for (const auto& e : t_.elements(wid())) EXPECT_EQ(e.text.find_first_of("\n\x1b"), std::string::npos) << e.text;

  with_tree([](FileTree& t, FileTree::Cx& cx) { t.set_filter_text("\t", cx); });
  const ui::ElementRecord footer = t_.element(wid(), "tree-footer");
  EXPECT_EQ(texts_in(footer.bounds), (std::vector<std::string>{"filter: \u2409", "   (esc clears)"}));
  EXPECT_EQ(header_label("/tmp/r\x1b"), "r\u241b");
}

// A root folder removed from a shell left an empty list under its old
// name, which read as an empty folder.
TEST_F(TreeRender, ARootFolderThatIsGoneSaysSo) {
  write_file(dir() / "root/a.txt");
  write_file(dir() / "other/b.txt");
  show();
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.set_root(at("root"), cx); });
  const auto note_shown = [&] { return find("tree-gone").has_value(); };
  EXPECT_FALSE(note_shown());
  fs::remove_all(dir() / "root");
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.load_dir(at("root"), cx); });
  ASSERT_TRUE(wait([&] { return tree().rows().empty(); }));
  EXPECT_TRUE(tree().root_missing());
  ASSERT_TRUE(note_shown());
  EXPECT_EQ(texts_in(find("tree-gone")->bounds), (std::vector<std::string>{std::string(root_gone_note)}));
  // An empty folder is just empty; a new root clears the note.
  fs::create_directories(dir() / "root");
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.load_dir(at("root"), cx); });
  ASSERT_TRUE(wait([&] { return !tree().root_missing(); }));
  fs::remove_all(dir() / "root");
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.load_dir(at("root"), cx); });
  ASSERT_TRUE(wait([&] { return tree().root_missing(); }));
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.set_root(at("other"), cx); });
  EXPECT_FALSE(tree().root_missing());
  EXPECT_FALSE(note_shown());
}

// A folder without read permission opened onto nothing, as if it were
// empty, and a root made unreadable from a shell kept showing its old rows.
TEST_F(TreeRender, AnUnreadableFolderSaysSoInsteadOfLookingEmpty) {
  write_file(dir() / "locked/secret.txt");
  write_file(dir() / "open/inner/f.txt");
  write_file(dir() / "top.txt");
  const zelta::test::ScopedMode locked(at("locked"), 0);
  ASSERT_TRUE(locked.ok());
  const zelta::test::ScopedNotRoot not_root(dir());
  if (!not_root.ok()) GTEST_SKIP() << "cannot leave root, which permissions do not stop";
  show();
  for (const char* d : {"locked", "open", "open/inner"})
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.expand_dir(at(d), cx); });
  const auto names = [&] {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < tree().rows().size(); ++i) out.push_back(row_texts(i).back());
    return out;
  };
  const std::string note = "can't read: Permission denied";
  const std::vector<std::string> all{"locked", note, "open", "inner", "f.txt", "top.txt"};
  ASSERT_EQ(names(), all);
  const TreeColors colors(*tree().theme(), *tree().config());
  EXPECT_EQ(row_look(tree(), colors, 1).name_color, colors.muted);
  EXPECT_EQ(row_look(tree(), colors, 1).padding_left, row_look(tree(), colors, 2).padding_left + 16);

  // The root's own permissions, changed from a shell, show without a refresh;
  // given back, the rows return with the folders that were open, and the
  // selection on the entry it was on (it went to the first row).
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.select_row(4, cx); });
  {
    const zelta::test::ScopedMode shut(dir(), 0);
    ASSERT_TRUE(shut.ok());
    EXPECT_TRUE(wait([&] { return names() == std::vector<std::string>{note}; })) << testing::PrintToString(names());
    // A filter kept nothing, not even the note: a blank drawer.
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.set_filter_text("xyz", cx); });
    EXPECT_EQ(names(), std::vector<std::string>{note});
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.set_filter_text("", cx); });
  }
  EXPECT_TRUE(wait([&] { return names() == all; })) << testing::PrintToString(names());
  EXPECT_EQ(selected_path(), at("open/inner/f.txt"));
}

// A name holding a right-to-left override read as another name ("reportexe.pdf"
// for "report<U+202E>fdp.exe") with no sign of the override, in the row,
// its tooltip and the delete question.
TEST_F(TreeRender, InvisibleFormatCharactersInNamesAreWrittenOut) {
  const std::string name = "report\u202efdp.exe";
  write_file(dir() / name);
  show();
  const auto index = row_of(at(name));
  ASSERT_TRUE(index);
  EXPECT_EQ(row_texts(*index).back(), "report<U+202E>fdp.exe");
  with_tree([&](FileTree& t, FileTree::Cx& cx) {
    t.set_input_mode(TreeInputMode{TreeInputKind::ConfirmDelete, at(name)});
    cx.notify();
  });
  EXPECT_EQ(texts_in(t_.element(wid(), "tree-footer").bounds),
            (std::vector<std::string>{"delete report<U+202E>fdp.exe? (y/n)"}));
  EXPECT_EQ(header_label("/tmp/\u200br"), "<U+200B>r");
}

// The filter field drew a right-to-left override or a zero-width space as
// nothing, while the rows write them out; the caret after one sits after
// all of it, and a press inside one lands at its nearer end.
TEST_F(TreeRender, TheFilterFieldWritesOutInvisibleCharacters) {
  write_file(dir() / "abc");
  show();
  with_tree([](FileTree& t, FileTree::Cx& cx) {
    t.set_filter_text("a\u202eb\u200b", cx);
    t.filter_edit().cursor = 2;
    t.set_input_mode(TreeInputMode{TreeInputKind::Filter, {}});
    cx.notify();
  });
  const ui::Bounds field = t_.element(wid(), "tree-filter").bounds;
  const std::string shown = "a<U+202E>b<U+200B>";
  ASSERT_EQ(texts_in(field), std::vector<std::string>{shown});
  ui::Bounds text;
  for (const auto& e : t_.elements(wid()))
    if (e.text == shown) text = e.bounds;
  const float advance = text.size.width / static_cast<float>(shown.size());
  const float y = text.origin.y + text.size.height / 2;
  std::vector<float> carets;
  for (const ui::Quad& q : t_.scene(wid()).quads)
    if (q.bounds.size.width == 1.5f && q.bounds.origin.y <= y && y <= q.bounds.origin.y + q.bounds.size.height)
      carets.push_back(q.bounds.origin.x - text.origin.x);
  ASSERT_EQ(carets.size(), 1u);
  EXPECT_NEAR(carets[0], 9 * advance, 0.5f);

  const std::pair<float, std::size_t> presses[] = {{3, 1}, {7, 2}, {9.8f, 3}, {15, 4}};
  for (const auto& [column, cursor] : presses) {
    t_.simulate_click(wid(), {text.origin.x + column * advance, y});
    EXPECT_EQ(tree().filter().cursor, cursor) << column;
  }
  EXPECT_EQ(tree().filter().text, "a\u202eb\u200b");
}

TEST_F(TreeRender, FooterShowsTheFilterAndGoesWithIt) {
  write_file(dir() / "abc");
  show();
  EXPECT_FALSE(find("tree-footer"));
  with_tree([](FileTree& t, FileTree::Cx& cx) { t.set_filter_text("ab", cx); });
  EXPECT_EQ(texts_in(t_.element(wid(), "tree-footer").bounds),
            (std::vector<std::string>{"filter: ab", "   (esc clears)"}));
  with_tree([](FileTree& t, FileTree::Cx& cx) { t.set_filter_text("", cx); });
  EXPECT_FALSE(find("tree-footer"));
}

// A filter longer than the drawer, one word without spaces, ran past the
// field's edge, and the caret with it; it stays one row, as high as the
// footer's label, scrolled to the caret.
TEST_F(TreeRender, ALongFilterStaysInsideItsField) {
  write_file(dir() / "abc");
  show();
  const std::string word(120, 'w');
  with_tree([&](FileTree& t, FileTree::Cx& cx) {
    t.set_filter_text(word, cx);
    t.set_input_mode(TreeInputMode{TreeInputKind::Filter, {}});
    cx.notify();
  });
  const ui::ElementRecord field = t_.element(wid(), "tree-filter");
  bool seen = false;
  for (const auto& e : t_.elements(wid())) {
    if (e.text != word) continue;
    seen = true;
    EXPECT_LE(e.bounds.origin.x + e.bounds.size.width, field.bounds.origin.x + field.bounds.size.width + 0.5f);
    for (const auto& label : t_.elements(wid()))
      if (label.text == "filter: ") {
        EXPECT_EQ(e.bounds.size.height, label.bounds.size.height) << "one row";
      }
  }
  EXPECT_TRUE(seen);
  std::vector<float> carets;
  for (const ui::Quad& q : t_.scene(wid()).quads)
    if (q.bounds.size.width == ui::caret_width_px) carets.push_back(q.bounds.origin.x);
  ASSERT_EQ(carets.size(), 1u);
  EXPECT_GE(carets[0], field.bounds.origin.x);
  EXPECT_LE(carets[0] + ui::caret_width_px, field.bounds.origin.x + field.bounds.size.width + 0.5f);
}

TEST_F(TreeRender, MenuEntriesPerTarget) {
  fs::create_directories(dir() / "src");
  write_file(dir() / "a.txt");
  write_file(dir() / "n.md");
  show();
  const std::vector<std::string> file{"tree-menu-open",   "tree-menu-insert", "tree-menu-copy",
                                      "tree-menu-rename", "tree-menu-move",   "tree-menu-finder",
                                      "tree-menu-delete"};
  std::vector<std::string> markdown = file;
  markdown.insert(markdown.begin() + 1, "tree-menu-preview");
  const std::vector<std::string> directory{"tree-menu-root",   "tree-menu-add",  "tree-menu-insert",
                                           "tree-menu-copy",   "tree-menu-rename", "tree-menu-move",
                                           "tree-menu-finder", "tree-menu-delete"};
  const std::vector<std::string> root{"tree-menu-add", "tree-menu-copy", "tree-menu-finder"};
  struct Case {
    std::string_view name, path;
    const std::vector<std::string>& ids;
  };
  const Case cases[] = {{"File", "a.txt", file}, {"Markdown", "n.md", markdown}, {"Directory", "src", directory}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto index = row_of(at(std::string(c.path)));
    ASSERT_TRUE(index);
    t_.simulate_mouse_down(wid(), centre(row(*index)), ui::MouseButton::Right);
    EXPECT_EQ(menu_ids(), c.ids);
    EXPECT_EQ(tree().context_menu()->row, index);
  }
  t_.simulate_mouse_down(wid(), centre(t_.element(wid(), "tree-header")), ui::MouseButton::Right);
  EXPECT_EQ(menu_ids(), root);
  EXPECT_FALSE(tree().context_menu()->row);
  // The box sits at the pointer.
  const ui::ElementRecord box = t_.element(wid(), "tree-menu");
  const ui::ElementRecord header = t_.element(wid(), "tree-header");
  EXPECT_EQ(box.bounds.origin.x, centre(header).x);
  EXPECT_EQ(box.bounds.origin.y, centre(header).y);
  EXPECT_EQ(box.bounds.size.width, ui::context_menu_min_width_px);
}

TEST_F(TreeRender, MenuBoxStaysInsideTheWindow) {
  write_file(dir() / "a.txt");
  show({}, {300, 300});
  t_.simulate_mouse_down(wid(), {260, 12}, ui::MouseButton::Right);  // the header, near the window's edge
  ASSERT_TRUE(tree().context_menu());
  EXPECT_EQ(t_.element(wid(), "tree-menu").bounds.origin.x, 300 - 208);
  // A file row's menu near the bottom: a row index past the rows draws
  // nothing, an Entry row draws the box 228 px above the bottom.
  with_tree([](FileTree& t, FileTree::Cx& cx) { t.set_context_menu(TreeMenu{0, {10, 290}, {}}, cx); });
  EXPECT_EQ(t_.element(wid(), "tree-menu").bounds.origin.y, 300 - 228);
  with_tree([](FileTree& t, FileTree::Cx& cx) { t.set_context_menu(TreeMenu{7, {10, 290}, {}}, cx); });
  EXPECT_FALSE(find("tree-menu"));
}

// "Reveal in File Manager" wrapped onto two lines in a monospace font whose
// advance is 0.6 em (the drawer's default font): the box was a fixed 200 px,
// 166 px of it for the label, and the label needs 171.6 px at 13 px.
TEST_F(TreeRender, MenuBoxFitsItsLongestLabelOnOneLine) {
  write_file(dir() / "a.txt");
  show({}, {400, 600});
  struct Case {
    std::string_view name;
    float advance_em;
    float width;  // of the box
  };
  const Case cases[] = {
      {"NarrowFontKeepsTheMinimum", 0.5f, ui::context_menu_min_width_px},
      {"DefaultFontMonospace", 0.6f, 206},
      {"WideFontStillInsideTheWindow", 0.8f, 263},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t_.app().set_text_shaper(std::make_unique<ui::FixedTextShaper>(c.advance_em));
    // The root's menu near the window's right edge: "New file or folder…",
    // "Copy path", "Reveal in File Manager".
    with_tree([](FileTree& t, FileTree::Cx& cx) { t.set_context_menu(TreeMenu{std::nullopt, {390, 12}, {}}, cx); });
    const ui::ElementRecord box = t_.element(wid(), "tree-menu");
    EXPECT_EQ(box.bounds.size.width, c.width);
    EXPECT_EQ(box.bounds.origin.x + box.bounds.size.width, 400 - ui::context_menu_edge_px);
    // Each label is one text, one line tall, inside its entry.
    const float line = ui::context_menu_text_px * ui::TextStyle{}.line_height_factor;
    for (const TreeMenuEntry entry : {TreeMenuEntry::Add, TreeMenuEntry::Copy, TreeMenuEntry::Reveal}) {
      const std::string label(menu_entry_label(entry));
      SCOPED_TRACE(label);
      const ui::Bounds item = t_.element(wid(), std::string(menu_entry_id(entry))).bounds;
      EXPECT_EQ(texts_in(item), std::vector<std::string>{label});
      for (const auto& e : t_.elements(wid())) {
        if (!e.id.empty() || e.text != label) continue;
        EXPECT_FLOAT_EQ(e.bounds.size.height, line);
        EXPECT_LE(e.bounds.origin.x + e.bounds.size.width, item.origin.x + item.size.width);
      }
    }
  }
}

// The menu is laid out in the window's top layer, which starts from the
// window's text style, not the drawer's: the box must name the drawer's font
// so that its labels are drawn in the font they were measured in.
TEST_F(TreeRender, MenuLabelsAreDrawnInTheDrawersFont) {
  t_.app().set_text_shaper(std::make_unique<zelta::test::FamilyShaper>("Wide Mono"));
  open();
  auto tree = tree_;
  window_ = ui::test::open_scratch(
      t_,
      [tree](ui::Window&, ui::Context<ui::test::Scratch>&) -> ui::AnyElement {
        return ui::div().size_full().font_family("Wide Mono").child(
            ui::div().id("drawer").w(ui::px(drawer_px)).h_full().child(tree));
      },
      {400, 600});
  with_tree([](FileTree& t, FileTree::Cx& cx) { t.set_context_menu(TreeMenu{std::nullopt, {10, 12}, {}}, cx); });
  EXPECT_EQ(t_.element(wid(), "tree-menu").bounds.size.width, 206);
  const std::string label(menu_entry_label(TreeMenuEntry::Reveal));
  bool seen = false;
  for (const auto& e : t_.elements(wid())) {
    if (!e.id.empty() || e.text != label) continue;
    seen = true;
    // Laid-out text widths are rounded up to 1/64 px.
    EXPECT_NEAR(e.bounds.size.width, 0.6f * ui::context_menu_text_px * static_cast<float>(label.size()),
                1.0f / 64);
    EXPECT_FLOAT_EQ(e.bounds.size.height, ui::context_menu_text_px * ui::TextStyle{}.line_height_factor);
  }
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace zelta::tree::test
