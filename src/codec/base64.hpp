#pragma once
// Standard base64 (RFC 4648 section 4) as programs send it inside escape
// sequences: "=" padding accepted but not required, non-zero bits left in the
// last character tolerated; any other byte, blanks, line breaks and the
// URL-safe "-" and "_" included, makes the text invalid.

#include <optional>
#include <string>
#include <string_view>

namespace codec {

std::optional<std::string> base64_decode(std::string_view text);

}  // namespace codec
