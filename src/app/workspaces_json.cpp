// The one place that includes nlohmann/json: its SAX parser feeds a small
// tree of our own that keeps every member, so a known member given twice is
// seen (the library's own tree keeps the last one silently). The typed
// records are then read off that tree.

#include "app/workspaces_json.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelta::app {
namespace {

using nlohmann::json;

// `kind` tells which of the other fields holds the value; the rest keep their defaults. In an
// object, `keys[k]` belongs to `items[k]`, and a repeated key simply appears twice.
struct Value {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string s;
  std::vector<std::string> keys;  // objects: one per item, in file order
  std::vector<Value> items;       // array elements or object values

  static Value of(Kind kind) {
    Value v;
    v.kind = kind;
    return v;
  }
};

// Builds the tree; refuses binary values and nesting past the limit.
class TreeBuilder {
 public:
  // The parser calls these members as it meets each part of the text, and a false result stops the
  // parse. Scalars go straight to `add`; containers wait on the stack until their end is reached.
  bool null() { return add(Value{}); }
  bool boolean(bool v) {
    Value x = Value::of(Value::Kind::Bool);
    x.b = v;
    return add(std::move(x));
  }
  bool number_integer(json::number_integer_t v) {
    Value x = Value::of(Value::Kind::Signed);
    x.i = v;
    return add(std::move(x));
  }
  bool number_unsigned(json::number_unsigned_t v) {
    Value x = Value::of(Value::Kind::Unsigned);
    x.u = v;
    return add(std::move(x));
  }
  bool number_float(json::number_float_t v, const json::string_t&) {
    Value x = Value::of(Value::Kind::Float);
    x.f = v;
    return add(std::move(x));
  }
  bool string(json::string_t& v) {
    Value x = Value::of(Value::Kind::String);
    // The parser passes its string by non-const reference, so the text can be moved out instead of
    // copied.
    x.s = std::move(v);
    return add(std::move(x));
  }
  bool binary(json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Value::Kind::Object); }
  bool key(json::string_t& k) {
    // The key goes in now and its value follows through `add`, which keeps the two lists in step.
    // A nested container arrives late, when it closes, but still before the next key of this
    // object.
    stack_.back().keys.push_back(std::move(k));
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  std::optional<Value> take() { return std::move(root_); }

 private:
  bool open(Value::Kind kind) {
    // The stack holds the containers still open, so 256 may be nested and the 257th is refused.
    // This also bounds the recursion of `read_node` later on.
    if (stack_.size() >= max_json_depth) return false;
    stack_.push_back(Value::of(kind));
    return true;
  }
  bool close() {
    // Taken off the stack before `add`, which then sees the parent on top, or an empty stack if
    // this was the root.
    Value done = std::move(stack_.back());
    stack_.pop_back();
    return add(std::move(done));
  }
  bool add(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
    } else {
      stack_.back().items.push_back(std::move(v));
    }
    return true;
  }

  // Containers begun but not yet ended, outermost first.
  std::vector<Value> stack_;
  std::optional<Value> root_;
};

// A record's members, by position in its member list; null where absent.
// Objects: unknown keys skipped, a known one twice fails. Arrays: from the
// required members' count to the full list.
template <std::size_t N>
bool members(const Value& v, const std::array<const char*, N>& names, std::size_t required,
             std::array<const Value*, N>& out) {
  // Callers pass an array without initial values, and null is what marks a member as absent.
  out.fill(nullptr);
  if (v.kind == Value::Kind::Object) {
    for (std::size_t k = 0; k < v.keys.size(); ++k) {
      // The inner loop compares each key with the whole list, so an unknown key matches nothing
      // and may even repeat. The pointers stored point into `v` and last only as long as it does.
      for (std::size_t m = 0; m < N; ++m) {
        if (v.keys[k] != names[m]) continue;
        if (out[m] != nullptr) return false;
        out[m] = &v.items[k];
      }
    }
  } else if (v.kind == Value::Kind::Array) {
    // Position alone decides here, so required names must come first in the list and its order is
    // part of the file format. A tab with two required members of three may be [layout, active] or
    // [layout, active, title].
    if (v.items.size() < required || v.items.size() > N) return false;
    for (std::size_t m = 0; m < v.items.size(); ++m) out[m] = &v.items[m];
  } else {
    return false;
  }
  // Checks presence only. A member given as null has a pointer here, and the reader of that member
  // decides whether null will do.
  for (std::size_t m = 0; m < required; ++m)
    if (out[m] == nullptr) return false;
  return true;
}

