// Reads every #include in src/, tests/, tools/, bench/ and fuzz/ and checks
// it against the layers (layers.txt) and against the links each CMake
// target declares (the link map written at configuration).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/scoped.hpp"

namespace {

namespace fs = std::filesystem;

// The may list is not transitive: a library that reaches base through ui still needs base in its
// own row to include it.
struct Row {
  std::string layer;                // "platform" or "app"
  std::vector<std::string> may;     // libraries it may include besides itself
};

// The map sorts rows by name, so order keeps the file order that check_table needs to tell above
// from below. A key of headers that ends in '/' is a path prefix, the others are whole header
// names.
struct Layers {
  std::vector<std::string> order;   // library rows, top of the file first
  std::map<std::string, Row> rows;
  std::map<std::string, std::vector<std::string>> headers;  // header → link names
};

// links holds direct links only; what a program gets through them is worked out in Owners. The
// sources are relative to the source tree, like the paths Owners::of looks up.
struct Target {
  std::string name;
  bool program = false;             // programs may reach libraries through others
  std::string dir;                  // relative to the source tree
  std::vector<std::string> links;
  std::vector<std::string> sources;
};

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// The first word decides what a line is: with a '/' at its end or a '.' in it a header, else a
// library row. "fmt/ fmt::fmt" maps the prefix to one link name, "ui platform base" adds a row
// that may include base. A line with nothing but blanks or a comment is skipped.
Layers parse_layers(std::istream& in) {
  Layers layers;
  for (std::string line; std::getline(in, line);) {
    line = line.substr(0, line.find('#'));
    std::vector<std::string> w = words(line);
    if (w.empty()) continue;
    if (w[0].ends_with('/') || w[0].find('.') != std::string::npos) {
      layers.headers[w[0]] = {w.begin() + 1, w.end()};
    } else {
      layers.order.push_back(w[0]);
      // A row may be short. "base" alone gives an empty layer, which check_table reports, and min
      // stops the start of the list at end(), where begin() + 2 would pass it.
      layers.rows[w[0]] = Row{w.size() > 1 ? w[1] : "", {w.begin() + std::min<std::size_t>(2, w.size()), w.end()}};
    }
  }
  return layers;
}

// Keeps empty parts in the middle but drops one at the end, since getline finds nothing after the
// last separator: "a\t\tb" gives three parts, "a\t" only one.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) out.push_back(part);
  return out;
}

std::vector<Target> parse_link_map(std::istream& in) {
  std::vector<Target> targets;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f = split(line, '\t');
    // Restores empty fields that split drops at the end, so f[3] and f[4] exist for a target
    // without links or sources.
    f.resize(5);
    targets.push_back(Target{f[0], f[1] == "program", f[2], words(f[3]), words(f[4])});
  }
  return targets;
}

struct Include {
  int line;
  std::string path;
  bool angle;
};

// A plain text scan without a preprocessor, so an include in an inactive #if branch is read too. A
// file that can't be opened gives an empty list.
std::vector<Include> includes_of(const fs::path& file) {
  std::ifstream in(file);
  std::vector<Include> out;
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') continue;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) continue;
    i = line.find_first_of("\"<", i + 7);
    if (i == std::string::npos) continue;
    const char close = line[i] == '"' ? '"' : '>';
    const std::size_t end = line.find(close, i + 1);
    if (end == std::string::npos) continue;
    out.push_back({n, line.substr(i + 1, end - i - 1), close == '>'});
  }
  return out;
}

bool is_source(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".cpp" || ext == ".hpp" || ext == ".h" || ext == ".c" || ext == ".inc";
}

