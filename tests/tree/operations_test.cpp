#include "tree/mod/operations.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "ops_fixture.hpp"
#include "os/user.hpp"
#include "tree/mod/error_line.hpp"

namespace zelta::tree::test {
namespace {

using zelta::test::ScopedEnv;
using zelta::test::ScopedUmask;

TEST(TreeErrorLine, ControlsAreWrittenAsHexAndBadUtf8Replaced) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain name é.txt", "plain name é.txt"},
      {"x\x1b]0;t\x07", "x\\x1b]0;t\\x07"},
      {std::string("nul\0tab\tlf\ncr\r", 14), "nul\\x00tab\\x09lf\\x0acr\\x0d"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x9b" "31m \xc2\x80 \xc2\xa0", "c1 \\x9b31m \\x80 \xc2\xa0"},  // NBSP is no control
      {"bad \xff\xc2 end", "bad \xef\xbf\xbd\xef\xbf\xbd end"},
  };
  for (const Case& c : cases) EXPECT_EQ(escape_controls(c.in), c.out) << c.in;
}

TEST_F(TreeOpsTest, PromptsCarryTitleTextCursorAndHint) {
  write_file(dir() / "src/ui/main.rs");
  write_file(dir() / "héllo.txt");
  open_tree();
  expand(at("src"));
  with_tree([&](FileTree& t, FileTree::Cx& cx) {
    prompt_add(t, t.root(), t.root(), cx);
    prompt_add(t, t.root(), at("src/ui"), cx);
    prompt_add(t, t.root(), "/elsewhere", cx);
  });
  ASSERT_EQ(prompts_.size(), 3u);
  EXPECT_EQ(prompts_[0].title, "New file or directory in ./");
  EXPECT_EQ(prompts_[1].title, "New file or directory in src/ui/");
  EXPECT_EQ(prompts_[1].target, at("src/ui"));
  EXPECT_EQ(prompts_[2].title, "New file or directory in ./");
  for (const auto& p : prompts_) {
    EXPECT_EQ(p.kind, TreePromptKind::Add);
    EXPECT_EQ(p.text, "");
    EXPECT_EQ(p.hint, "end with / for a directory");
  }
  prompts_.clear();

  expand(at("src/ui"));
  select(at("src/ui/main.rs"));
  with_tree([&](FileTree& t, FileTree::Cx& cx) { prompt_rename(t, cx); prompt_move(t, cx); });
  select(at("héllo.txt"));
  with_tree([&](FileTree& t, FileTree::Cx& cx) { prompt_rename(t, cx); });
  ASSERT_EQ(prompts_.size(), 3u);
  EXPECT_EQ(prompts_[0].kind, TreePromptKind::Rename);
  EXPECT_EQ(prompts_[0].title, "Rename main.rs");
  EXPECT_EQ(prompts_[0].text, "main.rs");
  EXPECT_EQ(prompts_[0].cursor, 7u);
  EXPECT_EQ(prompts_[0].hint, "");
  EXPECT_EQ(prompts_[1].kind, TreePromptKind::Move);
  EXPECT_EQ(prompts_[1].title, "Move main.rs");
  EXPECT_EQ(prompts_[1].text, "src/ui/main.rs");
  EXPECT_EQ(prompts_[1].cursor, 0u);
  EXPECT_EQ(prompts_[1].target, at("src/ui/main.rs"));
  EXPECT_EQ(prompts_[1].hint, "relative to the tree root");
  EXPECT_EQ(prompts_[2].cursor, 9u);  // characters, not bytes
}

TEST_F(TreeOpsTest, NothingIsAskedWithoutAnEntryRow) {
  fs::create_directories(dir() / "closed");
  open_tree();
  expand(at("closed"));  // its Loading row first, then an empty listing
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.forget_subtree(at("closed")); t.rebuild_rows(cx); });
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.select_row(99, cx); });
  // An empty root has no rows at all.
  fs::remove_all(dir() / "closed");
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.load_dir(t.root(), cx); });
  ASSERT_TRUE(tree().rows().empty());
  with_tree([&](FileTree& t, FileTree::Cx& cx) {
    prompt_rename(t, cx);
    prompt_move(t, cx);
    request_delete(t, cx);
  });
  EXPECT_TRUE(prompts_.empty());
  EXPECT_EQ(mode(), TreeInputKind::Normal);
}

