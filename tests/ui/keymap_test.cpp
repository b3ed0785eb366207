/*
 * Checks how context predicates are parsed and evaluated, and how the keymap turns typed
 * keystrokes and a context stack into a complete match, a pending prefix or nothing. Each keymap
 * test starts from an empty keymap and adds bindings one at a time, so the order of the bind calls
 * is the order that settles ties. Stacks are written from the outermost context to the innermost.
 * The empty action types serve only to tell which binding won.
 */
#include "ui/keymap.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ui::KeyContext;
using ui::KeyContextPredicate;
using Kind = ui::Keymap::Match::Kind;

struct A final : ui::UnitAction<A> {
  static constexpr std::string_view action_name = "test::A";
};
struct B final : ui::UnitAction<B> {
  static constexpr std::string_view action_name = "test::B";
};
struct C final : ui::UnitAction<C> {
  static constexpr std::string_view action_name = "test::C";
};

// Each string makes one context, which may hold several names: "Overlay Modal" is a single entry
// that satisfies "Overlay && Modal", not two levels of the stack.
std::vector<KeyContext> stack(std::initializer_list<const char*> names) {
  std::vector<KeyContext> out;
  for (const char* n : names) out.push_back(KeyContext::parse(n));
  return out;
}

TEST(KeyContextPredicate, EvaluatesAtTheInnermostContextOfTheStack) {
  struct Case {
    const char* predicate;
    std::vector<KeyContext> stack;
    bool holds;
  };
  // Names are compared whole, so "!Terminal" holds at TerminalVi. The ancestor in "Root >
  // Terminal" need not be the direct parent, as the case with Workspace in between shows.
  const Case cases[] = {
      {"Terminal", stack({"Root", "Terminal"}), true},
      {"Root", stack({"Root", "Terminal"}), false},  // Root is not the innermost
      {"Root", stack({"Root"}), true},
      {"!Terminal", stack({"Root", "TerminalVi"}), true},
      {"Terminal || TerminalVi", stack({"Root", "TerminalVi"}), true},
      {"Overlay && Modal", stack({"Overlay Modal"}), true},
      {"Overlay && Modal", stack({"Overlay"}), false},
      {"Root > Terminal", stack({"Root", "Workspace", "Terminal"}), true},
      {"FileTree > Terminal", stack({"Root", "Terminal"}), false},
      {"!(A || B)", stack({"C"}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.predicate);
    auto p = KeyContextPredicate::parse(c.predicate);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->eval(c.stack), c.holds);
  }
  EXPECT_FALSE(KeyContextPredicate::parse("Root")->eval({})) << "no context, nothing holds";
}

TEST(KeyContextPredicate, RefusesMalformedExpressions) {
  // "Root Terminal" would be a valid context with two names, but a predicate needs an operator
  // between them.
  for (const char* text : {"", "&&", "Root &&", "(Root", "Root)", "!", "Root Terminal", "a > "}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(KeyContextPredicate::parse(text), nullptr);
  }
}

class KeymapMatch : public ::testing::Test {
 protected:
  void bind(const char* keys, ui::BoxedAction action, const char* context) {
    std::vector<ui::KeyBinding> b;
    // An empty context string is passed on as a null predicate, because parse refuses empty text.
    // The keys must parse, as the result is dereferenced.
    b.push_back(*ui::KeyBinding::make(keys, std::move(action),
                                      *context ? KeyContextPredicate::parse(context) : nullptr));
    keymap.add(std::move(b));
  }
  ui::Keymap::Match match(const char* typed, const std::vector<KeyContext>& s) {
    return keymap.match(*ui::parse_keystrokes(typed), s);
  }
  ui::Keymap keymap;
};

