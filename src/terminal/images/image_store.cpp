/*
 * Keeps a pane's pictures from their announcement to their eviction. An entry is added as pending,
 * its encoded data is queued, a limited number of jobs is handed out, and the decoded picture is
 * stored back or the entry marked as failed. The sequence number given to each entry ties a job to
 * it, so a late result cannot land in a picture that has since replaced it under the same id.
 * decoded_bytes is kept equal to the sum of the entries' bytes, and pictures taken out are handed
 * to the caller.
 */
#include "terminal/images/image_store.hpp"

#include <algorithm>
#include <atomic>
#include <span>

#include "codec/image.hpp"

namespace zelta::terminal {

// 2^44 MiB are 2^64 bytes, the first amount that does not fit, so from there on there is no limit.
// 256 gives 268435456, and 0 is a limit of no bytes, not the absence of one.
std::optional<std::uint64_t> image_memory_limit_bytes(std::uint64_t mebibytes) {
  if (mebibytes >= (std::uint64_t{1} << 44)) return std::nullopt;
  return mebibytes * 1'048'576;
}

std::optional<ui::ImageHandle> remove_image(ImageStore& store, std::uint32_t id) {
  // Keys are ordered by picture id, then placement, so one picture's placements form a single run.
  // They go even when the store has no entry for the id.
  auto first = store.placements.lower_bound({id, 0});
  auto last = first;
  while (last != store.placements.end() && last->first.first == id) ++last;
  store.placements.erase(first, last);
  const auto it = store.images.find(id);
  if (it == store.images.end()) return std::nullopt;
  std::optional<ui::ImageHandle> picture;
  if (it->second.state == ImageEntry::State::Decoded) picture = std::move(it->second.picture);
  if (const auto waiting = store.waiting.find(it->second.sequence);
      waiting != store.waiting.end() && waiting->second == id)
    store.waiting.erase(waiting);
  // The entry's bytes must come off the total before the entry is erased.
  store.decoded_bytes -= it->second.bytes;
  store.images.erase(it);
  return picture;
}

std::vector<ui::ImageHandle> drain_images(ImageStore& store) {
  std::vector<ui::ImageHandle> out;
  while (!store.images.empty()) {
    if (auto picture = remove_image(store, store.images.begin()->first)) out.push_back(std::move(*picture));
  }
  // Placements whose picture was not in the store are still left after the loop.
  store.placements.clear();
  return out;
}

// An entry already under this id goes first, with its placements and waiting decode; its picture
// is returned in `released`.
AddedImage add_pending_image(ImageStore& store, std::uint32_t id, std::uint32_t width, std::uint32_t height) {
  AddedImage added;
  added.released = remove_image(store, id);
  added.sequence = ++store.sequence;
  ImageEntry entry;
  entry.width = width, entry.height = height;
  // Counts as just drawn, or a new picture would be the first to be evicted.
  entry.last_drawn = store.draw_tick;
  entry.sequence = added.sequence;
  store.images[id] = std::move(entry);
  return added;
}

// Replaces a record with the same key. True means that the store holds more placements than a pane
// may and enforce_image_memory has work to do.
bool apply_placed(ImageStore& store, const graphics::Placed& placed) {
  store.placements[{placed.id, placed.placement}] = placed.record;
  return store.placements.size() > graphics::max_pane_placements;
}

// Removes placements only; the picture's entry stays even when none is left.
void apply_placement_deleted(ImageStore& store, const graphics::PlacementDeleted& deleted) {
  if (deleted.which == graphics::PlacementDeleted::Which::One) {
    store.placements.erase({deleted.id, deleted.placement});
    return;
  }
  auto first = store.placements.lower_bound({deleted.id, 0});
  auto last = first;
  while (last != store.placements.end() && last->first.first == deleted.id) ++last;
  store.placements.erase(first, last);
}

namespace {

std::atomic<std::uint64_t> started_decodes{0};

// The reservation goes back on every path, or the PTY thread would refuse
// pictures for ever after enough failed or dropped decodes.
struct GiveBack {
  // A reference, so the counter handed in must outlive this object; decode_pending_image passes a
  // member of its own parameter.
  graphics::PendingDecodeCounter& pending;
  std::uint64_t reserved;
  ~GiveBack() {
    if (pending) pending->fetch_sub(reserved);
    pending.reset();
  }
};

}  // namespace

// The first caller gets the data and later ones nothing, so a decode and a cancel on different
// threads cannot both give the reservation back.
std::optional<graphics::ImageAdded> DecodeClaim::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(added_, std::nullopt);
}

void DecodeClaim::cancel() {
  if (std::optional<graphics::ImageAdded> added = take(); added && added->pending)
    added->pending->fetch_sub(added->reserved);
}

// Half the threads, but at least one: 8 gives 4, and both 1 and 0 give 1.
unsigned decode_slots(unsigned threads) { return std::max(threads / 2, 1u); }

void queue_decode(ImageStore& store, std::uint32_t id, graphics::ImageAdded added) {
  const auto it = store.images.find(id);
  if (it == store.images.end()) return;  // the reservation goes back with `added`
  it->second.claim = ClaimHold(std::make_shared<DecodeClaim>(std::move(added)));
  // Keyed by sequence, so that the decodes start in the order the pictures were added.
  store.waiting[it->second.sequence] = id;
}

