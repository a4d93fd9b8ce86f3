/*
 * Implements the copy-on-write attribute map. A Rep holds the sorted entries, a count of sharers,
 * a leaked flag and a cached flag saying whether every entry is empty or Native. Copies share a
 * Rep while it is not leaked. Every write goes through Own, which clones a shared Rep and drops
 * the caches, and Leak also marks the Rep as never to be shared. Lookups use a linear scan, a
 * lazily built open-addressing index, or binary search, depending on size. Freed small Reps are
 * parked per thread and reused by Make.
 */
#include "qel/attr_map.h"

#include <stdexcept>

#include "qel/value.h"

namespace qel {

// Spare entry sets kept per thread, and the most entries one may hold.
constexpr std::size_t kSpareReps = 16;
constexpr std::size_t kSpareRepItems = 16;

// Runs at thread exit and truly frees the Reps still parked there.
struct AttrMap::Rep::Spares {
  std::size_t count = 0;
  Rep* reps[kSpareReps];
  ~Spares() {
    while (count > 0) {
      Rep* rep = reps[--count];
      rep->~Rep();
      PoolFree(rep, sizeof(Rep));
    }
  }
};

thread_local AttrMap::Rep::Spares AttrMap::Rep::spares;

// A parked Rep is already emptied with refs 1, so it can be handed out as is, before any pool
// memory is taken.
AttrMap::Rep* AttrMap::Rep::Make() {
  Spares& s = spares;
  if (s.count > 0) return s.reps[--s.count];
  return new (PoolAllocate(sizeof(Rep))) Rep;
}

void AttrMap::Rep::Free(Rep* rep) {
  Spares& s = spares;
  // Only Reps with item capacity of at most 16 are parked, so spares never pin large buffers.
  // clear keeps the capacity, which is what makes reuse cheap.
  if (s.count < kSpareReps && rep->items.capacity() <= kSpareRepItems) {
    rep->items.clear();
    rep->index.clear();
    rep->refs = 1;
    rep->leaked = false;
    rep->allShared = -1;
    s.reps[s.count++] = rep;
    return;
  }
  rep->~Rep();
  PoolFree(rep, sizeof(Rep));
}

// Moving *this into `gone` releases the old entries when `gone` leaves scope, after rep_ already
// points at proto's Rep.
bool AttrMap::ShareFrom(const AttrMap& proto) {
  if (!proto.Shareable() || !proto.AllShared()) return false;
  if (rep_ == proto.rep_) return true;
  AttrMap gone(std::move(*this));
  rep_ = proto.rep_;
  ++rep_->refs;
  return true;
}

// A leaked source is copied entry by entry into a fresh, unleaked Rep. An empty leaked source
// leaves this map without storage.
AttrMap::AttrMap(const AttrMap& other) {
  if (other.Shareable()) {
    rep_ = other.rep_;
    ++rep_->refs;
  } else if (!other.empty()) {
    rep_ = Rep::Make();
    rep_->items = other.rep_->items;
  }
}

AttrMap& AttrMap::operator=(const AttrMap& other) {
  if (this != &other) {
    // Copy and swap: the destructor of `copy` drops whatever Rep this map held before.
    AttrMap copy(other);
    std::swap(rep_, copy.rep_);
  }
  return *this;
}

AttrMap& AttrMap::operator=(AttrMap&& other) noexcept {
  if (this != &other) {
    AttrMap gone(std::move(*this));
    rep_ = std::exchange(other.rep_, nullptr);
  }
  return *this;
}

// Only the last sharer releases the values and frees or parks the Rep.
void AttrMap::Drop() {
  Rep* rep = std::exchange(rep_, nullptr);
  if (!rep || --rep->refs > 0) return;
  // Long chains of objects are torn down by Release's work list, not by
  // recursion through destructors.
  for (auto& entry : rep->items) Release(entry.second);
  Rep::Free(rep);
}

namespace {

// Maps up to this size are searched front to back; larger ones through a
// hash index while they fit its 16-bit item numbers.
constexpr std::size_t kLinearSearch = 8;
constexpr std::size_t kMaxIndexed = 16384;
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

bool SameName(const std::string& a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const char* p = a.data();
  for (std::size_t i = 0; i < b.size(); ++i)
    if (p[i] != b[i]) return false;
  return true;
}

std::uint32_t HashName(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  return h;
}

}  // namespace

// Binary search in byte order. For names {"a","c","e"} and "d": half=1, "c"<"d" gives lo=2 and
// n=1; then "e" is not below "d", so n=0 and the result is 2.
std::size_t AttrMap::LowerBound(const Items& items, std::string_view name) {
  std::size_t lo = 0;
  std::size_t n = items.size();
  while (n > 0) {
    const std::size_t half = n / 2;
    if (std::string_view(items[lo + half].first) < name) {
      lo += half + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  return lo;
}

void AttrMap::BuildIndex(Rep& rep) {
  // The slot count is a power of two, at least 16 and at least twice the entry count, so the load
  // stays at or below one half and every probe meets a free slot. For example, 9 entries give 32
  // slots.
  std::size_t slots = 16;
  while (slots < 2 * rep.items.size()) slots *= 2;
  rep.index.assign(slots, 0);
  const std::size_t mask = slots - 1;
  for (std::size_t i = 0; i < rep.items.size(); ++i) {
    // Linear probing; each slot stores item number + 1, which fits 16 bits because indexed maps
    // hold at most 16384 items.
    std::size_t h = HashName(rep.items[i].first) & mask;
    while (rep.index[h] != 0) h = (h + 1) & mask;
    rep.index[h] = static_cast<std::uint16_t>(i + 1);
  }
}

// Maps of 0–8 entries are scanned, 9–16384 use the hash index, and larger ones use binary search.
// `rep` is non-const because even a const lookup may build the index.
std::size_t AttrMap::Position(Rep& rep, std::string_view name) {
  const auto& items = rep.items;
  const std::size_t n = items.size();
  if (n <= kLinearSearch) {
    for (std::size_t i = 0; i < n; ++i)
      if (SameName(items[i].first, name)) return i;
    return kNotFound;
  }
  if (n > kMaxIndexed) {
    const std::size_t i = LowerBound(items, name);
    return i < n && items[i].first == name ? i : kNotFound;
  }
  if (rep.index.empty()) BuildIndex(rep);
  const std::size_t mask = rep.index.size() - 1;
  for (std::size_t h = HashName(name) & mask;; h = (h + 1) & mask) {
    const std::uint16_t slot = rep.index[h];
    // Because erase and insert discard the whole index rather than removing slots, a free slot
    // ends the search.
    if (slot == 0) return kNotFound;
    if (SameName(items[slot - 1u].first, name)) return slot - 1u;
  }
}

AttrMap::Rep& AttrMap::Own() {
  if (!rep_) {
    rep_ = Rep::Make();
  } else if (rep_->refs > 1) {
    Rep* copy = Rep::Make();
    // Room for one more: a copy is usually made to store a new name.
    copy->items.reserve(rep_->items.size() + 1);
    // The clone starts with refs 1 and leaked false from Make. The index stays valid because the
    // items are identical, and the original loses one sharer.
    copy->items = rep_->items;
    copy->index = rep_->index;
    --rep_->refs;
    rep_ = copy;
  }
  rep_->allShared = -1;
  return *rep_;
}

AttrMap::Rep* AttrMap::Leak() {
  if (!rep_) return nullptr;
  // Own runs first, so a shared Rep is detached before it is marked, and the other sharers keep an
  // unleaked Rep.
  Own().leaked = true;
  return rep_;
}

bool AttrMap::AllShared() const {
  if (!rep_) return true;
  // A leaked map may have been written through a reference handed out earlier, so its cache is not
  // trusted and is recomputed each time.
  if (rep_->allShared >= 0 && !rep_->leaked) return rep_->allShared != 0;
  bool all = true;
  for (const auto& entry : rep_->items) {
    if (entry.second && entry.second->Type() != qel::Type::Native) {
      all = false;
      break;
    }
  }
  rep_->allShared = all ? 1 : 0;
  return all;
}

const Ref* AttrMap::Get(std::string_view name) const {
  if (!rep_) return nullptr;
  const std::size_t i = Position(*rep_, name);
  return i == kNotFound ? nullptr : &rep_->items[i].second;
}

const Ref* AttrMap::GetSearched(std::string_view name, std::uint32_t& hint) const {
  if (!rep_) return nullptr;
  auto& items = rep_->items;
  const std::size_t i = Position(*rep_, name);
  if (i == kNotFound) return nullptr;
  // Saving the found position lets the inline Get try it first on the next call.
  hint = static_cast<std::uint32_t>(i);
  return &items[i].second;
}

AttrMap::const_iterator AttrMap::find(std::string_view name) const {
  if (!rep_) return nullptr;
  const std::size_t i = Position(*rep_, name);
  // An absent name yields end(). A map without storage yields null, which equals its own end().
  return rep_->items.data() + (i == kNotFound ? rep_->items.size() : i);
}

AttrMap::iterator AttrMap::find(std::string_view name) {
  // The map is marked leaked even when the name is absent, because the returned end() is mutable.
  if (!Leak()) return nullptr;
  const std::size_t i = Position(*rep_, name);
  return rep_->items.data() + (i == kNotFound ? rep_->items.size() : i);
}

const Ref& AttrMap::at(std::string_view name) const {
  const Ref* r = Get(name);
  if (!r) throw std::out_of_range("qel::AttrMap::at");
  return *r;
}

Ref& AttrMap::at(std::string_view name) {
  iterator it = find(name);
  if (it == end()) throw std::out_of_range("qel::AttrMap::at");
  return it->second;
}

std::size_t AttrMap::Insert(Rep& rep, std::string_view name, Ref value) {
  auto& items = rep.items;
  const std::size_t i = LowerBound(items, name);
  items.emplace(items.begin() + static_cast<std::ptrdiff_t>(i), std::string(name), std::move(value));
  // Insertion shifts item numbers, so the next lookup rebuilds the index.
  rep.index.clear();  // item numbers moved
  return i;
}

Ref& AttrMap::operator[](std::string_view name) {
  Rep& rep = Own();
  // operator[] hands out a mutable reference, so unlike Set and Exchange it leaks the map.
  rep.leaked = true;
  std::size_t i = Position(rep, name);
  if (i == kNotFound) i = Insert(rep, name, nullptr);
  return rep.items[i].second;
}

std::pair<AttrMap::iterator, bool> AttrMap::insert_or_assign(std::string_view name, Ref value) {
  Rep& rep = Own();
  rep.leaked = true;
  std::size_t i = Position(rep, name);
  const bool inserted = i == kNotFound;
  if (inserted)
    i = Insert(rep, name, std::move(value));
  else
    rep.items[i].second = std::move(value);
  return {rep.items.data() + i, inserted};
}

void AttrMap::Set(std::string_view name, Ref value) {
  Rep& rep = Own();
  const std::size_t i = Position(rep, name);
  if (i == kNotFound) {
    Insert(rep, name, std::move(value));
  } else {
    // The old value is released after the entry holds the new one.
    Ref old = std::exchange(rep.items[i].second, std::move(value));
    Release(old);
  }
}

Ref AttrMap::Exchange(std::string_view name, Ref value) {
  Rep& rep = Own();
  const std::size_t i = Position(rep, name);
  if (i == kNotFound) {
    Insert(rep, name, std::move(value));
    return nullptr;
  }
  return std::exchange(rep.items[i].second, std::move(value));
}

AttrMap::size_type AttrMap::erase(std::string_view name) {
  // The const check comes first, so erasing an absent name never detaches a shared map.
  if (!Get(name)) return 0;
  Rep& rep = Own();
  const std::size_t i = Position(rep, name);
  Ref old = std::move(rep.items[i].second);
  rep.items.erase(rep.items.begin() + static_cast<std::ptrdiff_t>(i));
  rep.index.clear();
  // The old value is released only after its entry is gone from the map.
  Release(old);
  return 1;
}

// Drop leaves the map without storage, so empty() is true and begin() is null.
void AttrMap::clear() { Drop(); }

}  // namespace qel
