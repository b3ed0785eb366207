#include "app/saved_workspaces.hpp"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <thread>

#include "app/workspaces_json.hpp"
#include "markdown/preview.hpp"
#include "markdown/styled_text.hpp"
#include "root_fixture.hpp"
#include "terminal/mod/page_reflow.hpp"
#include "terminal/mod/spawn.hpp"
#include "terminal/mod/startup.hpp"
#include "ui/platform/headless.hpp"

namespace zelta::app::test {
namespace {

using panes::Axis;
using panes::OnExit;
using panes::SavedPane;
using SavedNode = panes::Node<SavedPane>;

SavedNode leaf(std::string cwd, std::optional<std::string> command = std::nullopt, OnExit on_exit = OnExit::Shell) {
  return SavedNode(SavedPane{std::move(cwd), std::move(command), on_exit});
}
SavedNode saved_split(Axis axis, std::vector<SavedNode> children, std::vector<float> ratios) {
  SavedNode::Split s;
  s.axis = axis;
  s.children = std::move(children);
  s.ratios = std::move(ratios);
  return SavedNode(std::move(s));
}

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(SavedWorkspacesWriter, WritesTheGoldenLayout) {
  const std::vector<RawWorkspace> workspaces{
      {"wörk \"1\"", 1,
       {RawTab{std::nullopt, leaf("/a\tb\x01", "make", OnExit::Shell), 0},
        RawTab{"logs",
               saved_split(Axis::Vertical,
                     {leaf("/x", "tail -f log", OnExit::Restart),
                      saved_split(Axis::Horizontal, {leaf("/y"), leaf("/z", "htop", OnExit::Close)}, {0.5f, 0.5f})},
                     {1.0f / 3, 2.0f / 3}),
               2}}}};
  EXPECT_EQ(write_workspaces_json(workspaces), R"({
  "version": 3,
  "workspaces": [
    {
      "name": "wörk \"1\"",
      "active_tab": 1,
      "tabs": [
        {
          "layout": {
            "leaf": {
              "cwd": "/a\tb\u0001",
              "command": "make"
            }
          },
          "active": 0
        },
        {
          "layout": {
            "split": {
              "axis": "vertical",
              "children": [
                {
                  "leaf": {
                    "cwd": "/x",
                    "command": "tail -f log",
                    "on_exit": "restart"
                  }
                },
                {
                  "split": {
                    "axis": "horizontal",
                    "children": [
                      {
                        "leaf": {
                          "cwd": "/y"
                        }
                      },
                      {
                        "leaf": {
                          "cwd": "/z",
                          "command": "htop",
                          "on_exit": "close"
                        }
                      }
                    ],
                    "ratios": [
                      0.5,
                      0.5
                    ]
                  }
                }
              ],
              "ratios": [
                0.33333334,
                0.6666667
              ]
            }
          },
          "active": 2,
          "title": "logs"
        }
      ]
    }
  ]
})");
  EXPECT_EQ(write_workspaces_json({}), "{\n  \"version\": 3,\n  \"workspaces\": []\n}");
  // A malformed byte cannot break the file: it becomes U+FFFD.
  const std::string text = write_workspaces_json({{"w", 0, {RawTab{std::nullopt, leaf("/d\xff"), 0}}}});
  ASSERT_TRUE(read_workspaces_json(text));
  EXPECT_EQ(std::get<SavedPane>(read_workspaces_json(text)->workspaces[0].tabs[0].layout.value).cwd, "/d\uFFFD");
}

// One small file a row: what loads, what is set aside, what stays.
TEST(SavedWorkspacesReader, AcceptsEveryFormAndSetsTheBrokenAside) {
  enum Outcome { Loads, Corrupt };
  struct Row {
    const char* name;
    std::string text;
    Outcome outcome;
    std::optional<int> backup;  // the version of the .bak copy made
    std::function<void(const std::vector<RawWorkspace>&)> check;
  };
  auto one_tab = [](const std::string& layout, const std::string& tab_extra = "") {
    return R"({"version": 3, "workspaces": [{"name": "w", "active_tab": 0, "tabs": [{"layout": )" + layout +
           R"(, "active": 0)" + tab_extra + "}]}]}";
  };
  auto only_layout = [](const std::vector<RawWorkspace>& ws) -> const SavedNode& { return ws.at(0).tabs.at(0).layout; };
  auto ratios = [&](const std::vector<RawWorkspace>& ws) { return only_layout(ws).split()->ratios; };
  auto pane = [&](const std::vector<RawWorkspace>& ws) { return std::get<SavedPane>(only_layout(ws).value); };
  const std::vector<Row> rows{
      {"bare array, string leaves, no ratios", R"([{"name": "old", "active_tab": 0, "tabs": [{"active": 1,
         "layout": {"split": {"axis": "horizontal", "children": [{"leaf": "/a"}, {"leaf": "/b"}]}}}]}])",
       Loads, 1,
       [&](const auto& ws) {
         EXPECT_EQ(ratios(ws), (std::vector<float>{0.5f, 0.5f}));
         EXPECT_EQ(std::get<SavedPane>(only_layout(ws).split()->children[1].value), (SavedPane{"/b", std::nullopt, OnExit::Shell}));
       }},
      {"version 2", R"({"version": 2, "workspaces": []})", Loads, 2, nullptr},
      {"version 3, array record forms", R"([3, [["w", 0, [[{"leaf": ["/a", "make", "restart"]}, 0, "T"]]]]])",
       Loads, std::nullopt,
       [&](const auto& ws) {
         EXPECT_EQ(pane(ws), (SavedPane{"/a", "make", OnExit::Restart}));
         EXPECT_EQ(ws[0].tabs[0].title, "T");
       }},
      {"unit variants as objects", one_tab(R"({"split": {"axis": {"vertical": null}, "children": [{"leaf": "/a"},
         {"leaf": {"cwd": "/b", "command": "x", "on_exit": {"close": null}}}]}})"),
       Loads, std::nullopt,
       [&](const auto& ws) {
         EXPECT_EQ(only_layout(ws).split()->axis, Axis::Vertical);
         EXPECT_EQ(std::get<SavedPane>(only_layout(ws).split()->children[1].value).on_exit, OnExit::Close);
       }},
      {"on_exit as a number in a leaf", one_tab(R"({"split": {"axis": "horizontal", "children": [
         {"leaf": {"cwd": "/a", "command": "x", "on_exit": 0}}, {"leaf": {"cwd": "/a", "command": "x", "on_exit": 1}},
         {"leaf": {"cwd": "/a", "command": "x", "on_exit": 2}}]}})"),
       Loads, std::nullopt,
       [&](const auto& ws) {
         std::vector<OnExit> got;
         for (const SavedPane& p : panes::leaves_in_order(only_layout(ws))) got.push_back(p.on_exit);
         EXPECT_EQ(got, (std::vector<OnExit>{OnExit::Shell, OnExit::Close, OnExit::Restart}));
       }},
      {"on_exit 3", one_tab(R"({"leaf": {"cwd": "/a", "command": "x", "on_exit": 3}})"), Corrupt, std::nullopt,
       nullptr},
      {"a policy without a command", one_tab(R"({"leaf": ["/a", null, "close"]})"), Loads, std::nullopt,
       [&](const auto& ws) { EXPECT_EQ(pane(ws), (SavedPane{"/a", std::nullopt, OnExit::Shell})); }},
      {"a preview leaf", one_tab(R"({"leaf": {"cwd": "/d", "command": "less p", "on_exit": "close",
         "preview": "/d/a.md"}})"),
       Loads, std::nullopt,
       [&](const auto& ws) {
         EXPECT_EQ(pane(ws), (SavedPane{"/d", "less p", OnExit::Close, "/d/a.md"}));
       }},
      {"a preview that is not a text", one_tab(R"({"leaf": {"cwd": "/d", "preview": 1}})"), Corrupt, std::nullopt,
       nullptr},
      {"a What's New leaf", one_tab(R"({"leaf": ["/d", "less p", "close", null, true]})"), Loads, std::nullopt,
       [&](const auto& ws) {
         EXPECT_EQ(pane(ws), (SavedPane{"/d", "less p", OnExit::Close, std::nullopt, true}));
       }},
      {"whats_new that is not a bool", one_tab(R"({"leaf": {"cwd": "/d", "whats_new": "yes"}})"), Corrupt,
       std::nullopt, nullptr},
      {"null title and command", one_tab(R"({"leaf": {"cwd": "/a", "command": null}})", R"(, "title": null)"),
       Loads, std::nullopt,
       [&](const auto& ws) {
         EXPECT_EQ(pane(ws), (SavedPane{"/a", std::nullopt, OnExit::Shell}));
         EXPECT_FALSE(ws[0].tabs[0].title);
       }},
      {"unknown members at every level, even repeated",
       R"({"x": 1, "x": 2, "version": 3, "workspaces": [{"name": "w", "y": [], "active_tab": 0, "tabs": [{"z": {},
         "layout": {"split": {"axis": "horizontal", "q": 0, "children": [{"leaf": {"cwd": "/a", "w": 1}},
         {"leaf": "/b"}], "ratios": [1, 3]}}, "active": 0}]}]})",
       Loads, std::nullopt, [&](const auto& ws) { EXPECT_EQ(ratios(ws), (std::vector<float>{0.25f, 0.75f})); }},
      {"ratios 2, 2", one_tab(R"({"split": {"axis": "horizontal", "children": [{"leaf": "/a"}, {"leaf": "/b"}],
         "ratios": [2, 2]}})"),
       Loads, std::nullopt, [&](const auto& ws) { EXPECT_EQ(ratios(ws), (std::vector<float>{0.5f, 0.5f})); }},
      {"ratios within the tolerance", one_tab(R"({"split": {"axis": "horizontal", "children": [{"leaf": "/a"},
         {"leaf": "/b"}], "ratios": [0.7, 0.30005]}})"),
       Loads, std::nullopt, [&](const auto& ws) { EXPECT_EQ(ratios(ws), (std::vector<float>{0.7f, 0.30005f})); }},
      {"three children, two ratios", one_tab(R"({"split": {"axis": "horizontal", "children": [{"leaf": "/a"},
         {"leaf": "/b"}, {"leaf": "/c"}], "ratios": [0.5, 0.5]}})"),
       Loads, std::nullopt, [&](const auto& ws) { EXPECT_EQ(ratios(ws), panes::even_ratios(3)); }},
      {"a zero ratio", one_tab(R"({"split": {"axis": "horizontal", "children": [{"leaf": "/a"}, {"leaf": "/b"}],
         "ratios": [0, 1]}})"),
       Loads, std::nullopt, [&](const auto& ws) { EXPECT_EQ(ratios(ws), panes::even_ratios(2)); }},
      {"nested empty and one-child splits", one_tab(R"({"split": {"axis": "horizontal", "children": [
         {"split": {"axis": "vertical", "children": []}},
         {"split": {"axis": "vertical", "children": [{"leaf": "/only"}]}}], "ratios": [0.3, 0.7]}})"),
       Loads, std::nullopt, [&](const auto& ws) { EXPECT_EQ(pane(ws), (SavedPane{"/only", std::nullopt, OnExit::Shell})); }},
      {"empty tabs dropped, the rest loads",
       R"({"version": 3, "workspaces": [{"name": "empty", "active_tab": 0, "tabs": []},
         {"name": "w", "active_tab": 1, "tabs": [{"layout": {"split": {"axis": "vertical", "children": []}},
         "active": 0}, {"layout": {"leaf": "/a"}, "active": 0}]}]})",
       Loads, std::nullopt,
       [&](const auto& ws) {
         ASSERT_EQ(ws.size(), 1u);
         EXPECT_EQ(ws[0].name, "w");
         EXPECT_EQ(ws[0].tabs.size(), 1u);
         EXPECT_EQ(ws[0].active_tab, 0u) << "the active tab index follows its tab";
       }},
      // Prompts no longer make such names, but files saved before keep them.
      {"a name and a title holding control characters",
       R"({"version": 3, "workspaces": [{"name": "a\nb\u001b", "active_tab": 0, "tabs": [{"layout": {"leaf": "/a"},
         "active": 0, "title": "t\tu"}]}]})",
       Loads, std::nullopt,
       [&](const auto& ws) {
         EXPECT_EQ(ws[0].name, "a\nb\x1b");
         EXPECT_EQ(ws[0].tabs[0].title, "t\tu");
       }},
      {"trailing text", one_tab(R"({"leaf": "/a"})") + " x", Corrupt, std::nullopt, nullptr},
      {"a duplicated name", R"({"version": 3, "workspaces": [{"name": "a", "name": "b", "active_tab": 0,
         "tabs": []}]})",
       Corrupt, std::nullopt, nullptr},
      {"a number leaf", one_tab(R"({"leaf": 7})"), Corrupt, std::nullopt, nullptr},
      {"axis diagonal", one_tab(R"({"split": {"axis": "diagonal", "children": []}})"), Corrupt, std::nullopt, nullptr},
      {"array record of the wrong length", R"({"version": 3, "workspaces": [["w", 0]]})", Corrupt, std::nullopt,
       nullptr},
      {"a node with two members", one_tab(R"({"leaf": "/a", "split": {}})"), Corrupt, std::nullopt, nullptr},
      {"bare \"leaf\"", one_tab(R"("leaf")"), Corrupt, std::nullopt, nullptr},
      {"nesting past the limit", std::string(4000, '[') + std::string(4000, ']'), Corrupt, std::nullopt, nullptr},
      // Left in place, it was replaced by the first save.
      {"invalid UTF-8", one_tab("{\"leaf\": \"/\xff\"}"), Corrupt, std::nullopt, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    zelta::test::TempDir dir;
    const fs::path file = dir.path() / "workspaces.json";
    write_text(file, row.text);
    const LoadedWorkspaces loaded = load_workspaces(file);
    EXPECT_EQ(fs::exists(file), row.outcome != Corrupt);
    EXPECT_EQ(fs::exists(dir.path() / "workspaces.json.corrupt"), row.outcome == Corrupt);
    if (row.outcome != Loads) {
      EXPECT_TRUE(loaded.workspaces.empty());
      if (row.outcome == Corrupt) {
        EXPECT_EQ(read_text(dir.path() / "workspaces.json.corrupt"), row.text);
      }
      continue;
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, row.backup ? 2u : 1u);
    if (row.backup) {
      const fs::path bak = dir.path() / ("workspaces.json.v" + std::to_string(*row.backup) + ".bak");
      EXPECT_EQ(read_text(bak), row.text);
      EXPECT_EQ(mode_of(bak), 0600u);
      // A second load keeps the first copy.
      write_text(file, R"({"version": )" + std::to_string(*row.backup) + R"(, "workspaces": []})");
      load_workspaces(file);
      EXPECT_EQ(read_text(bak), row.text);
    }
    if (row.check) row.check(loaded.workspaces);
  }
}

