#include "markdown/preview.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/siphash.hpp"
#include "markdown/page.hpp"
#include "markdown/styled_text.hpp"
#include "support/poll.hpp"
#include "support/scoped.hpp"

namespace markdown {
namespace {

namespace fs = std::filesystem;
using zelta::test::TempDir;

void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Why a page could not be had, or "rendered" when it was.
template <class T>
std::string reason(const PageResult<T>& page) {
  return page ? "rendered" : page.error();
}

os::Environment with_home(const fs::path& home) {
  os::Environment env;
  env.set("HOME", home.string());
  return env;
}

TEST(PreviewPages, MarkdownFileNames) {
  for (const char* path : {"README.md", "notes.MD", "a.Markdown", "/x/y.md/", "/x/y.md/.", "..md"})
    EXPECT_TRUE(is_markdown_path(path)) << path;
  for (const char* path : {".md", "md", "file.md.txt", "file.", "..", "/", "", "a.mdx", "a.m\xff"})
    EXPECT_FALSE(is_markdown_path(path)) << path;
}

TEST(PreviewPages, PathHashNamesThePageFile) {
  // The message of /tmp/a.md: "tmpa.md", then the tally 3 -> rotr 2, + 4 -> rotr 2.
  const std::string message = std::string("tmpa.md") + std::string("\x01\0\0\0\0\0\0\x30", 8);
  EXPECT_EQ(base::siphash13(0, 0, message), 0xc7d51ec96939bea4u);
  EXPECT_EQ(preview_file_name("/tmp/a.md"), "preview-c7d51ec96939bea4.txt");
  for (const char* same : {"/tmp/./a.md", "/tmp/a.md/", "//tmp//a.md", "tmp/a.md"})
    EXPECT_EQ(preview_file_name(same), "preview-c7d51ec96939bea4.txt") << same;
  // A "." at the very start of a relative path counts; so do the lengths.
  for (const char* other : {"a.md", "./tmp/a.md", "/tm/pa.md", "/tmp/a.m"})
    EXPECT_NE(preview_file_name(other), "preview-c7d51ec96939bea4.txt") << other;
}

TEST(PreviewPages, PageIsNeverNarrowerThanTwenty) {
  auto rule_width = [](std::size_t cols) { return display_width(render_for_pager("---\n", cols).out); };
  EXPECT_EQ(rule_width(5), 20u);
  EXPECT_EQ(rule_width(20), 20u);
  EXPECT_EQ(rule_width(21), 21u);
}

TEST(PreviewPages, PreviewWrittenIntoTheCacheDirectory) {
  TempDir home;
  const fs::path source = home.path() / "doc.md";
  write_file(source, "# T\n\n```sh\nls\n```\n\xff\n");
  const PageResult<RenderedPage> page = render_preview_file(source, 80, with_home(home.path()));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->path, home.path() / ".cache/zelta" / preview_file_name(source.string()));
  const PagerText expected = render_for_pager(zelta::test::slurp(source), 80);
  EXPECT_EQ(zelta::test::slurp(page->path), expected.out);
  EXPECT_NE(expected.out.find("\xef\xbf\xbd"), std::string::npos);  // U+FFFD for the invalid byte
  EXPECT_EQ(page->copy_blocks, std::vector<std::string>{"ls"});

  EXPECT_EQ(reason(render_preview_file(home.path() / "missing.md", 80, with_home(home.path()))),
            "No such file or directory");
  // A home that is a file: the cache directory cannot be made.
  EXPECT_EQ(reason(render_preview_file(source, 80, with_home(source))), "Not a directory");
}

// Issue 36: the whole file was read, so a FIFO named x.md blocked the UI
// thread for ever and a link to /dev/zero read until memory ran out. Only a
// regular file of at most 4 MiB is read, opened without blocking.
TEST(PreviewPages, OnlyRegularFilesUpToTheCapAreRead) {
  TempDir home;
  const os::Environment env = with_home(home.path());
  const fs::path fifo = home.path() / "x.md";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [&] { return reason(render_preview_file(fifo, 80, env)); });
  if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // Give the blocked open a writer and an end, so the test can finish.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    ADD_FAILURE() << "reading a FIFO blocked";
  }
  EXPECT_EQ(read.get(), "not a regular file");

  const fs::path device = home.path() / "zero.md";
  fs::create_symlink("/dev/zero", device);
  EXPECT_EQ(reason(render_preview_file(device, 80, env)), "not a regular file");

  const fs::path big = home.path() / "big.md";
  write_file(big, std::string(max_preview_source_bytes + 1, 'a'));
  EXPECT_EQ(reason(render_preview_file(big, 80, env)), "larger than 4 MiB");
  EXPECT_EQ(reason(render_preview_file(home.path(), 80, env)), "Is a directory");

  // The check made before a restored preview renders says the same.
  const fs::path fits = home.path() / "fits.md";
  write_file(fits, std::string(max_preview_source_bytes, 'a'));
  EXPECT_TRUE(can_preview(fits));
  for (const fs::path& refused : {fifo, device, big, home.path(), home.path() / "gone.md"})
    EXPECT_FALSE(can_preview(refused)) << refused;
}