bool read_unsigned(const Value* v, std::uint64_t& out) {
  if (v->kind == Value::Kind::Unsigned) {
    out = v->u;
    return true;
  }
  // The parser reports plain non-negative integers as unsigned, but "-0" comes as signed and is
  // accepted here as 0. A float such as 3.0 is not.
  if (v->kind == Value::Kind::Signed && v->i >= 0) {
    out = static_cast<std::uint64_t>(v->i);
    return true;
  }
  return false;
}

// The range check matters where `size_t` is narrower than 64 bits. Whether the index fits its list
// is not decided here.
bool read_index(const Value* v, std::size_t& out) {
  std::uint64_t n = 0;
  if (!read_unsigned(v, n) || n > std::numeric_limits<std::size_t>::max()) return false;
  out = static_cast<std::size_t>(n);
  return true;
}

// Absent or null: none.
bool read_optional_text(const Value* v, std::optional<std::string>& out) {
  if (v == nullptr || v->kind == Value::Kind::Null) return true;
  if (v->kind != Value::Kind::String) return false;
  out = v->s;
  return true;
}

// A unit variant: its name as a string, or an object of that one key with null.
template <std::size_t N>
std::optional<std::size_t> variant_index(const Value* v, const std::array<const char*, N>& names) {
  const std::string* name = nullptr;
  if (v->kind == Value::Kind::String) {
    name = &v->s;
  } else if (v->kind == Value::Kind::Object && v->items.size() == 1 && v->items[0].kind == Value::Kind::Null) {
    name = &v->keys[0];
  }
  if (name == nullptr) return std::nullopt;
  for (std::size_t k = 0; k < N; ++k)
    if (*name == names[k]) return k;
  return std::nullopt;
}

constexpr std::array<const char*, 2> axis_names{"horizontal", "vertical"};
// The position of a name here is the number cast to `panes::OnExit`, and also the number a file
// may hold instead, so the order must match the enumerators.
constexpr std::array<const char*, 3> on_exit_names{"shell", "close", "restart"};

bool read_on_exit(const Value* v, panes::OnExit& out) {
  std::uint64_t n = 0;
  std::optional<std::size_t> k;
  // Given as 0 to 2 or by name: 1 and "close" mean the same. A number such as 3 leaves `k` empty
  // and fails.
  if (read_unsigned(v, n)) {
    if (n <= 2) k = static_cast<std::size_t>(n);
  } else {
    k = variant_index(v, on_exit_names);
  }
  if (!k) return false;
  out = static_cast<panes::OnExit>(*k);
  return true;
}

bool read_leaf(const Value& v, panes::SavedPane& out) {
  // A bare string is a pane of which only the directory is known; the rest keeps its defaults.
  if (v.kind == Value::Kind::String) {
    out.cwd = v.s;
    return true;
  }
  // Only `cwd` is required, so the array form may have one to seven values. The indices used below
  // follow this order of names.
  std::array<const Value*, 7> m;
  if (!members(v, std::array<const char*, 7>{"cwd", "command", "on_exit", "preview", "whats_new", "picture", "label"},
               1, m))
    return false;
  if (m[0]->kind != Value::Kind::String) return false;
  out.cwd = m[0]->s;
  if (!read_optional_text(m[1], out.command) || !read_optional_text(m[3], out.preview) ||
      !read_optional_text(m[5], out.picture) || !read_optional_text(m[6], out.label))
    return false;
  if (m[4] != nullptr && m[4]->kind != Value::Kind::Null) {
    if (m[4]->kind != Value::Kind::Bool) return false;
    out.whats_new = m[4]->b;
  }
  // An absent `on_exit` keeps the default, but null is an error, unlike for the optional members
  // above.
  return m[2] == nullptr || read_on_exit(m[2], out.on_exit);
}

// Declared ahead because nodes and splits read each other: a split's children are nodes again.
bool read_node(const Value& v, panes::Node<panes::SavedPane>& out);