// Something other than a file at the path is read as nothing and left in
// place: a directory made reading throw out of the program at start-up,
// and a FIFO stopped it before its first frame.
TEST(SavedWorkspacesFile, ADirectoryOrAFifoAtThePathIsLeftAlone) {
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "a FIFO" : "a directory");
    zelta::test::TempDir dir;
    const fs::path file = dir.path() / "workspaces.json";
    if (fifo) {
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    } else {
      fs::create_directory(file);
    }
    EXPECT_TRUE(load_workspaces(file).workspaces.empty());
    EXPECT_EQ(fs::status(file).type(), fifo ? fs::file_type::fifo : fs::file_type::directory);
    EXPECT_FALSE(fs::exists(dir.path() / "workspaces.json.corrupt"));
  }
}

TEST(SavedWorkspacesFile, SavesOwnerOnlyAndDeletesOnlyTheFileItOwns) {
  zelta::test::TempDir dir;
  const fs::path file = dir.path() / "cache/workspaces.json";
  write_text(file, "older");
  ::chmod(file.c_str(), 0644);
  const std::vector<RawWorkspace> one{{"w", 0, {RawTab{std::nullopt, leaf("/a"), 0}}}};
  const std::optional<FileStamp> mine = save_workspaces_file(file, one, std::nullopt);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(load_workspaces(file).workspaces, one);

  // Another writer since: not this window's file any more.
  const std::optional<FileStamp> theirs = save_workspaces_file(file, {{"v", 0, {RawTab{std::nullopt, leaf("/b"), 0}}}},
                                                               std::nullopt, false);
  EXPECT_FALSE(save_workspaces_file(file, {}, mine));
  EXPECT_TRUE(fs::exists(file));
  EXPECT_FALSE(save_workspaces_file(file, {}, std::nullopt));
  EXPECT_TRUE(fs::exists(file));
  save_workspaces_file(file, {}, theirs);
  EXPECT_FALSE(fs::exists(file));
  std::size_t left = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path())) ++left;
  EXPECT_EQ(left, 0u) << "no temporary file stays behind";
}

