// vt-replay --cols N --rows N [--attributes] [--scrollback] [--history N] [FILE]
// Feeds the bytes of FILE (or standard input) raw into a terminal of that
// size and prints the screen, one row a line, trailing blanks trimmed. With
// --attributes a line of attribute codes follows each row; with --scrollback
// the history above the screen is printed too.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vt/parser.hpp"
#include "vt/screen_text.hpp"
#include "vt/term.hpp"

namespace {

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "vt-replay: %s\n", why);
  std::fprintf(stderr,
               "usage: vt-replay --cols N --rows N [--attributes] [--scrollback] [--history N] "
               "[FILE]\n");
  std::exit(2);
}

int number(const char* text, const char* what, int max) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (!end || *end != '\0' || v < 1 || v > max) usage((std::string("bad ") + what).c_str());
  return static_cast<int>(v);
}

}  // namespace

int main(int argc, char** argv) {
  vt::Size size{80, 24};
  vt::DumpOptions dump;
  vt::Options options;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage(("missing value for " + std::string(arg)).c_str());
      return argv[++i];
    };
    if (arg == "--cols") {
      size.cols = number(value(), "--cols", 10'000);
    } else if (arg == "--rows") {
      size.lines = number(value(), "--rows", 10'000);
    } else if (arg == "--attributes") {
      dump.attributes = true;
    } else if (arg == "--scrollback") {
      dump.scrollback = true;
    } else if (arg == "--history") {
      options.scrollback = static_cast<std::size_t>(number(value(), "--history", 1'000'000));
    } else if (arg == "-h" || arg == "--help") {
      usage("prints a terminal screen after replaying bytes");
    } else if (!path && (arg.empty() || arg[0] != '-' || arg == "-")) {
      path = argv[i];
    } else {
      usage(("unknown option " + std::string(arg)).c_str());
    }
  }

  FILE* in = stdin;
  if (path && std::string_view(path) != "-") {
    in = std::fopen(path, "rb");
    if (!in) {
      std::fprintf(stderr, "vt-replay: %s: %s\n", path, std::strerror(errno));
      return 1;
    }
  }
  vt::Term term(size, options, nullptr);
  vt::Parser parser;
  std::vector<unsigned char> buf(64 * 1024);
  for (;;) {
    const std::size_t n = std::fread(buf.data(), 1, buf.size(), in);
    if (n == 0) break;
    parser.advance(term, std::span<const unsigned char>(buf.data(), n));
  }
  if (std::ferror(in)) {
    std::fprintf(stderr, "vt-replay: read failed\n");
    return 1;
  }
  parser.end_sync(term);
  const std::string text = vt::screen_text(term, dump);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
