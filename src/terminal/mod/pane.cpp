/*
 * Picks the terminal a pane shows and builds the pane entity from its seed. Building runs in two
 * steps: the record is filled first, then an update of the finished entity starts the child, the
 * git probe and the cursor blink, which need the pane's context.
 */
#include "terminal/mod/pane.hpp"

#include "terminal/mod/pane_images.hpp"
#include "terminal/mod/process_watch.hpp"
#include "terminal/mod/spawn.hpp"
#include "terminal/mod/timers.hpp"

namespace zelta::terminal {

vt::Locked<vt::Term>* shown_term(const TerminalPane& pane) {
  if (pane.pty) return &pane.pty->term();
  return pane.ended_term.get();
}

ui::Entity<TerminalPane> TerminalPane::build(ui::App& app, Seed seed) {
  ui::Entity<TerminalPane> entity =
      app.new_entity<TerminalPane>([&seed, &app](ui::Context<TerminalPane>&) {
        TerminalPane pane;
        // The log's capacity is the configuration's when the pane is made.
        if (seed.config) pane.command_log = CommandLog(seed.config->commands.max_entries);
        // Moves the configuration out of the seed, so the log above has to be sized before this.
        pane.config = std::move(seed.config);
        pane.theme = std::move(seed.theme);
        pane.start_dir = std::move(seed.start_dir);
        // Copied from the pane, as the seed's own string was moved away just above.
        pane.cwd = pane.start_dir;
        pane.command = std::move(seed.command);
        pane.tree_root = std::move(seed.tree_root);
        if (seed.grid) pane.grid = *seed.grid;
        pane.last_cwd_poll = app.now();
        pane.last_title_poll = app.now();
        pane.last_input = app.now();
        return pane;
      });
  // The pictures go back to the framework with the pane; lasts as long as the entity.
  app.observe_release(entity, [](TerminalPane& pane, ui::App& app) {
       release_pictures(app, drain_images(pane.images));
     }).detach();
  entity.update(app, [&seed](TerminalPane& pane, ui::Context<TerminalPane>& cx) {
    // A child already started wins over the background queue, so it is handed to spawn_pty at
    // once.
    if (seed.takeovers && !seed.early) {
      spawn_pty_in_background(pane, cx, std::move(seed.takeovers));
    } else {
      spawn_pty(pane, cx, std::move(seed.early));
    }
    probe_git_root(pane, cx);
    start_cursor_blink(cx);
  });
  return entity;
}

}  // namespace zelta::terminal
