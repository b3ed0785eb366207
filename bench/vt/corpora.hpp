#pragma once
// Benchmark inputs, each built from a fixed seed so every run measures the
// same bytes.

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

struct Corpus {
  std::string name;
  std::string bytes;
};

// Each corpus is about `size` bytes.
std::vector<Corpus> make_corpora(std::size_t size);

}  // namespace bench