TEST_F(TreeOpsTest, AddCreatesFilesAndDirectoriesAndSelectsThem) {
  ScopedUmask mask(022);
  write_file(dir() / "src/taken.txt", "keep");
  fs::create_directories(dir() / "src/sub");
  open_tree();
  struct Case {
    const char* text;
    const char* created;  // relative to the root
    bool is_dir;
  } cases[] = {
      {"notes/", "src/notes", true},
      {"notes.md", "src/notes.md", false},
      {"a/b/c.txt", "src/a/b/c.txt", false},
      {"sub/", "src/sub", true},
      {"///", "src", true},  // an empty name: the directory itself, which exists
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(apply(TreePromptKind::Add, at("src"), c.text), "");
    EXPECT_EQ(fs::is_directory(at(c.created)), c.is_dir);
    EXPECT_TRUE(fs::exists(at(c.created)));
    EXPECT_TRUE(tree().entries().at(at("src")).expanded);
    if (!c.is_dir) {
      struct stat st {};
      ASSERT_EQ(::stat(at(c.created).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0644u);
      EXPECT_EQ(st.st_size, 0);
    }
  }
  // Listed again, the last single-level one shows up selected.
  EXPECT_EQ(apply(TreePromptKind::Add, at("src"), "new.txt"), "");
  EXPECT_EQ(selected_path(), at("src/new.txt"));
  EXPECT_EQ(tree().pending_reveal(), std::nullopt);
}

TEST_F(TreeOpsTest, AddNeverReplacesAndSaysWhy) {
  write_file(dir() / "taken.txt", "keep");
  write_file(dir() / "file");
  fs::create_symlink(dir() / "nowhere", dir() / "dangling");
  open_tree();
  struct Case {
    const char* text;
    const char* path;
    const char* error;
  } cases[] = {
      {"taken.txt", "taken.txt", "File exists (os error 17)"},
      {"dangling", "dangling", "File exists (os error 17)"},  // never written through
      {"file/", "file", "File exists (os error 17)"},
      {"file/x.txt", "file/x.txt", "Not a directory (os error 20)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(apply(TreePromptKind::Add, dir().string(), c.text),
              "zelta: create " + at(c.path) + ": " + c.error + "\n");
  }
  EXPECT_EQ(read_all(dir() / "taken.txt"), "keep");
  EXPECT_FALSE(lexists(dir() / "nowhere"));
  EXPECT_EQ(tree().pending_reveal(), std::nullopt);
}

TEST_F(TreeOpsTest, RenameKeepsContentsAndNeverTakesAName) {
  write_file(dir() / "b.txt", "B");
  write_file(dir() / "a.txt", "A");
  open_tree();
  EXPECT_EQ(apply(TreePromptKind::Rename, at("b.txt"), "c.txt"), "");
  EXPECT_EQ(read_all(dir() / "c.txt"), "B");
  EXPECT_FALSE(lexists(dir() / "b.txt"));
  EXPECT_EQ(selected_path(), at("c.txt"));

  // A slash: nothing at all.
  EXPECT_EQ(apply(TreePromptKind::Rename, at("c.txt"), "sub/d.txt"), "");
  EXPECT_EQ(read_all(dir() / "c.txt"), "B");

  // Issue 33: a rename onto a taken name replaced it without a word.
  EXPECT_EQ(apply(TreePromptKind::Rename, at("c.txt"), "a.txt"),
            "zelta: rename " + at("c.txt") + ": File exists (os error 17)\n");
  EXPECT_EQ(read_all(dir() / "a.txt"), "A");
  EXPECT_EQ(read_all(dir() / "c.txt"), "B");
  EXPECT_TRUE(tree().entries().contains(at("c.txt")));
}

TEST(TreeMoveDestination, HomeAbsoluteOrBelowTheRoot) {
  const std::optional<std::string> home = "/home/u", none;
  struct Case {
    const char* text;
    const std::optional<std::string>& home;
    const char* destination;
  } cases[] = {
      {"~", home, "/home/u"},
      {"~/x/y", home, "/home/u/x/y"},
      {"~", none, "/r/~"},
      {"~/x", none, "/r/~/x"},
      {"~user", home, "/r/~user"},
      {"/abs/p", home, "/abs/p"},
      {"../outside", home, "/r/../outside"},
      {"sub", none, "/r/sub"},
      // Spelled like the tree's own paths; ".." is the system's to resolve.
      {"./sub//x/.", none, "/r/sub/x"},
      {"~/./x//", home, "/home/u/x"},
      {"//abs/./p/", home, "/abs/p"},
      {"a/./../b/", none, "/r/a/../b"},
  };
  for (const Case& c : cases) EXPECT_EQ(move_destination("/r", c.text, c.home), c.destination) << c.text;
}

TEST(TreeUserHome, HomeWhenSetElseTheUserDatabase) {
  {
    ScopedEnv home("HOME", "/some/home");
    EXPECT_EQ(user_home(), "/some/home");
  }
  auto user = os::current_user();
  for (std::optional<std::string> value : {std::optional<std::string>(""), std::optional<std::string>()}) {
    ScopedEnv home("HOME", value);
    EXPECT_EQ(user_home(), user.ok() ? std::optional(user.value().home) : std::nullopt);
  }
}

TEST_F(TreeOpsTest, MoveFollowsTheTextOutOfTheRootIntoHomeAndIntoDirectories) {
  write_file(dir() / "root/a.txt", "A");
  write_file(dir() / "root/b.txt", "B");
  write_file(dir() / "root/c.txt", "C");
  write_file(dir() / "root/d.txt", "D");
  fs::create_directories(dir() / "root/lib");
  fs::create_directories(dir() / "home");
  fs::create_directories(dir() / "existing");
  ScopedEnv home("HOME", (dir() / "home").string());
  open_tree(at("root"));
  EXPECT_EQ(apply(TreePromptKind::Move, at("root/a.txt"), "../outside"), "");
  EXPECT_EQ(read_all(dir() / "outside"), "A");
  EXPECT_EQ(apply(TreePromptKind::Move, at("root/b.txt"), "../existing"), "");
  EXPECT_EQ(read_all(dir() / "existing/b.txt"), "B");
  EXPECT_EQ(apply(TreePromptKind::Move, at("root/c.txt"), " ~ "), "");
  EXPECT_EQ(read_all(dir() / "home/c.txt"), "C");
  EXPECT_EQ(apply(TreePromptKind::Move, at("root/d.txt"), "lib"), "");
  EXPECT_EQ(read_all(dir() / "root/lib/d.txt"), "D");
  EXPECT_TRUE(tree().entries().at(at("root/lib")).expanded);
  EXPECT_FALSE(tree().entries().contains(at("root/d.txt")));
  EXPECT_EQ(selected_path(), at("root/lib/d.txt"));
}

// The trailing "/" was tidied away before the move looked for a
// directory, so "brandnew/" renamed the file to brandnew.
TEST_F(TreeOpsTest, MoveToATextEndingInASlashGoesIntoThatFolderMadeWhenMissing) {
  fs::create_directories(dir() / "lib");
  write_file(dir() / "taken", "T");
  open_tree();
  struct Case {
    const char* text;
    const char* result;  // relative to the root; null: refused
  } cases[] = {
      {"brandnew/", "brandnew/star*.txt"},
      {"deep/er/", "deep/er/star*.txt"},
      {"made/.", "made/star*.txt"},
      {"lib/", "lib/star*.txt"},
      {"renamed", "renamed"},  // no slash: a new name, as before
      {"taken/", nullptr},     // a file is not a folder to move into
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(dir() / "star*.txt", "S");
    const std::string err = apply(TreePromptKind::Move, at("star*.txt"), c.text);
    if (c.result == nullptr) {
      EXPECT_NE(err, "");
      EXPECT_EQ(read_all(dir() / "star*.txt"), "S");
      EXPECT_EQ(read_all(dir() / "taken"), "T");
      continue;
    }
    EXPECT_EQ(err, "");
    EXPECT_EQ(read_all(dir() / c.result), "S");
  }
}

TEST_F(TreeOpsTest, MoveIntoItselfIsSilentAndOntoAnythingRefused) {
  write_file(dir() / "d/sub/f", "F");
  write_file(dir() / "a.txt", "A");
  write_file(dir() / "b.txt", "B");
  open_tree();
  for (const char* into : {"d", "d/sub", "d/new/deeper"}) {
    SCOPED_TRACE(into);
    EXPECT_EQ(stderr_of([&](FileTree& t, FileTree::Cx& cx) { move_entry(t, at("d"), at(into), cx); }), "");
    EXPECT_EQ(read_all(dir() / "d/sub/f"), "F");
  }
  EXPECT_FALSE(lexists(dir() / "d/new"));
  EXPECT_EQ(apply(TreePromptKind::Move, at("a.txt"), "b.txt"),
            "zelta: move " + at("a.txt") + ": " + at("b.txt") + " already exists\n");
  EXPECT_EQ(read_all(dir() / "a.txt"), "A");
  EXPECT_EQ(read_all(dir() / "b.txt"), "B");
}

TEST_F(TreeOpsTest, ADanglingLinkAtTheDestinationIsKept) {
  // Issue 33: the existence check followed links, so a dangling one looked
  // free and the rename replaced it.
  write_file(dir() / "a.txt", "A");
  fs::create_symlink(dir() / "nowhere", dir() / "link");
  open_tree();
  EXPECT_EQ(apply(TreePromptKind::Move, at("a.txt"), "link"),
            "zelta: move " + at("a.txt") + ": " + at("link") + " already exists\n");
  EXPECT_TRUE(fs::is_symlink(dir() / "link"));
  EXPECT_EQ(fs::read_symlink(dir() / "link"), dir() / "nowhere");
  EXPECT_EQ(read_all(dir() / "a.txt"), "A");
}

TEST_F(TreeOpsTest, AFailedMoveNeverWritesANamesControlsRaw) {
  // Issue 33: the name went raw to standard error, so a name holding an
  // escape sequence retitled (or worse) the terminal zelta ran in.
  const std::string name = "x\x1b]0;t\x07";
  write_file(dir() / name, "X");
  write_file(dir() / "taken", "T");
  open_tree();
  const std::string err = apply(TreePromptKind::Move, at(name), "taken");
  EXPECT_NE(err.find("x\\x1b]0;t\\x07"), std::string::npos) << err;
  EXPECT_EQ(err.find('\x1b'), std::string::npos);
  EXPECT_EQ(err.find('\x07'), std::string::npos);
  EXPECT_EQ(read_all(dir() / "taken"), "T");
}

TEST_F(TreeOpsTest, AMoveBetweenListedDirectoriesListsBoth) {
  write_file(dir() / "src/a.txt", "A");
  fs::create_directories(dir() / "lib");
  open_tree();
  expand(at("src"));
  expand(at("lib"));
  EXPECT_EQ(apply(TreePromptKind::Move, at("src/a.txt"), "lib"), "");
  EXPECT_EQ(row_paths(), (std::vector<std::string>{at("lib"), at("lib/a.txt"), at("src")}));
  EXPECT_EQ(selected_path(), at("lib/a.txt"));
}

// "." components, doubled and trailing slashes in a typed path went into
// the tree's keys as typed, so "./notes.md" listed "src/." as a directory
// of its own, the listing that should select the new entry was of a path
// the tree did not know, and "./src/inner" slipped past the check that a
// directory is not moved into itself (the system then refused it aloud).
TEST_F(TreeOpsTest, TypedPathsAreUsedInTheTreesOwnSpelling) {
  write_file(dir() / "src/a/old.txt");
  write_file(dir() / "a.txt");
  write_file(dir() / "b.txt");
  fs::create_directories(dir() / "sub");
  open_tree();
  expand(at("src"));
  expand(at("src/a"));
  struct Case {
    std::string_view name;
    TreePromptKind kind;
    const char* target;  // relative to the root, as are the paths below
    const char* text;
    const char* result;  // selected afterwards; null: refused, nothing changes
    bool is_dir;
  } cases[] = {
      {"AddFromDot", TreePromptKind::Add, "src", "./notes.md", "src/notes.md", false},
      {"AddThroughDoubledSlash", TreePromptKind::Add, "src", "a//b.txt", "src/a/b.txt", false},
      {"AddTrailingSlashMakesADirectory", TreePromptKind::Add, "src", ".//made/", "src/made", true},
      {"AddFinalDotMakesADirectory", TreePromptKind::Add, "src", "made2/.", "src/made2", true},
      {"MoveIntoDotDirectory", TreePromptKind::Move, "a.txt", "./sub", "sub/a.txt", false},
      {"MoveWithTrailingSlashes", TreePromptKind::Move, "b.txt", "sub//./", "sub/b.txt", false},
      {"MoveIntoItselfThroughDot", TreePromptKind::Move, "src", "./src/inner", nullptr, false},
  };
  const auto tidy = [](std::string_view path) {
    return path.find("//") == std::string_view::npos && path.find("/./") == std::string_view::npos &&
           !path.ends_with("/.") && !path.ends_with('/');
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = selected_path();
    EXPECT_EQ(apply(c.kind, *c.target != '\0' ? at(c.target) : dir().string(), c.text), "");
    if (c.result != nullptr) {
      EXPECT_TRUE(lexists(dir() / c.result));
      EXPECT_EQ(fs::is_directory(dir() / c.result), c.is_dir);
      EXPECT_EQ(selected_path(), at(c.result));
    } else {
      EXPECT_EQ(selected_path(), before);
    }
    EXPECT_EQ(tree().pending_reveal(), std::nullopt);
    for (const auto& [path, entry] : tree().entries()) EXPECT_TRUE(tidy(path)) << path;
  }
  EXPECT_FALSE(lexists(dir() / "src/inner"));
  EXPECT_TRUE(tree().entries().contains(at("src")));
}

TEST_F(TreeOpsTest, ADotDotAfterALinkGoesWhereTheSystemTakesIt) {
  // ".." after a link to a directory leads up from the link's target, not
  // back to the directory holding the link: cancelling it against the name
  // before it would create or move somewhere else than typed.
  fs::create_directories(dir() / "elsewhere/inner");
  write_file(dir() / "root/a.txt", "A");
  fs::create_directory_symlink(dir() / "elsewhere/inner", dir() / "root/link");
  open_tree(at("root"));
  EXPECT_EQ(apply(TreePromptKind::Move, at("root/a.txt"), "./link/../moved.txt"), "");
  EXPECT_EQ(read_all(dir() / "elsewhere/moved.txt"), "A");
  EXPECT_FALSE(lexists(dir() / "root/moved.txt"));
  // A new name never takes ".." at all: it stays in its folder.
  EXPECT_NE(apply(TreePromptKind::Add, at("root"), "link/../new.txt"), "");
  EXPECT_FALSE(lexists(dir() / "elsewhere/new.txt"));
  EXPECT_FALSE(lexists(dir() / "root/new.txt"));
}

// A relative new name was joined to its folder as typed: "../x", "a/../../x"
// and a link leading out of the tree made files elsewhere, which no row
// showed and nothing reported.
TEST_F(TreeOpsTest, ANewNameStaysInsideTheFolderItIsMadeIn) {
  fs::create_directories(dir() / "root/src/docs");
  fs::create_directories(dir() / "outside");
  fs::create_directory_symlink(dir() / "outside", dir() / "root/src/outlink");
  fs::create_directory_symlink(dir() / "root/src/docs", dir() / "root/src/inlink");
  open_tree(at("root"));
  const std::string src = at("root/src");
  struct Case {
    const char* text;
    const char* made;  // relative to the test folder; null: refused
    const char* why;   // part of the refusal
  } cases[] = {
      {"../escape.txt", nullptr, "\"..\" would leave src/"},
      {"a/../../escape.txt", nullptr, "\"..\" would leave src/"},
      {"../", nullptr, "\"..\" would leave src/"},
      {"outlink/zz", nullptr, "the link outlink leads out of src/"},
      {"outlink/deeper/zz/", nullptr, "the link outlink leads out of src/"},
      {"inlink/zz.md", "root/src/docs/zz.md", nullptr},  // a link to a folder under the root
      {"a/b/c.txt", "root/src/a/b/c.txt", nullptr},
      {"..name.txt", "root/src/..name.txt", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string err = apply(TreePromptKind::Add, src, c.text);
    if (c.made != nullptr) {
      EXPECT_EQ(err, "");
      EXPECT_TRUE(lexists(dir() / c.made));
    } else {
      EXPECT_TRUE(err.starts_with("zelta: create ")) << err;
      EXPECT_NE(err.find(c.why), std::string::npos) << err;
    }
  }
  EXPECT_FALSE(lexists(dir() / "root/escape.txt"));
  EXPECT_FALSE(lexists(dir() / "escape.txt"));
  EXPECT_TRUE(fs::is_empty(dir() / "outside"));
  // An absolute name says itself where it goes.
  EXPECT_EQ(apply(TreePromptKind::Add, src, (dir() / "outside/abs.txt").string()), "");
  EXPECT_TRUE(lexists(dir() / "outside/abs.txt"));
}

// A folder removed from a shell was made again, empty, by the first file
// created in it from the tree, which still showed it.
TEST_F(TreeOpsTest, AddInAFolderThatWasRemovedIsRefused) {
  fs::create_directories(dir() / "root/gone");
  open_tree(at("root"));
  fs::remove_all(dir() / "root");
  for (const char* text : {"reborn.txt", "a/b.txt", "dir/"}) {
    SCOPED_TRACE(text);
    for (const std::string& folder : {at("root/gone"), at("root")}) {
      const std::string err = apply(TreePromptKind::Add, folder, text);
      EXPECT_TRUE(err.starts_with("zelta: create " + folder + "/")) << err;
      EXPECT_TRUE(err.ends_with(": " + folder + " no longer exists\n")) << err;
    }
  }
  EXPECT_FALSE(lexists(dir() / "root"));
}

// A folder the tree opened by itself, after a drop or a move into it, a new
// file in it or a reveal through it, showed its rows but was not watched:
// what a shell then made or deleted in it never showed.
TEST_F(TreeOpsTest, AFolderTheTreeOpensItselfIsWatched) {
  for (const char* d : {"dropped", "made", "revealed"}) write_file(dir() / d / "old.txt");
  write_file(dir() / "mover.txt");
  write_file(dir() / "revealed/deep/target.txt");
  open_tree();
  ASSERT_TRUE(tree().watching());
  // Listed once, then closed: unwatched, as a folder closed by hand is.
  for (const char* d : {"dropped", "made", "revealed", "revealed/deep"}) {
    expand(at(d));
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.collapse_dir(at(d), cx); });
    ASSERT_FALSE(tree().watched(at(d))) << d;
  }
  with_tree([&](FileTree& t, FileTree::Cx& cx) { move_entry(t, at("mover.txt"), at("dropped"), cx); });
  EXPECT_EQ(apply(TreePromptKind::Add, at("made"), "new.txt"), "");
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.reveal_path(at("revealed/deep/target.txt"), cx); });
  for (const char* d : {"dropped", "made", "revealed", "revealed/deep"}) {
    SCOPED_TRACE(d);
    EXPECT_TRUE(tree().entries().at(at(d)).expanded);
    EXPECT_TRUE(tree().watched(at(d)));
  }
  // And a shell's change there shows without a refresh.
  write_file(dir() / "dropped/from-shell.txt");
  EXPECT_TRUE(wait([&] {
    const auto& rows = row_paths();
    return std::find(rows.begin(), rows.end(), at("dropped/from-shell.txt")) != rows.end();
  }));
}