// Two processes saving in a loop: every file a reader sees loads.
TEST(SavedWorkspacesFile, ConcurrentSavesNeverLeaveABrokenFile) {
  zelta::test::TempDir dir;
  const fs::path file = dir.path() / "workspaces.json";
  std::vector<pid_t> writers;
  for (int w = 0; w < 2; ++w) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::vector<RawWorkspace> ws;
      for (int i = 0; i < 20; ++i)
        ws.push_back({"writer " + std::to_string(w), 0, {RawTab{std::nullopt, leaf(std::string(200, 'a' + w)), 0}}});
      for (int i = 0; i < 300; ++i) save_workspaces_file(file, ws, std::nullopt, false);
      ::_exit(0);
    }
    writers.push_back(pid);
  }
  int alive = 2;
  int reads = 0;
  while (alive > 0) {
    if (const std::string text = read_text(file); !text.empty()) {
      ++reads;
      ASSERT_TRUE(read_workspaces_json(text)) << text.size();
    }
    alive = 0;
    for (pid_t pid : writers) alive += ::waitpid(pid, nullptr, WNOHANG) == 0 ? 1 : 0;
  }
  EXPECT_FALSE(load_workspaces(file).workspaces.empty());
  EXPECT_FALSE(fs::exists(dir.path() / "workspaces.json.corrupt"));
}

class SavedRootTest : public RootViewTest {
 protected:
  fs::path saved_file() const { return cache() / "workspaces.json"; }

  // Opens a window that restores, with no -e command. Under sh, which
  // sends no prompt marks, an armed command waits for the fake clock.
  void open_restoring(config::Config config = {}, bool shift = false, const char* shell = "/bin/sh") {
    config.shell.program = shell;
    window_ = t_.open_window<Zelta>([&](ui::Window& w, ui::App& app) {
      if (shift) t_.platform_window(w.id()).set_modifiers(ui::Modifiers{.shift = true});
      return app.new_entity<Zelta>([&](Zelta::Cx& cx) {
        return Zelta::create(std::move(config), std::nullopt, home().string(), std::nullopt, true, w, cx);
      });
    });
  }
  // A workspace of a one-pane tab and a tab split into `n` panes.
  void save_lone_tab_and_split_of(std::size_t n, Axis axis) {
    write_text(saved_file(), write_workspaces_json(std::vector<RawWorkspace>{
                                 {"w", 0,
                                  {RawTab{std::nullopt, leaf("/"), 0},
                                   RawTab{std::nullopt,
                                          saved_split(axis, std::vector<SavedNode>(n, leaf("/tmp")),
                                                      std::vector<float>(n, 1.0f / n)),
                                          0}}}}));
  }
  // The same, without the test window's wait for background jobs, which
  // would take the restored shells over one by one as they come up.
  void open_restoring_without_waiting(config::Config config) {
    ui::WindowOptions options;
    options.bounds = ui::Bounds{{0, 0}, {1280, 800}};
    auto opened = t_.app().open_window<Zelta>(options, [&](ui::Window& w, ui::App& app) {
      return app.new_entity<Zelta>([&](Zelta::Cx& cx) {
        return Zelta::create(std::move(config), std::nullopt, home().string(), std::nullopt, true, w, cx);
      });
    });
    ASSERT_TRUE(opened.ok());
    window_ = opened.value();
  }
  std::vector<std::string> notices() {
    std::vector<std::string> out;
    for (const Toast& toast : root().toasts())
      if (!toast.error) out.push_back(toast.text);
    return out;
  }
  // The model as the file would record it.
  std::vector<RawWorkspace> saved_now() {
    save();
    return load_workspaces(saved_file()).workspaces;
  }
  void save() {
    with_root([](Zelta& root, ui::Window&, Zelta::Cx& cx) {
      for (std::size_t w = 0; w < root.workspaces().size(); ++w)
        if (root.workspaces()[w].pinned) return root.set_workspace_pinned(w, true, cx);
    });
  }
};

