#pragma once
// Test helpers: feed bytes into a fresh terminal and read its screen back.

#include <string>
#include <string_view>
#include <vector>

#include "vt/parser.hpp"
#include "vt/screen_text.hpp"
#include "vt/term.hpp"

namespace vt::test {

// The screen as text without the trailing empty lines, so expectations stay short.
inline std::string screen(const Term& term, DumpOptions options = {}) {
  std::string s = screen_text(term, options);
  while (s.size() >= 2 && s[s.size() - 1] == '\n' && s[s.size() - 2] == '\n') s.pop_back();
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// A terminal with its parser and a record of the events it raised.
struct Fixture {
  explicit Fixture(Size size = {10, 4}, Options options = {})
      : term(size, std::move(options), [this](Event&& e) { events.push_back(std::move(e)); }) {}
  void feed(std::string_view bytes) { parser.advance(term, bytes); }
  std::string text(DumpOptions options = {}) const { return screen(term, options); }
  // Concatenated bytes of every PtyWrite event so far.
  std::string replies() const {
    std::string out;
    for (const auto& e : events)
      if (const auto* w = std::get_if<PtyWrite>(&e)) out += w->bytes;
    return out;
  }
  template <class T>
  std::vector<T> events_of() const {
    std::vector<T> out;
    for (const auto& e : events)
      if (const auto* v = std::get_if<T>(&e)) out.push_back(*v);
    return out;
  }

  std::vector<Event> events;
  Term term;
  Parser parser;
};

// Screens for one input fed whole, one byte at a time, and in two chunks split
// at every offset; all must agree.
inline std::vector<std::string> screens_for_every_split(std::string_view input, Size size,
                                                        DumpOptions options = {}) {
  std::vector<std::string> out;
  auto run = [&](const std::vector<std::string_view>& chunks) {
    Fixture f(size);
    for (auto c : chunks) f.feed(c);
    out.push_back(f.text(options));
  };
  run({input});
  {
    Fixture f(size);
    for (std::size_t i = 0; i < input.size(); ++i) f.feed(input.substr(i, 1));
    out.push_back(f.text(options));
  }
  for (std::size_t i = 1; i < input.size(); ++i) run({input.substr(0, i), input.substr(i)});
  return out;
}

}  // namespace vt::test
