/*
 * Turns saved workspaces into JSON text and prunes records that were read back. Writing walks
 * workspaces, tabs and each layout recursively through one Writer, which holds the growing text,
 * the depth and whether the next item needs a comma. Cleaning edits the records in place from the
 * bottom up: layouts first, then tabs, then workspaces, so each level can drop what the level
 * below emptied. The writing half does no cleaning and writes the layouts as it is given them.
 */
#include "app/saved_workspaces.hpp"

#include <charconv>
#include <cmath>
#include <utility>

#include "unicode/utf8.hpp"

namespace zelta::app {
namespace {

// Pretty JSON with two spaces per level, written member by member.
class Writer {
 public:
  std::string take() { return std::move(out_); }

  // No newline is written here; the first item() adds it, so a container that gets no items can
  // close on the same line as "[]".
  void open(char bracket) {
    out_ += bracket;
    ++depth_;
    first_ = true;
  }
  // `empty` must match what was written, since the writer does not count items. Clearing first_
  // afterwards marks the closed container as an item of its parent, so the next sibling gets its
  // comma without a stack of flags.
  void close(char bracket, bool empty) {
    --depth_;
    if (!empty) {
      out_ += '\n';
      indent();
    }
    out_ += bracket;
    first_ = false;
  }
  // The separator and indent before an element or a member.
  void item() {
    if (!first_) out_ += ',';
    out_ += '\n';
    indent();
    first_ = false;
  }
  void key(std::string_view k) {
    item();
    text(k);
    out_ += ": ";
  }
  void text(std::string_view s) {
    // Only a malformed text pays for the copy.
    std::string repaired;
    // `repaired` lives outside the condition because `s` views it for the rest of the function.
    if (!unicode::valid_utf8(s)) s = repaired = unicode::to_valid_utf8(s);
    out_ += '"';
    std::size_t plain = 0;  // start of the run not yet written
    // Copies whole runs between escapes. For a, newline, b: at i = 1 the run "a" is appended,
    // plain becomes 2, the escape follows, and the tail "b" is appended after the loop.
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      out_.append(s.substr(plain, i - plain));
      plain = i + 1;
      switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default: {
          static constexpr char hex[] = "0123456789abcdef";
          out_ += "\\u00";
          out_ += hex[c >> 4];
          out_ += hex[c & 0xf];
        }
      }
    }
    out_.append(s.substr(plain));
    out_ += '"';
  }
  void number(std::uint64_t n) { out_ += std::to_string(n); }
  // The shortest text that reads back as the same float. A ratio that is
  // not finite is written 0, which the reader turns into even ratios.
  void ratio(float r) {
    if (!std::isfinite(r)) r = 0;
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, r).ptr;
    out_.append(buf, end);
  }
  // Nothing is escaped or quoted, so the caller must pass valid JSON.
  void raw(std::string_view s) { out_ += s; }

 private:
  void indent() { out_.append(2 * static_cast<std::size_t>(depth_), ' '); }

  std::string out_;
  int depth_ = 0;
  bool first_ = true;
};

constexpr std::string_view axis_name(panes::Axis axis) {
  return axis == panes::Axis::Horizontal ? "horizontal" : "vertical";
}

void write_pane(Writer& w, const panes::SavedPane& pane) {
  w.open('{');
  w.key("cwd");
  w.text(pane.cwd);
  // The policy and label are nested here because they only apply to a command; the default policy
  // is left out.
  if (pane.command) {
    w.key("command");
    w.text(*pane.command);
    if (pane.on_exit != panes::OnExit::Shell) {
      w.key("on_exit");
      w.text(pane.on_exit == panes::OnExit::Close ? "close" : "restart");
    }
    if (pane.label) {
      w.key("label");
      w.text(*pane.label);
    }
  }
  if (pane.preview) {
    w.key("preview");
    w.text(*pane.preview);
  }
  if (pane.whats_new) {
    w.key("whats_new");
    w.raw("true");
  }
  if (pane.picture) {
    w.key("picture");
    w.text(*pane.picture);
  }
  w.close('}', false);
}

