/*
 * Hands out entity ids backed by a vector of reusable slots, and decides when the value and the
 * slot behind an id go away. A slot is reserved first and filled later. Retains and releases then
 * move its counts, and the last strong release marks it releasing and leads to destroy, by way of
 * the application while one is attached. A slot returns to free_ only once its value and both
 * counts are gone. handles_ counts the handles of all slots together and decides when a detached
 * store deletes itself.
 */
#include "ui/detail/entity_store.hpp"

#include "base/check.hpp"

namespace ui {
namespace detail {
namespace {
std::uint32_t index_of(EntityId id) { return static_cast<std::uint32_t>(id & 0xffffffffu) - 1; }
std::uint32_t generation_of(EntityId id) { return static_cast<std::uint32_t>(id >> 32); }
// The generation fills the high half and index + 1 the low half, so no id is 0: slot 0 in
// generation 1 gives 0x100000001, and index_of takes the 1 off again.
EntityId make_id(std::uint32_t index, std::uint32_t generation) {
  return (static_cast<EntityId>(generation) << 32) | (index + 1);
}
}  // namespace

void EntityStore::check_thread() const {
  base::check(std::this_thread::get_id() == thread_, "entity touched off the UI thread");
}

// The reference points into slots_, so a reserve() that grows the vector invalidates it.
EntityStore::Slot& EntityStore::slot(EntityId id) {
  Slot* s = const_cast<Slot*>(find(id));
  base::check(s != nullptr, "stale entity id");
  return *s;
}

const EntityStore::Slot* EntityStore::find(EntityId id) const {
  const std::uint32_t index = index_of(id);
  if (id == 0 || index >= slots_.size()) return nullptr;
  const Slot& s = slots_[index];
  if (s.generation != generation_of(id)) return nullptr;
  return &s;
}

EntityId EntityStore::reserve() {
  check_thread();
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    base::check(slots_.size() < 0xfffffff0u, "entity table exhausted");
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  Slot& s = slots_[index];
  s.reserved = true;
  return make_id(index, s.generation);
}

void EntityStore::fill(EntityId id, void* value, void (*destroy)(void*), const std::type_info& type) {
  Slot& s = slot(id);
  base::check(s.reserved && s.value == nullptr, "entity filled twice");
  s.value = value;
  s.destroy = destroy;
  s.type = &type;
  s.strong = 1;
  ++live_;
  ++handles_;
}

void EntityStore::retain_strong(EntityId id) {
  check_thread();
  ++slot(id).strong;
  ++handles_;
}

void EntityStore::release_strong(EntityId id) {
  check_thread();
  Slot& s = slot(id);
  base::check(s.strong > 0, "entity strong count underflow");
  if (--s.strong == 0) {
    // From here try_upgrade and is_alive refuse the entity, though its value lives on until
    // destroy.
    s.releasing = true;
    if (app_ != nullptr)
      queue_release(*app_, id);
    else
      destroy(id);
  }
  // Comes last because it may delete the store. The handle still counts while destroy runs, so
  // releases nested in the value's destructor cannot bring handles_ to zero.
  handle_gone();
}

void EntityStore::retain_weak(EntityId id) {
  check_thread();
  ++slot(id).weak;
  ++handles_;
}

void EntityStore::release_weak(EntityId id) {
  check_thread();
  Slot& s = slot(id);
  base::check(s.weak > 0, "entity weak count underflow");
  --s.weak;
  maybe_free(id);
  handle_gone();
}

bool EntityStore::try_upgrade(EntityId id) {
  check_thread();
  Slot* s = const_cast<Slot*>(find(id));
  if (s == nullptr || s->value == nullptr || s->releasing || s->strong == 0) return false;
  ++s->strong;
  ++handles_;
  return true;
}

void* EntityStore::lease(EntityId id, const std::type_info& type) {
  check_thread();
  Slot& s = slot(id);
  base::check(s.value != nullptr, "update of an entity that is not alive");
  base::check(!s.leased, "entity updated or read while it is already being updated");
  base::check(*s.type == type, "entity used as the wrong type");
  s.leased = true;
  return s.value;
}

void EntityStore::unlease(EntityId id) { slot(id).leased = false; }

const void* EntityStore::read(EntityId id, const std::type_info& type) const {
  check_thread();
  const Slot* s = find(id);
  base::check(s != nullptr && s->value != nullptr, "read of an entity that is not alive");
  base::check(!s->leased, "entity read while it is being updated");
  base::check(*s->type == type, "entity used as the wrong type");
  return s->value;
}

bool EntityStore::is_alive(EntityId id) const {
  const Slot* s = find(id);
  return s != nullptr && s->value != nullptr && !s->releasing;
}

const std::type_info* EntityStore::type_of(EntityId id) const {
  const Slot* s = find(id);
  return s == nullptr ? nullptr : s->type;
}

void* EntityStore::released_value(EntityId id) {
  const Slot* s = find(id);
  return s == nullptr ? nullptr : s->value;
}

void EntityStore::destroy(EntityId id) {
  Slot& s = slot(id);
  void* value = s.value;
  auto destroy_fn = s.destroy;
  // Cleared before the destructor runs, so code it calls finds no value to read, lease or upgrade.
  s.value = nullptr;
  if (value != nullptr) {
    --live_;
    // May drop further handles, so the slot is looked up again afterwards.
    destroy_fn(value);
  }
  maybe_free(id);
}

void EntityStore::maybe_free(EntityId id) {
  // Already freed when the value's destructor dropped the last weak handle.
  Slot* found = const_cast<Slot*>(find(id));
  if (found == nullptr) return;
  Slot& s = *found;
  // A slot that is reserved but not yet filled is not releasing, so a weak handle dropped early
  // does not free it.
  if (s.weak != 0 || s.strong != 0 || s.value != nullptr || !s.releasing) return;
  // The next generation makes old ids stale: slot 0 goes from 0x100000001 to 0x200000001, and find
  // rejects the first.
  s = Slot{.generation = s.generation + 1};
  free_.push_back(index_of(id));
}

void EntityStore::detach_app() {
  app_ = nullptr;
  if (handles_ == 0) delete this;
}

void EntityStore::handle_gone() {
  --handles_;
  if (app_ == nullptr && handles_ == 0) delete this;
}

}  // namespace detail
}  // namespace ui