// Hands out jobs until `slots` are running. Each job holds its slot until end_decode is called for
// it, even when its picture was removed meanwhile or its decode failed; storing a result does not
// free the slot.
std::vector<DecodeJob> next_decodes(ImageStore& store, unsigned slots) {
  std::vector<DecodeJob> out;
  while (store.decoding < slots && !store.waiting.empty()) {
    const auto [sequence, id] = *store.waiting.begin();
    store.waiting.erase(store.waiting.begin());
    // remove_image takes an entry's decode out of `waiting` with it, so the
    // entry is there; the look-up only keeps a slip from costing a slot.
    const auto entry = store.images.find(id);
    if (entry == store.images.end() || !entry->second.claim) continue;
    ++store.decoding;
    out.push_back({id, sequence, entry->second.claim.get()});
  }
  return out;
}

void end_decode(ImageStore& store) {
  if (store.decoding > 0) --store.decoding;
}

std::uint64_t decodes_started() { return started_decodes.load(std::memory_order_relaxed); }

// Nothing comes back both for a cancelled claim and for a failed decode.
std::optional<ui::ImageHandle> decode_claimed(DecodeClaim& claim) {
  std::optional<graphics::ImageAdded> added = claim.take();
  if (!added) return std::nullopt;
  return decode_pending_image(std::move(*added));
}

std::optional<ui::ImageHandle> decode_pending_image(graphics::ImageAdded added) {
  // Set up before the first return, so failures give the reservation back too; it stays held until
  // the picture has been made.
  GiveBack give_back{added.pending, added.reserved};
  started_decodes.fetch_add(1, std::memory_order_relaxed);
  auto image = codec::decode_image(added.source, added.width, added.height, added.bytes);
  added.bytes = {};
  if (!image) return std::nullopt;
  ui::ImageHandle picture = ui::Image::from_rgba(image->width, image->height, image->pixels);
  if (!picture) return std::nullopt;
  return picture;
}

StoredImage store_decoded_image(ImageStore& store, std::uint32_t id, std::uint64_t sequence,
                                std::optional<ui::ImageHandle> picture) {
  StoredImage out;
  const auto it = store.images.find(id);
  // If id 7 was queued with sequence 3 and then replaced under sequence 4, the result for 3 stops
  // here and leaves the new entry untouched.
  if (it == store.images.end() || it->second.sequence != sequence) return out;
  ImageEntry& entry = it->second;
  out.stored = true;
  entry.claim.reset();
  if (entry.picture) out.released = std::move(entry.picture);
  // The old bytes come off first, so storing twice for one entry does not count it twice.
  store.decoded_bytes -= entry.bytes;
  entry.bytes = 0;
  entry.picture = nullptr;
  if (picture && *picture) {
    // Four bytes per pixel, multiplied in 64 bits: 1000 × 500 counts as 2000000.
    entry.bytes = std::uint64_t{(*picture)->width()} * (*picture)->height() * 4;
    store.decoded_bytes += entry.bytes;
    entry.picture = std::move(*picture);
    entry.state = ImageEntry::State::Decoded;
  } else {
    entry.state = ImageEntry::State::Failed;
  }
  return out;
}

void mark_image_drawn(ImageStore& store, std::uint32_t id) {
  if (const auto it = store.images.find(id); it != store.images.end()) it->second.last_drawn = store.draw_tick;
}

// Evicts in two steps: first pictures with a placement but no cell left in the grid, then the
// least recently drawn until limit and counts hold. `force` asks for the first step even when
// nothing is over.
Eviction enforce_image_memory(ImageStore& store, std::optional<std::uint64_t> limit, bool force,
                              const std::function<bool(GridImageIndex&)>& look_at_grid) {
  Eviction out;
  // Placements of pictures the store does not hold draw nothing.
  if (store.placements.size() > graphics::max_pane_placements)
    std::erase_if(store.placements, [&](const auto& p) { return !store.images.contains(p.first.first); });
  if (store.images.empty()) return out;
  auto over = [&] { return limit && store.decoded_bytes > *limit; };
  // The PTY thread keeps the counts within their caps, and says so with
  // messages that are dropped when the pane falls far behind: the store
  // holds them too.
  auto too_many = [&] {
    return store.images.size() > graphics::max_pane_images || store.placements.size() > graphics::max_pane_placements;
  };
  if (!force && !over() && !too_many()) return out;

  auto evict = [&](std::uint32_t id) {
    if (auto picture = remove_image(store, id)) out.released.push_back(std::move(*picture));
    out.forget.push_back(id);
  };
  // The grid is looked at only for memory or when asked: a stream of tiny
  // pictures past the counts would lock the terminal and read its screen
  // for each.
  if ((force || over()) && look_at_grid && look_at_grid(store.in_grid)) {
    std::vector<std::uint32_t> gone;
    for (const auto& [key, placement] : store.placements) {
      // Ids are collected first because evict erases from the map being walked. Comparing with the
      // last one is enough to avoid duplicates, as the map is ordered by id.
      if (!store.in_grid.contains(key.first) && (gone.empty() || gone.back() != key.first)) gone.push_back(key.first);
    }
    for (std::uint32_t id : gone) evict(id);
  }
  while (over() || too_many()) {
    // For memory, decoded pictures first; for the counts, any.
    const bool by_bytes = !too_many();
    const auto oldest = std::min_element(store.images.begin(), store.images.end(), [&](const auto& a, const auto& b) {
      // Say A has no bytes and was drawn at tick 1, B has bytes and tick 5, C has bytes and tick
      // 3: for memory C goes first, for the counts A.
      if (by_bytes && (a.second.bytes == 0) != (b.second.bytes == 0)) return a.second.bytes != 0;
      return a.second.last_drawn < b.second.last_drawn;
    });
    // Evicting an entry without bytes frees no memory, so pending and failed pictures are never
    // given up for memory alone.
    if (oldest == store.images.end() || (by_bytes && oldest->second.bytes == 0)) break;
    evict(oldest->first);
  }
  return out;
}

}  // namespace zelta::terminal
