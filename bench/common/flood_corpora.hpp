#pragma once
// The two floods the pty benchmarks cat (pty-throughput, and window-figures
// in a window): text with a little colour, and words dense with SGR changes.
// Fixed seeds: every run and both programs cat the same bytes.

#include <cstddef>
#include <random>
#include <string>

namespace bench {

// Printable lines of 20 to 119 characters, one in eight starting with an
// SGR foreground colour, every line ending in an SGR reset.
inline std::string coloured_text_corpus(std::size_t bytes) {
  std::mt19937 rng(20261214);
  std::string text;
  text.reserve(bytes + 256);
  while (text.size() < bytes) {
    const int len = 20 + static_cast<int>(rng() % 100);
    if (rng() % 8 == 0) text += "\x1b[3" + std::to_string(rng() % 8) + "m";
    for (int i = 0; i < len; ++i) text += static_cast<char>(' ' + rng() % 95);
    text += "\x1b[0m\n";
  }
  text.resize(bytes);
  return text;
}

// Lines of 4 to 19 words of 1 to 8 characters, each word in its own
// 256-colour foreground and background, bold or not, underlined or not.
inline std::string dense_sgr_corpus(std::size_t bytes) {
  std::mt19937 rng(20261214);
  std::string text;
  text.reserve(bytes + 256);
  while (text.size() < bytes) {
    const int words = 4 + static_cast<int>(rng() % 16);
    for (int w = 0; w < words; ++w) {
      text += "\x1b[" + std::to_string(rng() % 2) + ";" + std::to_string(rng() % 2 ? 4 : 24) + ";38;5;" +
              std::to_string(rng() % 256) + ";48;5;" + std::to_string(rng() % 256) + "m";
      const int len = 1 + static_cast<int>(rng() % 8);
      for (int i = 0; i < len; ++i) text += static_cast<char>('!' + rng() % 94);
      text += ' ';
    }
    text += "\x1b[0m\n";
  }
  text.resize(bytes);
  return text;
}

}  // namespace bench
