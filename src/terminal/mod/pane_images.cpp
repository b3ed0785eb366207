/*
 * Moves pictures between the PTY thread's messages, the pane's store and the background decoders.
 * An added image becomes a pending entry and a queued job; start_decodes launches what the slots
 * allow, and each result returns to a pane update that stores it, checks the memory limit and
 * starts more jobs. Handles that leave the store go through release_pictures, which puts off their
 * destruction.
 */
#include "terminal/mod/pane_images.hpp"

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "terminal/event_loop/pty_handle.hpp"
#include "terminal/images/image_store.hpp"
#include "vt/term.hpp"

namespace zelta::terminal {
namespace {

// In MiB; used by enforce_image_memory for a pane that has no config.
constexpr std::uint64_t default_memory_limit_mib = 128;

void release_one(ui::App& app, std::optional<ui::ImageHandle> picture) {
  if (picture) release_pictures(app, {std::move(*picture)});
}

// Hands the pane's waiting decodes to the background pool while it has
// slots free; each one coming back frees its slot and starts the next.
void start_decodes(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  for (DecodeJob& next : next_decodes(pane.images, decode_slots(cx.app().background_threads()))) {
    cx.spawn([job = std::move(next)](ui::WeakEntity<TerminalPane> weak, ui::AsyncApp app) -> ui::Async<> {
        // Named first: g++ 12 mishandles a capturing temporary inside co_await.
        auto run = [claim = job.claim] { return decode_claimed(*claim); };
        auto decode = app.background(std::move(run));
        std::optional<ui::ImageHandle> picture = co_await decode;
        weak.update(app, [&](TerminalPane& pane, ui::Context<TerminalPane>& pcx) {
          // Gives the slot back before start_decodes below asks for more work, and does so even
          // when the decode yielded no picture; otherwise failed decodes would use up the slots
          // and stall the queue.
          end_decode(pane.images);
          StoredImage stored = store_decoded_image(pane.images, job.id, job.sequence, std::move(picture));
          release_one(pcx.app(), std::move(stored.released));
          if (stored.stored) {
            enforce_image_memory(pane, false, pcx);
            pcx.notify();
          }
          start_decodes(pane, pcx);
        });
      }).detach();
  }
}

}  // namespace

void release_pictures(ui::App& app, std::vector<ui::ImageHandle> pictures) {
  if (pictures.empty()) return;
  // The closure owns the handles until it runs; it is mutable because a captured vector could not
  // be cleared otherwise.
  app.defer([pictures = std::move(pictures)](ui::App&) mutable { pictures.clear(); });
}

void on_image_message(TerminalPane& pane, graphics::ImageMsg msg, ui::Context<TerminalPane>& cx) {
  // Every message but a picture counted against the PTY thread's backlog.
  if (!std::holds_alternative<graphics::ImageAdded>(msg) && pane.pty) pane.pty->replies().end_mark();
  std::visit(
      [&](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, graphics::ImageAdded>) {
          AddedImage added = add_pending_image(pane.images, m.id, m.width, m.height);
          if (added.released) {
            release_one(cx.app(), std::move(added.released));
            cx.notify();
          }
          // Read before the move: the order in which call arguments are evaluated is unspecified,
          // so m could already be moved from when its id is read.
          const std::uint32_t id = m.id;
          queue_decode(pane.images, id, std::move(m));
          start_decodes(pane, cx);
        } else if constexpr (std::is_same_v<M, graphics::Placed>) {
          if (apply_placed(pane.images, m)) enforce_image_memory(pane, false, cx);
        } else if constexpr (std::is_same_v<M, graphics::PlacementDeleted>) {
          apply_placement_deleted(pane.images, m);
        } else {
          // Every remaining message type lands here and is treated as a removal, so a new
          // alternative with an id needs its own branch above.
          if (std::optional<ui::ImageHandle> picture = remove_image(pane.images, m.id)) {
            release_one(cx.app(), std::move(picture));
            cx.notify();
          }
        }
      },
      msg);
}

void enforce_image_memory(TerminalPane& pane, bool force, ui::Context<TerminalPane>& cx) {
  const std::optional<std::uint64_t> limit =
      image_memory_limit_bytes(pane.config ? pane.config->images.memory_limit : default_memory_limit_mib);
  // Only the primary grid of a live shell is where the pictures live.
  auto look = [&pane](GridImageIndex& index) {
    // Without a pty this yields false and leaves the index alone; otherwise the terminal lock is
    // held just for the index update.
    return pane.pty && pane.pty->term().with_lock([&index](vt::Term& term) { return index.update(term); });
  };
  Eviction evicted = enforce_image_memory(pane.images, limit, force, look);
  if (!evicted.released.empty()) {
    release_pictures(cx.app(), std::move(evicted.released));
    cx.notify();
  }
  // The released handles are dealt with first and do not depend on the PTY thread: with no pty, or
  // after a failed send, they are still dropped.
  if (!evicted.forget.empty() && pane.pty) {
    [[maybe_unused]] const bool sent = send_to_pty_loop(*pane.pty, pty_msg::ForgetImages{std::move(evicted.forget)});
  }
}

void clear_images(TerminalPane& pane, ui::Context<TerminalPane>& cx) {
  std::vector<ui::ImageHandle> pictures = drain_images(pane.images);
  // An empty store causes neither a deferred call nor a redraw.
  if (pictures.empty()) return;
  release_pictures(cx.app(), std::move(pictures));
  cx.notify();
}

}  // namespace zelta::terminal