TEST_F(KeymapMatch, CompleteMatchInADeeperContextBeatsAPrefixOutside) {
  bind("ctrl-w h", A{}, "Root");
  bind("ctrl-w", B{}, "Terminal");
  // Depth is compared before completeness: the single key bound in Terminal wins although the Root
  // binding could still go on to h.
  auto m = match("ctrl-w", stack({"Root", "Terminal"}));
  ASSERT_EQ(m.kind, Kind::Complete);
  EXPECT_EQ(m.binding->action, ui::BoxedAction(B{}));
  // Outside the terminal the Root prefix waits.
  EXPECT_EQ(match("ctrl-w", stack({"Root"})).kind, Kind::Pending);
}

TEST_F(KeymapMatch, PrefixInADeeperContextBeatsACompleteMatchOutside) {
  bind("g", A{}, "Root");
  bind("g g", B{}, "FileTree");
  // The same rule the other way round: "g g" in the deeper context makes g wait, even though Root
  // has a complete binding for it.
  EXPECT_EQ(match("g", stack({"Root", "FileTree"})).kind, Kind::Pending);
  EXPECT_EQ(match("g", stack({"Root"})).kind, Kind::Complete);
}

TEST_F(KeymapMatch, AtOneDepthCompleteBeatsPrefixAndLaterBeatsEarlier) {
  bind("ctrl-k", A{}, "Root");
  bind("ctrl-k ctrl-k", B{}, "Root");
  bind("ctrl-k", C{}, "Root");
  // All three bindings sit at the same depth. The complete ones beat the two-key prefix, and of
  // those the one added last, C, is chosen.
  auto m = match("ctrl-k", stack({"Root"}));
  ASSERT_EQ(m.kind, Kind::Complete);
  EXPECT_EQ(m.binding->action, ui::BoxedAction(C{}));
}

TEST_F(KeymapMatch, BindingWithoutContextComesAfterEveryContext) {
  bind("ctrl-q", A{}, "");
  bind("ctrl-q", B{}, "Root");
  EXPECT_EQ(match("ctrl-q", stack({"Root", "Terminal"})).binding->action, ui::BoxedAction(B{}));
  // With an empty stack the Root predicate cannot hold, which leaves the binding without a
  // context.
  EXPECT_EQ(match("ctrl-q", {}).binding->action, ui::BoxedAction(A{}));
  EXPECT_EQ(match("ctrl-x", stack({"Root"})).kind, Kind::None);
}

// Issue 30's testers: on a Russian layout Ctrl+W worked (a chord takes the
// Latin name) but the key after it typed "м" into the shell instead of
// splitting. A key after the first of a binding also matches by its Latin
// name; a binding's first key does not, so typing text stays text.
TEST_F(KeymapMatch, KeysAfterTheFirstAlsoMatchByTheirLatinName) {
  bind("ctrl-w v", A{}, "Root");
  bind("v", B{}, "Root");
  // Built by hand so that key and text are Cyrillic while latin_key still names the Latin letter
  // of the same key.
  ui::Keystroke cyrillic;
  cyrillic.key = "\u043c";  // м, on the key of V
  cyrillic.text = "\u043c";
  cyrillic.latin_key = "v";
  std::vector<ui::Keystroke> typed = *ui::parse_keystrokes("ctrl-w");
  typed.push_back(cyrillic);
  const auto m = keymap.match(typed, stack({"Root"}));
  ASSERT_EQ(m.kind, Kind::Complete);
  EXPECT_EQ(m.binding->action, ui::BoxedAction(A{}));
  // The same keystroke in first place does not match the "v" binding, since its Latin name is not
  // consulted there.
  EXPECT_EQ(keymap.match(std::vector<ui::Keystroke>{cyrillic}, stack({"Root"})).kind, Kind::None);
}

TEST_F(KeymapMatch, BindingsForAnActionInTheOrderAdded) {
  bind("ctrl-tab", A{}, "Root");
  bind("ctrl-pagedown", A{}, "Root");
  bind("ctrl-b", B{}, "Root");
  auto found = keymap.bindings_for_action(A{});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->keystrokes[0].key, "tab");
  EXPECT_EQ(found[1]->keystrokes[0].key, "pagedown");
}

}  // namespace
