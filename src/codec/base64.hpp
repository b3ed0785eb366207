#pragma once
// Standard base64 (RFC 4648 section 4) as programs send it inside escape
// sequences, and as the terminal answers them.

#include <optional>
#include <string>
#include <string_view>

namespace codec {

// Padded with "=", on one line.
std::string base64_encode(std::string_view data);
// "=" padding accepted but not required, non-zero bits left in the last
// character tolerated; any other byte, blanks, line breaks and the URL-safe
// "-" and "_" included, makes the text invalid.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace codec