bool read_split(const Value& v, panes::Node<panes::SavedPane>::Split& out) {
  std::array<const Value*, 3> m;
  if (!members(v, std::array<const char*, 3>{"axis", "children", "ratios"}, 2, m)) return false;
  const std::optional<std::size_t> axis = variant_index(m[0], axis_names);
  if (!axis) return false;
  out.axis = static_cast<panes::Axis>(*axis);
  if (m[1]->kind != Value::Kind::Array) return false;
  for (const Value& child : m[1]->items) {
    // A node cannot be made empty, so it starts as a default leaf that `read_node` replaces.
    panes::Node<panes::SavedPane> node{panes::SavedPane{}};
    if (!read_node(child, node)) return false;
    out.children.push_back(std::move(node));
  }
  // Absent or null ratios leave the list empty, and the split is still read.
  if (m[2] == nullptr || m[2]->kind == Value::Kind::Null) return true;
  if (m[2]->kind != Value::Kind::Array) return false;
  for (const Value& r : m[2]->items) {
    // JSON writes 1 and 0.5 as different kinds of number, and both are valid ratios.
    switch (r.kind) {
      case Value::Kind::Unsigned: out.ratios.push_back(static_cast<float>(r.u)); break;
      case Value::Kind::Signed: out.ratios.push_back(static_cast<float>(r.i)); break;
      case Value::Kind::Float: out.ratios.push_back(static_cast<float>(r.f)); break;
      default: return false;
    }
  }
  return true;
}

bool read_node(const Value& v, panes::Node<panes::SavedPane>& out) {
  // A node is an object with exactly one key, which names its kind. Unlike in the records, an
  // extra unknown key is refused here.
  if (v.kind != Value::Kind::Object || v.items.size() != 1) return false;
  if (v.keys[0] == "leaf") {
    panes::SavedPane pane;
    if (!read_leaf(v.items[0], pane)) return false;
    out = panes::Node<panes::SavedPane>(std::move(pane));
    return true;
  }
  if (v.keys[0] == "split") {
    panes::Node<panes::SavedPane>::Split split;
    if (!read_split(v.items[0], split)) return false;
    out = panes::Node<panes::SavedPane>(std::move(split));
    return true;
  }
  return false;
}

bool read_tab(const Value& v, RawTab& out) {
  std::array<const Value*, 3> m;
  if (!members(v, std::array<const char*, 3>{"layout", "active", "title"}, 2, m)) return false;
  return read_node(*m[0], out.layout) && read_index(m[1], out.active) && read_optional_text(m[2], out.title);
}

bool read_workspace(const Value& v, RawWorkspace& out) {
  std::array<const Value*, 3> m;
  // All three members are required, so the array form must have exactly three values, in this
  // order.
  if (!members(v, std::array<const char*, 3>{"name", "active_tab", "tabs"}, 3, m)) return false;
  if (m[0]->kind != Value::Kind::String || m[2]->kind != Value::Kind::Array) return false;
  out.name = m[0]->s;
  if (!read_index(m[1], out.active_tab)) return false;
  for (const Value& t : m[2]->items) {
    RawTab tab{std::nullopt, panes::Node<panes::SavedPane>(panes::SavedPane{}), 0};
    if (!read_tab(t, tab)) return false;
    out.tabs.push_back(std::move(tab));
  }
  return true;
}

bool read_workspace_list(const Value& v, std::vector<RawWorkspace>& out) {
  if (v.kind != Value::Kind::Array) return false;
  for (const Value& w : v.items) {
    RawWorkspace workspace;
    if (!read_workspace(w, workspace)) return false;
    out.push_back(std::move(workspace));
  }
  return true;
}

bool read_file(const Value& v, SavedFile& out) {
  std::array<const Value*, 2> m;
  if (!members(v, std::array<const char*, 2>{"version", "workspaces"}, 2, m)) return false;
  std::uint64_t version = 0;
  // Any version that fits 32 bits is accepted and passed on; the same reading rules apply to all
  // of them.
  if (!read_unsigned(m[0], version) || version > std::numeric_limits<std::uint32_t>::max()) return false;
  out.version = static_cast<std::uint32_t>(version);
  return read_workspace_list(*m[1], out.workspaces);
}

}  // namespace

std::optional<SavedFile> read_workspaces_json(std::string_view text) {
  TreeBuilder builder;
  // The last two arguments demand that the text ends after the value and refuse comments.
  if (!json::sax_parse(text, &builder, json::input_format_t::json, true, false)) return std::nullopt;
  const std::optional<Value> root = builder.take();
  if (!root) return std::nullopt;
  SavedFile file;
  // A bare array is tried here first, since a record may be an array too. One of exactly two
  // workspaces has the right length, but its first item is no number, so it fails and goes on to
  // the older form.
  if (read_file(*root, file)) return file;
  // The oldest form: the bare array of workspaces.
  file = SavedFile{1, {}};
  // The record was made anew above because the failed attempt may have filled part of it. An empty
  // array ends here as version 1 with no workspaces.
  if (read_workspace_list(*root, file.workspaces)) return file;
  return std::nullopt;
}

}  // namespace zelta::app