void write_node(Writer& w, const panes::Node<panes::SavedPane>& node) {
  w.open('{');
  if (const panes::SavedPane* pane = node.leaf()) {
    w.key("leaf");
    write_pane(w, *pane);
  } else {
    const auto& split = *node.split();
    w.key("split");
    w.open('{');
    w.key("axis");
    w.text(axis_name(split.axis));
    w.key("children");
    w.open('[');
    for (const auto& child : split.children) {
      w.item();
      write_node(w, child);
    }
    w.close(']', split.children.empty());
    w.key("ratios");
    w.open('[');
    for (const float r : split.ratios) {
      w.item();
      w.ratio(r);
    }
    w.close(']', split.ratios.empty());
    w.close('}', false);
  }
  w.close('}', false);
}

// Removes empty splits, lifts one-child splits and drops the policy of a
// pane without a command; false when no leaf is left.
bool clean_layout(panes::Node<panes::SavedPane>& node) {
  auto* split = node.split();
  if (split == nullptr) {
    // A policy without a command means nothing, and is not written.
    auto& pane = std::get<panes::SavedPane>(node.value);
    if (!pane.command) {
      pane.on_exit = panes::OnExit::Shell;
      pane.label.reset();
    }
    return true;
  }
  // Decided before any erase changes the counts. Ratios that never matched the children are not
  // erased by index.
  const bool paired = split->ratios.size() == split->children.size();
  // Runs backwards so that an erase shifts only children already visited.
  for (std::size_t i = split->children.size(); i-- > 0;) {
    if (clean_layout(split->children[i])) continue;
    split->children.erase(split->children.begin() + static_cast<std::ptrdiff_t>(i));
    if (paired) split->ratios.erase(split->ratios.begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (split->children.empty()) return false;
  if (split->children.size() == 1) {
    // The child is owned by the split inside `node`, so it is moved out before the assignment
    // destroys that split. `split` dangles afterwards, hence the immediate return. The child was
    // already cleaned by the loop.
    panes::Node<panes::SavedPane> only = std::move(split->children.front());
    node = std::move(only);
    return true;
  }
  panes::detail::normalize_one(split->ratios, split->children.size());
  return true;
}

}  // namespace

std::string write_workspaces_json(const std::vector<RawWorkspace>& workspaces) {
  Writer w;
  w.open('{');
  w.key("version");
  w.number(workspaces_file_version);
  w.key("workspaces");
  w.open('[');
  for (const RawWorkspace& workspace : workspaces) {
    w.item();
    w.open('{');
    w.key("name");
    w.text(workspace.name);
    w.key("active_tab");
    w.number(workspace.active_tab);
    w.key("tabs");
    w.open('[');
    for (const RawTab& tab : workspace.tabs) {
      w.item();
      w.open('{');
      w.key("layout");
      write_node(w, tab.layout);
      w.key("active");
      w.number(tab.active);
      if (tab.title) {
        w.key("title");
        w.text(*tab.title);
      }
      w.close('}', false);
    }
    w.close(']', workspace.tabs.empty());
    w.close('}', false);
  }
  w.close(']', workspaces.empty());
  w.close('}', false);
  return w.take();
}

void clean_saved_workspaces(std::vector<RawWorkspace>& workspaces) {
  for (RawWorkspace& workspace : workspaces) {
    for (std::size_t t = workspace.tabs.size(); t-- > 0;) {
      if (clean_layout(workspace.tabs[t].layout)) continue;
      workspace.tabs.erase(workspace.tabs.begin() + static_cast<std::ptrdiff_t>(t));
      // With active_tab 2, removing tab 0 makes it 1, still the same tab. Removing a tab at or
      // after the active one leaves the index alone.
      if (t < workspace.active_tab) --workspace.active_tab;
    }
  }
  // Runs last, because the loop above may have taken a workspace's final tab.
  std::erase_if(workspaces, [](const RawWorkspace& w) { return w.tabs.empty(); });
}

}  // namespace zelta::app
