#pragma once
// A pane's pictures on the UI side: the decoded pixels by image id, the
// placements by (image id, placement number), and the eviction that holds
// decoded memory under `images.memory_limit`.
// Threads: the store is the UI thread's. A DecodeClaim is shared with the
// background executor, where decode_claimed takes the data out of it under
// its lock and touches nothing else but the pending-decode counter and the
// count of decodes started, atomically.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "terminal/graphics/image_registry.hpp"
#include "terminal/images/grid_image_index.hpp"
#include "ui/image.hpp"
#include "vt/term.hpp"

namespace zelta::terminal {

// A picture's data from its arrival until its decode starts, shared by its
// store entry and its decode job: whichever takes it first owns it. The
// entry takes it back when it goes (the picture replaced, deleted or
// evicted, the shell started again, the pane closed), so a job still waiting
// on the background pool finds nothing to decode, and the reservation on
// the pending-decode counter goes back at once rather than when the pool
// gets round to it. Either way the reservation goes back exactly once.
class DecodeClaim {
 public:
  explicit DecodeClaim(graphics::ImageAdded added) : added_(std::move(added)) {}
  ~DecodeClaim() { cancel(); }
  DecodeClaim(const DecodeClaim&) = delete;
  DecodeClaim& operator=(const DecodeClaim&) = delete;

  // Any thread; nothing once taken or cancelled.
  std::optional<graphics::ImageAdded> take();
  // Any thread: takes the data, if still there, and gives its reservation back.
  void cancel();

 private:
  std::mutex mutex_;
  std::optional<graphics::ImageAdded> added_;
};

// The entry's hold on its claim: cancels it when the entry goes, however it goes.
class ClaimHold {
 public:
  ClaimHold() = default;
  explicit ClaimHold(std::shared_ptr<DecodeClaim> claim) : claim_(std::move(claim)) {}
  ClaimHold(ClaimHold&& other) noexcept = default;
  ClaimHold& operator=(ClaimHold&& other) noexcept {
    if (this != &other) {
      reset();
      claim_ = std::move(other.claim_);
    }
    return *this;
  }
  ~ClaimHold() { reset(); }
  const std::shared_ptr<DecodeClaim>& get() const { return claim_; }
  void reset() {
    if (claim_) claim_->cancel();
    claim_.reset();
  }
  explicit operator bool() const { return claim_ != nullptr; }

