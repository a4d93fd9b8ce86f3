/*
 * Keeps three containers in guest memory, each read and written word by word at fixed offsets
 * through Guest_Read and Guest_Write: a circular doubly linked list whose sentinel is part of its
 * header, a doubling array of caller-sized elements, and a red-black tree keyed by signed 32-bit
 * integers. Nodes and blocks come from the host heap through Alloc and Free, which translate to
 * and from guest addresses. An allocation that fails makes the call return 0 before any link,
 * count or block pointer is written. The map's header keeps a count and a cached leftmost node,
 * which Insert, Erase and Clear keep in step with the tree.
 */
#include "guest/containers.h"

#include <cstring>

#include "guest/heap.h"

namespace {

// Converts the host allocation to a guest address; callers treat 0 as a full heap.
GuestAddr Alloc(std::uint32_t size) { return Guest_Addr(Host_Malloc(size)); }
void Free(GuestAddr a) { Host_Free(Guest_Ptr(a)); }

}  // namespace

// ---- GList -----------------------------------------------------------------

namespace {

// List node words are prev at +0, next at +4 and value at +8. The sentinel (list + 4) has the same
// first two words, so these helpers work on it too.
GuestAddr Prev(GuestAddr n) { return Guest_ReadU32(n); }
GuestAddr Next(GuestAddr n) { return Guest_ReadU32(n + 4); }
void SetPrev(GuestAddr n, GuestAddr v) { Guest_WriteU32(n, v); }
void SetNext(GuestAddr n, GuestAddr v) { Guest_WriteU32(n + 4, v); }

}  // namespace

// An empty list is the sentinel pointing to itself both ways, so first equals end and Insert and
// Erase need no empty-list case.
void GList_Init(GuestAddr list) {
  Guest_WriteI32(list, 0);
  SetPrev(GList_End(list), GList_End(list));
  SetNext(GList_End(list), GList_End(list));
}

// Any position works, the end included: inserting before the sentinel makes the node the new last,
// since the sentinel's prev word is the list's last field.
GuestAddr GList_Insert(GuestAddr list, GuestAddr position, std::uint32_t value) {
  const GuestAddr node = Alloc(kGListNodeSize);
  if (node == 0) return 0;
  const GuestAddr before = Prev(position);
  SetPrev(node, before);
  SetNext(node, position);
  Guest_WriteU32(node + 8, value);
  // The neighbours are relinked only after the node's own words are set; before may be the
  // sentinel, whose next word is the list's first field.
  SetNext(before, node);
  SetPrev(position, node);
  Guest_WriteI32(list, Guest_ReadI32(list) + 1);
  return node;
}

GuestAddr GList_Erase(GuestAddr list, GuestAddr node) {
  // Erasing the sentinel would free part of the list header.
  if (node == GList_End(list)) return node;
  const GuestAddr before = Prev(node), after = Next(node);
  SetNext(before, after);
  SetPrev(after, before);
  Free(node);
  Guest_WriteI32(list, Guest_ReadI32(list) - 1);
  return after;
}

void GList_Clear(GuestAddr list) {
  // Erase returns the follower, so the loop walks forward without reading a freed node.
  for (GuestAddr n = GList_First(list); n != GList_End(list);) n = GList_Erase(list, n);
}

// ---- GArray ----------------------------------------------------------------

