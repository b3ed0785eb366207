// Fuzzes the format-preserving TOML editor on documents it did not write. The
// input is four NUL-separated fields and the document:
//   <op> NUL <table> NUL <key> NUL <value> NUL <document>
// op '0' sets table.key to the string value, '1' replaces the table with
// { key = value, flag = true }, anything else only asks how table is written.
// Every edit is read back: a document that no longer parses, a value that is
// not where it was put, or any other key that changed is a crash. So is
// form_of disagreeing with the reader, and an edit refused as breaking the
// document when nothing in the document stands in its way.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "config/toml/document.hpp"
#include "config/toml_edit.hpp"
#include "fuzz_support.hpp"

namespace {

using config::TomlForm;
using config::toml::Kind;
using config::toml::Value;

// The value as text, positions left out, so two readings compare.
void dump(const Value& v, std::string& out) {
  out += std::to_string(static_cast<int>(v.kind));
  out += '(';
  switch (v.kind) {
    case Kind::String:
    case Kind::Datetime: out += v.text; break;
    case Kind::Integer: out += std::to_string(v.integer); break;
    case Kind::Boolean: out += v.boolean ? "true" : "false"; break;
    case Kind::Float: {
      std::uint64_t bits = 0;
      std::memcpy(&bits, &v.number, sizeof bits);
      out += std::to_string(bits);
      break;
    }
    default: break;
  }
  for (const auto& item : v.items) dump(item, out);
  for (const auto& e : v.entries) {
    out += std::to_string(e.key.size()) + ":" + e.key + "=";
    dump(e.value, out);
  }
  out += ')';
}

// `v` without its entry `key`, as text. A table that held only the key, an
// empty one and one that never existed read alike.
std::string dump_without(const Value* v, std::string_view key) {
  if (v == nullptr) return "empty table";
  Value copy = *v;
  std::erase_if(copy.entries, [&](const config::toml::Entry& e) { return e.key == key; });
  if (copy.entries.empty() && copy.is_table()) return "empty table";
  std::string out;
  dump(copy, out);
  return out;
}

bool form_matches(TomlForm form, const Value* v) {
  if (v == nullptr) return form == TomlForm::Absent;
  switch (v->kind) {
    case Kind::Table: return form == TomlForm::Table || form == TomlForm::DottedKeys;
    case Kind::InlineTable: return form == TomlForm::InlineTable;
    case Kind::Array: return form == TomlForm::Array;
    case Kind::ArrayOfTables: return form == TomlForm::ArrayOfTables;
    default: return form == TomlForm::OtherValue;
  }
}

Value reread(const std::string& text) {
  config::toml::Parsed p = config::toml::parse(text);
  fuzz::expect(p.ok(), "the edited document parses");
  return std::move(p.value());
}

bool refused_as_breaking(const config::TomlEditError& e) {
  return e.message.starts_with("the edit would break the document");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = fuzz::text(data, size);
  const std::string_view op = fuzz::next_field(rest);
  const std::string table(fuzz::next_field(rest));
  const std::string key(fuzz::next_field(rest));
  const std::string value(fuzz::next_field(rest));
  const std::string document(rest);

  const config::toml::Parsed before = config::toml::parse(document);
  auto parsed = config::TomlEditor::parse(document);
  fuzz::expect(before.ok() == parsed.ok(),
               "the editor takes exactly the documents the reader takes");
  if (!before.ok()) return 0;
  config::TomlEditor editor = std::move(parsed.value());
  const Value* old_table = before.value().find(table);
  fuzz::expect(form_matches(editor.form_of(table), old_table), "form_of agrees with the reader");
  // The edits write strings and keys as given; the document stays UTF-8.
  if (!fuzz::is_utf8(table) || !fuzz::is_utf8(key) || !fuzz::is_utf8(value)) return 0;

  if (op == "0") {
    const TomlForm form = editor.form_of(table);
    const auto edited = editor.set_string(table, key, value);
    if (!edited) {
      fuzz::expect(editor.text() == document, "a refused edit leaves the text");
      const bool holds_keys = form == TomlForm::Absent || form == TomlForm::Table ||
                              form == TomlForm::DottedKeys || form == TomlForm::InlineTable;
      if (!holds_keys) return 0;
      // Only a key already written as a table of its own stands in the way.
      const Value* old = old_table == nullptr ? nullptr : old_table->find(key);
      fuzz::expect(refused_as_breaking(edited.error()) && old != nullptr &&
                       (old->is_table() || old->kind == Kind::ArrayOfTables),
                   "set_string refuses only a key that is a table already");
      return 0;
    }
    const Value after = reread(editor.text());
    const Value* new_table = after.find(table);
    fuzz::expect(new_table != nullptr && new_table->is_table(), "the table is there");
    const Value* set = new_table->find(key);
    fuzz::expect(set != nullptr && set->kind == Kind::String && set->text == value,
                 "the key holds the string");
    fuzz::expect(dump_without(&before.value(), table) == dump_without(&after, table),
                 "set_string leaves the other tables");
    fuzz::expect(dump_without(old_table, key) == dump_without(new_table, key),
                 "set_string leaves the table's other keys");
  } else if (op == "1") {
    std::vector<std::pair<std::string, config::TomlEditValue>> entries{{key, value}};
    if (key != "flag") entries.emplace_back("flag", true);
    fuzz::expect(editor.replace_table(table, entries).ok(), "replace_table succeeds");
    const Value after = reread(editor.text());
    const Value* new_table = after.find(table);
    fuzz::expect(new_table != nullptr && new_table->kind == Kind::Table, "the table is a table");
    fuzz::expect(new_table->entries.size() == entries.size(), "the table holds only its entries");
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& e = new_table->entries[i];
      fuzz::expect(e.key == entries[i].first, "the entries keep their order");
      if (const auto* s = std::get_if<std::string>(&entries[i].second))
        fuzz::expect(e.value.kind == Kind::String && e.value.text == *s, "a string entry");
      else
        fuzz::expect(e.value.kind == Kind::Boolean && e.value.boolean, "a boolean entry");
    }
    fuzz::expect(dump_without(&before.value(), table) == dump_without(&after, table),
                 "replace_table leaves the other tables");
  }
  return 0;
}
