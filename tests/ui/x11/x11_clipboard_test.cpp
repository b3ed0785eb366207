// The selections between two X connections on a private Xvfb: one platform
// owns, served on a thread of its own, while the other reads.

#include <poll.h>

#include <atomic>
#include <chrono>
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

}  // namespace
}  // namespace ui::x11::test