TEST_F(SavedRootTest, PinnedWorkspacesComeBackAsSavedAndTheNextSaveWritesThemAgain) {
  const std::vector<RawWorkspace> original{
      {"dev", 1,
       {RawTab{std::nullopt, leaf(home().string()), 0},
        RawTab{"split",
               saved_split(Axis::Horizontal,
                     {leaf("/tmp", "make  ", OnExit::Shell),
                      saved_split(Axis::Vertical, {leaf("/", "top", OnExit::Close), leaf("/tmp", "srv", OnExit::Restart)},
                            {0.3f, 0.7f})},
                     {1.0f / 3, 2.0f / 3}),
               2}}},
      {"dev", 0, {RawTab{"t", leaf("/"), 0}}}};
  write_text(saved_file(), write_workspaces_json(original));
  open_restoring();

  ASSERT_EQ(root().workspaces().size(), 2u);
  EXPECT_EQ(root().active_workspace(), 0u);
  const Workspace& dev = root().workspaces()[0];
  EXPECT_TRUE(dev.pinned);
  EXPECT_EQ(dev.active_tab, 1u);
  EXPECT_EQ(dev.tabs[1].title, "split");
  const std::vector<PaneId> ids = panes::leaves_in_order(dev.tabs[1].layout);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(focused(), ids[2]);
  EXPECT_EQ(pane(ids[0]).startup, (terminal::StartupCommand{"make  ", OnExit::Shell})) << "spaces kept";
  EXPECT_EQ(pane(ids[2]).startup_state, terminal::StartupState::Armed);
  EXPECT_TRUE(notices().empty());

  EXPECT_EQ(saved_now(), original) << "ratios bit for bit, every title and policy";
  EXPECT_EQ(read_text(saved_file()), write_workspaces_json(original));

  // A temporary workspace is never saved.
  with_root([](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.new_workspace(w, cx); });
  EXPECT_EQ(saved_now(), original);
  // Unpinning the last deletes the file; pinning writes it again.
  with_root([](Zelta& root, ui::Window&, Zelta::Cx& cx) {
    root.set_workspace_pinned(0, false, cx);
    root.set_workspace_pinned(1, false, cx);
  });
  EXPECT_FALSE(fs::exists(saved_file()));
  with_root([](Zelta& root, ui::Window&, Zelta::Cx& cx) { root.set_workspace_pinned(1, true, cx); });
  EXPECT_EQ(load_workspaces(saved_file()).workspaces, std::vector<RawWorkspace>{original[1]});
}

// A pinned preview came back as `less` of its page in the cache: stale,
// "No such file" once the cache was cleaned, and never re-rendered at a new
// width; and its pager counted as a startup command the user had set. It
// comes back as a preview of its markdown file, rendered again, even when
// startup commands are skipped; a file gone since leaves a plain shell and
// a toast. Every restored preview was rendered at the start, on the UI
// thread: one in a tab not shown renders when the tab is first shown.
TEST_F(SavedRootTest, APreviewComesBackRenderedAgainFromItsMarkdownFile) {
  const fs::path dir = home() / "doc";
  const fs::path source = dir / "a.md";
  write_text(source, "# A\n\n```sh\necho hi\n```\n");
  const fs::path page = cache() / markdown::preview_file_name(source.string());
  const std::string stale_command = markdown::pager_command(page);
  SavedPane preview{dir.string(), stale_command, OnExit::Close, source.string()};
  // Its file is gone with its folder (a disk not mounted): the shell starts
  // where Zelta did, and the pane keeps the saved folder, as any pane does.
  const fs::path unmounted = home() / "unmounted";
  SavedPane gone{unmounted.string(), "less -Rc --tilde '/nowhere/preview-0.txt'", OnExit::Close,
                 (unmounted / "gone.md").string()};
  const std::string file = write_workspaces_json({{"w", 0,
                                                    {RawTab{std::nullopt, leaf(home().string()), 0},
                                                     RawTab{"preview: a.md", SavedNode(preview), 0},
                                                     RawTab{"preview: gone.md", SavedNode(gone), 0}}}});
  for (const bool shift : {false, true}) {
    SCOPED_TRACE(shift);
    fs::remove_all(cache());
    write_text(saved_file(), file);
    open_restoring({}, shift);
    const Workspace& w = root().workspaces().at(0);
    ASSERT_EQ(w.tabs.size(), 3u);
    const terminal::TerminalPane& shown = pane(w.tabs[1].focused);
    EXPECT_EQ(shown.startup, (terminal::StartupCommand{markdown::pager_command(page), OnExit::Close}));
    EXPECT_EQ(shown.startup_state, terminal::StartupState::Armed);
    EXPECT_EQ(markdown::strip_ansi(read_text(page)).find("echo hi"), std::string::npos) << "not rendered behind the shown tab";
    EXPECT_FALSE(read_text(page).empty()) << "less shows nothing of what is written into a file that was empty";
    EXPECT_TRUE(shown.copy_blocks.empty());
    with_root([](Zelta& root, ui::Window& win, Zelta::Cx& cx) { root.select_tab(1, win, cx); });
    t_.run_until_idle();
    EXPECT_NE(markdown::strip_ansi(read_text(page)).find("echo hi"), std::string::npos) << "the page is written again";
    EXPECT_EQ(shown.copy_blocks, std::vector<std::string>{"echo hi"});
    EXPECT_TRUE(shown.reflow);
    EXPECT_EQ(shown.preview_source, source.string());
    const terminal::TerminalPane& shell = pane(w.tabs[2].focused);
    EXPECT_FALSE(shell.startup);
    EXPECT_FALSE(shell.preview_source);
    // The shell's tab is no preview: the preview's fixed title stayed on it
    // for good.
    EXPECT_EQ(w.tabs[1].title, "preview: a.md");
    EXPECT_EQ(w.tabs[2].title, std::nullopt);
    ASSERT_EQ(root().toasts().size(), 1u);
    EXPECT_EQ(root().toasts().front().text, "couldn't render " + (unmounted / "gone.md").string() + " for preview");
    EXPECT_FALSE(root().workspace_has_startup_commands(w));
    const std::vector<RawWorkspace> again = saved_now();
    EXPECT_EQ(again.at(0).tabs.at(1).layout, SavedNode(preview)) << "saved as a preview again";
    root().pane(w.tabs[2].focused)->update(t_.app(), [](terminal::TerminalPane& live, auto&) {
      live.cwd = fs::current_path().string();
    });
    EXPECT_EQ(saved_now().at(0).tabs.at(2).layout, leaf(unmounted.string()));
    window().close();
    t_.run_until_idle();
  }
}

// The previews of the shown tabs were rendered while the window was built,
// on the UI thread, holding up its first frame for seconds with large
// files. They render in the background once their panes are laid out.
TEST_F(SavedRootTest, AShownPreviewRendersInTheBackgroundAfterTheWindowIsBuilt) {
  const fs::path source = home() / "a.md";
  write_text(source, "```sh\necho hi\n```\n");
  const fs::path page = cache() / markdown::preview_file_name(source.string());
  write_text(saved_file(), write_workspaces_json({{"w", 0,
                                                   {RawTab{"p", SavedNode(SavedPane{home().string(), "less p",
                                                                                    OnExit::Close, source.string()}),
                                                           0}}}}));
  std::optional<std::vector<std::string>> blocks_when_built;
  window_ = t_.open_window<Zelta>([&](ui::Window& w, ui::App& app) {
    return app.new_entity<Zelta>([&](Zelta::Cx& cx) {
      config::Config config;
      config.shell.program = "/bin/sh";
      Zelta root = Zelta::create(std::move(config), std::nullopt, home().string(), std::nullopt, true, w, cx);
      blocks_when_built = root.panes().begin()->second.read(app).copy_blocks;
      return root;
    });
  });
  ASSERT_TRUE(blocks_when_built);
  EXPECT_TRUE(blocks_when_built->empty());
  const terminal::TerminalPane& shown = pane(focused());
  EXPECT_EQ(shown.copy_blocks, std::vector<std::string>{"echo hi"}) << "rendered once laid out";
  EXPECT_EQ(markdown::strip_ansi(read_text(page)).find("echo hi") != std::string::npos, true);
}