// A rename forgot everything the tree knew below the entry, so an open
// folder came back closed under its new name, its open folders with it.
TEST_F(TreeOpsTest, RenamingAnOpenFolderKeepsItAndItsOpenFoldersOpen) {
  write_file(dir() / "src/inner/deep.txt");
  write_file(dir() / "src/closed/c.txt");
  write_file(dir() / "src/a.txt");
  write_file(dir() / "z.txt");
  open_tree();
  expand(at("src"));
  expand(at("src/inner"));
  select(at("src"));
  EXPECT_EQ(apply(TreePromptKind::Rename, at("src"), "lib"), "");
  EXPECT_EQ(row_paths(), (std::vector<std::string>{at("lib"), at("lib/closed"), at("lib/inner"),
                                                   at("lib/inner/deep.txt"), at("lib/a.txt"), at("z.txt")}));
  EXPECT_EQ(selected_path(), at("lib"));
  EXPECT_FALSE(tree().knows(at("src")));
  EXPECT_FALSE(tree().watched(at("src/inner")));
  // Still watched under the new names: a shell's change in there shows.
  write_file(dir() / "lib/inner/from-shell.txt");
  EXPECT_TRUE(wait([&] {
    const auto rows = row_paths();
    return std::find(rows.begin(), rows.end(), at("lib/inner/from-shell.txt")) != rows.end();
  }));
}