GuestAddr GArray_Push(GuestAddr array, const void* element, std::uint32_t element_size) {
  // Capacity is signed here: any value below count + 1, negative included, takes the growth path.
  const std::int32_t capacity = Guest_ReadI32(array);
  const std::uint64_t count = Guest_ReadU32(array + 4);
  GuestAddr data = Guest_ReadU32(array + 8);
  if (capacity < 0 || static_cast<std::uint64_t>(capacity) < count + 1) {
    // Doubling starts from the current capacity, or from 1 when it is 0 or less. Example: capacity
    // 4 and count 4 give grown 8; capacity 0 and count 0 give 1.
    std::uint64_t grown = capacity <= 0 ? 1 : static_cast<std::uint64_t>(capacity);
    while (grown < count + 1) grown *= 2;
    // In 64 bits: a size that does not fit 32 bits is refused, never wrapped.
    const std::uint64_t bytes = grown * element_size;
    if (grown > INT32_MAX || bytes > UINT32_MAX) return 0;
    const GuestAddr block = Alloc(static_cast<std::uint32_t>(bytes));
    if (block == 0) return 0;
    // Only the count elements in use are copied into the new block.
    if (data != 0) std::memcpy(Guest_Ptr(block), Guest_Ptr(data), count * element_size);
    // The element is stored before the old block goes: it may lie inside it.
    std::memcpy(Guest_Ptr(static_cast<GuestAddr>(block + count * element_size)), element, element_size);
    if (data != 0) Free(data);
    data = block;
    Guest_WriteI32(array, static_cast<std::int32_t>(grown));
    Guest_WriteU32(array + 8, data);
  } else {
    // memmove, because the element may overlap the destination slot inside the array's own block.
    std::memmove(Guest_Ptr(static_cast<GuestAddr>(data + count * element_size)), element, element_size);
  }
  Guest_WriteU32(array + 4, static_cast<std::uint32_t>(count + 1));
  // The stored element's address, computed from the data block as it stands after any growth.
  return static_cast<GuestAddr>(data + count * element_size);
}

GuestAddr GArray_PushInt(GuestAddr array, std::int32_t value) {
  // Returns the data block's address, not the element's: it is read back after Push, so it
  // reflects any reallocation.
  return GArray_Push(array, &value, sizeof value) == 0 ? 0 : Guest_ReadU32(array + 8);
}

// ---- GMap ------------------------------------------------------------------
//
// A red-black tree whose end node (map + 4) is the root's parent and has the
// root as its left child, so the root is a left child like any other and
// rotations at the root need no special case. The end node has no colour:
// its parent word holds the leftmost node, and nothing here reads it as a
// parent.

