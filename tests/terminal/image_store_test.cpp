#include "terminal/images/image_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "image_test_support.hpp"

namespace zelta::terminal {
namespace {

using graphics::ImageAdded;
using graphics::ImageMsg;
using test::png_of;
using test::TermFixture;

const codec::ImageSource png_source{codec::ImageSource::Kind::Encoded, false, false};

// A pane's two sides in one place: the PTY thread's registry and terminal,
// the UI thread's store, with the decode run inline.
struct Pane : TermFixture {
  // Registers, places (a × b cells) and decodes a picture file; returns its id.
  std::uint32_t show(std::string file, std::uint32_t columns = 2, std::uint32_t rows = 1,
                     std::optional<std::uint32_t> kitty_id = std::nullopt) {
    const auto size = codec::probe_image_header(file);
    const std::uint32_t id = kitty_id ? *kitty_id : graphics::next_internal_image_id(images);
    const std::uint32_t w = size ? size->width : 1, h = size ? size->height : 1;
    if (!graphics::register_image(images, id, w, h, png_source, std::move(file), messages)) return 0;
    graphics::ImagePlacement p;
    p.columns = columns, p.rows = rows;
    graphics::place_image(images, term, id, 0, p, true, messages);
    deliver();
    return id;
  }
  // The pane's side of the messages: store updates, decodes, eviction.
  void deliver() {
    std::vector<ImageMsg> batch = std::exchange(messages, {});
    for (ImageMsg& m : batch) {
      if (auto* added = std::get_if<ImageAdded>(&m)) {
        const auto [released, seq] = add_pending_image(store, added->id, added->width, added->height);
        decodes.push_back({added->id, seq, std::move(*added)});
      } else if (auto* placed = std::get_if<graphics::Placed>(&m)) {
        apply_placed(store, *placed);
      } else if (auto* deleted = std::get_if<graphics::PlacementDeleted>(&m)) {
        apply_placement_deleted(store, *deleted);
      } else if (auto* removed = std::get_if<graphics::ImageRemoved>(&m)) {
        remove_image(store, removed->id);
      }
    }
    if (!hold_decodes) finish_decodes();
  }
  void finish_decodes() {
    for (auto& d : std::exchange(decodes, {})) {
      auto picture = decode_pending_image(std::move(d.added));
      store_decoded_image(store, d.id, d.sequence, std::move(picture));
      enforce();
    }
  }
  Eviction enforce(bool force = false) {
    Eviction e = enforce_image_memory(store, limit, force, [&](GridImageIndex& index) { return index.update(term); });
    graphics::forget_images(images, e.forget);
    return e;
  }
  struct Decode {
    std::uint32_t id;
    std::uint64_t sequence;
    ImageAdded added;
  };
  ImageStore store;
  std::vector<Decode> decodes;
  bool hold_decodes = false;
  std::optional<std::uint64_t> limit = image_memory_limit_bytes(320);
};

TEST(ImageStoreLimit, MebibytesToBytes) {
  EXPECT_EQ(image_memory_limit_bytes(0), 0u);
  EXPECT_EQ(image_memory_limit_bytes(320), 335'544'320u);
  EXPECT_EQ(image_memory_limit_bytes((std::uint64_t{1} << 44) - 1), ((std::uint64_t{1} << 44) - 1) << 20);
  EXPECT_EQ(image_memory_limit_bytes(std::uint64_t{1} << 44), std::nullopt);
  EXPECT_EQ(image_memory_limit_bytes(UINT64_MAX), std::nullopt);
}

TEST(ImageStoreDecode, APictureIsDecodedStoredAndItsReservationGivenBack) {
  Pane p;
  const std::uint32_t id = p.show(png_of(4, 2, 0x11223344));
  const ImageEntry& entry = p.store.images.at(id);
  EXPECT_EQ(entry.state, ImageEntry::State::Decoded);
  ASSERT_TRUE(entry.picture);
  EXPECT_EQ(entry.picture->width(), 4u);
  EXPECT_EQ(entry.bytes, 32u);
  EXPECT_EQ(p.store.decoded_bytes, 32u);
  EXPECT_EQ(p.images.pending->load(), 0u);
  EXPECT_EQ(p.store.placements.size(), 1u);
}

TEST(ImageStoreDecode, ALimitOfZeroEvictsEveryPictureAfterItsDecode) {
  Pane p;
  p.limit = image_memory_limit_bytes(0);
  const std::uint32_t id = p.show(png_of(4, 2, 0x11223344));
  EXPECT_FALSE(p.store.images.contains(id));
  EXPECT_EQ(p.store.decoded_bytes, 0u);
  EXPECT_FALSE(p.images.images.contains(id));  // the PTY side was told to forget it
}

TEST(ImageStoreDecode, NoLimitEvictsNothing) {
  Pane p;
  p.limit = image_memory_limit_bytes(std::uint64_t{1} << 44);
  const std::uint32_t id = p.show(png_of(4, 2, 0x11223344));
  p.term.input(U'x');
  p.feed("\x1b[2J");  // its cells gone: still nothing to enforce without a limit
  EXPECT_TRUE(p.enforce().forget.empty());
  EXPECT_TRUE(p.store.images.contains(id));
}

TEST(ImageStoreDecode, AnIdSentTwiceWhileDecodingKeepsTheSecond) {
  Pane p;
  p.hold_decodes = true;
  p.show(png_of(4, 2, 0xFF0000FF), 2, 1, 7);
  p.show(png_of(6, 2, 0x00FF00FF), 2, 1, 7);
  ASSERT_EQ(p.decodes.size(), 2u);
  p.finish_decodes();  // the first result arrives first, then the second
  const ImageEntry& entry = p.store.images.at(7);
  ASSERT_EQ(entry.state, ImageEntry::State::Decoded);
  EXPECT_EQ(entry.picture->width(), 6u);
  EXPECT_EQ(p.store.decoded_bytes, 48u);
  EXPECT_EQ(p.images.pending->load(), 0u);
}

TEST(ImageStoreDecode, FailedDecodesGiveTheirReservationsBack) {
  Pane p;
  // Each bad picture claims 8000 × 8000 (256 MB reserved): without the
  // reservations coming back the third would already be refused.
  std::string bad = png_of(1, 1, 0).substr(0, 33) + "garbage";
  bad[18] = char(8000 >> 8), bad[19] = char(8000 & 0xFF), bad[22] = char(8000 >> 8), bad[23] = char(8000 & 0xFF);
  ASSERT_EQ(codec::probe_image_header(bad), (codec::ImageSize{8000, 8000}));
  for (int i = 0; i < 200; ++i) {
    const std::uint32_t id = p.show(bad);
    ASSERT_NE(id, 0u) << "refused after " << i;
    EXPECT_EQ(p.store.images.at(id).state, ImageEntry::State::Failed);
  }
  EXPECT_EQ(p.images.pending->load(), 0u);
  EXPECT_EQ(p.store.decoded_bytes, 0u);
  const std::uint32_t good = p.show(png_of(2, 2, 0xFFFFFFFF));
  EXPECT_EQ(p.store.images.at(good).state, ImageEntry::State::Decoded);
}

TEST(ImageStoreDecode, RawPixelsOneByteShortFail) {
  Pane p;
  std::vector<ImageMsg> messages;
  ASSERT_TRUE(graphics::register_image(p.images, 3, 2, 2, {codec::ImageSource::Kind::Raw, true, false},
                                       std::string(15, '\x7f'), p.messages));
  p.deliver();
  EXPECT_EQ(p.store.images.at(3).state, ImageEntry::State::Failed);
  EXPECT_EQ(p.images.pending->load(), 0u);
}

TEST(ImageStoreDecode, LargePicturesAreKeptAt4096ASide) {
  Pane p;
  ASSERT_TRUE(graphics::register_image(p.images, 3, 5000, 20, {codec::ImageSource::Kind::Raw, true, false},
                                       std::string(5000u * 20 * 4, '\x7f'), p.messages));
  p.deliver();
  const ImageEntry& entry = p.store.images.at(3);
  ASSERT_EQ(entry.state, ImageEntry::State::Decoded);
  EXPECT_EQ(entry.picture->width(), 4096u);
  EXPECT_EQ(entry.picture->height(), 16u);  // 20 × 4096 / 5000 = 16.4
  EXPECT_EQ(entry.width, 5000u);
  EXPECT_EQ(entry.height, 20u);
  EXPECT_EQ(entry.bytes, 4096u * 16 * 4);
}

TEST(ImageStoreDecode, ExifOrientationTurnsThePictureAndTiffIsRefused) {
  Pane p;
  const std::string turned = png_of(30, 40, 0x204060FF, 6);
  EXPECT_EQ(codec::probe_image_header(turned), (codec::ImageSize{40, 30}));
  const std::uint32_t id = p.show(turned);
  ASSERT_EQ(p.store.images.at(id).state, ImageEntry::State::Decoded);
  EXPECT_EQ(p.store.images.at(id).picture->width(), 40u);
  EXPECT_EQ(p.store.images.at(id).picture->height(), 30u);
  // The PTY side refuses a TIFF before it registers anything.
  EXPECT_EQ(codec::probe_image_header(std::string("II*\0\x08\0\0\0", 8) + std::string(100, '\0')), std::nullopt);
}

TEST(ImageStoreEviction, APictureOnScreenStaysAndOneThatLeftTheGridGoes) {
  // Issue 22: eviction read a cell's image id from its foreground colour
  // alone, so every internal id (sixel, iTerm2, kitty without i: all above
  // 2^31, with their top byte in the third diacritic) counted as gone from
  // the grid, and the picture on screen was evicted with the others.
  Pane p;
  p.limit = 32;  // one 4 × 2 picture
  const std::uint32_t gone = p.show(png_of(4, 2, 0xFF0000FF));
  p.feed("\x1b[2J\x1b[H");  // its cells are cleared
  p.limit = std::nullopt;
  const std::uint32_t shown = p.show(png_of(4, 2, 0x00FF00FF));
  ASSERT_GT(shown, 2'147'483'648u);
  p.limit = 32;
  const Eviction e = p.enforce();
  EXPECT_EQ(e.forget, std::vector<std::uint32_t>{gone});
  EXPECT_EQ(e.released.size(), 1u);
  EXPECT_TRUE(p.store.images.contains(shown));
  EXPECT_FALSE(p.store.images.contains(gone));
  EXPECT_FALSE(p.images.images.contains(gone));
  EXPECT_TRUE(p.images.images.contains(shown));
}

TEST(ImageStoreEviction, BarePlaceholdersKeepTheirPictureInTheGrid) {
  // Rows without extras were skipped, but placeholders a program writes
  // itself may be bare, the image id in their foreground colour alone: the
  // picture of a single such row counted as gone and was evicted.
  for (const bool scrolled : {false, true}) {
    SCOPED_TRACE(scrolled ? "in the history" : "on the screen");
    TermFixture f;
    f.feed("\x1b[38;2;0;0;7m\xF4\x8E\xBB\xAE\xF4\x8E\xBB\xAE\xF4\x8E\xBB\xAE\x1b[m");  // three U+10EEEE
    if (scrolled) f.feed(std::string(30, '\n'));
    EXPECT_EQ(grid_image_ids(f.term), (std::unordered_set<std::uint32_t>{7}));
  }
}

TEST(ImageStoreEviction, LeastRecentlyDrawnGoesFirstAndPendingNever) {
  Pane p;
  p.limit = std::nullopt;
  const std::uint32_t a = p.show(png_of(4, 2, 0xFF0000FF));
  const std::uint32_t b = p.show(png_of(4, 2, 0x00FF00FF));
  p.hold_decodes = true;
  const std::uint32_t pending = p.show(png_of(4, 2, 0x0000FFFF));
  p.store.draw_tick = 5;
  mark_image_drawn(p.store, a);
  p.limit = 40;
  const Eviction e = p.enforce();
  EXPECT_EQ(e.forget, std::vector<std::uint32_t>{b});
  EXPECT_TRUE(p.store.images.contains(a));
  EXPECT_TRUE(p.store.images.contains(pending));
  // Under the limit, and nothing has left the grid: nothing goes, forced or not.
  EXPECT_TRUE(p.enforce().forget.empty());
  EXPECT_TRUE(p.enforce(true).forget.empty());
}

// The store holds the counts too, whatever messages the pane missed: past
// them the least recently drawn go, decoded or not, without reading the grid.
TEST(ImageStoreEviction, PicturesAndPlacementsPastTheCapsGoLeastRecentlyDrawnFirst) {
  ImageStore store;
  for (std::uint32_t id = 1; id <= graphics::max_pane_images + 1; ++id) {
    add_pending_image(store, id, 1, 1);
    store.images[id].last_drawn = id == 1 ? 10 : 5;
  }
  apply_placed(store, {1, 100, {}});
  bool scanned = false;
  const auto scan = [&](GridImageIndex&) {
    scanned = true;
    return false;
  };
  Eviction e = enforce_image_memory(store, std::nullopt, false, scan);
  EXPECT_EQ(e.forget, std::vector<std::uint32_t>{2});
  EXPECT_EQ(store.images.size(), graphics::max_pane_images);
  EXPECT_FALSE(scanned);
  // Placements of pictures the store does not hold go first.
  for (std::uint32_t n = 0; n < graphics::max_pane_placements; ++n) apply_placed(store, {999'999, n, {}});
  e = enforce_image_memory(store, std::nullopt, false, scan);
  EXPECT_TRUE(e.forget.empty());
  EXPECT_EQ(store.placements.size(), 1u);
}

// Every picture stored over the limit read every row of the scrollback to
// learn which pictures were still in the grid; those still there kept the
// store over the limit, so the next picture read it all again, and a few
// thousand small pictures, one a line, held the UI thread for minutes.
// After its first look, eviction reads the screen and the lines added since.
TEST(ImageStoreEviction, EachPictureOverTheLimitReadsOnlyTheGridLinesAddedSince) {
  Pane p;
  p.limit = 32;  // one 4 × 2 picture
  for (int i = 0; i < 2000; ++i) p.feed("line\r\n");
  // Each picture drawn after the one before, so the oldest is the one to go.
  auto next = [&] {
    p.feed("\r\n");
    ++p.store.draw_tick;
    return p.show(png_of(4, 2, 0xFF0000FF));
  };
  const std::uint32_t first = next();
  next();  // over the limit: the first look reads the whole grid
  const std::uint64_t read_before = p.store.in_grid.rows_read();
  constexpr int pictures = 100;
  std::uint32_t last = 0;
  for (int i = 0; i < pictures; ++i) last = next();
  EXPECT_LE(p.store.in_grid.rows_read() - read_before, std::uint64_t{pictures} * (p.term.lines() + 2));
  EXPECT_FALSE(p.store.images.contains(first));
  EXPECT_EQ(p.store.images.size(), 1u);
  EXPECT_TRUE(p.store.images.contains(last));
}

TEST(ImageStoreEviction, ForcedPicturesOnlyInTheHistoryGoWhenTheHistoryIsCleared) {
  Pane p;
  const std::uint32_t old = p.show(png_of(4, 2, 0xFF0000FF));
  for (int i = 0; i < 30; ++i) p.feed("\r\n");  // scrolled into the history
  const std::uint32_t now = p.show(png_of(4, 2, 0x00FF00FF));
  EXPECT_TRUE(p.enforce(true).forget.empty());  // both still in the grid
  p.term.clear_history();
  const Eviction e = p.enforce(true);
  EXPECT_EQ(e.forget, std::vector<std::uint32_t>{old});
  EXPECT_TRUE(p.store.images.contains(now));
}

TEST(ImageStoreEviction, OnTheAlternateScreenOnlyTheLeastRecentlyDrawnStepRuns) {
  Pane p;
  p.limit = std::nullopt;
  const std::uint32_t a = p.show(png_of(4, 2, 0xFF0000FF));
  p.feed("\x1b[?1049h\x1b[2J");
  const std::uint32_t b = p.show(png_of(4, 2, 0x00FF00FF));
  p.store.draw_tick = 3;
  mark_image_drawn(p.store, a);
  p.limit = 100;
  EXPECT_TRUE(p.enforce().forget.empty());  // under the limit: a stays though not on this screen
  p.limit = 32;
  EXPECT_EQ(p.enforce().forget, std::vector<std::uint32_t>{b});
}

TEST(ImageStoreRemoval, DrainingGivesBackEveryDecodedPicture) {
  Pane p;
  p.show(png_of(4, 2, 0xFF0000FF));
  p.show(png_of(4, 2, 0x00FF00FF));
  p.hold_decodes = true;
  p.show(png_of(4, 2, 0x0000FFFF));
  EXPECT_EQ(drain_images(p.store).size(), 2u);
  EXPECT_TRUE(p.store.images.empty());
  EXPECT_TRUE(p.store.placements.empty());
  EXPECT_EQ(p.store.decoded_bytes, 0u);
  // A decode that ends after the drain is dropped.
  p.finish_decodes();
  EXPECT_TRUE(p.store.images.empty());
}

TEST(ImageStoreRemoval, PlacementMessagesChangeOnlyThePlacements) {
  ImageStore store;
  add_pending_image(store, 3, 1, 1);
  apply_placed(store, {3, 10, {}});
  apply_placed(store, {3, 11, {}});
  apply_placed(store, {4, 10, {}});
  apply_placement_deleted(store, {3, graphics::PlacementDeleted::Which::One, 10});
  EXPECT_EQ(store.placements.size(), 2u);
  apply_placement_deleted(store, {3, graphics::PlacementDeleted::Which::All, 0});
  EXPECT_EQ(store.placements.size(), 1u);
  EXPECT_TRUE(store.images.contains(3));
}

// Decodes start in the order their pictures came and no more at once than
// the pane's slots. A picture that goes while it waits leaves the queue and
// gives its reservation back; one sent again while its first decode runs
// waits at the back, and that first decode finds nothing to decode.
TEST(ImageStoreDecodeQueue, DecodesStartInOrderWithinTheSlots) {
  ImageStore store;
  const auto pending = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto send = [&](std::uint32_t id) {
    add_pending_image(store, id, 1, 1);
    pending->fetch_add(1);
    ImageAdded added;
    added.id = id, added.width = added.height = 1, added.pending = pending, added.reserved = 1;
    queue_decode(store, id, std::move(added));
  };
  auto ids = [](const std::vector<DecodeJob>& jobs) {
    std::vector<std::uint32_t> out;
    for (const DecodeJob& job : jobs) out.push_back(job.id);
    return out;
  };
  for (std::uint32_t id : {5, 3, 9, 4}) send(id);
  const std::vector<DecodeJob> first = next_decodes(store, 2);
  EXPECT_EQ(ids(first), (std::vector<std::uint32_t>{5, 3}));
  EXPECT_TRUE(next_decodes(store, 2).empty());

  remove_image(store, 9);
  send(3);
  EXPECT_EQ(pending->load(), 3u) << "9 and the first 3 gave theirs back";
  EXPECT_FALSE(first[1].claim->take().has_value());

  end_decode(store);
  EXPECT_EQ(ids(next_decodes(store, 2)), (std::vector<std::uint32_t>{4}));
  end_decode(store);
  EXPECT_EQ(ids(next_decodes(store, 2)), (std::vector<std::uint32_t>{3}));
  EXPECT_TRUE(store.waiting.empty());
}

TEST(ImageStoreThreads, ReservationsBalanceWhileDecodesRunOnOtherThreads) {
  // The PTY thread registers pictures while background threads decode them
  // and give their reservations back: the counter never passes the budget
  // and ends at zero.
  graphics::ImageRegistry registry;
  const std::string file = png_of(64, 64, 0x336699FF);
  std::vector<graphics::ImageMsg> queue;
  std::mutex mutex;
  std::atomic<bool> done{false};
  std::atomic<int> decoded{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&] {
      while (true) {
        std::optional<ImageAdded> job;
        {
          std::lock_guard lock(mutex);
          if (!queue.empty()) {
            job = std::move(std::get<ImageAdded>(queue.back()));
            queue.pop_back();
          } else if (done) {
            return;
          }
        }
        if (!job) {
          std::this_thread::yield();
          continue;
        }
        if (decode_pending_image(std::move(*job))) ++decoded;
      }
    });
  }
  int registered = 0, refused = 0;
  while (registered < 60) {
    std::vector<graphics::ImageMsg> out;
    // 64 MB claimed a picture: only eight fit in the budget at once, the
    // rest wait for decodes to end.
    if (graphics::register_image(registry, static_cast<std::uint32_t>(registered + 1), 4000, 4000, png_source, file,
                                 out)) {
      ++registered;
      std::lock_guard lock(mutex);
      queue.push_back(std::move(out.front()));
    } else {
      ++refused;
      std::this_thread::yield();
    }
    ASSERT_LE(registry.pending->load(), graphics::max_pending_decode_bytes);
  }
  done = true;
  for (auto& t : workers) t.join();
  EXPECT_GT(refused, 0);
  EXPECT_EQ(decoded.load(), registered);
  EXPECT_EQ(registry.pending->load(), 0u);
}

// The UI thread lets go of claims (a picture replaced or deleted, its pane
// closed) while background threads take the same claims to decode: each
// claim is decoded or cancelled, never both and never neither, so every
// reservation comes back exactly once. One given back twice would wrap the
// counter past zero; one lost would leave it above.
TEST(ImageStoreThreads, ClaimsLetGoWhileBackgroundThreadsTakeThemGiveBackEachReservationOnce) {
  constexpr int claims = 3000;
  const auto pending = std::make_shared<std::atomic<std::uint64_t>>(claims);
  std::vector<ClaimHold> holds;
  std::vector<std::shared_ptr<DecodeClaim>> jobs;
  for (int i = 0; i < claims; ++i) {
    ImageAdded added{static_cast<std::uint32_t>(i + 1), 1, 1, pending, 1, {codec::ImageSource::Kind::Raw, true, false},
                     std::string("\x10\x20\x30\xff", 4)};
    holds.emplace_back(std::make_shared<DecodeClaim>(std::move(added)));
    jobs.push_back(holds.back().get());
  }
  // The claims open to the workers a block at a time, the UI side letting
  // go of the block's holds in random order as the workers take them: the
  // two sides meet on the same claims whichever thread runs first.
  constexpr int block = 16;
  std::atomic<int> opened{0}, next{0}, taken{0}, decoded{0}, cancelled{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w) {
    workers.emplace_back([&] {
      for (int i; (i = next++) < claims;) {
        while (i >= opened) std::this_thread::yield();
        // The job's is the claim's last reference once its hold goes.
        const std::shared_ptr<DecodeClaim> claim = std::move(jobs[i]);
        std::optional<ui::ImageHandle> picture = decode_claimed(*claim);
        ++(picture && *picture ? decoded : cancelled);
        ++taken;
      }
    });
  }
  std::mt19937 rng(11);
  std::vector<int> order;
  for (int first = 0; first < claims; first += block) {
    while (taken < first - block) std::this_thread::yield();
    opened = std::min(first + block, claims);
    order.clear();
    for (int i = first; i < opened; ++i) order.push_back(i);
    std::shuffle(order.begin(), order.end(), rng);
    // Each of the ways an entry lets go of its hold.
    for (int i : order) {
      if (i % 3 == 0) {
        holds[i].reset();
      } else if (i % 3 == 1) {
        holds[i] = ClaimHold();
      } else {
        [[maybe_unused]] const ClaimHold gone = std::move(holds[i]);
      }
    }
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(pending->load(), 0u);
  EXPECT_EQ(decoded + cancelled, claims);
}

}  // namespace
}  // namespace zelta::terminal
