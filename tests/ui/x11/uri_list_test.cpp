/*
 * Checks both directions between local paths and file URIs: paths_from_uri_list takes a list apart
 * line by line, and file_uri builds one URI from a path. The last test feeds the output of the
 * second to the first, so the two must agree on escaping.
 */
#include "ui/platform/x11/uri_list.hpp"

#include <gtest/gtest.h>

#include "ui/platform/x11/desktop.hpp"

namespace ui::x11 {
namespace {

using Paths = std::vector<std::string>;
using namespace std::string_view_literals;

TEST(X11UriList, FileUrisOfThisMachineBecomePaths) {
  struct Case {
    const char* name;
    // A view can carry a NUL inside the list; only a literal with the sv suffix keeps the bytes
    // after it.
    std::string_view list;
    Paths paths;
  };
  const Case cases[] = {
      {"TwoFilesCrLf", "file:///home/u/a.txt\r\nfile:///tmp/b\r\n", {"/home/u/a.txt", "/tmp/b"}},
      {"LastLineWithoutEnd", "file:///a\nfile:///b", {"/a", "/b"}},
      {"PercentEscapes", "file:///home/u/My%20File%23%3F.txt", {"/home/u/My File#?.txt"}},
      {"Utf8Escapes", "file:///tmp/%C3%A4", {"/tmp/ä"}},
      {"Localhost", "file://localhost/etc/hosts", {"/etc/hosts"}},
      {"OwnHostName", "file://box/etc/hosts", {"/etc/hosts"}},
      {"SingleSlashForm", "file:/etc/hosts", {"/etc/hosts"}},
      {"SchemeCase", "FILE:///x", {"/x"}},
      {"CommentsAndBlankLines", "# from a file manager\n\nfile:///x\n", {"/x"}},
      {"OtherHostIsSkipped", "file://elsewhere/etc/hosts\nfile:///y", {"/y"}},
      {"OtherSchemesAreSkipped", "https://example.com/a\nsmb://srv/share", {}},
      {"FragmentIsNotPath", "file:///x/y#frag", {"/x/y"}},
      {"BrokenEscapeIsSkipped", "file:///a%2\nfile:///b%zz\nfile:///c", {"/c"}},
      {"NulIsSkipped", "file:///a%00b", {}},
      // issue 18: a NUL byte written as it is, not escaped, reached the path.
      {"RawNulIsSkipped", "file:///a\0b\nfile:///c"sv, {"/c"}},
      {"NoPath", "file://", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(paths_from_uri_list(c.list, "box"), c.paths);
  }
}

TEST(X11UriList, FileUriEscapesWhatAPathMayHold) {
  EXPECT_EQ(file_uri("/home/u/a b,c;$(x)"), "file:///home/u/a%20b%2Cc%3B%24%28x%29");
  EXPECT_EQ(file_uri("/tmp/ä"), "file:///tmp/%C3%A4");
  // Round trip through the drop parser.
  const std::string odd = "/tmp/odd name #1 ?&%.txt";
  // An unescaped # would end the path at "/tmp/odd name ". The host name can be empty because
  // file_uri writes none.
  EXPECT_EQ(paths_from_uri_list(file_uri(odd), ""), Paths{odd});
}

}  // namespace
}  // namespace ui::x11
