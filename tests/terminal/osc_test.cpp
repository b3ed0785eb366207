/*
 * Checks how parse_osc turns the text of one OSC, without its introducer and terminator, into a
 * shell mark, an iTerm2 multipart control or nothing. Most checks go through parsed(), which
 * flattens the result to a short string, so that a table row is just input and expected text. The
 * host name comes from a passed-in reader, which keeps the OSC 7 cases independent of the machine
 * running the tests. The last test reads the fields directly, because there the exact bytes
 * matter.
 */
#include "terminal/event_loop/osc.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zelta::terminal {
namespace {

// Lower case and without a domain, so the table's "MyHost.example.org" shows that case and the
// domain part are ignored when hosts are compared.
std::optional<std::string> my_host() { return "myhost"; }
std::optional<std::string> no_host() { return std::nullopt; }

// The result as text, so a table can say what it expects.
std::string parsed(std::string_view text, HostNameReader host = my_host) {
  const std::optional<OutputSegment> seg = parse_osc(text, host);
  if (!seg) return "nothing";
  if (const auto* image = std::get_if<ImagePayload>(&*seg)) {
    // Multipart controls get their own names because the table expects them; other payload kinds
    // share the word "image".
    if (const auto* m = std::get_if<image_payload::MultipartBegin>(image)) return "MultipartBegin(" + m->args + ")";
    if (std::holds_alternative<image_payload::FileEnd>(*image)) return "FileEnd";
    return "image";
  }
  // An OSC 133 mark's token follows it in brackets.
  const auto token = [](const auto& m) { return m.token ? "[" + *m.token + "]" : std::string(); };
  // Both image and empty results have returned by now, so std::get throws here if the segment is
  // not a ShellMark. The chain has no fallback return: a new kind of mark needs its own branch.
  return std::visit(
      [&](const auto& m) -> std::string {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, shell_mark::PromptStart>) return "PromptStart" + token(m);
        if constexpr (std::is_same_v<M, shell_mark::InputStart>) return "InputStart" + token(m);
        // The suffixes have a fixed order: "133;C;zt=0f9a;cmdline_url=" has no command line but is
        // withheld and carries a token, which gives "CommandStart(withheld)[0f9a]".
        if constexpr (std::is_same_v<M, shell_mark::CommandStart>)
          return (m.command_line ? "CommandStart(" + *m.command_line + ")" : "CommandStart") +
                 (m.withheld ? "(withheld)" : "") + token(m);
        // A missing exit code leaves out the brackets, so "133;D;2147483648", one more than a
        // 32-bit int holds, is told apart from a status of 0.
        if constexpr (std::is_same_v<M, shell_mark::CommandEnd>)
          return (m.exit_code ? "CommandEnd(" + std::to_string(*m.exit_code) + ")" : "CommandEnd") +
                 (m.replaced ? "(replaced)" : "") + token(m);
        if constexpr (std::is_same_v<M, shell_mark::Cwd>) return "Cwd(" + m.path + ")";
        if constexpr (std::is_same_v<M, shell_mark::CdRefused>) return "CdRefused" + token(m);
        // A missing title prints as "-", while an empty body prints as nothing: "777;notify;Title"
        // gives "Notification(Title|)".
        if constexpr (std::is_same_v<M, shell_mark::Notification>)
          return "Notification(" + (m.title ? *m.title : std::string("-")) + "|" + m.body + ")";
      },
      std::get<ShellMark>(*seg));
}