namespace {

// Map node words are left at +0, right at +4, parent at +8 with bit 0 as the red flag, and key at
// +12. Parent masks the bit off, and a null child counts as black.
GuestAddr Left(GuestAddr n) { return Guest_ReadU32(n); }
GuestAddr Right(GuestAddr n) { return Guest_ReadU32(n + 4); }
GuestAddr Parent(GuestAddr n) { return Guest_ReadU32(n + 8) & ~1u; }
bool IsRed(GuestAddr n) { return n != 0 && (Guest_ReadU32(n + 8) & 1u) != 0; }
bool IsBlack(GuestAddr n) { return !IsRed(n); }
void SetLeft(GuestAddr n, GuestAddr v) { Guest_WriteU32(n, v); }
void SetRight(GuestAddr n, GuestAddr v) { Guest_WriteU32(n + 4, v); }
// SetParent keeps the colour bit and SetRed keeps the parent bits, so the two can be written in
// either order.
void SetParent(GuestAddr n, GuestAddr p) { Guest_WriteU32(n + 8, p | (Guest_ReadU32(n + 8) & 1u)); }
void SetRed(GuestAddr n, bool red) { Guest_WriteU32(n + 8, (Guest_ReadU32(n + 8) & ~1u) | (red ? 1u : 0u)); }
// For the root this reads the end node's left word, which holds the root, so the root answers
// true.
bool IsLeftChild(GuestAddr n) { return Left(Parent(n)) == n; }

// Returns the leftmost node of n's subtree; n must not be 0.
GuestAddr Minimum(GuestAddr n) {
  while (Left(n) != 0) n = Left(n);
  return n;
}

// y takes x's place under x's parent, and x becomes y's left child, taking y's old left subtree as
// its right. At the root IsLeftChild is true, so the end node's left word becomes y.
void RotateLeft(GuestAddr x) {
  const GuestAddr y = Right(x);
  SetRight(x, Left(y));
  if (Left(y) != 0) SetParent(Left(y), x);
  SetParent(y, Parent(x));
  if (IsLeftChild(x))
    SetLeft(Parent(x), y);
  else
    SetRight(Parent(x), y);
  SetLeft(y, x);
  SetParent(x, y);
}

void RotateRight(GuestAddr x) {
  const GuestAddr y = Left(x);
  SetLeft(x, Right(y));
  if (Right(y) != 0) SetParent(Right(y), x);
  SetParent(y, Parent(x));
  if (IsLeftChild(x))
    SetLeft(Parent(x), y);
  else
    SetRight(Parent(x), y);
  SetRight(y, x);
  SetParent(x, y);
}

// `x` is a new red leaf; restores the colour rules up to the root.
void BalanceAfterInsert(GuestAddr root, GuestAddr x) {
  // The new node is red unless it is the root, which stays black. Example: in an empty tree root
  // equals x, so x is black and the loop does not run.
  SetRed(x, x != root);
  while (x != root && IsRed(Parent(x))) {
    // A red parent is never the root, so the grandparent is a real node.
    const GuestAddr parent = Parent(x), grand = Parent(parent);
    // The cases depend on whether parent is a left or a right child of grand; the rest of the loop
    // body is the mirror image.
    if (IsLeftChild(parent)) {
      const GuestAddr uncle = Right(grand);
      // With a red uncle, parent and uncle turn black and grand turns red (black if it is the
      // root), and the loop continues from grand, two levels up.
      if (IsRed(uncle)) {
        SetRed(parent, false);
        SetRed(uncle, false);
        x = grand;
        SetRed(x, x != root);
        continue;
      }
      // A zig-zag shape is first rotated into a straight line, so that a single rotation at grand
      // suffices.
      if (!IsLeftChild(x)) {
        x = parent;
        RotateLeft(x);
      }
      // x climbs to parent and then to grand, painting them black and red before grand is rotated;
      // the subtree then has a black top and the loop ends.
      x = Parent(x);
      SetRed(x, false);
      x = Parent(x);
      SetRed(x, true);
      RotateRight(x);
      break;
    }
    const GuestAddr uncle = Left(grand);
    if (IsRed(uncle)) {
      SetRed(parent, false);
      SetRed(uncle, false);
      x = grand;
      SetRed(x, x != root);
      continue;
    }
    if (IsLeftChild(x)) {
      x = parent;
      RotateRight(x);
    }
    x = Parent(x);
    SetRed(x, false);
    x = Parent(x);
    SetRed(x, true);
    RotateLeft(x);
    break;
  }
}

// Unlinks `z` from the tree under `end` and repairs the colours; `z` itself
// is left for the caller to free.
void RemoveNode(GuestAddr end, GuestAddr z) {
  // A local copy of the root is kept in step whenever the swap or a rotation replaces it, because
  // the repair loop compares against it.
  GuestAddr root = Left(end);
  // y is the node that leaves its place: z, or z's successor when z has two
  // children (it then takes z's place).
  const GuestAddr y = (Left(z) == 0 || Right(z) == 0) ? z : Minimum(Right(z));
  // y has at most one child; x is that child, or 0.
  GuestAddr x = Left(y) != 0 ? Left(y) : Right(y);
  GuestAddr w = 0;  // x's sibling after the unlink
  if (x != 0) SetParent(x, Parent(y));
  if (IsLeftChild(y)) {
    SetLeft(Parent(y), x);
    // When y is the root, the end node takes x as the new root and y has no sibling.
    if (y != root)
      w = Right(Parent(y));
    else
      root = x;
  } else {
    SetRight(Parent(y), x);
    w = Left(Parent(y));
  }
  // The colour is read before y may take z's colour below, so it is the colour lost from y's old
  // place.
  const bool removed_black = IsBlack(y);
  // The successor y moves into z's place and takes over z's children, parent link and colour, so
  // only links change and no key or value bytes move.
  if (y != z) {
    SetParent(y, Parent(z));
    if (IsLeftChild(z))
      SetLeft(Parent(y), y);
    else
      SetRight(Parent(y), y);
    SetLeft(y, Left(z));
    SetParent(Left(y), y);
    SetRight(y, Right(z));
    if (Right(y) != 0) SetParent(Right(y), y);
    SetRed(y, IsRed(z));
    if (root == z) root = y;
  }
  // Removing a red node, or emptying the tree, leaves every black height as it was.
  if (!removed_black || root == 0) return;
  // A child moved up under a removed black node is red, so painting it black restores the count.
  if (x != 0) {
    SetRed(x, false);
    return;
  }
  // x is a null leaf one black short; w is its sibling, a real node.
  for (;;) {
    // Here w is a right child, so x was the left one; the code after this block is the mirror.
    if (!IsLeftChild(w)) {
      // A red sibling is rotated above the parent so that x's new sibling is black; root follows
      // if that rotation moved the root.
      if (IsRed(w)) {
        SetRed(w, false);
        SetRed(Parent(w), true);
        RotateLeft(Parent(w));
        if (root == Left(w)) root = w;
        w = Right(Left(w));
      }
      // When both of w's children are black, w turns red and the deficit moves to the parent. A
      // red parent or the root absorbs it; otherwise the loop repeats one level up with the
      // parent's sibling.
      if (IsBlack(Left(w)) && IsBlack(Right(w))) {
        SetRed(w, true);
        x = Parent(w);
        if (x == root || IsRed(x)) {
          SetRed(x, false);
          return;
        }
        w = IsLeftChild(x) ? Right(Parent(x)) : Left(Parent(x));
        continue;
      }
      // When the near child is red and the far child is black, the near child is rotated into the
      // far position first.
      if (IsBlack(Right(w))) {
        SetRed(Left(w), false);
        SetRed(w, true);
        RotateRight(w);
        w = Parent(w);
      }
      // In the final case w takes the parent's colour, and the parent and far child turn black;
      // the rotation at the parent ends the repair.
      SetRed(w, IsRed(Parent(w)));
      SetRed(Parent(w), false);
      SetRed(Right(w), false);
      RotateLeft(Parent(w));
      return;
    }
    if (IsRed(w)) {
      SetRed(w, false);
      SetRed(Parent(w), true);
      RotateRight(Parent(w));
      if (root == Right(w)) root = w;
      w = Left(Right(w));
    }
    if (IsBlack(Left(w)) && IsBlack(Right(w))) {
      SetRed(w, true);
      x = Parent(w);
      if (x == root || IsRed(x)) {
        SetRed(x, false);
        return;
      }
      w = IsLeftChild(x) ? Right(Parent(x)) : Left(Parent(x));
      continue;
    }
    if (IsBlack(Left(w))) {
      SetRed(Right(w), false);
      SetRed(w, true);
      RotateLeft(w);
      w = Parent(w);
    }
    SetRed(w, IsRed(Parent(w)));
    SetRed(Parent(w), false);
    SetRed(Left(w), false);
    RotateRight(Parent(w));
    return;
  }
}

}  // namespace