// The table: rows point upward only, a platform row only at platform rows,
// and every folder of src/ has a row.
void check_table(const fs::path& root, const Layers& layers, std::vector<std::string>& problems) {
  for (std::size_t i = 0; i < layers.order.size(); ++i) {
    const std::string& name = layers.order[i];
    const Row& row = layers.rows.at(name);
    if (row.layer != "platform" && row.layer != "app")
      problems.push_back("layers.txt: " + name + " has no layer (platform or app)");
    // The search stops short of the row itself, so a library named in its own row or further down
    // counts as not above. With "ui platform base" ahead of "base platform" the range for ui is
    // empty and base is reported. A dep that is found has a row, which keeps rows.at(dep) from
    // throwing.
    const auto above_end = layers.order.begin() + static_cast<std::ptrdiff_t>(i);
    for (const std::string& dep : row.may) {
      if (std::find(layers.order.begin(), above_end, dep) == above_end)
        problems.push_back("layers.txt: " + name + " may include " + dep + ", which is not a row above it");
      else if (row.layer == "platform" && layers.rows.at(dep).layer != "platform")
        problems.push_back("layers.txt: the platform library " + name + " may include the app library " + dep);
    }
  }
  // directory_iterator would throw on a missing src, and the tests below check trees without one.
  if (!fs::is_directory(root / "src")) return;
  for (const auto& e : fs::directory_iterator(root / "src")) {
    const std::string name = e.path().filename().string();
    if (e.is_directory() && !layers.rows.contains(name))
      problems.push_back("layers.txt: src/" + name + " has no row");
  }
}

// Which targets a file is checked against: the ones it is a source of; for
// a header, the libraries of the nearest folder above it that defines
// targets, else that folder's programs.
class Owners {
 public:
  // Keeps pointers into targets, so the vector must outlive this object and not be resized.
  // by_name is filled first because a target may link one that comes later in the list.
  explicit Owners(const std::vector<Target>& targets) {
    std::map<std::string, const Target*> by_name;
    for (const Target& t : targets) by_name[t.name] = &t;
    for (const Target& t : targets) {
      for (const std::string& s : t.sources) by_source_[s].push_back(&t);
      by_dir_[t.dir].push_back(&t);
      reach_[&t] = reachable(t, by_name);
    }
  }

  // The path is relative, so the climb ends at the empty parent of the top folder. In the small
  // trees below, "src/ui/b.hpp" gets zelta_ui from src/ui, while "tests/ui/x_test.cpp" meets no
  // targets on the way up and gets an empty list, which leaves only the layer check for it.
  std::vector<const Target*> of(const std::string& rel) const {
    if (auto it = by_source_.find(rel); it != by_source_.end()) return it->second;
    for (fs::path dir = fs::path(rel).parent_path(); !dir.empty(); dir = dir.parent_path()) {
      auto it = by_dir_.find(dir.string());
      if (it == by_dir_.end()) continue;
      std::vector<const Target*> libraries;
      for (const Target* t : it->second)
        if (!t->program) libraries.push_back(t);
      return libraries.empty() ? it->second : libraries;
    }
    return {};
  }
  bool links(const Target* t, const std::string& name) const { return reach_.at(t).contains(name); }

 private:
  // Everything a target may include: itself and what it links; a program
  // also what its libraries link, and so on.
  static std::set<std::string> reachable(const Target& t, const std::map<std::string, const Target*>& by_name) {
    // Also the record of names already seen, so a circle of links can't loop forever.
    std::set<std::string> out{t.name};
    std::vector<std::string> todo = t.links;
    while (!todo.empty()) {
      std::string name = todo.back();
      todo.pop_back();
      // A library stops at its direct links, a program goes on: config_tests links zelta_config
      // and so also gets what zelta_config links. A name that is no target in the map stays in the
      // set but leads no further.
      if (!out.insert(name).second || !t.program) continue;
      if (auto it = by_name.find(name); it != by_name.end())
        todo.insert(todo.end(), it->second->links.begin(), it->second->links.end());
    }
    return out;
  }

  std::map<std::string, std::vector<const Target*>> by_source_, by_dir_;
  std::map<const Target*, std::set<std::string>> reach_;
};

// The link names that bring an outside library's header, or null.
const std::vector<std::string>* outside_library(const Layers& layers, const std::string& path) {
  // A '/' at the end matches by prefix, so "fmt/" covers "fmt/format.h"; other entries must equal
  // the path.
  for (const auto& [header, names] : layers.headers) {
    if (header.ends_with('/') ? path.starts_with(header) : path == header) return &names;
  }
  return nullptr;
}

