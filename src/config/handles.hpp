#pragma once
// Shared handles to the immutable Config and Theme records. A window's root
// view, its panes and its file tree hold the same records; a reload swaps the
// handles and never changes a record in place. UI thread only.

#include <memory>

#include "config/schema/config.hpp"
#include "config/theme/theme.hpp"

namespace config {

using ConfigRef = std::shared_ptr<const Config>;
using ThemeRef = std::shared_ptr<const Theme>;

}  // namespace config
