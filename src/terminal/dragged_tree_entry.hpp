#pragma once
// The payload of a file tree row being dragged: the entry's full path. A
// terminal pane that receives it types the path at the prompt.

#include <string>

namespace zelta::terminal {

struct DraggedTreeEntry {
  std::string path;
};

}  // namespace zelta::terminal