// less that opened an empty file shows nothing of a page written into it
// later, "R" or not: the file a restored page's pager starts on is never
// empty, and a page already there stays until the new one is written.
TEST(PreviewPages, APageFileToShowIsThePageThereOrABlankLine) {
  TempDir home;
  const os::Environment env = with_home(home.path());
  ASSERT_TRUE(write_cache_file("kept.txt", "old page", env));
  ASSERT_TRUE(write_cache_file("empty.txt", "", env));
  const std::pair<const char*, const char*> cases[] = {{"kept.txt", "old page"}, {"empty.txt", "\n"}, {"new.txt", "\n"}};
  for (const auto& [name, text] : cases) {
    const std::optional<fs::path> page = page_file_to_show(name, env);
    ASSERT_TRUE(page) << name;
    EXPECT_EQ(*page, home.path() / ".cache/zelta" / name);
    EXPECT_EQ(zelta::test::slurp(*page), text) << name;
  }
  fs::create_directories(home.path() / ".cache/zelta/dir.txt");
  EXPECT_FALSE(page_file_to_show("dir.txt", env));
}

// A FIFO in the page's place held the writer in its open until something
// read it; a page goes only into a regular file.
TEST(PreviewPages, APageIsWrittenOnlyIntoARegularFile) {
  TempDir home;
  const os::Environment env = with_home(home.path());
  const fs::path fifo = home.path() / ".cache/zelta/page.txt";
  fs::create_directories(fifo.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto write = std::async(std::launch::async, [&] { return write_cache_file("page.txt", "text", env).ok(); });
  int reader = -1;
  if (write.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets the blocked open go on
    ADD_FAILURE() << "writing into a FIFO blocked";
  }
  EXPECT_FALSE(write.get());
  if (reader >= 0) ::close(reader);
}

// A page holds the rendered text of a file its owner alone may read: it was
// written readable by everyone (0644 under the usual umask), and one
// written so before stayed so.
TEST(PreviewPages, APageIsReadableByItsOwnerAlone) {
  TempDir home;
  const os::Environment env = with_home(home.path());
  const zelta::test::ScopedUmask umask(022);
  const fs::path old_page = home.path() / ".cache/zelta/old.txt";
  fs::create_directories(old_page.parent_path());
  write_file(old_page, "old");
  fs::permissions(old_page, fs::perms(0644));
  for (const char* name : {"new.txt", "old.txt"}) {
    const PageResult<fs::path> page = write_cache_file(name, "private text", env);
    ASSERT_TRUE(page) << name;
    EXPECT_EQ(fs::status(*page).permissions(), fs::perms(0600)) << name;
    EXPECT_EQ(zelta::test::slurp(*page), "private text") << name;
  }
}

// A write that ran out of room (here the file-size limit stands in for a
// full disk) left its first part under the page's name: the disk stayed
// full, and a restored preview showed the part. A page it made goes; one
// that was there is left empty, which counts as no page. The failure also
// lost its errno, so the toast could not say the disk was full.
TEST(PreviewPages, AFailedWriteLeavesNoPartOfThePage) {
  TempDir home;
  const os::Environment env = with_home(home.path());
  ASSERT_TRUE(write_cache_file("old.txt", "old page", env));
  const fs::path dir = home.path() / ".cache/zelta";
  {
    const zelta::test::ScopedFileSizeLimit limit(4096);
    const std::string page(1 << 16, 'p');
    // The reason is the write's own, not one the clean-up left in errno.
    EXPECT_EQ(reason(write_cache_file("new.txt", page, env)), "File too large");
    EXPECT_EQ(reason(write_cache_file("old.txt", page, env)), "File too large");
  }
  EXPECT_FALSE(fs::exists(dir / "new.txt"));
  EXPECT_EQ(fs::file_size(dir / "old.txt"), 0u);
  EXPECT_EQ(zelta::test::slurp(*page_file_to_show("old.txt", env)), "\n");
}

// Two panes may show one page, and each re-flows it on the background
// executor: two writes of the file at once left the start of the shorter
// page over the rest of the longer one. One write ends before the next
// begins, so the file holds one page whole.
TEST(PreviewPages, PageFileWrittenByOneWriterAtATime) {
  TempDir home;
  const os::Environment env = with_home(home.path());
  const std::string pages[] = {std::string(1 << 16, 'a'), std::string(1 << 15, 'b')};
  const fs::path file = home.path() / ".cache/zelta/page.txt";
  std::size_t torn = 0;
  for (int round = 0; round < 1000; ++round) {
    std::atomic<int> waiting{2};
    std::vector<std::thread> writers;
    for (const std::string& page : pages) {
      writers.emplace_back([&, &page = page] {
        // Both start together, so the writes overlap unless one waits.
        waiting.fetch_sub(1);
        while (waiting.load() > 0) {
        }
        EXPECT_TRUE(write_cache_file("page.txt", page, env));
      });
    }
    for (std::thread& w : writers) w.join();
    const std::string read = zelta::test::slurp(file);
    if (read != pages[0] && read != pages[1]) ++torn;
  }
  EXPECT_EQ(torn, 0u);
}

TEST(WhatsNew, ReleaseNotesFilter) {
  struct Case {
    const char* name;
    const char* notes;
    const char* markdown;  // after the heading
  };
  const Case cases[] = {
      {"UnreleasedDropped", "# Changelog\nintro\n## [Unreleased]\n- wip\n## [1.0.0] - 2024-01-01\n- x\n",
       "## 1.0.0 - 2024-01-01\n- x\n"},
      {"UpcomingKeptUnreleasedBetweenDropped",
       "# C\r\n\r\n## Upcoming\r\n- soon\r\n## [Unreleased]\r\n- wip\r\n## [0.9.0] - d\r\nSee [the guide](x).",
       "## Upcoming\n- soon\n## 0.9.0 - d\nSee [the guide](x).\n"},
      {"UpcomingChangesKeepsSkipping", "## Upcoming changes\n- no\n## [2.0] - d\n### Added\n",
       "## 2.0 - d\n### Added\n"},
      {"NothingToShow", "# C\njust text\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(whats_new_markdown(c.notes), std::string("# Zelta \u2014 what's new\n\n") + c.markdown);
  }
  EXPECT_EQ(std::string_view("# Zelta \u2014 what's new\n\n").size(), 24u);
}

TEST(WhatsNew, EmbeddedNotesWrittenAsChangelogTxt) {
  TempDir home;
  const PageResult<RenderedPage> page = render_whats_new(60, with_home(home.path()));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->path, home.path() / ".cache/zelta/changelog.txt");
  const std::string text = strip_ansi(zelta::test::slurp(page->path));
  EXPECT_TRUE(text.starts_with("Zelta \u2014 what's new\n")) << text.substr(0, 80);
  EXPECT_NE(text.find("0.8.2 - "), std::string::npos);
  EXPECT_EQ(text.find("[Unreleased]"), std::string::npos);
  EXPECT_EQ(text.find("Unreleased"), std::string::npos);
  for (std::size_t start = 0, lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
    EXPECT_LE(display_width(text.substr(start, lf - start)), 60u);
}

TEST(PagerCommand, WordwrapProbeAndQuoting) {
  TempDir bin;
  const fs::path less = bin.path() / "less";
  os::Environment env;
  env.set("PATH", bin.path().string());
  EXPECT_FALSE(probe_less_wordwrap(env)) << "no less on the PATH";
  for (bool knows : {false, true}) {
    write_file(less, std::string("#!/bin/sh\necho '  -w  ........  --hilite-unread'\n") +
                         (knows ? "echo '  --wordwrap ....  Wrap lines at spaces.'\n" : ""));
    fs::permissions(less, fs::perms::owner_all);
    EXPECT_EQ(probe_less_wordwrap(env), knows);
  }
  EXPECT_EQ(pager_command("/c/changelog.txt", false), "less -Rc --tilde '/c/changelog.txt'");
  EXPECT_EQ(pager_command("/c/changelog.txt", true), "less -Rc --tilde --wordwrap '/c/changelog.txt'");

  TempDir base;
  const fs::path home = base.path() / "it's";
  const PageResult<RenderedPage> page = render_whats_new(80, with_home(home));
  ASSERT_TRUE(page);
  EXPECT_EQ(pager_command(page->path, false),
            "less -Rc --tilde '" + base.path().string() + "/it'\\''s/.cache/zelta/changelog.txt'");
}

// The probe runs once; callers on other threads that come first wait for it
// and all read the same answer.
TEST(PagerCommand, ProbeAnsweredOnceForEveryThread) {
  std::vector<std::future<bool>> answers;
  for (int i = 0; i < 8; ++i) answers.push_back(std::async(std::launch::async, [] { return less_supports_wordwrap(); }));
  const bool first = answers.front().get();
  for (std::size_t i = 1; i < answers.size(); ++i) EXPECT_EQ(answers[i].get(), first);
  EXPECT_EQ(less_supports_wordwrap(), first);
}

}  // namespace
}  // namespace markdown
