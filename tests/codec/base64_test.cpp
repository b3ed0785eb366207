/*
 * Checks base64 both ways: the encoder pads its output, while the decoder also takes unpadded text
 * but refuses characters outside the standard alphabet.
 */
#include "codec/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(Base64Encode, PadsEachTailLengthAndDecodesBack) {
  struct Case {
    const char* name;
    std::string data, text;
  };
  // AllBits passes its length because the data starts with a zero byte, which would otherwise end
  // the string at once.
  const Case cases[] = {
      {"Empty", "", ""},
      {"OneOver", "h", "aA=="},
      {"TwoOver", "he", "aGU="},
      {"Whole", "hel", "aGVs"},
      {"AllBits", std::string("\x00\xff\x80\xfb\xef", 5), "AP+A++8="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codec::base64_encode(c.data), c.text);
    EXPECT_EQ(codec::base64_decode(c.text), c.data);
  }
}

TEST(Base64Decode, AcceptsWhatProgramsSendAndRefusesEverythingElse) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> decoded;
  };
  // An empty string is a successful decode, distinct from nullopt. In TrailingBitsTolerated the
  // last character, 9, is 111101 where 8 is 111100; only its first four bits belong to the final
  // byte, so both give "hello".
  const Case cases[] = {
      {"Padded", "aGVsbG8=", "hello"},
      {"Unpadded", "aGVsbG8", "hello"},
      {"Empty", "", ""},
      {"OnlyPadding", "==", ""},
      {"TrailingBitsTolerated", "aGVsbG9", "hello"},
      {"AllBytes", "AP+A", std::string("\x00\xff\x80", 3)},
      {"Blank", "aGVs bG8=", std::nullopt},
      {"LineBreak", "aGVs\nbG8=", std::nullopt},
      {"UrlSafeMinus", "-w==", std::nullopt},
      {"UrlSafeUnderscore", "_w==", std::nullopt},
      {"PaddingInside", "aG=Vs", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(codec::base64_decode(c.text), c.decoded);
  }
}

}  // namespace
