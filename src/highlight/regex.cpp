// Oniguruma, compiled once per pattern at load.

#include <mutex>

#include "highlight/detail/rules.hpp"

namespace highlight::detail {

namespace {

// The flag is local to the function, so one onig_initialize serves every Regex in the process,
// whichever is compiled first. Other threads wait in call_once until it is done.
void initialize_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
  });
}

RegexHandle compile(const std::string& source, std::string& error) {
  OnigRegex re = nullptr;
  OnigErrorInfo info{};
  const auto* begin = reinterpret_cast<const OnigUChar*>(source.data());
  // The pattern goes in as a begin and end pair, so no terminating zero is needed.
  // ONIG_OPTION_CAPTURE_GROUP keeps plain groups numbered even when the pattern also has named
  // ones.
  const int r = onig_new(&re, begin, begin + source.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8,
                         ONIG_SYNTAX_DEFAULT, &info);
  if (r != ONIG_NORMAL) {
    OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN];
    onig_error_code_to_str(message, r, &info);
    error = reinterpret_cast<const char*>(message);
    return nullptr;
  }
  return RegexHandle(re);
}

// \G outside a character class, not escaped itself.
bool find_g(const std::string& s, std::string* replaced) {
  bool found = false;
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape is consumed as a pair, so in \\G the second backslash belongs to the first and the
    // G is plain text.
    if (s[i] == '\\' && i + 1 < s.size()) {
      if (s[i + 1] == 'G') {
        found = true;
        out += "\\x{FFFF}";  // a noncharacter: as good as never
      } else {
        out += s[i];
        out += s[i + 1];
      }
      ++i;
      continue;
    }
    out += s[i];
  }
  if (replaced) *replaced = std::move(out);
  return found;
}

}  // namespace

// Call before the first ensure: once_ lets the compile run a single time, so a later pattern would
// not be compiled.
void Regex::set(std::string pattern) {
  source = std::move(pattern);
  has_g = find_g(source, nullptr);
}

bool Regex::ensure() const {
  std::call_once(once_, [this] {
    initialize_once();
    re = compile(source, error_);
    if (re && has_g) {
      std::string without_g;
      find_g(source, &without_g);
      re_without_g = compile(without_g, error_);
      // Both forms or neither: a non-null re with has_g set implies that re_without_g exists too.
      if (!re_without_g) re.reset();
    }
  });
  return re != nullptr;
}

bool has_back_references(const std::string& s) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] != '\\') continue;
    if (s[i + 1] >= '1' && s[i + 1] <= '9') return true;
    // Skips the escaped character, so \\1 is a literal backslash and a digit, not a back
    // reference.
    ++i;
  }
  return false;
}

}  // namespace highlight::detail
