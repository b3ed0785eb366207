/*
 * Checks the way from the environment to a loaded configuration: config_path picks the file,
 * read_config_text takes its bytes, and load_config_at turns them into a Config with an optional
 * message. The tests write real files in a temporary directory. Three outcomes are kept apart:
 * defaults without a message for paths that cannot be read as text, defaults with a message for
 * files that are refused, and the file's own values with a message when a check fails.
 */
#include "config/schema/load.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "config/schema/first_run.hpp"
#include "support.hpp"
#include "support/poll.hpp"
#include "support/scoped.hpp"

namespace config {
namespace {

namespace fs = std::filesystem;
using zelta::test::ScopedEnv;
using zelta::test::slurp;
using zelta::test::write_file;
using zelta::test::TempDir;

// "[a.a.a…]" with `levels` parts.
std::string deep_header(std::size_t levels) {
  // The first part is already in place, so the loop adds levels - 1 more: 3 gives "[a.a.a]". Each
  // part takes two characters, which puts the nth "a" at column 2n.
  std::string out = "[a";
  for (std::size_t k = 1; k < levels; ++k) out += ".a";
  return out + "]\n";
}

TEST(ConfigPath, EnvironmentAndHome) {
  {
    ScopedEnv config("ZELTA_CONFIG", "~/my.toml");
    EXPECT_EQ(config_path(), fs::path("~/my.toml")) << "taken verbatim, no expansion";
  }
  {
    // Set but empty is not the same as unset: it gives an empty path and does not fall back to the
    // home directory. load_config_at answers an empty path with the defaults.
    ScopedEnv config("ZELTA_CONFIG", "");
    EXPECT_EQ(config_path(), fs::path());
  }
  {
    ScopedEnv config("ZELTA_CONFIG", "/tmp/\xff.toml");  // not UTF-8: counts as unset
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(config_path(), fs::path("/home/someone/.config/zelta/config.toml"));
  }
  {
    ScopedEnv config("ZELTA_CONFIG", std::nullopt);
    ScopedEnv home("HOME", "");  // empty: the user database decides
    const fs::path path = config_path();
    // The home directory differs between machines, so only the shape of the path and its last two
    // parts are checked.
    EXPECT_TRUE(path.is_absolute()) << path;
    EXPECT_EQ(path.filename(), "config.toml");
    EXPECT_EQ(path.parent_path().filename(), "zelta");
  }
}

TEST(LoadConfig, FirstRunCreatesTheDirectoryAndTheCommentedFile) {
  TempDir dir;
  // Neither parent directory exists yet, so the load has to create both before it can write the
  // file.
  const fs::path path = dir.path() / "not" / "yet" / "config.toml";
  ScopedEnv config("ZELTA_CONFIG", path.string());

  const LoadedConfig first = load_config();
  EXPECT_EQ(first.config, default_config());
  // Creating the file is not reported to the user.
  EXPECT_EQ(first.message, std::nullopt);

  const std::string written = slurp(path);
  // The stored copy pins the exact text, so a change to first_run_text needs the same change in
  // this data file.
  EXPECT_EQ(written, slurp(fs::path(ZELTA_TEST_DATA_DIR) / "first_run.toml"));
  EXPECT_EQ(written, first_run_text());

  // The next window reads it: every value at its default but the preset.
  const LoadedConfig second = load_config();
  EXPECT_EQ(second.message, std::nullopt);
  Config expected = default_config();
  expected.colors.preset = "catppuccin-mocha";
  EXPECT_EQ(second.config, expected);
}

TEST(LoadConfig, ExistingPathsThatCannotBeReadAreNeverWritten) {
  TempDir dir;
  const fs::path invalid_utf8 = dir.path() / "latin1.toml";
  write_file(invalid_utf8, "[colors]\npreset = \"caf\xe9\"\n");
  const fs::path directory = dir.path() / "dir.toml";
  fs::create_directory(directory);
  // A link to nowhere: following it finds nothing, yet creating the file
  // through it would write outside the configuration directory.
  const fs::path dangling = dir.path() / "dangling.toml";
  fs::create_symlink(dir.path() / "elsewhere.toml", dangling);
  const fs::path unreadable = dir.path() / "unreadable.toml";
  write_file(unreadable, "[colors]\npreset = \"nord\"\n");
  // Without read permission the open fails although the file exists, which must not be mistaken
  // for a first run.
  fs::permissions(unreadable, fs::perms::none);

  for (const fs::path& path : {invalid_utf8, directory, dangling, unreadable}) {
    SCOPED_TRACE(path.filename().string());
    if (path == unreadable && ::geteuid() == 0) continue;  // root reads it anyway
    const std::string before = fs::is_regular_file(path) ? slurp(path) : "";
    // Given the path directly, the load does not depend on ZELTA_CONFIG.
    const LoadedConfig loaded = load_config_at(path);
    EXPECT_EQ(loaded.config, default_config());
    EXPECT_EQ(loaded.message, std::nullopt);
    if (fs::is_regular_file(path)) {
      fs::permissions(path, fs::perms::owner_read, fs::perm_options::add);
      EXPECT_EQ(slurp(path), before);
    }
  }
  // The link's target must still be missing, which shows that nothing was written through the
  // link.
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere.toml"));
  EXPECT_TRUE(fs::is_directory(directory));
}

TEST(ReadConfigText, OnlyUtf8FromRegularFiles) {
  TempDir dir;
  const fs::path path = dir.path() / "config.toml";
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  // The invalid rows include sequences that have the right bit pattern but are still forbidden:
  // overlong forms, surrogates, and values past the last code point. The limit is tried on both
  // sides, f4 8f bf bf being U+10FFFF and f4 90 80 80 one past it. Empty text is valid.
  const Case cases[] = {
      {"Empty", "", true},
      {"TwoByte", "a = \"caf\xc3\xa9\"\n", true},
      {"PowerlineArrow", "\xee\x82\xb0", true},
      {"LastCodePoint", "\xf4\x8f\xbf\xbf", true},
      {"Latin1", "caf\xe9", false},
      {"OverlongNul", "\xc0\x80", false},
      {"OverlongThreeByte", "\xe0\x80\xaf", false},
      {"Surrogate", "\xed\xa0\x80", false},
      {"PastLastCodePoint", "\xf4\x90\x80\x80", false},
      {"Truncated", "\xe2\x82", false},
      {"LoneContinuation", "\x80", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path, c.bytes);
    auto text = read_config_text(path);
    // Stops the test on a mismatch, because the lines below read either the value or the error and
    // only one of them exists.
    ASSERT_EQ(text.ok(), c.valid) << (text.ok() ? "" : text.error());
    if (c.valid) {
      EXPECT_EQ(*text, c.bytes);
    } else {
      EXPECT_EQ(text.error(), "not valid UTF-8 text");
    }
  }

  // Opening a FIFO for reading would wait for a writer; it is refused at once.
  const fs::path fifo = dir.path() / "fifo.toml";
  // Mode 0600 lets the owner open the FIFO, so the refusal comes from the kind of file and not
  // from its permissions.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(read_config_text(fifo).ok());
  EXPECT_EQ(load_config_at(fifo).message, std::nullopt);
  // For failures of the file system the error is the system's own wording.
  EXPECT_EQ(read_config_text(dir.path()).error(), "Is a directory");
  EXPECT_EQ(read_config_text(dir.path() / "none").error(), "No such file or directory");
}

TEST(LoadConfig, EmptyPathGivesDefaultsSilently) {
  // This is the path config_path returns when ZELTA_CONFIG is set to "".
  const LoadedConfig loaded = load_config_at(fs::path());
  EXPECT_EQ(loaded.config, default_config());
  EXPECT_EQ(loaded.message, std::nullopt);
}

TEST(LoadConfig, ReadingErrorsAndFailedChecks) {
  TempDir dir;
  const fs::path path = dir.path() / "config.toml";
  struct Case {
    const char* name;
    std::string text;
    std::string message;
    bool defaults;  // the file is ignored whole
  };
  // Only the first line of a parse error is shown, after "config error: ". In "[window" the
  // missing bracket is noticed at column 8, just past the name. In the nested header the nth part
  // stands at column 2n, so column 258 is the 129th part: 128 levels are accepted and the next one
  // is refused.
  const Case cases[] = {
      {"UnknownKey", "[font]\nsize = 13\nbogus = 1\n",
       "config error: TOML parse error at line 3, column 1", true},
      {"Malformed", "\n[window\n", "config error: TOML parse error at line 2, column 8", true},
      {"BadEnumValue", "bell = \"loud\"\n", "config error: TOML parse error at line 1, column 8", true},
      // Issue 17: nesting this deep ran the reader out of stack.
      {"NestedTooDeep", deep_header(20'000), "config error: TOML parse error at line 1, column 258", true},
      // A failed check is reported, and the file's values stay in effect.
      {"ThicknessOutOfRange", "[cursor]\nthickness = 1.5\n",
       "cursor.thickness must be between 0 and 1 (a fraction of a cell)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(path, c.text);
    const LoadedConfig loaded = load_config_at(path);
    EXPECT_EQ(loaded.message, c.message);
    if (c.defaults) {
      EXPECT_EQ(loaded.config, default_config());
    } else {
      // read_ok accepts a thickness of 1.5, so the range check is a step after reading, and its
      // failure leaves the values alone.
      EXPECT_EQ(loaded.config, test::read_ok(c.text));
    }
  }
}

// Issue 17: a 50 MB file was read and parsed whole, holding the window back
// for seconds before it opened.
TEST(LoadConfig, FilesPastTheSizeCapGiveDefaultsAndAConfigError) {
  TempDir dir;
  const fs::path path = dir.path() / "config.toml";
  std::string text = "[cursor]\nstyle = \"bar\"\n";
  while (text.size() < max_config_bytes) text += "# " + std::string(77, '-') + "\n";
  // The loop adds 80 bytes at a time and may overshoot. Cutting to one byte below the cap and
  // adding a newline gives exactly the cap. The cut falls among comment lines, so the text stays
  // valid TOML.
  text.resize(max_config_bytes - 1);
  text += '\n';

  write_file(path, text);
  const LoadedConfig at_cap = load_config_at(path);
  // The cap is inclusive: a file of exactly max_config_bytes is still read.
  EXPECT_EQ(at_cap.message, std::nullopt);
  EXPECT_EQ(at_cap.config.cursor.style, CursorStyle::Bar);

  // The one extra byte is a blank line, so size alone can be the reason for the refusal.
  write_file(path, text + "\n");
  const LoadedConfig past_cap = load_config_at(path);
  EXPECT_EQ(past_cap.message, "config error: file is larger than 1 MiB");
  EXPECT_EQ(past_cap.config, default_config());
  EXPECT_EQ(slurp(path), text + "\n") << "the file is left as it was";
}

}  // namespace
}  // namespace config