// Only the new entry's own folder was listed again: a closed folder on the
// way stayed closed and nothing was selected, and a closed folder showed the
// listing from before it was closed when opened by hand, without the new
// entry (or anything a shell did there meanwhile) until Shift+R.
TEST_F(TreeOpsTest, WhatAnOperationMakesThroughClosedFoldersIsOpenedDownToAndSelected) {
  write_file(dir() / "sub/old.txt");
  write_file(dir() / "lib/inner/i.txt");
  write_file(dir() / "mover.txt");
  write_file(dir() / "mover2.txt");
  open_tree();
  const auto close_all = [&] {
    for (const char* d : {"sub", "lib", "lib/inner"}) {
      if (!tree().knows(at(d))) expand(at(d));
      with_tree([&](FileTree& t, FileTree::Cx& cx) { t.collapse_dir(at(d), cx); });
    }
  };
  struct Case {
    TreePromptKind kind;
    const char* target;  // relative to the root, as are the paths below
    const char* text;
    const char* result;
  } cases[] = {
      {TreePromptKind::Add, "", "sub/x.txt", "sub/x.txt"},
      {TreePromptKind::Add, "", "sub/new/deeper/y.txt", "sub/new/deeper/y.txt"},
      {TreePromptKind::Move, "mover.txt", "lib/inner", "lib/inner/mover.txt"},
      {TreePromptKind::Move, "mover2.txt", "lib/made/", "lib/made/mover2.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    close_all();
    EXPECT_EQ(apply(c.kind, *c.target != '\0' ? at(c.target) : dir().string(), c.text), "");
    EXPECT_TRUE(wait([&] { return selected_path() == at(c.result); })) << selected_path();
    const std::string made = at(c.result);
    for (std::string_view d = parent_path(made); d != dir().string(); d = parent_path(d)) {
      const auto it = tree().entries().find(std::string(d));
      EXPECT_TRUE(it != tree().entries().end() && it->second.expanded) << d;
    }
  }
  // What a shell did in a closed folder shows when it opens again.
  close_all();
  write_file(dir() / "sub/from-shell.txt");
  expand(at("sub"));
  const auto rows = row_paths();
  EXPECT_NE(std::find(rows.begin(), rows.end(), at("sub/from-shell.txt")), rows.end());
}

// A reveal whose entry its folder's listing leaves out (a .ignore file)
// waited for good: every later listing of a folder on the way walked down
// again, opening the folders the user had closed since and, for a reveal
// the user asked for, clearing the filter each time.
TEST_F(TreeOpsTest, ARevealOfAnEntryItsFolderLeavesOutEndsThere) {
  write_file(dir() / "sub/.ignore", "*.log\n");
  write_file(dir() / "sub/a.txt");
  write_file(dir() / "sub/seen.log");
  open_tree();
  const auto stays_closed = [&] {
    EXPECT_TRUE(wait([&] { return !tree().pending_reveal(); })) << *tree().pending_reveal();
    with_tree([&](FileTree& t, FileTree::Cx& cx) {
      t.collapse_dir(at("sub"), cx);
      t.set_filter_text("a", cx);
    });
    for (const std::string& d : {dir().string(), at("sub")})
      with_tree([&](FileTree& t, FileTree::Cx& cx) { t.load_dir(d, cx); });
    EXPECT_FALSE(tree().entries().at(at("sub")).expanded);
    EXPECT_EQ(tree().filter().text, "a");
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.set_filter_text("", cx); });
  };
  {
    SCOPED_TRACE("made in a folder never opened");
    EXPECT_EQ(apply(TreePromptKind::Add, dir().string(), "sub/debug.log"), "");
    ASSERT_TRUE(lexists(dir() / "sub/debug.log"));
    stays_closed();
  }
  {
    SCOPED_TRACE("made in an open folder");
    expand(at("sub"));
    EXPECT_EQ(apply(TreePromptKind::Add, dir().string(), "sub/trace.log"), "");
    stays_closed();
  }
  for (const bool open_first : {false, true}) {
    SCOPED_TRACE(open_first ? "revealed in an open folder" : "revealed in a closed folder");
    if (open_first) expand(at("sub"));
    with_tree([&](FileTree& t, FileTree::Cx& cx) { t.reveal_path(at("sub/seen.log"), cx); });
    stays_closed();
  }
  // Closed by the user while the reveal waits for its listing, a folder stays
  // closed when that listing comes.
  write_file(dir() / "box/old.txt");
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.load_dir(dir().string(), cx); });
  EXPECT_EQ(stderr_of([&](FileTree& t, FileTree::Cx& cx) {
              apply_tree_prompt(t, TreePromptKind::Add, dir().string(), "box/new.txt", cx);
              t.collapse_dir(at("box"), cx);
            }),
            "");
  EXPECT_EQ(tree().pending_reveal(), std::nullopt);
  EXPECT_FALSE(tree().entries().at(at("box")).expanded);
}