// The end node's left word (the root) and right word are 0, and its parent word holds begin, which
// is the end for an empty map.
void GMap_Init(GuestAddr map) {
  Guest_WriteI32(map, 0);
  Guest_WriteU32(map + 4, 0);
  Guest_WriteU32(map + 8, 0);
  Guest_WriteU32(map + 12, GMap_End(map));
}

GuestAddr GMap_Find(GuestAddr map, std::int32_t key) {
  GuestAddr found = GMap_End(map);
  // While descending, the search keeps the last node whose key is not less than key, then accepts
  // it only on an exact match. Example: with keys 3, 5, 8 and key 6 it ends at 8, which is not 6,
  // so the end is returned.
  for (GuestAddr n = Left(GMap_End(map)); n != 0;) {
    if (GMap_NodeKey(n) >= key) {
      found = n;
      n = Left(n);
    } else {
      n = Right(n);
    }
  }
  return found != GMap_End(map) && GMap_NodeKey(found) == key ? found : GMap_End(map);
}

GuestAddr GMap_Insert(GuestAddr map, std::int32_t key, const void* value, std::uint32_t value_length) {
  const GuestAddr end = GMap_End(map);
  GuestAddr parent = end, went_right_at = 0;
  bool left = true;
  // left records which side of parent the new node goes on; went_right_at is the last node passed
  // on the right, the greatest key not above key.
  for (GuestAddr n = Left(end); n != 0;) {
    parent = n;
    left = key < GMap_NodeKey(n);
    if (left) {
      n = Left(n);
    } else {
      went_right_at = n;
      n = Right(n);
    }
  }
  // Equal keys go right, so a duplicate is the last node passed on the right. Example: with keys
  // 3, 5, 8 and key 5 the search goes right at 5 and left at 8, and node 5 is returned.
  if (went_right_at != 0 && GMap_NodeKey(went_right_at) == key) return went_right_at;

  // The header plus the value must fit 32 bits before the allocation size is formed.
  if (value_length > UINT32_MAX - kGMapNodeHeader) return 0;
  const GuestAddr node = Alloc(kGMapNodeHeader + value_length);
  if (node == 0) return 0;
  Guest_WriteI32(node + 12, key);
  if (value_length != 0) std::memcpy(Guest_Ptr(GMap_NodeValue(node)), value, value_length);
  // Writes the parent with bit 0 clear; BalanceAfterInsert then sets the colour.
  Guest_WriteU32(node + 8, parent);
  if (left)
    SetLeft(parent, node);
  else
    SetRight(parent, node);
  Guest_WriteI32(map, Guest_ReadI32(map) + 1);
  // The root is read after linking, so in an empty map it is the new node.
  BalanceAfterInsert(Left(end), node);
  // Never going right means every key present is greater, so the new node becomes begin.
  if (went_right_at == 0) Guest_WriteU32(map + 12, node);
  return node;
}

