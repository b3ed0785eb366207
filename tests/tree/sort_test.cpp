#include "tree/mod/sort.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tree/mod/listing.hpp"

namespace zelta::tree {
namespace {

TEST(EntryOrder, NamesCompareLowerCasedWithDigitRunsByValue) {
  struct Case {
    std::string_view name, a, b;
  };
  const std::string forty_nines(40, '9');
  const std::string forty_nines_and_one = "1" + std::string(39, '9');  // both past 2^128: equal, saturated
  const Case cases[] = {
      {"ShorterNumberFirst", "file2", "file10"},
      {"EqualValueZeroBeforeOne", "a01", "a1"},
      {"CapitalBeforeSmallOnATie", "Readme", "readme"},
      {"CaseDoesNotDecide", "apple", "Banana"},
      {"DigitsAfterFullStop", "a.txt", "a1"},
      {"DigitsBeforeLetters", "a1", "ab"},
      {"PrefixFirst", "note", "notes"},
      // Both runs saturate, so the raw bytes decide.
      {"TwoFortyDigitRunsSaturate", forty_nines_and_one, forty_nines},
      // "İ" lower-cases to "i" and a combining dot above, so it sorts just
      // after "i" and before "j".
      {"DottedCapitalIAfterI", "i", "\xC4\xB0"},
      {"DottedCapitalIBeforeJ", "\xC4\xB0", "j"},
      // Each character is lower-cased alone: a word-final capital sigma is
      // the plain small sigma, so "!" before "~" decides. Lower-casing whole
      // names made it the final form, which sorts before the plain one.
      {"FinalCapitalSigmaLowerCasedAlone", "\xCE\xB1\xCF\x83!", "\xCE\x91\xCE\xA3~"},  // "ασ!", "ΑΣ~"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(compare_names(c.a, c.b), 0);
    EXPECT_GT(compare_names(c.b, c.a), 0);
  }
  EXPECT_EQ(compare_names("same", "same"), 0);
  EXPECT_EQ(lower_utf8("\xC4\xB0X"), "i\xCC\x87x");
  EXPECT_EQ(lower_utf8("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83");  // ΟΔΟΣ: οδοσ
}

TEST(EntryOrder, DirectoriesBeforeFiles) {
  TreeEntry dir;
  dir.name = "zeta";
  dir.is_dir = true;
  TreeEntry file;
  file.name = "alpha";
  EXPECT_TRUE(entry_less({"/r/zeta", dir}, {"/r/alpha", file}));
  EXPECT_FALSE(entry_less({"/r/alpha", file}, {"/r/zeta", dir}));
}

}  // namespace
}  // namespace zelta::tree
