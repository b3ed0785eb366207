#pragma once
// zlib inflation (RFC 1950) with an output cap, for picture data that a
// program sends compressed: the cap bounds what a few bytes of input can make
// the terminal allocate.

#include <cstddef>
#include <string>
#include <string_view>

namespace codec {

// Inflates until `cap` bytes are out or the stream ends. A corrupt or
// truncated stream ends the inflation with what came out so far; the caller
// compares the length with what it needed.
std::string inflate_zlib(std::string_view data, std::size_t cap);

}  // namespace codec