GuestAddr GMap_InsertInt(GuestAddr map, std::int32_t key, std::int32_t value) {
  return GMap_Insert(map, key, &value, sizeof value);
}

GuestAddr GMap_Next(GuestAddr node) {
  // Otherwise the walk climbs while the node is a right child; the parent of the first left child
  // is the successor, and the root's parent is the end.
  if (Right(node) != 0) return Minimum(Right(node));
  while (!IsLeftChild(node)) node = Parent(node);
  return Parent(node);
}

void GMap_Erase(GuestAddr map, GuestAddr node) {
  const GuestAddr end = GMap_End(map);
  if (node == end) return;
  // begin advances while node's links are still intact, before RemoveNode changes them.
  if (GMap_Begin(map) == node) Guest_WriteU32(map + 12, GMap_Next(node));
  RemoveNode(end, node);
  Free(node);
  Guest_WriteI32(map, Guest_ReadI32(map) - 1);
  // An empty tree sets begin back to the end, as GMap_Init does.
  if (Left(end) == 0) Guest_WriteU32(map + 12, end);
}

void GMap_FreeSubtree(GuestAddr node) {
  // Recursion on the left, a loop down the right: depth stays that of the tree.
  while (node != 0) {
    GMap_FreeSubtree(Left(node));
    const GuestAddr right = Right(node);
    Free(node);
    node = right;
  }
}

void GMap_Clear(GuestAddr map) {
  GMap_FreeSubtree(Left(GMap_End(map)));
  // Re-initialising resets the count, root and begin, which still name freed nodes.
  GMap_Init(map);
}