// A restored preview's file was checked when the window was built, and
// rendered only once its tab was shown: a file deleted in between left the
// pager on a blank line with nothing said, since the failed render read as
// "nothing new". It gets the toast a preview of the file would; a later
// width that fails again keeps quiet, the pane having said it once.
TEST_F(SavedRootTest, APreviewWhoseFileIsGoneWhenItsTabIsShownSaysSo) {
  const fs::path source = home() / "a.md";
  write_text(source, "# A\n");
  write_text(saved_file(),
             write_workspaces_json({{"w", 0,
                                     {RawTab{std::nullopt, leaf(home().string()), 0},
                                      RawTab{"preview: a.md",
                                             SavedNode(SavedPane{home().string(), "less p", OnExit::Close,
                                                                 source.string()}),
                                             0}}}}));
  open_restoring();
  EXPECT_TRUE(root().toasts().empty());
  fs::remove(source);
  with_root([](Zelta& root, ui::Window& win, Zelta::Cx& cx) { root.select_tab(1, win, cx); });
  t_.run_until_idle();
  ASSERT_EQ(root().toasts().size(), 1u);
  EXPECT_EQ(root().toasts().front().text, "couldn't render " + source.string() + " for preview");
  EXPECT_TRUE(root().toasts().front().error);
  // The clock jump can also outlast the wait for the shell's first prompt,
  // whose notice is not what this test is about: only errors are counted.
  const auto errors = [&] {
    return std::ranges::count_if(root().toasts(), [](const auto& toast) { return toast.error; });
  };
  t_.advance_clock(std::chrono::seconds(8));
  EXPECT_EQ(errors(), 0);
  root().pane(focused())->update(t_.app(), [](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>& pcx) {
    terminal::reflow_page(p, p.grid.cols + 1, pcx);
  });
  t_.run_until_idle();
  EXPECT_EQ(errors(), 0);
}

// A pinned What's New tab came back as `less` of changelog.txt: the page
// of the build that wrote it ("No such file" once the cache was cleaned),
// never laid out again at a new width, and counted as a startup command
// the user had set. It comes back as What's New of this build, even when
// startup commands are skipped; opened in a pinned workspace, it is saved
// as What's New at once.
TEST_F(SavedRootTest, AWhatsNewTabComesBackAsWhatsNewOfThisBuild) {
  open();
  with_root([](Zelta& root, ui::Window& w, Zelta::Cx& cx) {
    root.set_workspace_pinned(0, true, cx);
    root.show_whats_new(w, cx);
  });
  EXPECT_FALSE(root().workspace_has_startup_commands(root().workspaces().at(0)));
  const std::vector<RawWorkspace> first = load_workspaces(saved_file()).workspaces;
  window().close();
  t_.run_until_idle();
  const fs::path page = cache() / "changelog.txt";
  for (const bool shift : {false, true}) {
    SCOPED_TRACE(shift);
    fs::remove(page);
    open_restoring({}, shift);
    const Workspace& w = root().workspaces().at(0);
    ASSERT_EQ(w.tabs.size(), 2u);
    EXPECT_EQ(w.tabs[1].title, "what's new");
    const terminal::TerminalPane& shown = pane(w.tabs[1].focused);
    EXPECT_EQ(shown.startup, (terminal::StartupCommand{markdown::pager_command(page), OnExit::Close}));
    EXPECT_EQ(shown.startup_state, terminal::StartupState::Armed);
    EXPECT_TRUE(shown.reflow);
    EXPECT_NE(markdown::strip_ansi(read_text(page)).find("what's new"), std::string::npos) << "the page is written";
    EXPECT_FALSE(root().workspace_has_startup_commands(w));
    EXPECT_EQ(saved_now(), first) << "saved as What's New again";
    window().close();
    t_.run_until_idle();
  }
}

// A picture's viewer was saved and restored as a startup command the user
// had set: the workspace got its mark, and a viewer that read its path from
// a file in the cache found that file gone. It is saved as the picture and
// shown again by a viewer built anew, whether or not startup commands run;
// a picture gone since leaves a plain shell and a toast.
TEST_F(SavedRootTest, APictureComesBackShownByANewViewer) {
  const fs::path dir = home() / "pics";
  const fs::path picture = dir / "icon.png";
  write_text(picture, png_header(64, 64));
  const SavedPane shown{dir.string(), "/bin/sh -c 'stale viewer'", OnExit::Close, std::nullopt, false,
                        picture.string()};
  const SavedPane gone{dir.string(), "/bin/sh -c 'stale viewer'", OnExit::Close, std::nullopt, false,
                       (dir / "gone.png").string()};
  const std::string file = write_workspaces_json(
      {{"w", 0, {RawTab{"icon.png", SavedNode(shown), 0}, RawTab{"gone.png", SavedNode(gone), 0}}}});
  EXPECT_NE(file.find(R"("picture")"), std::string::npos);
  for (const bool shift : {false, true}) {
    SCOPED_TRACE(shift);
    write_text(saved_file(), file);
    open_restoring({}, shift);
    const Workspace& w = root().workspaces().at(0);
    ASSERT_EQ(w.tabs.size(), 2u);
    const terminal::TerminalPane& viewer = pane(w.tabs[0].focused);
    ASSERT_TRUE(viewer.startup);
    EXPECT_EQ(viewer.startup->on_exit, OnExit::Close);
    EXPECT_NE(viewer.startup->text.find("File=inline=1"), std::string::npos) << viewer.startup->text;
    EXPECT_NE(viewer.startup->text.find(shell_single_quote(picture.string())), std::string::npos);
    EXPECT_EQ(viewer.startup_state, terminal::StartupState::Armed);
    EXPECT_EQ(viewer.picture_source, picture.string());
    const terminal::TerminalPane& shell = pane(w.tabs[1].focused);
    EXPECT_FALSE(shell.startup);
    EXPECT_FALSE(shell.picture_source);
    ASSERT_EQ(root().toasts().size(), 1u);
    EXPECT_EQ(root().toasts().front().text, "couldn't show " + (dir / "gone.png").string());
    EXPECT_FALSE(root().workspace_has_startup_commands(w));
    const std::vector<RawWorkspace> again = saved_now();
    const SavedPane* saved = again.at(0).tabs.at(0).layout.leaf();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->picture, picture.string()) << "saved as the picture again";
    EXPECT_EQ(saved->command, viewer.startup->text);
    window().close();
    t_.run_until_idle();
  }
}

