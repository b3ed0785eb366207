#pragma once
// Expected pages written with "\e" for ESC, so a table row reads as the page
// does in `cat -v`, and a table of markdown cases checked against them.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

#include "markdown/page.hpp"

namespace markdown::test {

inline std::string esc(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'e') {
      out += '\x1b';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

inline std::string page(std::string_view md, std::size_t width = 80) { return render_for_pager(md, width).out; }

struct Case {
  const char* name;
  const char* markdown;
  const char* page;  // "\e" for ESC
  std::size_t width = 80;
};

inline void check_pages(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page(c.markdown, c.width), esc(c.page));
  }
}

}  // namespace markdown::test
