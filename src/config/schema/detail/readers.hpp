#pragma once
// The reading rules shared by every record: plain value readers, and a record
// reader driven by a table of fields (name, how to read it, where it goes).
// A record is read by key from a table (file order, unknown keys refused) or
// by position from an array; keys not given keep the default record's value.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/schema/detail/messages.hpp"
#include "config/schema/result.hpp"

namespace config::detail {

Result<bool> read_bool(const toml::Value& v);
Result<float> read_f32(const toml::Value& v);        // integers accepted
Result<std::uint64_t> read_u64(const toml::Value& v);    // named "u64" in errors
Result<std::uint64_t> read_usize(const toml::Value& v);  // named "usize" in errors
Result<std::string> read_string(const toml::Value& v);
Result<std::vector<std::string>> read_string_list(const toml::Value& v);

// A list of records or other values: an inline array or [[name]] headers.
template <class T, Result<T> (*Read)(const toml::Value&)>
Result<std::vector<T>> read_list(const toml::Value& v) {
  if (!v.is_array()) return Failure{invalid_type(v, "a sequence")};
  std::vector<T> out;
  out.reserve(v.items.size());
  for (const auto& item : v.items) {
    auto element = Read(item);
    if (!element) return Failure{element.error()};
    out.push_back(std::move(*element));
  }
  return out;
}

template <class R>
struct Field {
  std::string_view name;
  Result<void> (*read)(const toml::Value& value, R& into);
};

template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Record = R;
};

// A field stored at `Member`, read by `Read` (any function taking a value and
// returning a Result whose value assigns to the member).
template <auto Member, auto Read>
constexpr Field<typename MemberOf<decltype(Member)>::Record> field(std::string_view name) {
  using R = typename MemberOf<decltype(Member)>::Record;
  return {name, [](const toml::Value& value, R& into) -> Result<void> {
            auto read = Read(value);
            if (!read) return std::move(read).error();
            into.*Member = std::move(*read);
            return {};
          }};
}

// The key name a datetime shows to a record: the reader underneath hands a
// datetime over as a one-key table.
inline constexpr std::string_view datetime_key = "$__toml_private_datetime";

template <class R, std::size_t N>
std::array<std::string_view, N> field_names(const std::array<Field<R>, N>& fields) {
  std::array<std::string_view, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = fields[i].name;
  return out;
}

// Reads a record starting from `initial` (its default record).
template <class R, std::size_t N>
Result<R> read_record(const toml::Value& v, std::string_view type_name,
                      const std::array<Field<R>, N>& fields, R initial) {
  if (v.is_table()) {
    for (const auto& entry : v.entries) {
      const Field<R>* f = nullptr;
      for (const auto& candidate : fields) {
        if (candidate.name == entry.key) {
          f = &candidate;
          break;
        }
      }
      if (f == nullptr) return Failure{unknown_field(entry.key, entry.key_pos, field_names(fields))};
      if (auto read = f->read(entry.value, initial); !read) return Failure{std::move(read).error()};
    }
    return initial;
  }
  if (v.is_array()) {
    // Elements past the last field are ignored.
    for (std::size_t i = 0; i < v.items.size() && i < N; ++i) {
      if (auto read = fields[i].read(v.items[i], initial); !read) return Failure{std::move(read).error()};
    }
    return initial;
  }
  if (v.kind == toml::Kind::Datetime)
    return Failure{unknown_field(datetime_key, v.pos, field_names(fields))};
  return Failure{invalid_type(v, type_name)};
}

}  // namespace config::detail
