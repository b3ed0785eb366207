// The selections between two X connections on a private Xvfb: one platform
// owns, served on a thread of its own, while the other reads.

#include <poll.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "ui/platform/x11/selections.hpp"
#include "ui/x11/x_server.hpp"

namespace ui::x11::test {
namespace {

using X11Clipboard = DisplayTest;

// Runs a platform's event loop on a thread until destroyed.
class Serve {
 public:
  explicit Serve(Platform& p)
      : thread_([this, &p] {
          while (!stop_) {
            pollfd f{p.fd(), POLLIN, 0};
            if (::poll(&f, 1, 20) > 0) p.dispatch_events();
          }
        }) {}
  ~Serve() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string large_text(std::size_t bytes) {
  std::string s;
  for (std::size_t line = 0; s.size() < bytes; ++line)
    s += "line " + std::to_string(line) + ": ünïcödé text that fills a clipboard\n";
  return s;
}

// A window of the second client's own, for it to receive answers on.
xcb_window_t new_window(XClient& x) {
  const xcb_window_t w = xcb_generate_id(x.get());
  xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, w, x.root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  return w;
}

// What every client together selected on a window.
std::uint32_t all_event_masks(XClient& x, xcb_window_t w) {
  auto* r = xcb_get_window_attributes_reply(x.get(), xcb_get_window_attributes(x.get(), w), nullptr);
  const std::uint32_t mask = r != nullptr ? r->all_event_masks : 0;
  std::free(r);
  return mask;
}

// Asks the platform, as owner of the CLIPBOARD, for its text on `property`
// of `requestor` (a window of x's) and dispatches its events until the
// answer comes: the property it names, None for a refusal, or nothing in
// time.
std::optional<xcb_atom_t> ask(Platform& owner, XClient& x, xcb_window_t requestor, xcb_atom_t property) {
  const xcb_atom_t utf8 = x.atom("UTF8_STRING");
  xcb_convert_selection(x.get(), requestor, x.atom("CLIPBOARD"), utf8, property, XCB_CURRENT_TIME);
  xcb_flush(x.get());
  std::optional<xcb_atom_t> answer;
  pump_until(owner, [&] {
    while (xcb_generic_event_t* e = xcb_poll_for_event(x.get())) {
      const auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
      if ((e->response_type & 0x7f) == XCB_SELECTION_NOTIFY && n->requestor == requestor &&
          n->target == utf8)
        answer = n->property;
      std::free(e);
    }
    return answer.has_value();
  });
  return answer;
}

TEST_F(X11Clipboard, TextGoesBetweenConnections) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"Small", "héllo ✓ wörld"},
      {"Empty", ""},
      {"JustOverOnePiece", large_text(incr_chunk_bytes + 1)},
      {"ManyPieces", large_text(3 << 20)},
  };
  auto owner = connect();
  ASSERT_TRUE(owner);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    owner->write_clipboard(ClipboardItem::text(c.text));
    std::optional<ClipboardItem> got;
    {
      Serve serve(*owner);
      got = platform_->read_clipboard();
    }
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->joined_text() == c.text) << got->joined_text().size() << " bytes";
  }
}

TEST_F(X11Clipboard, PrimaryIsSeparateFromClipboard) {
  auto owner = connect();
  ASSERT_TRUE(owner);
  owner->write_primary("selected");
  owner->write_clipboard(ClipboardItem::text("copied"));
  Serve serve(*owner);
  EXPECT_EQ(platform_->read_primary(), "selected");
  const auto clip = platform_->read_clipboard();
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->joined_text(), "copied");
}

TEST_F(X11Clipboard, OwnershipPassesToTheLastWriter) {
  auto other = connect();
  ASSERT_TRUE(other);
  platform_->write_clipboard(ClipboardItem::text("mine"));
  EXPECT_EQ(platform_->read_clipboard()->joined_text(), "mine");  // from memory
  other->write_clipboard(ClipboardItem::text("theirs"));
  {
    Serve serve(*other);
    // Read before the event that says ownership was lost is dispatched:
    // the new owner still answers.
    const auto got = platform_->read_clipboard();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->joined_text(), "theirs");
  }
  // An owner that goes away leaves nothing to read.
  other.reset();
  EXPECT_FALSE(platform_->read_clipboard());
}

