/*
 * Checks when an entity's effects become visible and how long an entity lives. The tests create
 * entities in a fresh TestApp, change them inside update callbacks and record what arrives in logs
 * or counters. Events, notifications, deferred calls and releases are queued during an update and
 * run in a flush once the outermost one returns, so most assertions come after that point. The
 * lifetime tests drop strong handles and then probe weak ones, the entity count and a counter of
 * living values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/app.hpp"
#include "ui/test/test_app.hpp"

namespace {

using ui::Context;
using ui::Entity;

struct Changed {
  int value;
};

struct Counter {
  int value = 0;
  void bump(Context<Counter>& cx) {
    // Incremented before the emit, so the event carries the new value. Changed holds its own copy:
    // two bumps in one update deliver 1 and then 2, although the counter already stands at 2 when
    // the first is delivered.
    ++value;
    cx.emit(Changed{value});
    cx.notify();
  }
};

struct Listener {
  std::vector<std::string> lines;
  // Kept in the entity so that delivery lasts as long as the listener does; a subscription that is
  // dropped ends its callback.
  std::vector<ui::Subscription> subscriptions;
};

TEST(EntityUpdate, EventsWaitForTheOutermostUpdate) {
  ui::test::TestApp t;
  auto counter = t.app().new_entity<Counter>([](Context<Counter>&) { return Counter{}; });
  auto log = t.app().new_entity<Listener>([](Context<Listener>&) { return Listener{}; });
  log.update(t, [&](Listener& l, Context<Listener>& cx) {
    l.subscriptions.push_back(cx.subscribe(counter, [](Listener& l, const Changed& e, Context<Listener>&) {
      l.lines.push_back("changed " + std::to_string(e.value));
    }));
    l.subscriptions.push_back(cx.observe(counter, [](Listener& l, Context<Listener>&) {
      l.lines.push_back("notified");
    }));
  });

  counter.update(t, [&](Counter& c, Context<Counter>& cx) {
    // The first bump queues "changed 1" and a notification, the second queues "changed 2". Its
    // notification merges into the one still pending, which keeps its earlier place between the
    // two events.
    c.bump(cx);
    c.bump(cx);
    // Nothing is delivered while the emitter is still being updated.
    EXPECT_TRUE(log.read(t).lines.empty());
  });
  // In emission order; the two notifications of one flush collapse to one.
  EXPECT_EQ(log.read(t).lines,
            (std::vector<std::string>{"changed 1", "notified", "changed 2"}));
}

TEST(EntityUpdate, DroppedSubscriptionStopsDelivery) {
  ui::test::TestApp t;
  auto counter = t.app().new_entity<Counter>([](Context<Counter>&) { return Counter{}; });
  int seen = 0;
  auto sub = t.app().subscribe(counter, [&](const Changed&, ui::App&) { ++seen; });
  counter.update(t, [](Counter& c, Context<Counter>& cx) { c.bump(cx); });
  // The first update has flushed by the time it returned, so seen is already 1; the second bump
  // finds no subscriber.
  sub.reset();
  counter.update(t, [](Counter& c, Context<Counter>& cx) { c.bump(cx); });
  EXPECT_EQ(seen, 1);
}

// Deferred calls and events share one queue: both wait for the update to
// return, then run in the order they were queued.
TEST(EntityUpdate, DeferredCallsAndEventsRunInQueueOrderAfterTheUpdate) {
  ui::test::TestApp t;
  std::vector<std::string> order;
  auto counter = t.app().new_entity<Counter>([](Context<Counter>&) { return Counter{}; });
  auto sub = t.app().subscribe(counter, [&](const Changed&, ui::App&) { order.push_back("event"); });
  counter.update(t, [&](Counter& c, Context<Counter>& cx) {
    // Queued ahead of the event but reads the value only when it runs, after the bump: hence
    // "defer 1" and not "defer 0".
    cx.defer([&](Counter& c, Context<Counter>&) { order.push_back("defer " + std::to_string(c.value)); });
    c.bump(cx);
    order.push_back("update");
  });
  EXPECT_EQ(order, (std::vector<std::string>{"update", "defer 1", "event"}));
}

TEST(EntityUpdateDeathTest, ReenteringAnUpdateAborts) {
  // This style runs the binary anew for each death test instead of continuing in a bare fork,
  // which matters once the process has other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ui::test::TestApp t;
        auto counter = t.app().new_entity<Counter>([](Context<Counter>&) { return Counter{}; });
        counter.update(t, [&](Counter&, Context<Counter>& cx) {
          counter.update(cx, [](Counter& c, Context<Counter>&) { ++c.value; });
        });
      },
      "already being updated");
  // Reading is refused as well as updating, even through the context of the running update.
  EXPECT_DEATH(
      {
        ui::test::TestApp t;
        auto counter = t.app().new_entity<Counter>([](Context<Counter>&) { return Counter{}; });
        counter.update(t, [&](Counter&, Context<Counter>& cx) { (void)counter.read(cx); });
      },
      "being updated");
}

// Counts living values through an outside counter. A move hands over the pointer and leaves null
// behind, so a moved-from object does not count down: construction takes the counter from 0 to 1,
// moves into storage leave it at 1, and only the last owner's destructor brings it back to 0.
struct Tracked {
  explicit Tracked(int* live) : live_(live) { ++*live_; }
  Tracked(Tracked&& o) noexcept : live_(std::exchange(o.live_, nullptr)) {}
  ~Tracked() {
    if (live_) --*live_;
  }
  int* live_;
};

TEST(EntityLifetime, WeakHandleFailsOnceTheLastStrongHandleGoes) {
  ui::test::TestApp t;
  int live = 0;
  auto strong = t.app().new_entity<Tracked>([&](Context<Tracked>&) { return Tracked(&live); });
  ui::WeakEntity<Tracked> weak = strong.downgrade();
  auto second = strong;
  ASSERT_TRUE(weak.upgrade().has_value());

  strong = Entity<Tracked>();
  EXPECT_TRUE(weak.upgrade().has_value()) << "one strong handle is left";
  second = Entity<Tracked>();
  // The release is queued: even before the flush the weak handle fails.
  EXPECT_FALSE(weak.upgrade().has_value());
  // Runs the queued release; only now is the value destroyed and its counter back at 0.
  t.run_until_idle();
  EXPECT_EQ(live, 0);
  EXPECT_FALSE(weak.update(t, [](Tracked&, Context<Tracked>&) {}));
  EXPECT_EQ(t.app().entity_count(), 0u);
}

TEST(EntityLifetime, ReleaseRunsInTheFlushNotInsideTheUpdate) {
  ui::test::TestApp t;
  int live = 0;
  struct Holder {
    Entity<Tracked> child;
  };
  auto holder = t.app().new_entity<Holder>([&](Context<Holder>& cx) {
    return Holder{cx.new_entity<Tracked>([&](Context<Tracked>&) { return Tracked(&live); })};
  });
  std::vector<std::string> order;
  // The observer does not keep the child alive, or the release awaited below would never come. It
  // runs before the destructor, with the value still intact.
  auto release = t.app().observe_release(holder.read(t).child, [&](Tracked& value, ui::App&) {
    order.push_back(value.live_ ? "release sees the value" : "release sees a moved-from value");
  });
  holder.update(t, [&](Holder& h, Context<Holder>&) {
    // Drops the child's only strong handle. The value outlives this line because its release waits
    // for the flush, so live is still 1 here.
    h.child = Entity<Tracked>();
    order.push_back(live == 1 ? "still alive inside the update" : "destroyed inside the update");
  });
  EXPECT_EQ(order, (std::vector<std::string>{"still alive inside the update", "release sees the value"}));
  EXPECT_EQ(live, 0);
}

TEST(EntityLifetime, IdsOfReleasedEntitiesAreNotConfusedWithNewOnes) {
  ui::test::TestApp t;
  auto first = t.app().new_entity<Counter>([](Context<Counter>&) { return Counter{41}; });
  auto weak = first.downgrade();
  first = Entity<Counter>();
  // Completes the release first, so that the slot is free when the second entity is created.
  t.run_until_idle();
  // The slot is reused; the old weak handle must not reach the new entity.
  auto second = t.app().new_entity<Counter>([](Context<Counter>&) { return Counter{7}; });
  EXPECT_FALSE(weak.upgrade().has_value());
  EXPECT_NE(weak.id(), second.id());
}

TEST(EntityLifetime, DowncastChecksTheType) {
  ui::test::TestApp t;
  ui::AnyEntity any = t.app().new_entity<Counter>([](Context<Counter>&) { return Counter{3}; });
  EXPECT_FALSE(any.downcast<Listener>().has_value());
  auto counter = any.downcast<Counter>();
  // An assertion that stops the test, because the next line dereferences the optional.
  ASSERT_TRUE(counter.has_value());
  EXPECT_EQ(counter->read(t).value, 3);
}

// Parent owns the child; the child refers back weakly and subscribes. After
// teardown nothing may be left (the TestApp destructor checks it too).
struct Child;
struct Parent {
  Entity<Child> child;
  ui::Subscription on_child;
  int events = 0;
};
struct Child {
  ui::WeakEntity<Parent> parent;
  ui::Task task;
};

TEST(EntityLifetime, NothingAliveAfterTeardown) {
  ui::test::TestApp t;
  ui::WeakEntity<Parent> weak_parent;
  {
    auto parent = t.app().new_entity<Parent>([&](Context<Parent>& cx) {
      Parent p;
      // Taken while the parent is still being built, since the child needs it before a Parent
      // exists. A strong handle here would close a cycle in which neither count could reach zero.
      auto self = cx.weak_entity();
      p.child = cx.new_entity<Child>([&](Context<Child>& ccx) {
        Child c{self, {}};
        // The task is stored in the child and receives only a weak handle to it, so an hour's wait
        // does not prolong the child's life.
        c.task = ccx.spawn([](ui::WeakEntity<Child>, ui::AsyncApp cx) -> ui::Async<> {
          co_await cx.timer(std::chrono::hours(1));
        });
        return c;
      });
      p.on_child = cx.subscribe(p.child, [](Parent& p, const Changed&, Context<Parent>&) { ++p.events; });
      return p;
    });
    weak_parent = parent.downgrade();
    // A detached task keeps a strong handle until the application ends.
    t.app().spawn([parent](ui::AsyncApp cx) -> ui::Async<> {
      co_await cx.timer(std::chrono::hours(2));
    }).detach();
    t.run_until_idle();
    // Parent and child, with both tasks still waiting on their timers.
    EXPECT_EQ(t.app().entity_count(), 2u);
  }
  // The local handle went with the scope, so the detached task's copy alone keeps the parent
  // alive.
  EXPECT_TRUE(weak_parent.upgrade().has_value());
  // Ends the waiting task and with it the last strong handle: the parent goes, then the child it
  // owns, taking the count from 2 to 0.
  t.app().shut_down();
  EXPECT_EQ(t.app().entity_count(), 0u);
  EXPECT_FALSE(weak_parent.upgrade().has_value());
}

}  // namespace
