#pragma once
// A pane's pictures on the UI thread: the image messages of the PTY thread
// applied to the pane's ImageStore, each picture decoded on the background
// executor (a few at a time, in the order they came, within the pane's
// decode_slots), eviction under `images.memory_limit`, and the pictures that leave
// the store handed back to the UI framework (whose renderer then drops their
// textures) once the current update is over.
// Threads: the UI thread, inside updates of the pane; a decode runs on the
// background executor with the data it takes from its picture's claim
// (none, once the picture has gone) and comes back through a weak handle of
// the pane.

#include <vector>

#include "terminal/graphics/image_registry.hpp"
#include "terminal/mod/pane.hpp"
#include "ui/app.hpp"
#include "ui/image.hpp"

namespace zelta::terminal {

// One image message, in the order the PTY thread sent them.
void on_image_message(TerminalPane& pane, graphics::ImageMsg msg, ui::Context<TerminalPane>& cx);

// Evicts pictures until the decoded bytes are within the configured limit
// (`force`: also the pictures that left the grid while under it) and tells
// the PTY thread which ids to forget.
void enforce_image_memory(TerminalPane& pane, bool force, ui::Context<TerminalPane>& cx);

// Takes every picture out of the store and releases them: for a pane whose
// shell starts again.
void clear_images(TerminalPane& pane, ui::Context<TerminalPane>& cx);

// Drops the pictures after the current update, so no frame being built
// still points at them; the renderer forgets their textures once the last
// handle is gone.
void release_pictures(ui::App& app, std::vector<ui::ImageHandle> pictures);

}  // namespace zelta::terminal