// After an upgrade a pinned What's New came back and a second one opened
// beside it: both laid out changelog.txt at their own widths, and the pager
// whose render finished last was not the one told to reload, so the other
// read on from a page of the wrong width. The restored one is shown instead.
TEST_F(SavedRootTest, AnUpgradeShowsTheRestoredWhatsNewInsteadOfOpeningASecond) {
  SavedPane whats_new{home().string(), "less changelog", OnExit::Close};
  whats_new.whats_new = true;
  write_text(saved_file(), write_workspaces_json({{"w", 0,
                                                   {RawTab{std::nullopt, leaf(home().string()), 0},
                                                    RawTab{"what's new", SavedNode(whats_new), 0}}}}));
  write_text(cache() / "last_version.txt", "0.0.1");
  open_restoring();
  const Workspace& w = root().workspaces().at(0);
  ASSERT_EQ(w.tabs.size(), 2u);
  EXPECT_EQ(w.active_tab, 1u);
  EXPECT_EQ(focused(), w.tabs[1].focused);
  t_.draw(window_.id());
  t_.run_until_idle();
  EXPECT_NE(markdown::strip_ansi(read_text(cache() / "changelog.txt")).find("what's new"), std::string::npos)
      << "rendered once shown";
}

// The shells of a restored tab behind the shown one started at 80×24, so
// their startup commands saw that size until the tab was shown.
TEST_F(SavedRootTest, PanesOfATabBehindStartAtTheirShareOfTheWindow) {
  write_text(saved_file(), write_workspaces_json(std::vector<RawWorkspace>{
                               {"w", 0,
                                {RawTab{std::nullopt, leaf("/"), 0},
                                 RawTab{std::nullopt,
                                        saved_split(Axis::Horizontal, {leaf("/"), leaf("/tmp")}, {0.5f, 0.5f}), 0}}}}));
  open_restoring();
  t_.draw(window_.id());
  const std::vector<PaneId> behind = panes::leaves_in_order(root().workspaces().at(0).tabs[1].layout);
  ASSERT_EQ(behind.size(), 2u);
  std::vector<terminal::MeasuredGrid> started;
  for (const PaneId id : behind) started.push_back(pane(id).grid);
  // Shown, the panes get their real grids: the start was within a cell.
  with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.select_tab(1, w, cx); });
  t_.draw(window_.id());
  for (std::size_t i = 0; i < behind.size(); ++i) {
    const terminal::MeasuredGrid shown = pane(behind[i]).grid;
    EXPECT_NEAR(static_cast<double>(started[i].cols), static_cast<double>(shown.cols), 1.0) << i;
    EXPECT_NEAR(static_cast<double>(started[i].rows), static_cast<double>(shown.rows), 1.0) << i;
  }
}

// A restored tab's shells started one after another on the UI thread,
// each start waiting for its child's exec, all before the window's first
// frame: a tab of 60 panes kept the window black for seconds. The window
// is now built with none of them started; they start on the background
// pool, each on a terminal of its pane's grid, and come up without the UI
// thread.
TEST_F(SavedRootTest, RestoredShellsStartAfterTheWindowIsBuiltEachAtItsGrid) {
  constexpr std::size_t n = 12;
  write_text(saved_file(), write_workspaces_json(std::vector<RawWorkspace>{
                               {"w", 0,
                                {RawTab{std::nullopt,
                                        saved_split(Axis::Horizontal, std::vector<SavedNode>(n, leaf("/tmp")),
                                                    std::vector<float>(n, 1.0f / n)),
                                        0}}}}));
  // Counted as the window's root view is made, before the first turn of
  // the loop (open_window then runs until idle).
  std::optional<long> started_with_the_window;
  config::Config config;
  config.shell.program = "/bin/sh";
  window_ = t_.open_window<Zelta>([&](ui::Window& w, ui::App& app) {
    auto made = app.new_entity<Zelta>([&](Zelta::Cx& cx) {
      return Zelta::create(std::move(config), std::nullopt, home().string(), std::nullopt, true, w, cx);
    });
    const auto& panes = made.read(app).panes();
    started_with_the_window = std::count_if(panes.begin(), panes.end(),
                                            [&](const auto& entry) { return entry.second.read(app).pty.has_value(); });
    return made;
  });
  const std::vector<PaneId> ids = panes::leaves_in_order(root().workspaces().at(0).tabs[0].layout);
  ASSERT_EQ(ids.size(), n);
  auto started = [&] {
    return std::count_if(ids.begin(), ids.end(), [&](PaneId id) { return pane(id).pty.has_value(); });
  };
  EXPECT_EQ(started_with_the_window, 0);
  ASSERT_TRUE(t_.run_until([&] { return started() == static_cast<long>(n); }, std::chrono::seconds(30)));
  for (const PaneId id : ids) {
    const terminal::TerminalPane& p = pane(id);
    winsize size{};
    ASSERT_EQ(::ioctl(p.pty->master_fd(), TIOCGWINSZ, &size), 0);
    EXPECT_EQ(size.ws_col, p.grid.cols) << id;
    EXPECT_EQ(size.ws_row, p.grid.rows) << id;
    EXPECT_TRUE(p.exit_state.running) << id;
  }
}

