/*
 * Ties each configuration enum to the names config.toml uses for it, and converts in both
 * directions by position. An enumerator's numeric value is its index in EnumNames<E>::names, so
 * to_string indexes the array and the typed read_enum casts a found index back to the enum. The
 * text matching is done once, in the untemplated read_enum, which sees only a span of names.
 */
#pragma once
// The closed sets of choices in config.toml. Each is an enum whose names (in
// declaration order, the order error messages list them) live in EnumNames.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "config/schema/result.hpp"

namespace config {

// Enumerators have no explicit values, so they count from 0 and must stay in step with the names
// array below. Inserting one in the middle without inserting its name at the same place would
// shift the meaning of those after it.
enum class CursorStyle : std::uint8_t { Block, Bar, Underline };
enum class UnfocusedCursor : std::uint8_t { Hollow, Solid, Hidden };
enum class Titlebar : std::uint8_t { Native, Hidden };
enum class NewTabDirectory : std::uint8_t { Pwd, Home };
enum class FontWeight : std::uint8_t { Normal, Medium, Bold };
enum class OptionAsMeta : std::uint8_t { None, Left, Right, Both };
enum class OpenIn : std::uint8_t { Tab, Split };
enum class StatusBarPosition : std::uint8_t { Top, Bottom };
enum class StatusBarTab : std::uint8_t { Number, Name };
enum class CloseLast : std::uint8_t { Workspace, NewTab };
enum class BellMode : std::uint8_t { None, Sound, Visual };
enum class SegmentKind : std::uint8_t { Cwd, Git, ExitStatus, Time, User, Host, Duration, Text, Env };
enum class CwdStyle : std::uint8_t { Full, TruncateToRepo, Basename };

// Declared but not defined: an enum without a specialization has no `names`, fails ConfigEnum, and
// is rejected at compile time where it is used.
template <class E>
struct EnumNames;

template <>
struct EnumNames<CursorStyle> {
  static constexpr std::array<std::string_view, 3> names{"block", "bar", "underline"};
};

template <>
struct EnumNames<UnfocusedCursor> {
  static constexpr std::array<std::string_view, 3> names{"hollow", "solid", "hidden"};
};

template <>
struct EnumNames<Titlebar> {
  static constexpr std::array<std::string_view, 2> names{"native", "hidden"};
};

template <>
struct EnumNames<NewTabDirectory> {
  static constexpr std::array<std::string_view, 2> names{"pwd", "home"};
};

template <>
struct EnumNames<FontWeight> {
  static constexpr std::array<std::string_view, 3> names{"normal", "medium", "bold"};
};

template <>
struct EnumNames<OptionAsMeta> {
  static constexpr std::array<std::string_view, 4> names{"none", "left", "right", "both"};
};

template <>
struct EnumNames<OpenIn> {
  static constexpr std::array<std::string_view, 2> names{"tab", "split"};
};

template <>
struct EnumNames<StatusBarPosition> {
  static constexpr std::array<std::string_view, 2> names{"top", "bottom"};
};

template <>
struct EnumNames<StatusBarTab> {
  static constexpr std::array<std::string_view, 2> names{"number", "name"};
};

template <>
struct EnumNames<CloseLast> {
  static constexpr std::array<std::string_view, 2> names{"workspace", "new_tab"};
};

template <>
struct EnumNames<BellMode> {
  static constexpr std::array<std::string_view, 3> names{"none", "sound", "visual"};
};

template <>
struct EnumNames<SegmentKind> {
  // The longest list: ExitStatus is the third enumerator, value 2, and names[2] is "exit_status".
  static constexpr std::array<std::string_view, 9> names{"cwd", "git", "exit_status", "time", "user", "host", "duration", "text", "env"};
};

template <>
struct EnumNames<CwdStyle> {
  static constexpr std::array<std::string_view, 3> names{"full", "truncate_to_repo", "basename"};
};

template <class E>
concept ConfigEnum = requires { EnumNames<E>::names; };

// The snake-case name of a choice, as config.toml writes it.
template <ConfigEnum E>
constexpr std::string_view to_string(E e) {
  // The index is not range-checked, so `e` must be a declared enumerator, not an arbitrary integer
  // cast to E.
  return EnumNames<E>::names[static_cast<std::size_t>(e)];
}

// Reads one enumerated value, written as a string ("bar") or in table form
// ({ bar = {} }, a [x.bar] header); yields the index of the chosen name.
Result<std::size_t> read_enum(const toml::Value& value, std::span<const std::string_view> names);

// Typed front end: the two-argument call selects the overload above, with the array converting to
// a span. For CursorStyle, "bar" yields index 1, and the cast gives CursorStyle::Bar. Errors pass
// on unchanged, with their position.
template <ConfigEnum E>
Result<E> read_enum(const toml::Value& value) {
  auto index = read_enum(value, EnumNames<E>::names);
  if (!index) return Failure{index.error()};
  return static_cast<E>(*index);
}

}  // namespace config