 private:
  std::shared_ptr<DecodeClaim> claim_;
};

struct ImageEntry {
  enum class State : std::uint8_t { Pending, Decoded, Failed };
  State state = State::Pending;
  ui::ImageHandle picture;  // only when decoded
  // As announced; the decoded frame may be smaller (scaled to 4096 a side).
  std::uint32_t width = 0, height = 0;
  std::uint64_t bytes = 0;  // the decoded frame's bytes; 0 while pending or failed
  std::uint64_t last_drawn = 0;
  std::uint64_t sequence = 0;  // which transmission of the id this is
  ClaimHold claim;             // while pending: the data its decode has not taken yet
};

struct ImageStore {
  // Ordered maps: eviction's tie-break ("the first met") is then the same every time.
  std::map<std::uint32_t, ImageEntry> images;
  std::map<std::pair<std::uint32_t, std::uint32_t>, graphics::ImagePlacement> placements;
  std::uint64_t decoded_bytes = 0;
  std::uint64_t draw_tick = 0;
  std::uint64_t sequence = 0;
  // Decodes waiting for one of the pane's slots on the background pool, by
  // sequence (the order the pictures came) to id, and the decodes handed to
  // the pool and not back yet. An entry that goes leaves `waiting` with it.
  std::map<std::uint64_t, std::uint32_t> waiting;
  unsigned decoding = 0;
  // Which ids the grid held at eviction's last look at it.
  GridImageIndex in_grid;
};

// How many decodes one pane may have on a background pool of `threads` at
// once: half, at least one. A program that sends pictures faster than they
// decode would otherwise queue one job each and hold every thread, and the
// pool's other users (git status, the finder's walk, previews, every other
// pane's pictures) would wait behind all of them.
unsigned decode_slots(unsigned threads);

// The limit in bytes for `images.memory_limit` mebibytes; nothing (no limit)
// when the byte count would not fit in 64 bits.
std::optional<std::uint64_t> image_memory_limit_bytes(std::uint64_t mebibytes);

// Removes the image and its placements; its picture, when decoded, for the
// caller to release.
std::optional<ui::ImageHandle> remove_image(ImageStore& store, std::uint32_t id);
// Every image out: for a pane that goes away or starts its shell again.
std::vector<ui::ImageHandle> drain_images(ImageStore& store);

// The image-added step on the store: the id's previous picture out (to
// release), a pending entry in, and the sequence number the decode result
// must bring back to store_decoded_image.
struct AddedImage {
  std::optional<ui::ImageHandle> released;
  std::uint64_t sequence = 0;
};
AddedImage add_pending_image(ImageStore& store, std::uint32_t id, std::uint32_t width, std::uint32_t height);
// True when the store then holds more placements than max_pane_placements,
// which its owner brings back within the caps (enforce_image_memory).
bool apply_placed(ImageStore& store, const graphics::Placed& placed);
void apply_placement_deleted(ImageStore& store, const graphics::PlacementDeleted& deleted);

// Puts the decode of the pending entry `id` (its current transmission)
// behind those waiting. The entry holds the data and cancels it when it goes.
void queue_decode(ImageStore& store, std::uint32_t id, graphics::ImageAdded added);
// The waiting decodes that fit beside those under way within `slots`, in the
// order their pictures came; each is under way until end_decode.
struct DecodeJob {
  std::uint32_t id = 0;
  std::uint64_t sequence = 0;
  std::shared_ptr<DecodeClaim> claim;
};
std::vector<DecodeJob> next_decodes(ImageStore& store, unsigned slots);
// A decode came back, whatever became of its picture meanwhile.
void end_decode(ImageStore& store);

// On the background executor: decodes the picture and, whatever the
// outcome, gives its reservation back to the pending-decode counter.
std::optional<ui::ImageHandle> decode_pending_image(graphics::ImageAdded added);
// The same for the data of a claim; nothing, without decoding, when the
// claim's entry went before the job started.
std::optional<ui::ImageHandle> decode_claimed(DecodeClaim& claim);
// How many decodes decode_pending_image has started in this process: what
// tells a benchmark or a test that a picture gone before its decode began
// was never decoded, which the reservations alone cannot show.
std::uint64_t decodes_started();

// On the UI thread after a decode: stores the result when the entry is still
// the same transmission (true), drops it otherwise (false). The picture the
// entry held before, if any, comes back for release.
struct StoredImage {
  bool stored = false;
  std::optional<ui::ImageHandle> released;
};
StoredImage store_decoded_image(ImageStore& store, std::uint32_t id, std::uint64_t sequence,
                                std::optional<ui::ImageHandle> picture);

// The grid element draws a picture: it counts as recently drawn.
void mark_image_drawn(ImageStore& store, std::uint32_t id);

// What eviction removed: pictures to release (after a re-render, deferred)
// and the ids the PTY thread must forget.
struct Eviction {
  std::vector<ui::ImageHandle> released;
  std::vector<std::uint32_t> forget;
};
// Evicts pictures that left the grid, then the least recently drawn, until
// the decoded bytes are within `limit` (nothing: no limit) and the pictures
// and placements within max_pane_images and max_pane_placements.
// `look_at_grid` brings the index it is given (the store's in_grid) up to
// date under the terminal lock, or says false when the grid at hand is not
// the one the pictures live in (no live shell, alternate screen); it is
// called only when memory must be freed, or with `force`.
Eviction enforce_image_memory(ImageStore& store, std::optional<std::uint64_t> limit, bool force,
                              const std::function<bool(GridImageIndex&)>& look_at_grid);

}  // namespace zelta::terminal