// Puts includes of our own libraries through two separate checks: the row of the file's library,
// and the links of the targets that own the file. One include can fail both, and the row's problem
// then comes first.
void check_file(const fs::path& root, const fs::path& file, const Layers& layers, const Owners& owners,
                std::vector<std::string>& problems) {
  const std::string rel = file.lexically_relative(root).string();
  const std::vector<std::string> parts = split(rel, '/');
  const std::vector<const Target*> targets = owners.of(rel);
  // The row the file keeps to: its library's (src/<library>, or that
  // library's tests, benchmarks and fuzz targets).
  const bool in_row = parts.size() > 2 && parts[0] != "tools" && layers.rows.contains(parts[1]);
  const std::string own = in_row ? parts[1] : "";

  for (const Include& inc : includes_of(file)) {
    const std::string where = rel + ":" + std::to_string(inc.line) + ": \"" + inc.path + "\"";
    // Only angle includes are looked up as outside headers. One that isn't listed, such as
    // <vector>, goes on to the checks for our own libraries and drops out there for want of a
    // slash or a row.
    if (const auto* names = inc.angle ? outside_library(layers, inc.path) : nullptr) {
      for (const Target* t : targets) {
        if (std::none_of(names->begin(), names->end(), [&](const std::string& n) { return owners.links(t, n); }))
          problems.push_back(where + " names a library that " + t->name + " does not link (" + names->front() + ")");
      }
      continue;
    }
    const std::size_t slash = inc.path.find('/');
    const std::string lib = inc.path.substr(0, slash);
    if (slash == std::string::npos || !layers.rows.contains(lib)) continue;  // not one of ours
    if (in_row && lib != own) {
      const Row& row = layers.rows.at(own);
      if (std::find(row.may.begin(), row.may.end(), lib) == row.may.end()) {
        const bool upward = row.layer == "platform" && layers.rows.at(lib).layer == "app";
        problems.push_back(where + ": " + own + " may not include " + lib +
                           (upward ? " (a platform layer includes the app layer)" : ""));
      }
    }
    // Runs for files outside the rows too, so tools are held to their links even though no row
    // limits them.
    for (const Target* t : targets) {
      if (!owners.links(t, "zelta_" + lib)) problems.push_back(where + ": " + t->name + " does not link zelta::" + lib);
    }
  }
}

// Every problem of the tree under `root`, one line each.
std::vector<std::string> check_tree(const fs::path& root, const Layers& layers, const std::vector<Target>& targets) {
  std::vector<std::string> problems;
  check_table(root, layers, problems);
  const Owners owners(targets);
  for (const char* top : {"src", "tests", "tools", "bench", "fuzz"}) {
    if (!fs::is_directory(root / top)) continue;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root / top))
      if (e.is_regular_file() && is_source(e.path())) files.push_back(e.path());
    // Directory iteration has no fixed order; sorting keeps the list of problems the same from run
    // to run.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) check_file(root, file, layers, owners, problems);
  }
  return problems;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST(Layering, EveryIncludeKeepsToTheLayersAndTheLinks) {
  std::ifstream layers_file(ZELTA_LAYERS_FILE), map_file(ZELTA_LINK_MAP);
  ASSERT_TRUE(layers_file) << ZELTA_LAYERS_FILE;
  ASSERT_TRUE(map_file) << ZELTA_LINK_MAP;
  const Layers layers = parse_layers(layers_file);
  const std::vector<Target> targets = parse_link_map(map_file);
  // An empty link map would leave the files without targets, and the link checks would then pass
  // without looking at anything.
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(joined(check_tree(ZELTA_SOURCE_DIR, layers, targets)), "");
}

// The check itself, on small trees: each fault is found, and a tree without
// one passes.
void write(const fs::path& root, const std::string& rel, const std::string& text) {
  fs::create_directories((root / rel).parent_path());
  // The temporary stream closes at the end of the statement, so the text is written out before the
  // check reads it.
  std::ofstream(root / rel) << text;
}

std::vector<std::string> check(const fs::path& root, const std::string& table, const std::vector<Target>& targets) {
  std::istringstream in(table);
  return check_tree(root, parse_layers(in), targets);
}

const char* const small_table =
    "base platform\n"
    "ui   platform base\n"
    "config app   base ui\n"
    "fmt/ fmt::fmt\n";