// A folder renamed while its listing was on its way: the listing read the
// old path and came back to nothing, so the folder said "Loading" for good,
// or kept what it held before it was opened again.
TEST_F(TreeOpsTest, AFolderRenamedWhileBeingListedIsListedUnderItsNewName) {
  write_file(dir() / "one/a.txt");
  write_file(dir() / "two/inner/deep.txt");
  write_file(dir() / "three/old.txt");
  open_tree();
  expand(at("two"));
  expand(at("three"));
  with_tree([&](FileTree& t, FileTree::Cx& cx) { t.collapse_dir(at("three"), cx); });
  write_file(dir() / "three/from-shell.txt");
  struct Case {
    const char* open;  // opened just before the rename, its listing still on its way
    const char* from;
    const char* to;
    const char* shown;
  } cases[] = {
      {"one", "one", "uno", "uno/a.txt"},
      {"two/inner", "two", "dos", "dos/inner/deep.txt"},
      {"three", "three", "tres", "tres/from-shell.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(stderr_of([&](FileTree& t, FileTree::Cx& cx) {
                t.expand_dir(at(c.open), cx);
                apply_tree_prompt(t, TreePromptKind::Rename, at(c.from), c.to, cx);
              }),
              "");
    EXPECT_TRUE(wait([&] {
      const auto rows = row_paths();
      return std::find(rows.begin(), rows.end(), at(c.shown)) != rows.end();
    })) << testing::PrintToString(row_paths());
    for (const TreeRow& row : tree().rows()) EXPECT_NE(row.kind, TreeRowKind::Loading) << row.path;
  }
}

TEST_F(TreeOpsTest, RequestDeleteArmsTheConfirmationBelowTheRootOnly) {
  write_file(dir() / "a.txt");
  open_tree();
  select(at("a.txt"));
  with_tree([&](FileTree& t, FileTree::Cx& cx) {
    t.set_input_mode(TreeInputMode{TreeInputKind::Filter, {}});
    request_delete(t, cx);
  });
  EXPECT_EQ(mode(), TreeInputKind::ConfirmDelete);
  EXPECT_EQ(tree().input_mode().path, at("a.txt"));
}

}  // namespace
}  // namespace zelta::tree::test
