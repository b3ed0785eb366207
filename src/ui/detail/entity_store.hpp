#pragma once
// The slot map behind entity handles. Counts are plain integers: only the UI
// thread touches them (checked). When the last strong handle goes, the
// release is queued on the application and runs in its effect flush; the
// value is destroyed there, never inside a handle's destructor in the middle
// of an update.
//
// The store outlives the application while handles remain (a test may keep
// one past teardown): it then frees values at once and deletes itself with
// the last handle.

#include <cstddef>
#include <cstdint>
#include <thread>
#include <typeinfo>
#include <vector>

namespace ui {
class App;
using EntityId = std::uint64_t;
}  // namespace ui

namespace ui::detail {

// Queues the release of an entity whose last strong handle went (app.cpp).
void queue_release(App& app, EntityId id);

class EntityStore {
 public:
  explicit EntityStore(App* app) : app_(app), thread_(std::this_thread::get_id()) {}

  EntityId reserve();
  void fill(EntityId id, void* value, void (*destroy)(void*), const std::type_info& type);

  void retain_strong(EntityId id);
  void release_strong(EntityId id);
  void retain_weak(EntityId id);
  void release_weak(EntityId id);
  // Adds a strong count when the entity is alive (filled, not releasing).
  bool try_upgrade(EntityId id);

  void* lease(EntityId id, const std::type_info& type);  // aborts when already leased
  void unlease(EntityId id);
  const void* read(EntityId id, const std::type_info& type) const;
  bool is_alive(EntityId id) const;
  const std::type_info* type_of(EntityId id) const;

  // Effect flush: the value of a released entity (nullptr when it was never
  // filled), then destroy() after the release observers have seen it.
  void* released_value(EntityId id);
  void destroy(EntityId id);

  std::size_t live_count() const { return live_; }
  // The application is going away: further releases destroy at once.
  void detach_app();

 private:
  struct Slot {
    void* value = nullptr;
    void (*destroy)(void*) = nullptr;
    const std::type_info* type = nullptr;
    std::uint32_t generation = 1;
    std::uint32_t strong = 0;
    std::uint32_t weak = 0;
    bool reserved = false;
    bool leased = false;
    bool releasing = false;
  };
  Slot& slot(EntityId id);
  const Slot* find(EntityId id) const;
  void check_thread() const;
  void maybe_free(EntityId id);
  void handle_gone();

  App* app_;
  std::thread::id thread_;
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
  std::size_t live_ = 0;
  std::size_t handles_ = 0;
};

}  // namespace ui::detail