TEST(LayeringCheck, FindsEachFault) {
  // zelta_config leaves out zelta_ui although its row allows ui, so NotLinked fails on the link
  // alone.
  const std::vector<Target> targets = {
      {"zelta_base", false, "src/base", {}, {"src/base/a.cpp"}},
      {"zelta_ui", false, "src/ui", {"zelta_base"}, {"src/ui/b.cpp"}},
      {"zelta_config", false, "src/config", {"zelta_base"}, {"src/config/c.cpp"}},
      {"config_tests", true, "tests/config", {"zelta_config"}, {"tests/config/c_test.cpp"}},
  };
  struct Case {
    const char* name;
    const char* file;
    const char* text;
    std::vector<std::string> problems;  // a part of each problem expected
  };
  const Case cases[] = {
      {"WrongWay", "src/ui/b.cpp", "#include \"config/c.hpp\"\n",
       {"a platform layer includes the app layer", "zelta_ui does not link zelta::config"}},
      {"NotLinked", "src/config/c.cpp", "#include \"ui/b.hpp\"\n", {"zelta_config does not link zelta::ui"}},
      {"WrongWayInAHeader", "src/ui/b.hpp", "#include \"config/c.hpp\"\n",
       {"ui may not include config", "zelta_ui does not link zelta::config"}},
      {"OutsideLibraryNotLinked", "src/base/a.cpp", "#include <fmt/format.h>\n", {"zelta_base does not link (fmt::fmt)"}},
      {"TestsKeepToTheirRow", "tests/ui/x_test.cpp", "#include \"config/c.hpp\"\n", {"ui may not include config"}},
      {"ProgramsLinkOnlyThroughTheirLibraries", "tests/config/c_test.cpp", "#  include \"ui/b.hpp\"\n",
       {"config_tests does not link zelta::ui"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zelta::test::TempDir root;
    write(root.path(), c.file, c.text);
    const std::vector<std::string> problems = check(root.path(), small_table, targets);
    ASSERT_EQ(problems.size(), c.problems.size()) << joined(problems);
    for (std::size_t i = 0; i < problems.size(); ++i)
      EXPECT_NE(problems[i].find(c.problems[i]), std::string::npos) << problems[i];
  }
}

TEST(LayeringCheck, ProgramsReachLibrariesThroughTheLibrariesTheyLink) {
  // No target lists sources, so files find theirs by folder. config_tests links just zelta_config
  // and gets zelta_base through it.
  const std::vector<Target> targets = {
      {"zelta_base", false, "src/base", {}, {}},
      {"zelta_ui", false, "src/ui", {"zelta_base"}, {}},
      {"zelta_config", false, "src/config", {"zelta_base", "zelta_ui", "fmt::fmt"}, {}},
      {"config_tests", true, "tests/config", {"zelta_config"}, {}},
  };
  zelta::test::TempDir root;
  write(root.path(), "src/config/c.cpp",
        "#include \"ui/b.hpp\"\n#include \"config/c.hpp\"\n#include <fmt/format.h>\n");
  write(root.path(), "tests/config/c_test.cpp",
        "#include \"base/a.hpp\"\n#include \"support.hpp\"\n#include <vector>\n");
  EXPECT_EQ(joined(check(root.path(), small_table, targets)), "");
}

TEST(LayeringCheck, TableRowsPointUpwardAndPlatformRowsStayInThePlatformLayers) {
  struct Case {
    const char* name;
    const char* table;
    const char* problem;
  };
  // In PlatformMayIncludeApp config stands above ui, so the order is right and only the layer rule
  // is broken.
  const Case cases[] = {
      {"PlatformMayIncludeApp", "config app\nui platform config\n", "platform library ui may include the app"},
      {"RowBelow", "ui platform base\nbase platform\n", "ui may include base, which is not a row above it"},
      {"NoLayer", "base\n", "base has no layer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zelta::test::TempDir root;
    const std::vector<std::string> problems = check(root.path(), c.table, {});
    ASSERT_EQ(problems.size(), 1u) << joined(problems);
    EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
  }
  zelta::test::TempDir root;
  // A folder without a row is reported even though its one file includes nothing.
  write(root.path(), "src/newlib/x.cpp", "");
  const std::vector<std::string> problems = check(root.path(), small_table, {});
  ASSERT_EQ(problems.size(), 1u) << joined(problems);
  EXPECT_NE(problems[0].find("src/newlib has no row"), std::string::npos);
}

}  // namespace
