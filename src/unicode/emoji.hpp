#pragma once
// Which characters are shown as emoji (in colour) unless a text variation
// selector asks otherwise, from a table generated at build time out of ICU's
// Emoji_Presentation data.

namespace unicode {

bool has_emoji_presentation(char32_t cp);

}  // namespace unicode
