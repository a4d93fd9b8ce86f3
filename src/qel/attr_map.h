#pragma once
// The attribute map of a script object: names in byte order, each mapping to
// a reference that may be empty. Every value made from a prototype carries
// its own copy of the prototype's map, so copies share one sorted array until
// one of them is written (copy on write): a clone costs a count, not twenty
// node allocations.
//
// The interface follows std::map where scripts' hosts use it. Two rules keep
// the sharing invisible:
// - every write detaches the map from the copies first;
// - a mutable iterator or reference (non-const begin, end, find, at,
//   operator[], insert_or_assign) may be written through later, so a map that
//   handed one out is never shared again: copying it copies its entries.
// Get and Set touch one entry without handing out anything mutable.
// Unlike std::map, inserting or erasing invalidates iterators and references
// into the same map.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel/pool.h"

namespace qel {

class Obj;
using Ref = std::shared_ptr<Obj>;

class AttrMap {
 public:
  using key_type = std::string;
  using mapped_type = Ref;
  using value_type = std::pair<std::string, Ref>;  // the name must not be changed
  using iterator = value_type*;
  using const_iterator = const value_type*;
  using size_type = std::size_t;

  AttrMap() noexcept = default;
  AttrMap(const AttrMap& other);
  AttrMap(AttrMap&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}
  AttrMap& operator=(const AttrMap& other);
  AttrMap& operator=(AttrMap&& other) noexcept;
  ~AttrMap() { Drop(); }

  bool empty() const { return !rep_ || rep_->items.empty(); }
  size_type size() const { return rep_ ? rep_->items.size() : 0; }

  const_iterator begin() const { return rep_ ? rep_->items.data() : nullptr; }
  const_iterator end() const { return rep_ ? rep_->items.data() + rep_->items.size() : nullptr; }
  const_iterator cbegin() const { return begin(); }
  const_iterator cend() const { return end(); }
  iterator begin() { return Leak() ? rep_->items.data() : nullptr; }
  iterator end() { return Leak() ? rep_->items.data() + rep_->items.size() : nullptr; }

  const_iterator find(std::string_view name) const;
  iterator find(std::string_view name);
  size_type count(std::string_view name) const { return Get(name) ? 1 : 0; }
  bool contains(std::string_view name) const { return Get(name) != nullptr; }
  // Throw std::out_of_range when the name is absent.
  const Ref& at(std::string_view name) const;
  Ref& at(std::string_view name);
  Ref& operator[](std::string_view name);
  std::pair<iterator, bool> insert_or_assign(std::string_view name, Ref value);
  size_type erase(std::string_view name);
  void clear();

  // The entry's reference, or null when the name is absent.
  const Ref* Get(std::string_view name) const;
  // Get that tries the entry at position `hint` first and leaves the
  // position found there: a caller that looks one name up again and again
  // keeps the hint and skips the search.
  const Ref* Get(std::string_view name, std::uint32_t& hint) const {
    if (rep_ && hint < rep_->items.size()) {
      const value_type& item = rep_->items[hint];
      if (item.first.size() == name.size()) {
        const char* p = item.first.data();
        std::size_t i = 0;
        while (i < name.size() && p[i] == name[i]) ++i;
        if (i == name.size()) return &item.second;
      }
    }
    return GetSearched(name, hint);
  }
  // Stores `value` under `name`, replacing an entry of that name.
  void Set(std::string_view name, Ref value);
  // Set that hands the replaced reference back (empty for a new name)
  // instead of letting it go.
  Ref Exchange(std::string_view name, Ref value);
  // Lets go of this map's entries and shares `proto`'s instead, as a clone
  // of an object with the map `proto` would; false, nothing changed, when
  // such a clone would copy them.
  bool ShareFrom(const AttrMap& proto);
  // True when both maps are one shared set of entries (or both empty
  // without storage): then neither can differ from the other.
  bool SharesEntriesWith(const AttrMap& other) const { return rep_ == other.rep_; }

 private:
  friend class Obj;

  struct Rep {
    std::size_t refs = 1;
    bool leaked = false;        // handed out something mutable: never share
    std::int8_t allShared = -1;  // cached: every entry is empty or a Native (-1 unknown)
    std::vector<value_type, PoolAllocator<value_type>> items;
    // Hash index over `items` for maps past a few entries, built by the first
    // lookup after a change: slot -> item number + 1, 0 for a free slot.
    std::vector<std::uint16_t, PoolAllocator<std::uint16_t>> index;

    // Freed entry sets wait, emptied but with their storage, for the next
    // map that needs its own (a call's locals written for the first time).
    static Rep* Make();
    static void Free(Rep* rep);
    struct Spares;
    static thread_local Spares spares;
  };
  using Items = std::vector<value_type, PoolAllocator<value_type>>;

  // Get with a hint that did not lead to the entry.
  const Ref* GetSearched(std::string_view name, std::uint32_t& hint) const;
  // Index of the first entry not below `name`.
  static std::size_t LowerBound(const Items& items, std::string_view name);
  // Position of `name` in `rep`'s entries, or npos.
  static std::size_t Position(Rep& rep, std::string_view name);
  static void BuildIndex(Rep& rep);
  // Inserts an entry that is not there yet; returns its position.
  static std::size_t Insert(Rep& rep, std::string_view name, Ref value);
  // The map's own unshared entries, created when absent; drops the caches.
  Rep& Own();
  Rep* Leak();
  void Drop();
  // The fast clone: an empty map without storage takes `src`'s entries when
  // they are known to be methods or empty (nothing to clone) and may be
  // shared. False when that does not apply and the entries must be copied.
  bool ShareMethodsOnly(const AttrMap& src) {
    Rep* r = src.rep_;
    if (rep_ || !r || r->leaked || r->allShared != 1) return false;
    rep_ = r;
    ++r->refs;
    return true;
  }
  // True when a copy may share the entries: nothing mutable was handed out.
  bool Shareable() const { return rep_ && !rep_->leaked; }
  // True when a clone needs to clone none of the entries.
  bool AllShared() const;

  Rep* rep_ = nullptr;
};

}  // namespace qel