// The pids of this process's children, of every thread (the background
// pool's included).
std::vector<std::string> own_children() {
  std::vector<std::string> out;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::istringstream pids(read_text(task.path() / "children"));
    for (std::string pid; pids >> pid;) out.push_back(pid);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A restored pane closed while its shell was still starting on the pool
// leaves no child behind: the shell that comes up for nobody is ended.
TEST_F(SavedRootTest, ShellsOfPanesClosedWhileTheyStartAreEnded) {
  constexpr std::size_t n = 12;
  save_lone_tab_and_split_of(n, Axis::Vertical);
  const std::vector<std::string> before = own_children();
  config::Config config;
  config.shell.program = "/bin/sh";
  window_ = t_.open_window<Zelta>([&](ui::Window& w, ui::App& app) {
    auto made = app.new_entity<Zelta>([&](Zelta::Cx& cx) {
      return Zelta::create(std::move(config), std::nullopt, home().string(), std::nullopt, true, w, cx);
    });
    made.update(app, [&](Zelta& root, Zelta::Cx& cx) { root.close_tab(0, 1, w, cx); });
    return made;
  });
  t_.run_until_idle();
  ASSERT_EQ(root().workspaces().at(0).tabs.size(), 1u);
  EXPECT_EQ(root().panes().size(), 1u);
  // The one left is the first tab's.
  EXPECT_TRUE(t_.run_until([&] { return own_children().size() == before.size() + 1; }, std::chrono::seconds(30)))
      << own_children().size() - before.size() << " children";
}

// A restored shell starts on the pool and becomes its pane's a turn or more
// after the window is up: what the user typed at once was dropped.
TEST_F(SavedRootTest, KeysTypedBeforeARestoredShellIsTakenOverReachIt) {
  zelta::test::TempDir dir;
  write_text(saved_file(), write_workspaces_json(std::vector<RawWorkspace>{
                               {"w", 0, {RawTab{std::nullopt, leaf(dir.path().string()), 0}}}}));
  config::Config config;
  config.shell.program = "/bin/sh";
  open_restoring_without_waiting(std::move(config));
  const PaneId id = root().workspaces().at(0).tabs.at(0).focused;
  // Drawn without waiting for the pool, which would take the shell over.
  window().draw();
  ASSERT_FALSE(pane(id).pty.has_value());
  t_.simulate_input(window_.id(), "echo early > typed");
  t_.simulate_keystrokes(window_.id(), "enter");
  EXPECT_TRUE(t_.run_until([&] { return read_text(dir.path() / "typed") == "early\n"; }, std::chrono::seconds(30)))
      << read_text(dir.path() / "typed");
}

// The restored shells, started side by side on the pool, were all taken
// over in the turn their starts came back in: with sixty the window went a
// second without a frame or a key. A turn takes a few over; the shells of
// panes closed while they wait for theirs are ended.
TEST_F(SavedRootTest, RestoredShellsAreTakenOverAFewPerTurn) {
  constexpr std::size_t n = 12;
  save_lone_tab_and_split_of(n, Axis::Horizontal);
  const std::vector<std::string> before = own_children();
  config::Config config;
  config.shell.program = "/bin/sh";
  open_restoring_without_waiting(std::move(config));
  std::vector<PaneId> ids;
  for (const auto& [id, p] : root().panes()) ids.push_back(id);
  ASSERT_EQ(ids.size(), n + 1);
  auto taken = [&] {
    return static_cast<std::size_t>(
        std::count_if(ids.begin(), ids.end(), [&](PaneId id) { return pane(id).pty.has_value(); }));
  };
  // A turn sends the starts to the pool; every shell is then up (it has
  // exec'd) without another, so all their starts come back together.
  t_.app().run_once();
  auto all_up = [&] {
    std::size_t up = 0;
    for (const std::string& pid : own_children())
      if (!std::binary_search(before.begin(), before.end(), pid) && read_text("/proc/" + pid + "/comm") == "sh\n")
        ++up;
    return up == n + 1;
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!all_up() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(all_up());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::size_t before_turn = taken();
  ASSERT_GT(n + 1 - before_turn, terminal::max_takeovers_per_turn);
  t_.app().run_once();
  const std::size_t in_one_turn = taken() - before_turn;
  EXPECT_GT(in_one_turn, 0u);
  EXPECT_LE(in_one_turn, terminal::max_takeovers_per_turn);

  with_root([](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.close_tab(0, 1, w, cx); });
  EXPECT_TRUE(t_.run_until([&] { return own_children().size() == before.size() + 1; }, std::chrono::seconds(30)))
      << own_children().size() - before.size() << " children";
  const PaneId left = root().workspaces().at(0).tabs.at(0).focused;
  EXPECT_TRUE(t_.run_until([&] { return pane(left).pty.has_value(); }, std::chrono::seconds(30)));
}

// The editor opened on a file in a new tab is called "vim notes.txt:12" in
// the status bar; restored, its tab showed the whole one-liner Zelta had
// typed, as that name was not saved with the command.
TEST_F(SavedRootTest, AnEditorTabComesBackWithItsName) {
  const std::string line = "vim -- notes.txt +12";  // stands for Zelta's one-liner
  write_text(saved_file(), write_workspaces_json({{"w", 0, {RawTab{std::nullopt, leaf("/", "true"), 0}}}}));
  open_restoring();
  // The pane's own command waits for its shell: the editor gets a tab.
  with_root([&](Zelta& r, ui::Window& w, Zelta::Cx& cx) { r.run_in_pane(line, "vim notes.txt:12", w, cx); });
  ASSERT_EQ(root().workspaces().at(0).tabs.size(), 2u);
  save();
  const std::string text = read_text(saved_file());
  EXPECT_NE(text.find(R"("label": "vim notes.txt:12")"), std::string::npos) << text;
  window().close();
  t_.run_until_idle();

  open_restoring();
  const Workspace& w = root().workspaces().at(0);
  ASSERT_EQ(w.tabs.size(), 2u);
  const terminal::TerminalPane& editor = pane(w.tabs[1].focused);
  ASSERT_TRUE(editor.own_command.has_value());
  EXPECT_EQ(editor.own_command->text, line);
  EXPECT_EQ(editor.own_command->label, "vim notes.txt:12");
  EXPECT_EQ(read_text(saved_file()), text) << "saved again as it was";
}

TEST_F(SavedRootTest, ASavedNameWithControlCharactersIsNotShown) {
  write_text(saved_file(), R"({"version": 3, "workspaces": [{"name": "w", "active_tab": 0, "tabs": [
    {"layout": {"leaf": {"cwd": "/", "command": "vim x", "label": "x\u001b]0;t\u0007"}}, "active": 0}]}]})");
  open_restoring();
  const terminal::TerminalPane& p = pane(focused());
  ASSERT_TRUE(p.startup.has_value());
  EXPECT_EQ(p.startup->text, "vim x");
  EXPECT_FALSE(p.own_command.has_value());
}

TEST_F(SavedRootTest, OutOfRangeIndexesAndBlankCommandsAreCorrected) {
  write_text(saved_file(), R"({"version": 3, "workspaces": [{"name": "w", "active_tab": 9, "tabs": [
    {"layout": {"leaf": "/"}, "active": 0},
    {"layout": {"leaf": "/"}, "active": 0},
    {"layout": {"split": {"axis": "horizontal", "children": [{"leaf": {"cwd": "/", "command": "   "}},
      {"leaf": "/tmp"}]}}, "active": 5}]}]})");
  open_restoring();
  const Workspace& w = root().workspaces().at(0);
  EXPECT_EQ(w.active_tab, 2u);
  const std::vector<PaneId> ids = panes::leaves_in_order(w.tabs[2].layout);
  EXPECT_EQ(focused(), ids[0]);
  EXPECT_FALSE(pane(ids[0]).startup);
  EXPECT_TRUE(notices().empty());
}

TEST_F(SavedRootTest, SkippedOrSwitchedOffCommandsAreKeptButNotArmed) {
  const std::string file = write_workspaces_json({{"w", 0, {RawTab{std::nullopt, leaf("/", "echo x"), 0}}}});
  struct Case {
    bool shift;
    bool run_setting;
    std::vector<std::string> notices;
  };
  for (const Case& c : {Case{true, true, {"startup commands skipped for this launch"}}, Case{false, false, {}}}) {
    SCOPED_TRACE(c.shift);
    write_text(saved_file(), file);
    config::Config config;
    config.workspaces.run_startup_commands = c.run_setting;
    open_restoring(config, c.shift);
    const terminal::TerminalPane& p = pane(focused());
    EXPECT_EQ(p.startup, (terminal::StartupCommand{"echo x", OnExit::Shell}));
    EXPECT_EQ(p.startup_state, terminal::StartupState::None);
    EXPECT_EQ(notices(), c.notices);
    EXPECT_EQ(saved_now()[0].tabs[0].layout, leaf("/", "echo x")) << "saved again";
    window().close();
    t_.run_until_idle();
  }
}

