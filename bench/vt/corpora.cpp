/*
 * Generates the terminal input that the throughput benchmark parses, one generator per kind of
 * load. Each generator seeds its own random engine with a constant, so its bytes do not depend on
 * which others ran, and appends whole lines or sequences until the requested size is reached. The
 * result therefore overshoots a little rather than ending inside an escape or a character. A table
 * at the end maps names to generators and runs just those asked for.
 */
#include "corpora.hpp"

#include <random>
#include <string>
#include <string_view>
#include <utility>

namespace bench {
namespace {

using Rng = std::mt19937_64;

int pick(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// Printable ASCII only, with a space about once in seven, so the text can never start an escape
// sequence and each byte fills one cell.
void words(Rng& rng, std::string& out, int length) {
  for (int i = 0; i < length; ++i) {
    out += pick(rng, 0, 6) == 0 ? ' ' : static_cast<char>(pick(rng, 0x21, 0x7E));
  }
}

std::string plain_ascii(std::size_t size) {
  Rng rng(1);
  std::string s;
  while (s.size() < size) {
    words(rng, s, pick(rng, 20, 190));
    s += "\r\n";
  }
  return s;
}

std::string dense_sgr(std::size_t size) {
  Rng rng(2);
  std::string s;
  while (s.size() < size) {
    // col counts printed characters, not escape bytes; a line ends at 160 to 165 cells, since the
    // last run may start at 159 and add 6.
    for (int col = 0; col < 160;) {
      switch (pick(rng, 0, 3)) {
        case 0: s += "\x1b[" + std::to_string(pick(rng, 30, 37)) + ";" + std::to_string(pick(rng, 40, 47)) + "m"; break;
        case 1: s += "\x1b[38;5;" + std::to_string(pick(rng, 0, 255)) + "m"; break;
        case 2:
          s += "\x1b[1;48;2;" + std::to_string(pick(rng, 0, 255)) + ";" + std::to_string(pick(rng, 0, 255)) + ";" +
               std::to_string(pick(rng, 0, 255)) + "m";
          break;
        default: s += "\x1b[0m"; break;
      }
      const int n = pick(rng, 1, 6);
      words(rng, s, n);
      col += n;
    }
    s += "\r\n";
  }
  return s;
}

std::string cjk_emoji(std::size_t size) {
  Rng rng(3);
  std::string s;
  // Handles just the three- and four-byte forms, so c must be at least 0x800; 0x4E00 becomes E4 B8
  // 80.
  auto utf8 = [&](char32_t c) {
    const auto u = static_cast<unsigned>(c);
    if (u < 0x10000) {
      s += static_cast<char>(0xE0 | (u >> 12));
      s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (u >> 18));
      s += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (u & 0x3F));
    }
  };
  while (s.size() < size) {
    // At two cells per wide character, 95 of them take 190 cells and still fit a 200-column row.
    const int n = pick(rng, 10, 95);
    for (int i = 0; i < n; ++i) {
      const int kind = pick(rng, 0, 9);
      if (kind < 6) utf8(static_cast<char32_t>(pick(rng, 0x4E00, 0x9FFF)));
      else if (kind < 8) utf8(static_cast<char32_t>(pick(rng, 0x1F600, 0x1F64F)));
      else s += static_cast<char>(pick(rng, 0x21, 0x7E));
    }
    s += "\r\n";
  }
  return s;
}

std::string cursor_motion(std::size_t size) {
  Rng rng(4);
  std::string s;
  while (s.size() < size) {
    switch (pick(rng, 0, 3)) {
      case 0: s += "\x1b[" + std::to_string(pick(rng, 1, 50)) + ";" + std::to_string(pick(rng, 1, 200)) + "H"; break;
      case 1: s += "\x1b[" + std::to_string(pick(rng, 1, 10)) + "ABCD"[pick(rng, 0, 3)]; break;
      case 2: s += "\x1b[K"; break;
      default: s += "\x1b[" + std::to_string(pick(rng, 1, 5)) + "@"; break;
    }
    words(rng, s, pick(rng, 1, 12));
  }
  return s;
}

std::string region_scroll(std::size_t size) {
  Rng rng(5);
  // Setting the margins homes the cursor, so the move to row 45, the bottom margin, must follow;
  // from there each line feed scrolls the region.
  std::string s = "\x1b[5;45r\x1b[45;1H";
  while (s.size() < size) {
    words(rng, s, pick(rng, 10, 120));
    s += "\r\n";
  }
  return s + "\x1b[r";
}

}  // namespace

std::vector<Corpus> make_corpora(std::size_t size, std::string_view only) {
  using Maker = std::string (*)(std::size_t);
  // Plain ASCII stays first: the throughput benchmark takes the front corpus as its baseline and
  // needs its rate before the others.
  static constexpr std::pair<const char*, Maker> makers[] = {{"plain-ascii", plain_ascii},
                                                             {"dense-sgr", dense_sgr},
                                                             {"cjk-emoji", cjk_emoji},
                                                             {"cursor-motion", cursor_motion},
                                                             {"region-scroll", region_scroll}};
  std::vector<Corpus> out;
  for (const auto& [name, make] : makers)
    if (only.empty() || only == name) out.push_back({name, make(size)});
  return out;
}

}  // namespace bench