TEST(ParseOsc, RecognisesTheShellMarksAndLeavesTheRest) {
  // The views are built from literals and end at the first NUL, so a row spells a NUL as "%00" and
  // leaves the decoding to the parser.
  struct Case {
    std::string_view input, want;
  };
  const Case cases[] = {
      // OSC 7
      {"7;file:///home/u/a%20b", "Cwd(/home/u/a b)"},
      {"7;file://localhost/tmp", "Cwd(/tmp)"},
      {"7;file://MyHost.example.org/x", "Cwd(/x)"},
      {"7;file://myhost/x", "Cwd(/x)"},
      {"7;file://other/x", "nothing"},
      {"7;file://myhost", "nothing"},
      {"7;http:///x", "nothing"},
      {"7;file:///a%zz", "Cwd(/a%zz)"},
      {"7;file:///a%4", "Cwd(/a%4)"},
      {"7;file:///a%", "Cwd(/a%)"},
      {"7;file:///%e2%82%ac", "Cwd(/\u20ac)"},
      {"7;file:///%E2%82%AC", "Cwd(/\u20ac)"},
      {"7;file:///%ff", "Cwd(/\ufffd)"},
      // A NUL decoded from "%00" cut the path at the NUL when the pane
      // changed directory: "/tmp%00/etc" became "/tmp" (issue 19).
      {"7;file:///tmp%00/etc", "nothing"},
      {"7;file:///%00", "nothing"},
      // OSC 9
      {"9;4;1;50", "nothing"},
      {"9;4", "Notification(-|4)"},
      {"9;hello;world", "Notification(-|hello;world)"},
      {"9", "nothing"},
      {"9;", "nothing"},
      // OSC 133
      {"133;A", "PromptStart"},
      {"133;A;aid=1", "PromptStart"},
      {"133;B", "InputStart"},
      {"133;C;cmdline=  ls -l  ", "CommandStart(ls -l)"},
      {"133;C;cmdline=a;b", "CommandStart(a;b)"},
      {"133;C;cmdline_url=for f in a; do%0Aecho%09$f%25%0Adone", "CommandStart(for f in a; do\necho\t$f%\ndone)"},
      {"133;C;cmdline_url=%ff%", "CommandStart(\uFFFD%)"},
      {"133;C", "CommandStart"},
      // An empty line is one the shell keeps private.
      {"133;C;cmdline=", "CommandStart(withheld)"},
      {"133;C;cmdline=\u3000", "CommandStart(withheld)"},
      {"133;C;zt=0f9a;cmdline_url=", "CommandStart(withheld)[0f9a]"},
      {"133;D;replaced;zt=0f9a", "CommandEnd(replaced)[0f9a]"},
      {"133;D;127", "CommandEnd(127)"},
      {"133;D; -1 ", "CommandEnd(-1)"},
      {"133;D;+5", "CommandEnd(5)"},
      {"133;D;2147483648", "CommandEnd"},
      {"133;D;x", "CommandEnd"},
      {"133;D", "CommandEnd"},
      // The token field of Zelta's scripts: after the exit status, and
      // ahead of a command line, whose own ";zt=" is text of the line.
      {"133;A;zt=0f9a", "PromptStart[0f9a]"},
      {"133;A;aid=1;zt=0f9a", "PromptStart[0f9a]"},
      {"133;A;zt=", "PromptStart"},
      {"133;B;zt=0f9a", "InputStart[0f9a]"},
      {"133;C;zt=0f9a", "CommandStart[0f9a]"},
      {"133;C;zt=0f9a;cmdline_url=echo a%3Bzt=1;zt=2", "CommandStart(echo a;zt=1;zt=2)[0f9a]"},
      {"133;C;cmdline=echo ;zt=0f9a", "CommandStart(echo ;zt=0f9a)"},
      {"133;D;130;zt=0f9a", "CommandEnd(130)[0f9a]"},
      {"133;R;cd;zt=0f9a", "CdRefused[0f9a]"},
      {"133;R;cd", "CdRefused"},
      {"133;R;run;zt=0f9a", "nothing"},
      {"133;R", "nothing"},
      {"133;a", "nothing"},
      {"133;AB", "nothing"},
      {"133;", "nothing"},
      // OSC 777
      {"777;notify;Build;done; ok", "Notification(Build|done; ok)"},
      {"777;notify", "nothing"},
      {"777;notify;;text", "Notification(-|text)"},
      {"777;notify;Title", "Notification(Title|)"},
      {"777;other;a;b", "nothing"},
      // iTerm2 multipart controls
      {"1337;FileEnd", "FileEnd"},
      {"1337;FileEnd;x", "nothing"},
      {"1337;MultipartFile=", "MultipartBegin()"},
      {"1337;MultipartFile=name=YQ==;size=3", "MultipartBegin(name=YQ==;size=3)"},
      {"1337;SetMark", "nothing"},
      // Not ours
      {"8;;http://x", "nothing"},
      {"52;c;?", "nothing"},
      {"", "nothing"},
      {"133;A\xff", "nothing"},
  };
  for (const Case& c : cases) {
    // Names the failing row, with bytes such as \xff escaped to stay readable.
    SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
    EXPECT_EQ(parsed(c.input), c.want);
  }
}

// Without an own name there is nothing to compare "myhost" with, so the report is dropped. An
// empty host and "localhost" need no comparison and still count.
TEST(ParseOsc, HostNamedWhenTheOwnCannotBeReadIsRefused) {
  EXPECT_EQ(parsed("7;file://myhost/x", no_host), "nothing");
  EXPECT_EQ(parsed("7;file:///x", no_host), "Cwd(/x)");
  EXPECT_EQ(parsed("7;file://localhost/x", no_host), "Cwd(/x)");
}

TEST(ParseOsc, NotificationTextIsCarriedByteForByte) {
  // Program output: never interpreted, quoted or cut here (issue 19).
  const std::string body = "$(touch x) `id` <b>&amp; \"'\\";
  // The title ends at the first ';' after "notify;", and the body keeps its own, here the one in
  // "&amp;". The input is a temporary that is gone after this statement, so the result must own
  // its strings for the checks below to hold.
  const auto seg = parse_osc("777;notify;<i>$(rm -rf ~)</i>;" + body, my_host);
  // Stops the test here on an empty result, before it is dereferenced.
  ASSERT_TRUE(seg);
  const auto& n = std::get<shell_mark::Notification>(std::get<ShellMark>(*seg));
  EXPECT_EQ(n.title, "<i>$(rm -rf ~)</i>");
  EXPECT_EQ(n.body, body);
}

}  // namespace
}  // namespace zelta::terminal