// A saved directory that could not be entered left the shell in Zelta's
// own directory, and the command ran there: a saved `rm -rf build` would
// have hit another folder.
TEST_F(SavedRootTest, ACommandWhoseDirectoryCannotBeEnteredIsKeptButNotRun) {
  const std::string gone = (home() / "unmounted/project").string();
  write_text(saved_file(), write_workspaces_json({{"w", 0, {RawTab{std::nullopt, leaf(gone, "make clean"), 0}}}}));
  open_restoring();
  const terminal::TerminalPane& p = pane(focused());
  EXPECT_EQ(p.startup, (terminal::StartupCommand{"make clean", OnExit::Shell}));
  EXPECT_EQ(p.startup_state, terminal::StartupState::None);
  ASSERT_EQ(root().toasts().size(), 1u);
  EXPECT_EQ(root().toasts()[0].text, "startup command not run: can't enter " + gone);

  // Issue 30's testers: the shell reported where it had started instead,
  // the next save wrote that, and the start after it ran the command there.
  // The saved directory stays until the shell goes somewhere else.
  const std::vector<RawWorkspace> as_saved{{"w", 0, {RawTab{std::nullopt, leaf(gone, "make clean"), 0}}}};
  auto move_shell = [&](std::string dir) {
    root().pane(focused())->update(t_.app(), [&](terminal::TerminalPane& live, auto&) { live.cwd = dir; });
  };
  move_shell(fs::current_path().string());
  EXPECT_EQ(saved_now(), as_saved);
  move_shell("/tmp");
  EXPECT_EQ(saved_now(),
            (std::vector<RawWorkspace>{{"w", 0, {RawTab{std::nullopt, leaf("/tmp", "make clean"), 0}}}}));
}

TEST_F(SavedRootTest, ShiftInTheFirstSecondAndAHalfSkipsTheArmedCommands) {
  const std::string file = write_workspaces_json({{"w", 0, {RawTab{std::nullopt, leaf("/", "sleep 9"), 0}}}});
  for (const auto wait : {std::chrono::milliseconds(1400), std::chrono::milliseconds(1500),
                          std::chrono::milliseconds(1501), std::chrono::milliseconds(1600)}) {
    SCOPED_TRACE(wait.count());
    write_text(saved_file(), file);
    config::Config config;
    config.workspaces.startup_timeout = config::Duration{};  // only the skip can end the wait
    // A silent program: no output, so no readiness timer, however fast it starts.
    config.shell.args = {};
    open_restoring(config, false, "/bin/cat");
    t_.advance_clock(wait);
    t_.platform_window(window_.id()).set_modifiers(ui::Modifiers{.shift = true});
    t_.run_until_idle();
    const bool skipped = wait.count() <= 1500;
    EXPECT_EQ(pane(focused()).startup_state,
              skipped ? terminal::StartupState::Done : terminal::StartupState::Armed);
    EXPECT_EQ(notices().size(), skipped ? 1u : 0u);
    EXPECT_EQ(root().run_startup_commands(), !skipped);
    window().close();
    t_.run_until_idle();
  }
  // Issue 30's testers: a Shift after the command had been typed said
  // "startup commands skipped for this launch" of a command that ran.
  write_text(saved_file(), file);
  open_restoring(config::Config{}, false, "/bin/cat");
  root().pane(focused())->update(t_.app(), [](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>&) {
    p.startup_state = terminal::StartupState::Running;
  });
  t_.platform_window(window_.id()).set_modifiers(ui::Modifiers{.shift = true});
  t_.run_until_idle();
  EXPECT_EQ(pane(focused()).startup_state, terminal::StartupState::Running);
  EXPECT_TRUE(notices().empty());
}

// The faults of the first saves: a window that never restored or wrote the
// file deleted it at its first save; a directory that is not UTF-8 stopped
// every save.
TEST_F(SavedRootTest, AWindowThatDoesNotOwnTheFileLeavesItAndABadDirectoryDoesNotStopSaves) {
  const std::string text = write_workspaces_json({{"w", 0, {RawTab{std::nullopt, leaf("/"), 0}}}});
  write_text(saved_file(), text);
  open();  // a window that restores nothing, as with -e
  emit(focused(), ev::CwdChanged{"/tmp"});
  with_root([](Zelta& root, ui::Window& w, Zelta::Cx& cx) { root.new_tab(w, cx); });
  EXPECT_EQ(read_text(saved_file()), text);

  with_root([](Zelta& root, ui::Window&, Zelta::Cx& cx) { root.set_workspace_pinned(0, true, cx); });
  const PaneId odd = focused();
  root().pane(odd)->update(t_.app(), [](terminal::TerminalPane& p, ui::Context<terminal::TerminalPane>&) {
    p.cwd = "/tmp/\xff";
  });
  emit(odd, ev::CwdChanged{"/tmp/\xff"});
  const auto saved = load_workspaces(saved_file()).workspaces;
  ASSERT_EQ(saved.size(), 1u);
  ASSERT_EQ(saved[0].tabs.size(), 2u);
  EXPECT_EQ(saved[0].tabs[1].layout, leaf(home().string()));
}

// A good file of mode 000 loaded as nothing, and the first pin replaced it
// with the new workspace alone. Whatever is there but cannot be read stays:
// a window that never restored leaves it, and so does the window that found
// it unreadable, even once it reads again.
TEST_F(SavedRootTest, AFileThatCannotBeReadIsNeverSavedOver) {
  const std::string good = write_workspaces_json({{"w", 0, {RawTab{std::nullopt, leaf("/"), 0}}}});
  struct Case {
    const char* name;
    bool root_reads_it;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"no read permission", true, [&](const fs::path& f) {
         write_text(f, good);
         ::chmod(f.c_str(), 0);
       }},
      {"far past the size cap", false, [&](const fs::path& f) {
         write_text(f, good);
         fs::resize_file(f, 1u << 30);
       }},
      {"a FIFO", false, [](const fs::path& f) { ::mkfifo(f.c_str(), 0600); }},
  };
  auto pin = [&] {
    with_root([](Zelta& root, ui::Window&, Zelta::Cx& cx) { root.set_workspace_pinned(0, true, cx); });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.root_reads_it && ::geteuid() == 0) continue;  // modes do not stop root
    fs::create_directories(cache());
    fs::remove(saved_file());
    c.make(saved_file());
    const std::optional<FileStamp> kept = file_stamp(saved_file());
    open();
    pin();
    EXPECT_EQ(file_stamp(saved_file()), kept) << "a window that restores nothing";
    window().close();
    t_.run_until_idle();

    open_restoring();
    pin();
    EXPECT_EQ(file_stamp(saved_file()), kept) << "the window that could not read it";
    fs::remove(saved_file());
    write_text(saved_file(), good);
    const std::optional<FileStamp> mended = file_stamp(saved_file());
    pin();
    EXPECT_EQ(file_stamp(saved_file()), mended) << "the same window, the file mended";
    window().close();
    t_.run_until_idle();
  }
}

// A real bash in a temporary HOME: the split tab's pane runs its saved
// command in the saved directory once its shell is ready.
TEST_F(SavedRootTest, RealBashRunsTheRestoredCommandInTheSavedDirectory) {
  const fs::path work = home() / "work";
  fs::create_directories(work);
  write_text(saved_file(), R"({"version": 3, "workspaces": [{"name": "w", "active_tab": 0, "tabs": [
    {"layout": {"split": {"axis": "horizontal", "children": [{"leaf": {"cwd": ")" + work.string() + R"("}},
      {"leaf": {"cwd": ")" + work.string() + R"(", "command": "echo restored > marker"}}],
      "ratios": [0.5, 0.5]}}, "active": 0}]}]})");
  open_restoring({}, false, "/bin/bash");
  // Waits for the whole line: the file exists from the moment the shell
  // opens it, before echo writes into it.
  EXPECT_TRUE(t_.run_until([&] { return read_text(work / "marker") == "restored\n"; }, std::chrono::seconds(60)))
      << read_text(work / "marker");
}

}  // namespace
}  // namespace zelta::app::test
