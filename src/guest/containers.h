#pragma once
// The game's containers, kept in guest memory with the game's own layouts so
// that records of the executable image and host code can share them. Every
// link is a 32-bit guest address; nodes and blocks come from the guest heap.
// An allocation that fails returns 0 and leaves the container as it was.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

// GList, 12 bytes: {i32 count; u32 last; u32 first}. The head's words at +4
// form the sentinel node (prev at +4, next at +8), so the end is list + 4.
// Node, 12 bytes: {u32 prev; u32 next; u32 value}.
inline constexpr std::uint32_t kGListSize = 12;
inline constexpr std::uint32_t kGListNodeSize = 12;
inline GuestAddr GList_End(GuestAddr list) { return list + 4; }
inline GuestAddr GList_Last(GuestAddr list) { return Guest_ReadU32(list + 4); }
inline GuestAddr GList_First(GuestAddr list) { return Guest_ReadU32(list + 8); }
inline GuestAddr GList_NodeNext(GuestAddr node) { return Guest_ReadU32(node + 4); }
inline std::uint32_t GList_NodeValue(GuestAddr node) { return Guest_ReadU32(node + 8); }
inline void GList_SetNodeValue(GuestAddr node, std::uint32_t value) { Guest_WriteU32(node + 8, value); }

void GList_Init(GuestAddr list);
// Links a new node holding `value` before `position` (the end appends).
// Returns the node, 0 when the heap is full.
GuestAddr GList_Insert(GuestAddr list, GuestAddr position, std::uint32_t value);
// Unlinks and frees `node`; returns the node that followed it. The end
// itself is never erased: it is returned as it is.
GuestAddr GList_Erase(GuestAddr list, GuestAddr node);
void GList_Clear(GuestAddr list);

// GArray, 12 bytes: {i32 capacity; u32 count; u32 data}. Element sizes are
// the caller's; capacity grows 1, 2, 4, 8 ... and never shrinks.
inline constexpr std::uint32_t kGArraySize = 12;

// The view names its element E: a record view, GuestField<T> for values,
// GuestPtrField<R> for addresses.
template <typename E>
struct GArray : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = kGArraySize;
  GuestField<std::int32_t> capacity() const { return At<std::int32_t>(0); }
  GuestField<std::uint32_t> count() const { return At<std::uint32_t>(4); }
  // The first element (null while empty); element i lies kGuestSizeOf<E> * i
  // bytes further.
  GuestPtrField<E> data() const { return PtrAt<E>(8); }
  // Element i, unchecked: the caller bounds i by the count.
  E at(std::uint32_t i) const { return E{data().get().addr() + kGuestSizeOf<E> * i}; }
};

// Appends a copy of `element_size` bytes at `element` (which may lie in the
// array itself). Returns the stored element's address, 0 when the heap is
// full or the block would not fit 32 bits.
GuestAddr GArray_Push(GuestAddr array, const void* element, std::uint32_t element_size);
// Appends a 4-byte value. Returns the element block's address (data), 0 on
// failure.
GuestAddr GArray_PushInt(GuestAddr array, std::int32_t value);

// GMap, 16 bytes: {i32 count; u32 root; u32 0; u32 leftmost}. The words at
// +4 form the end node shaped as a tree node (left = root, right = 0,
// parent = leftmost). Node: {u32 left; u32 right; u32 parent | red bit;
// i32 key; value from +16}. The root's parent is the end node.
inline constexpr std::uint32_t kGMapSize = 16;
inline constexpr std::uint32_t kGMapNodeHeader = 16;
inline GuestAddr GMap_End(GuestAddr map) { return map + 4; }
inline GuestAddr GMap_Begin(GuestAddr map) { return Guest_ReadU32(map + 12); }
inline std::int32_t GMap_Count(GuestAddr map) { return Guest_ReadI32(map); }
inline std::int32_t GMap_NodeKey(GuestAddr node) { return Guest_ReadI32(node + 12); }
inline GuestAddr GMap_NodeValue(GuestAddr node) { return node + kGMapNodeHeader; }

void GMap_Init(GuestAddr map);
// The node holding exactly `key`, or the end (map + 4).
GuestAddr GMap_Find(GuestAddr map, std::int32_t key);
// The same lookup under the name other parts of the game use for it: an
// exact match or the end, not the first key that is not less.
inline GuestAddr GMap_LowerBound(GuestAddr map, std::int32_t key) { return GMap_Find(map, key); }
// Inserts a node with a copy of `value_length` bytes at `value` unless the
// key is present; an existing node is returned with its value untouched.
// Returns 0 when the heap is full.
GuestAddr GMap_Insert(GuestAddr map, std::int32_t key, const void* value, std::uint32_t value_length);
GuestAddr GMap_InsertInt(GuestAddr map, std::int32_t key, std::int32_t value);
// In-order successor; the largest node's successor is the end.
GuestAddr GMap_Next(GuestAddr node);
// Unlinks `node` with rebalancing and frees it.
void GMap_Erase(GuestAddr map, GuestAddr node);
void GMap_Clear(GuestAddr map);
// Frees `node` and everything below it; 0 does nothing.
void GMap_FreeSubtree(GuestAddr node);