TEST_F(X11Clipboard, OlderClientsGetLatin1) {
  // A client asking for STRING gets Latin-1; what it lacks becomes '?'.
  platform_->write_clipboard(ClipboardItem::text("café €"));
  XClient x(display());
  const xcb_window_t w = xcb_generate_id(x.get());
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, w, x.root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  xcb_convert_selection(x.get(), w, x.atom("CLIPBOARD"), XCB_ATOM_STRING, x.atom("OUT"),
                        XCB_CURRENT_TIME);
  xcb_flush(x.get());
  bool answered = false;
  ASSERT_TRUE(pump_until(*platform_, [&] {
    while (xcb_generic_event_t* e = xcb_poll_for_event(x.get())) {
      answered |= (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
      std::free(e);
    }
    return answered;
  }));
  EXPECT_EQ(x.property(w, "OUT"), "caf\xe9 ?");
}

// A busy owner's late answer to the request for its targets was taken for
// the text that followed, so the atom numbers (NULs and control bytes) were
// pasted into the shell; and an owner that answered nothing held the read
// for one timeout per target tried.
TEST_F(X11Clipboard, ALateOrMissingAnswerIsNeverTakenForTheText) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "an owner that never answers" : "targets answered late");
    XClient x(display());
    ASSERT_TRUE(x.ok());
    const xcb_window_t w = xcb_generate_id(x.get());
    xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, w, x.root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = x.atom("CLIPBOARD"), targets = x.atom("TARGETS"), utf8 = x.atom("UTF8_STRING");
    xcb_set_selection_owner(x.get(), w, clipboard, XCB_CURRENT_TIME);
    xcb_flush(x.get());
    std::atomic<bool> stop{false};
    std::thread owner([&] {
      while (!stop) {
        pollfd f{xcb_get_file_descriptor(x.get()), POLLIN, 0};
        if (::poll(&f, 1, 20) <= 0) continue;
        while (xcb_generic_event_t* e = xcb_poll_for_event(x.get())) {
          if ((e->response_type & 0x7f) == XCB_SELECTION_REQUEST && !silent) {
            const auto& r = *reinterpret_cast<xcb_selection_request_event_t*>(e);
            if (r.target == targets) {
              std::this_thread::sleep_for(std::chrono::milliseconds(3500));
              const xcb_atom_t list[] = {targets, utf8};
              xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, r.requestor, r.property, XCB_ATOM_ATOM, 32, 2, list);
            } else {
              // Still busy: the late list is read before this arrives.
              std::this_thread::sleep_for(std::chrono::milliseconds(1000));
              xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, r.requestor, r.property, utf8, 8, 5, "hello");
            }
            x.notify_selection(r);
          }
          std::free(e);
        }
      }
    });
    const auto start = std::chrono::steady_clock::now();
    const std::optional<ClipboardItem> got = platform_->read_clipboard();
    const auto took = std::chrono::steady_clock::now() - start;
    stop = true;
    owner.join();
    if (got) {
      EXPECT_EQ(got->joined_text(), "hello");
    }
    EXPECT_LT(took, std::chrono::seconds(5));
  }
}

// Every INCR transfer we served held its own copy of the data for as long
// as the requestor liked, with no limit on how many were open: a client that
// asked again and again without reading grew our memory without bound.
TEST_F(X11Clipboard, IncrTransfersOpenAtOnceAreCappedAndEndWithTheirWindow) {
  platform_->write_clipboard(ClipboardItem::text(large_text(incr_chunk_bytes + 1)));
  XClient x(display());
  ASSERT_TRUE(x.ok());
  const xcb_window_t stalled = new_window(x), other = new_window(x);
  for (std::size_t i = 0; i < max_incr_transfers; ++i) {
    const xcb_atom_t p = x.atom("P" + std::to_string(i));
    EXPECT_EQ(ask(*platform_, x, stalled, p), p) << "transfer " << i;
  }
  // None of those read a piece: one more is refused the ICCCM way.
  const xcb_atom_t q = x.atom("Q");
  EXPECT_EQ(ask(*platform_, x, other, q), xcb_atom_t{XCB_ATOM_NONE});
  // A requestor's window going away ends its transfers.
  xcb_destroy_window(x.get(), stalled);
  EXPECT_EQ(ask(*platform_, x, other, q), q);
}

// Open transfers share the bytes they send; a new copy is not among them.
TEST_F(X11Clipboard, ARequestAfterANewCopyGetsItWhileOlderTransfersAreOpen) {
  XClient x(display());
  ASSERT_TRUE(x.ok());
  const xcb_atom_t p = x.atom("OUT");
  std::vector<std::uint32_t> announced;
  for (const std::size_t size : {incr_chunk_bytes + 1, 2 * incr_chunk_bytes}) {
    const std::string text(size, 'c');
    platform_->write_clipboard(ClipboardItem::text(text));
    // Left open: its requestor never reads a piece.
    const xcb_window_t w = new_window(x);
    ASSERT_EQ(ask(*platform_, x, w, p), p);
    const auto incr = x.cardinals(w, "OUT");
    ASSERT_EQ(incr.size(), 1u);
    announced.push_back(incr[0]);
  }
  EXPECT_EQ(announced, (std::vector<std::uint32_t>{incr_chunk_bytes + 1, 2 * incr_chunk_bytes}));
}

