#pragma once
// Benchmark inputs, each built from a fixed seed so every run measures the
// same bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Corpus {
  std::string name;
  std::string bytes;
};

// Each corpus is about `size` bytes; with `only`, just the corpus of that name.
std::vector<Corpus> make_corpora(std::size_t size, std::string_view only = {});

}  // namespace bench