// A request may name any window as the one to put the answer on. For INCR
// we set our event mask there to PropertyChange alone, replacing whatever
// we had selected: naming one of our own windows cost it its keys, exposes
// and focus events, and naming the root window cost the back end its
// StructureNotify there.
TEST_F(X11Clipboard, RequestsCannotChangeTheEventsWeSelectOnAnyWindow) {
  Recorder rec;
  auto window = open(rec);
  ASSERT_TRUE(window);
  platform_->write_clipboard(ClipboardItem::text(large_text(incr_chunk_bytes + 1)));
  XClient x(display());
  ASSERT_TRUE(x.ok());
  const xcb_window_t own = new_window(x);
  struct Case {
    const char* name;
    xcb_window_t requestor;
    bool served;
  };
  const Case cases[] = {
      {"OurWindowIsRefused", xid(*window), false},
      {"TheRootWindowKeepsOurMask", x.root(), true},
  };
  const xcb_atom_t out = x.atom("OUT");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t before = all_event_masks(x, c.requestor);
    xcb_convert_selection(x.get(), c.requestor, x.atom("CLIPBOARD"), x.atom("UTF8_STRING"), out,
                          XCB_CURRENT_TIME);
    // The answer goes to the window's maker, not to us; a request of our
    // own behind it shows when it has been handled.
    ASSERT_EQ(ask(*platform_, x, own, x.atom("MARK")), x.atom("MARK"));
    EXPECT_EQ(all_event_masks(x, c.requestor), before);
    EXPECT_EQ(x.property(c.requestor, "OUT").empty(), !c.served);
    xcb_delete_property(x.get(), c.requestor, out);
  }
  // The window still hears what it selected.
  if (!have_program("xdotool")) return;
  const std::size_t heard = rec.inputs.size();
  EXPECT_EQ(run_pumping(*platform_, display(), {"xdotool", "key", "a"}), 0);
  EXPECT_TRUE(pump_until(*platform_, [&] { return rec.inputs.size() > heard; }));
}

// An owner that sent its INCR pieces slowly, each within the wait for one
// piece, held the read (and the UI thread) for as long as it kept sending.
TEST_F(X11Clipboard, AnOwnerTricklingIncrPiecesIsGivenUpOnAtTheDeadline) {
  XClient x(display());
  ASSERT_TRUE(x.ok());
  const xcb_window_t w = new_window(x);
  const xcb_atom_t clipboard = x.atom("CLIPBOARD"), targets = x.atom("TARGETS"),
                   utf8 = x.atom("UTF8_STRING"), incr = x.atom("INCR");
  xcb_set_selection_owner(x.get(), w, clipboard, XCB_CURRENT_TIME);
  xcb_flush(x.get());
  std::atomic<bool> stop{false};
  std::thread owner([&] {
    // A piece of one byte each half second, for three times the deadline.
    const auto give_up = std::chrono::steady_clock::now() + 3 * max_read_time;
    xcb_window_t requestor = XCB_WINDOW_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    while (!stop) {
      pollfd f{xcb_get_file_descriptor(x.get()), POLLIN, 0};
      if (::poll(&f, 1, 20) <= 0) continue;
      while (xcb_generic_event_t* e = xcb_poll_for_event(x.get())) {
        const std::uint8_t type = e->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST) {
          const auto& r = *reinterpret_cast<xcb_selection_request_event_t*>(e);
          if (r.target == targets) {
            const xcb_atom_t list[] = {targets, utf8};
            xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, r.requestor, r.property, XCB_ATOM_ATOM, 32, 2, list);
          } else {
            requestor = r.requestor;
            property = r.property;
            const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(x.get(), requestor, XCB_CW_EVENT_MASK, &mask);
            const std::uint32_t size = 1000;
            xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, requestor, property, incr, 32, 1, &size);
          }
          x.notify_selection(r);
        } else if (type == XCB_PROPERTY_NOTIFY) {
          const auto& p = *reinterpret_cast<xcb_property_notify_event_t*>(e);
          if (p.window == requestor && p.atom == property && p.state == XCB_PROPERTY_DELETE) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const bool last = std::chrono::steady_clock::now() > give_up;
            xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, requestor, property, utf8, 8, last ? 0 : 1, "x");
            xcb_flush(x.get());
          }
        }
        std::free(e);
      }
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const std::optional<ClipboardItem> got = platform_->read_clipboard();
  const auto took = std::chrono::steady_clock::now() - start;
  stop = true;
  owner.join();
  EXPECT_FALSE(got);
  EXPECT_LT(took, max_read_time + std::chrono::seconds(5));
}

}  // namespace
}  // namespace ui::x11::test
