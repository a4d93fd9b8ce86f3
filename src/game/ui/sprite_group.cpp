/*
 * Loads, draws and queries sprite groups, which are lists of flat shapes and animated texture
 * cells read from a layout file, and also draws single cells straight from a sprite sheet.
 * SpriteGroup_Load is polled. Its first call reads the layout name table, opens the group's layout
 * file and starts its sprite set. The next call parses the layout into elements, tracks,
 * visibility bits and per-element offsets. Later calls report done once the sprite set has loaded
 * or failed. SpriteGroup_Draw then walks the visible elements, switching blend mode as needed and
 * building each primitive in the shared packet area, while sheet cells are cut into pieces by
 * Sprite_TileCell and sent as textured sprites.
 */
#include "game/ui/sprite_group.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "files/game_file.h"
#include "game/ui/gs_words.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/sprite_set.h"

namespace sg = sprite_group;

namespace {

// Device blend values, chosen by the high nibble of an element's kind byte: 0 normal, 16 add, 32
// subtract.
constexpr std::uint64_t kBlendNormal = 0x8000000044ull;
constexpr std::uint64_t kBlendAdd = 0x8000000048ull;
constexpr std::uint64_t kBlendSubtract = 0x42ull;
constexpr std::uint64_t kPrimSprite = 0x156;
constexpr std::uint64_t kPrimCellSprites = 0x15E;
// Triangle strip, shaded, textured, alpha-blended, UV-addressed.
constexpr std::uint64_t kPrimCellStrip = 0x15C;
constexpr std::uint64_t kPrimStrip = 76;

// The display whose device receives every packet drawn here, read from its guest word on each
// call.
GuestAddr Display() { return Guest_ReadU32(kGuestDisplayWord); }
// Pixels from the centre, y up, to screen positions.
std::int32_t ScreenX(std::int64_t x) { return hal::gs::Gs_ScreenXDefault(static_cast<std::int32_t>(16 * x)); }
// Both multiply the pixel value by 16 into GS units before the default mapping; y is negated so
// that positive y moves up the screen.
std::int32_t ScreenY(std::int64_t y) { return hal::gs::Gs_ScreenYDefault(static_cast<std::int32_t>(-16 * y)); }

// Rejects any size larger than the whole guest heap before narrowing to 32 bits, so a huge count
// times an element size gives null instead of a truncated small block.
void* Alloc(std::uint64_t bytes) {
  return bytes > kGuestHeapEnd - kGuestHeapStart ? nullptr : Guest_Alloc(static_cast<std::uint32_t>(bytes));
}
// Address 0 becomes a null pointer for Guest_Free rather than being translated.
void Free(GuestAddr p) { Guest_Free(p != 0 ? Guest_Ptr(p) : nullptr); }

// ---- Elements ---------------------------------------------------------------------

GuestAddr Layout(GuestAddr g) { return Guest_ReadU32(g + sg::kLayout); }

// Elements the operations walk: the count, cut at the limit.
std::int32_t Count(GuestAddr g) {
  // With no parsed layout the count is 0; otherwise it is the smaller of the layout's element
  // count and the group's limit, and never below 0.
  const GuestAddr layout = Layout(g);
  if (layout == 0) return 0;
  return std::max(0, std::min(Guest_ReadI32(layout), Guest_ReadI32(g + sg::kLimit)));
}
GuestAddr Element(GuestAddr g, std::int32_t i) {
  // Element i lies at the layout's element array (word +4) plus i element sizes; callers keep i
  // below Count.
  return Guest_ReadU32(Layout(g) + 4) + kSpriteElementSize * static_cast<GuestAddr>(i);
}
// Vertices follow one another inside the element; the drawing code reads colour at +0, x at +4, y
// at +8, depth at +12 and u, v at +16, +20.
GuestAddr Vertex(GuestAddr e, int i) { return e + kSpriteElementVertices + kSpriteVertexSize * i; }
std::int32_t Id(GuestAddr e) { return Guest_ReadI32(e + 4); }
std::int32_t SubId(GuestAddr e) { return Guest_ReadI32(e + 8); }
// Each element has an 8-byte x, y offset pair that is added when it is drawn.
GuestAddr OffsetOf(GuestAddr g, std::int32_t i) {
  return Guest_ReadU32(g + sg::kOffsets) + 8 * static_cast<GuestAddr>(i);
}

bool Visible(GuestAddr g, std::int32_t i) {
  // Element i's bit is bit i % 32 of word i / 32; for i = 37 that is bit 5 of word 1.
  const GuestAddr word = Guest_ReadU32(g + sg::kVisible) + 4 * static_cast<GuestAddr>(i / 32);
  return (Guest_ReadU32(word) >> (i % 32) & 1) != 0;
}
void SetVisible(GuestAddr g, std::int32_t i, bool on) {
  const GuestAddr word = Guest_ReadU32(g + sg::kVisible) + 4 * static_cast<GuestAddr>(i / 32);
  const std::uint32_t bit = 1u << (i % 32);
  Guest_WriteU32(word, on ? Guest_ReadU32(word) | bit : Guest_ReadU32(word) & ~bit);
}

// Index of the first element with the id (and the sub-id unless -1), or -1.
std::int32_t Find(GuestAddr g, std::int32_t id, std::int32_t sub_id) {
  const std::int32_t n = Count(g);
  for (std::int32_t i = 0; i < n; ++i) {
    const GuestAddr e = Element(g, i);
    if (Id(e) == id && (sub_id == -1 || SubId(e) == sub_id)) return i;
  }
  return -1;
}

template <typename Fn>
void ForEachMatching(GuestAddr g, bool by_id, std::int32_t key, Fn fn) {
  // Calls fn for every element within Count whose id (when by_id) or sub-id equals key, with no
  // early stop.
  const std::int32_t n = Count(g);
  for (std::int32_t i = 0; i < n; ++i) {
    const GuestAddr e = Element(g, i);
    if ((by_id ? Id(e) : SubId(e)) == key) fn(i, e);
  }
}

// ---- Loading ----------------------------------------------------------------------

void SayUnreadable(const char* name) { std::fprintf(stderr, "[archive] %s could not be read\n", name); }

}  // namespace

GuestAddr LayoutTable_Build(GuestAddr bytes, std::uint32_t size) {
  // The table is a GArray of 8-byte entries, each holding two guest pointers to names: the layout
  // file name and the sprite set name, as SpriteGroup_Load uses them.
  const GuestAddr table = Guest_Addr(Guest_Alloc(kGArraySize));
  if (table == 0) return 0;
  // Bytes outside guest memory count as an empty file. An empty file gives an empty table with no
  // message, while a file of 1 to 3 bytes cannot hold the count and fails.
  if (bytes == 0 || !Guest_InRange(bytes, size)) size = 0;
  bool fits = size == 0 || size >= 4;
  // File layout: an i32 entry count, then two names per entry, each an i32 length followed by that
  // many bytes. at is 64-bit, so a length near INT32_MAX cannot wrap the bounds checks.
  std::uint64_t at = 4;
  const std::int32_t count = size >= 4 ? Guest_ReadI32(bytes) : 0;
  if (count < 0) fits = false;
  for (std::int32_t i = 0; fits && i < count; ++i) {
    GuestAddr names[2] = {0, 0};
    for (GuestAddr& name : names) {
      if (at + 4 > size) {
        fits = false;
        break;
      }
      const std::int32_t length = Guest_ReadI32(bytes + static_cast<GuestAddr>(at));
      at += 4;
      if (length < 0 || at + static_cast<std::uint64_t>(length) > size) {
        fits = false;
        break;
      }
      // Each name gets one byte more than its length, and only length bytes are copied into it.
      name = Guest_Addr(Alloc(static_cast<std::uint64_t>(length) + 1));
      if (name == 0) {
        fits = false;
        break;
      }
      std::memcpy(Guest_Ptr(name), Guest_Ptr(bytes + static_cast<GuestAddr>(at)), static_cast<std::size_t>(length));
      at += static_cast<std::uint64_t>(length);
    }
    // If the push or any name fails, this entry's names are freed here; entries already pushed are
    // freed below.
    if (fits && GArray_Push(table, names, sizeof names) == 0) fits = false;
    if (!fits) {
      Free(names[0]);
      Free(names[1]);
    }
  }
  if (!fits) {
    // A table that does not fit its file is a missing file: no layouts.
    const std::int32_t made = Guest_ReadI32(table + 4);
    const GuestAddr data = Guest_ReadU32(table + 8);
    for (std::int32_t i = 0; i < made; ++i) {
      Free(Guest_ReadU32(data + 8 * static_cast<GuestAddr>(i)));
      Free(Guest_ReadU32(data + 8 * static_cast<GuestAddr>(i) + 4));
    }
    Free(data);
    std::memset(Guest_Ptr(table), 0, kGArraySize);
    std::fprintf(stderr, "[archive] asset %#x could not be read\n", kLayoutTableAsset);
  }
  return table;
}

namespace {

// Reads asset 44 into the layout name table.
void BuildLayoutTable() {
  // If GameFile_New fails or the size is zero, bytes and size stay 0, which LayoutTable_Build
  // turns into an empty table.
  const GuestAddr file = GameFile_New();
  GuestAddr bytes = 0;
  std::uint32_t size = 0;
  if (file != 0) {
    GameFile_OpenAsset(file, kLayoutTableAsset);
    size = static_cast<std::uint32_t>(std::max(0, GameFile_Size(file)));
    if (size != 0) bytes = GameFile_LoadToGuest(file, 0);
    if (bytes == 0) size = 0;
  }
  const GuestAddr table = LayoutTable_Build(bytes, size);
  Free(bytes);
  if (file != 0) GameFile_Delete(file);
  // Once a non-zero table is stored, SpriteGroup_Load no longer rebuilds it.
  Guest_WriteU32(kGuestLayoutTableWord, table);
}

// The table entry of a layout id, or 0.
GuestAddr TableEntry(std::int32_t id) {
  const GuestAddr table = Guest_ReadU32(kGuestLayoutTableWord);
  // Ids below 0, or at or past the entry count, give 0; each entry is 8 bytes in the table's data.
  if (table == 0 || id < 0 || id >= Guest_ReadI32(table + 4)) return 0;
  return Guest_ReadU32(table + 8) + 8 * static_cast<GuestAddr>(id);
}

// Element and track counts that fit `size` bytes, else false.
bool LayoutFits(GuestAddr bytes, std::uint32_t size) {
  // Layout file: an i32 element count n, n elements, an i32 track count t, then per track an
  // 8-byte header (a frame length, then a key count k) followed by k keys. Every count must be
  // non-negative and every part must lie within size.
  if (size < 4) return false;
  const std::int32_t n = Guest_ReadI32(bytes);
  if (n < 0) return false;
  // Sums are 64-bit so that a large n or k cannot wrap past the size check.
  std::uint64_t at = 4 + std::uint64_t{kSpriteElementSize} * static_cast<std::uint64_t>(n);
  if (at + 4 > size) return false;
  const std::int32_t t = Guest_ReadI32(bytes + static_cast<GuestAddr>(at));
  at += 4;
  if (t < 0) return false;
  for (std::int32_t i = 0; i < t; ++i) {
    if (at + 8 > size) return false;
    const std::int32_t k = Guest_ReadI32(bytes + static_cast<GuestAddr>(at) + 4);
    at += 8;
    if (k < 0 || at + std::uint64_t{kSpriteKeySize} * static_cast<std::uint64_t>(k) > size) return false;
    at += std::uint64_t{kSpriteKeySize} * static_cast<std::uint64_t>(k);
  }
  return true;
}

}  // namespace

void SpriteGroup_ParseLayout(GuestAddr g, GuestAddr bytes, std::uint32_t size, const char* name) {
  // Bytes outside guest memory are treated as empty.
  if (bytes != 0 && !Guest_InRange(bytes, size)) size = 0;
  bool fits = bytes != 0 && LayoutFits(bytes, size);
  if (!fits && size != 0) SayUnreadable(name);  // an absent file was reported when read
  // Layout record: +0 element count, +4 element array, +8 a GArray of 20-byte tracks (count at
  // +12, data at +16). If the record cannot be allocated, the group keeps no layout and Count
  // stays 0.
  const GuestAddr layout = Guest_Addr(Guest_Alloc(kSpriteLayoutSize));
  if (layout == 0) return;
  std::int32_t n = fits ? Guest_ReadI32(bytes) : 0;
  if (n > 0) {
    // If the element copy cannot be allocated, the layout has no elements and fits is cleared, so
    // no tracks are read either.
    void* elements = Alloc(std::uint64_t{kSpriteElementSize} * static_cast<std::uint64_t>(n));
    if (elements == nullptr) {
      n = 0;
      fits = false;
    } else {
      std::memcpy(elements, Guest_Ptr(bytes + 4), kSpriteElementSize * static_cast<std::size_t>(n));
      Guest_WriteU32(layout + 4, Guest_Addr(elements));
    }
  }
  Guest_WriteI32(layout, n);
  if (fits) {
    GuestAddr at = bytes + 4 + kSpriteElementSize * static_cast<GuestAddr>(n);
    const std::int32_t t = Guest_ReadI32(at);
    at += 4;
    for (std::int32_t i = 0; i < t; ++i) {
      const std::int32_t k = Guest_ReadI32(at + 4);
      const std::uint32_t key_bytes = kSpriteKeySize * static_cast<std::uint32_t>(k);
      GuestAddr keys = 0;
      if (k > 0) {
        keys = Guest_Addr(Guest_Alloc(key_bytes));
        if (keys != 0) std::memcpy(Guest_Ptr(keys), Guest_Ptr(at + 8), key_bytes);
      }
      // Track: current frame starting at 0, frame length from the header, key count, key array and
      // a last word of 0. A failed key allocation keeps the track with no keys, and a failed push
      // frees the keys.
      const std::int32_t track[5] = {0, Guest_ReadI32(at), keys != 0 ? k : 0, static_cast<std::int32_t>(keys), 0};
      if (GArray_Push(layout + 8, track, sizeof track) == 0) Free(keys);
      at += 8 + key_bytes;
    }
  }
  Guest_WriteU32(g + sg::kLayout, layout);

  // One bit per element, rounded up to whole words, plus one more word: n = 33 gives 2 + 1 = 3
  // words.
  const std::uint32_t words = static_cast<std::uint32_t>(n + 31) / 32 + 1;
  const GuestAddr bits = Guest_Addr(Guest_Alloc(4 * words));
  if (bits == 0) {
    Guest_WriteI32(layout, 0);  // nothing can be shown without its bits
    n = 0;
  } else {
    // Sets every element's bit, so all elements start visible.
    for (std::int32_t i = 0; i < n; ++i) {
      const GuestAddr word = bits + 4 * static_cast<GuestAddr>(i / 32);
      Guest_WriteU32(word, Guest_ReadU32(word) | 1u << (i % 32));
    }
  }
  Guest_WriteU32(g + sg::kVisible, bits);
  // The limit starts at the element count and is cut to 0 if the bits or offsets cannot be
  // allocated, which hides the whole layout from Count.
  Guest_WriteI32(g + sg::kLimit, n);
  // Allocates n + 1 offset pairs of 8 bytes through the size-checked Alloc.
  const GuestAddr offsets = Guest_Addr(Alloc(8 * (static_cast<std::uint64_t>(n) + 1)));
  Guest_WriteU32(g + sg::kOffsets, offsets);
  if (offsets == 0) {
    Guest_WriteI32(layout, 0);
    Guest_WriteI32(g + sg::kLimit, 0);
  }
}

namespace {

// The sprite set's request failed: the set never loads and the group is
// shown without textures.
bool SpritesFailed(GuestAddr handle) { return hal::gs::SpriteSetHandle{handle}.index() == 0; }

// ---- Drawing ------------------------------------------------------------------------

void DrawFlat(GuestAddr e, std::int32_t kind, std::int32_t ox, std::int32_t oy) {
  // Flat shapes: kind 0 sends 2 vertices, kind 1 sends 3 and kind 2 sends 4, each kind with its
  // own primitive word.
  static constexpr std::uint64_t kPrims[3] = {73, 75, 76};
  const int count = kind + 2;
  // Built in the shared packet area, which any later drawing call overwrites.
  const GuestAddr packet = ui::kPacketArea;
  Guest_WriteU64(packet, kPrims[kind]);
  // Each 16-byte vertex after the 8-byte primitive word takes the vertex colour, its position
  // moved by the element's offset, and its depth.
  for (int i = 0; i < count; ++i) {
    const GuestAddr v = Vertex(e, i);
    ui::PutFlatVertex(packet + 8 + 16 * static_cast<GuestAddr>(i), Guest_ReadU32(v),
                      ScreenX(std::int64_t{Guest_ReadI32(v + 4)} + ox),
                      ScreenY(std::int64_t{Guest_ReadI32(v + 8)} + oy), Guest_ReadU32(v + 12));
  }
  hal::gs::Gs_DrawPrimList(Display(), packet, count);
}

}  // namespace

// ---- Lifecycle ----------------------------------------------------------------------

GuestAddr SpriteGroup_Init(GuestAddr group) {
  // The id -1 matches no table entry, so a group never given an id loads with an empty layout.
  if (group == 0) return 0;
  Guest_WriteI32(group + sg::kId, -1);
  Guest_WriteU32(group + sg::kLayout, 0);
  Guest_WriteU32(group + 8, 0);
  Guest_WriteU32(group + sg::kLoaded, 0);
  // Words +16 through +40 are cleared as well.
  for (GuestAddr off = 16; off < 44; off += 4) Guest_WriteU32(group + off, 0);
  return group;
}

// Leaves the group untouched; SpriteGroup_Free is what releases its parts.
void SpriteGroup_Reset(GuestAddr) {}

// Polled until it returns 1. Each call does one step, chosen by which fields are already set.
std::int32_t SpriteGroup_Load(GuestAddr g) {
  if (g == 0) return 0;
  if (Guest_ReadU8(g + sg::kLoaded) != 0) return 1;
  // The shared layout name table is built on the first load of any group.
  if (Guest_ReadU32(kGuestLayoutTableWord) == 0) BuildLayoutTable();
  const GuestAddr file = Guest_ReadU32(g + sg::kFile);
  GuestAddr handle = Guest_ReadU32(g + sg::kSprites);
  // First step: read the layout file named by the table entry into guest memory and start loading
  // the sprite set named by the entry's second name. With no entry, the layout is parsed empty
  // right away and the sprite set is made without a name.
  if (file == 0 && handle == 0) {
    const GuestAddr entry = TableEntry(Guest_ReadI32(g + sg::kId));
    if (entry != 0) {
      const GuestAddr opened = GameFile_New();
      if (opened != 0) {
        GameFile_OpenName(opened, static_cast<const char*>(Guest_Ptr(Guest_ReadU32(entry))));
        Guest_WriteU32(g + sg::kBytes, GameFile_LoadToGuest(opened, 0));
        Guest_WriteU32(g + sg::kFile, opened);
      }
    } else {
      SpriteGroup_ParseLayout(g, 0, 0, "");
    }
    // If the handle cannot be allocated it stays 0, and with no file either, the next call repeats
    // this step.
    handle = Guest_Addr(Guest_Alloc(hal::gs::kSpriteSetHandleSize));
    if (handle != 0) {
      hal::gs::SpriteSet_Init(handle);
      if (entry != 0) hal::gs::SpriteSet_LoadNamed(handle, static_cast<const char*>(Guest_Ptr(Guest_ReadU32(entry + 4))));
    }
    Guest_WriteU32(g + sg::kSprites, handle);
    return 0;
  }
  // Second step: the file size is read before the file is deleted, then the bytes are parsed and
  // freed.
  if (file != 0) {
    const std::uint32_t size = static_cast<std::uint32_t>(std::max(0, GameFile_Size(file)));
    GameFile_Delete(file);
    Guest_WriteU32(g + sg::kFile, 0);
    const GuestAddr bytes = Guest_ReadU32(g + sg::kBytes);
    const GuestAddr entry = TableEntry(Guest_ReadI32(g + sg::kId));
    SpriteGroup_ParseLayout(g, bytes, bytes != 0 ? size : 0,
                entry != 0 ? static_cast<const char*>(Guest_Ptr(Guest_ReadU32(entry))) : "");
    Free(bytes);
    Guest_WriteU32(g + sg::kBytes, 0);
    return 0;
  }
  // Last step: done once the sprite set has loaded or its request failed. The loaded flag makes
  // later calls return 1 at once.
  if (SpritesFailed(handle) || hal::gs::SpriteSet_IsLoaded(handle)) {
    Guest_WriteU32(g + sg::kLoaded, 1);
    return 1;
  }
  return 0;
}

// Releases the layout's elements, each track's keys, the track array and the layout, then any open
// file, loaded bytes, offsets, sprite set and visibility bits. It zeroes those fields and the
// loaded flag, so a later Load starts again from its first step. A positive flag also frees the
// group's own storage.
void SpriteGroup_Free(GuestAddr g, std::int32_t flag) {
  if (g == 0) return;
  if (const GuestAddr layout = Layout(g)) {
    Free(Guest_ReadU32(layout + 4));
    const std::int32_t tracks = Guest_ReadI32(layout + 12);
    const GuestAddr data = Guest_ReadU32(layout + 16);
    for (std::int32_t i = 0; i < tracks; ++i) Free(Guest_ReadU32(data + kSpriteTrackSize * static_cast<GuestAddr>(i) + 12));
    Free(data);
    Free(layout);
    Guest_WriteU32(g + sg::kLayout, 0);
  }
  if (const GuestAddr file = Guest_ReadU32(g + sg::kFile)) GameFile_Delete(file);
  Free(Guest_ReadU32(g + sg::kBytes));
  Free(Guest_ReadU32(g + sg::kOffsets));
  if (const GuestAddr handle = Guest_ReadU32(g + sg::kSprites)) hal::gs::SpriteSet_Free(handle, 1);
  Free(Guest_ReadU32(g + sg::kVisible));
  for (GuestAddr off : {sg::kFile, sg::kBytes, sg::kOffsets, sg::kSprites, sg::kVisible}) Guest_WriteU32(g + off, 0);
  Guest_WriteU32(g + sg::kLoaded, 0);
  if (flag > 0) Guest_Free(Guest_Ptr(g));
}

// Draws nothing until Load has finished and the sprite set is loaded or failed. A failed set still
// draws flat shapes, and draws cells only where a texture record exists.
void SpriteGroup_Draw(GuestAddr g) {
  if (g == 0 || Guest_ReadU8(g + sg::kLoaded) == 0) return;
  const GuestAddr handle = Guest_ReadU32(g + sg::kSprites);
  if (handle == 0 || !(SpritesFailed(handle) || hal::gs::SpriteSet_IsLoaded(handle))) return;
  const GuestAddr display = Display();
  hal::gs::Gs_BeginPacket(display);
  // kBlend caches the last blend nibble seen, while device tracks the last value sent, so the
  // device is set back to normal at the end only if it was changed.
  Guest_WriteI32(g + sg::kBlend, 0);
  hal::gs::Gs_SetBlend(display, kBlendNormal);
  std::uint64_t device = kBlendNormal;
  const std::int32_t n = Count(g);
  for (std::int32_t i = 0; i < n; ++i) {
    if (!Visible(g, i)) continue;
    const GuestAddr e = Element(g, i);
    const std::uint8_t kind = Guest_ReadU8(e);
    const std::int32_t blend = kind & 0xF0;
    if (blend != Guest_ReadI32(g + sg::kBlend)) {
      Guest_WriteI32(g + sg::kBlend, blend);
      // Nibbles other than 0, 16 and 32 update the cache but leave the device blend as it was.
      const std::uint64_t value = blend == 0 ? kBlendNormal : blend == 16 ? kBlendAdd : blend == 32 ? kBlendSubtract : 0;
      if (value != 0) {
        hal::gs::Gs_SetBlend(display, value);
        device = value;
      }
    }
    const GuestAddr offset = OffsetOf(g, i);
    const std::int32_t ox = Guest_ReadI32(offset), oy = Guest_ReadI32(offset + 4);
    // Low nibble 3 is a texture cell, 0 to 2 are flat shapes, and any other value draws nothing.
    const std::int32_t shape = kind & 0x0F;
    if (shape == 3) {
      SpriteGroup_DrawCell(g, e, ox, oy);
    } else if (shape <= 2) {
      DrawFlat(e, shape, ox, oy);
    }
  }
  Guest_WriteI32(g + sg::kBlend, 0);
  if (device != kBlendNormal) hal::gs::Gs_SetBlend(display, kBlendNormal);
  hal::gs::Gs_EndPacket(display);
}

// ---- Visibility, lookups and placement ----------------------------------------------

void SpriteGroup_SetShown(GuestAddr g, std::int32_t by_id, std::int32_t on, std::int32_t key) {
  if (g == 0) return;
  // Visibility bits change only for elements within Count.
  ForEachMatching(g, by_id != 0, key, [&](std::int32_t i, GuestAddr) { SetVisible(g, i, on != 0); });
}
void SpriteGroup_Show(GuestAddr g, std::int32_t id) { SpriteGroup_SetShown(g, 1, 1, id); }
void SpriteGroup_Hide(GuestAddr g, std::int32_t id) { SpriteGroup_SetShown(g, 1, 0, id); }
void SpriteGroup_ShowSub(GuestAddr g, std::int32_t sub_id) { SpriteGroup_SetShown(g, 0, 1, sub_id); }
void SpriteGroup_HideSub(GuestAddr g, std::int32_t sub_id) { SpriteGroup_SetShown(g, 0, 0, sub_id); }

GuestAddr SpriteGroup_FindElement(GuestAddr g, std::int32_t id) {
  if (g == 0) return 0;
  const std::int32_t i = Find(g, id, -1);
  return i < 0 ? 0 : Element(g, i);
}

// Writes vertex 0's x, y without the element's offset, or 0, 0 when no element matches.
void SpriteGroup_GetPos(GuestAddr out, GuestAddr g, std::int32_t id, std::int32_t sub_id) {
  const std::int32_t i = g != 0 ? Find(g, id, sub_id) : -1;
  const GuestAddr v = i < 0 ? 0 : Vertex(Element(g, i), 0);
  Guest_WriteI32(out, v != 0 ? Guest_ReadI32(v + 4) : 0);
  Guest_WriteI32(out + 4, v != 0 ? Guest_ReadI32(v + 8) : 0);
}

void SpriteGroup_GetCentre(GuestAddr out, GuestAddr g, std::int32_t id, std::int32_t sub_id) {
  const std::int32_t i = g != 0 ? Find(g, id, sub_id) : -1;
  std::int64_t x = 0, y = 0;
  if (i >= 0) {
    const GuestAddr e = Element(g, i);
    // Midpoint of vertex 0 and vertex 3, summed in 64 bits: corners (10, 20) and (30, 60) give
    // (20, 40). The division truncates toward zero.
    x = (std::int64_t{Guest_ReadI32(Vertex(e, 0) + 4)} + Guest_ReadI32(Vertex(e, 3) + 4)) / 2;
    y = (std::int64_t{Guest_ReadI32(Vertex(e, 0) + 8)} + Guest_ReadI32(Vertex(e, 3) + 8)) / 2;
  }
  Guest_WriteI32(out, static_cast<std::int32_t>(x));
  Guest_WriteI32(out + 4, static_cast<std::int32_t>(y));
}

void SpriteGroup_GetRect(GuestAddr out, GuestAddr g, std::int32_t id, std::int32_t sub_id) {
  const std::int32_t i = g != 0 ? Find(g, id, sub_id) : -1;
  const GuestAddr e = i < 0 ? 0 : Element(g, i);
  const GuestAddr from[4] = {Vertex(e, 0) + 4, Vertex(e, 0) + 8, Vertex(e, 3) + 4, Vertex(e, 3) + 8};
  // Writes four words, vertex 0 x, y then vertex 3 x, y; all four are 0 when nothing matches.
  for (int k = 0; k < 4; ++k) Guest_WriteI32(out + 4 * static_cast<GuestAddr>(k), e != 0 ? Guest_ReadI32(from[k]) : 0);
}

void SpriteGroup_MoveElement(GuestAddr g, GuestAddr offset, std::int32_t id, std::int32_t sub_id) {
  const std::int32_t i = g != 0 ? Find(g, id, sub_id) : -1;
  if (i < 0) return;
  // Copies the 8-byte x, y pair at offset over the first matching element's offset.
  Guest_WriteU64(OffsetOf(g, i), Guest_ReadU64(offset));
}

void SpriteGroup_MoveSub(GuestAddr g, GuestAddr offset, std::int32_t sub_id) {
  if (g == 0) return;
  const std::uint64_t pair = Guest_ReadU64(offset);
  ForEachMatching(g, false, sub_id, [&](std::int32_t i, GuestAddr) { Guest_WriteU64(OffsetOf(g, i), pair); });
}

void SpriteGroup_SetDepthSub(GuestAddr g, std::uint32_t depth, std::int32_t sub_id) {
  if (g == 0) return;
  ForEachMatching(g, false, sub_id, [&](std::int32_t, GuestAddr e) {
    // Sets the depth of all four vertices of each element with that sub-id.
    for (int v = 0; v < 4; ++v) Guest_WriteU32(Vertex(e, v) + 12, depth);
  });
}

// Covers every element within Count, hidden or not.
void SpriteGroup_SetDepth(GuestAddr g, std::uint32_t depth) {
  if (g == 0) return;
  const std::int32_t n = Count(g);
  for (std::int32_t i = 0; i < n; ++i) {
    for (int v = 0; v < 4; ++v) Guest_WriteU32(Vertex(Element(g, i), v) + 12, depth);
  }
}

// ---- Cells of a group -----------------------------------------------------------------

void SpriteGroup_DrawCell(GuestAddr g, GuestAddr e, std::int32_t ox, std::int32_t oy) {
  const GuestAddr layout = Layout(g);
  if (layout == 0 || e == 0) return;
  // The element's track index at +12 must name an existing track; otherwise nothing is drawn and
  // no frame advances.
  const std::int32_t t = Guest_ReadI32(e + 12);
  if (t < 0 || t >= Guest_ReadI32(layout + 12)) return;
  const GuestAddr track = Guest_ReadU32(layout + 16) + kSpriteTrackSize * static_cast<GuestAddr>(t);
  const std::int32_t frame = Guest_ReadI32(track);
  std::int32_t cell = 0, palette = 0;
  const std::int32_t keys = Guest_ReadI32(track + 8);
  const GuestAddr key0 = Guest_ReadU32(track + 12);
  // Picks the first key, in stored order, whose start frame (+8) is at or before the current
  // frame, taking its cell (+0) and palette (+4). When no key qualifies, the cell and palette stay
  // 0.
  for (std::int32_t k = 0; k < keys; ++k) {
    const GuestAddr key = key0 + kSpriteKeySize * static_cast<GuestAddr>(k);
    if (Guest_ReadI32(key + 8) <= frame) {
      cell = Guest_ReadI32(key);
      palette = Guest_ReadI32(key + 4);
      break;
    }
  }
  // Each draw advances the track's frame and wraps it to 0 at the frame length: length 3 gives 0,
  // 1, 2, 0. A length of 0 or 1 keeps the frame at 0.
  const std::int32_t next = frame + 1 >= Guest_ReadI32(track + 4) || frame == INT32_MAX ? 0 : frame + 1;
  Guest_WriteI32(track, next);

  const GuestAddr handle = Guest_ReadU32(g + sg::kSprites);
  // With no handle the block is 0, and the cell is drawn only if HasTextureRecord finds the record
  // in the block.
  const GuestAddr block = handle != 0 ? hal::gs::SpriteSetHandle{handle}.block().get().addr() : 0;
  if (!ui::HasTextureRecord(block, cell)) return;
  const GuestAddr v0 = Vertex(e, 0), v3 = Vertex(e, 3);
  const std::uint32_t colour = Guest_ReadU32(v0);
  // Packet: texture word, sprite primitive, then texture coordinate, colour and position for
  // vertex 0 and vertex 3 as opposite corners. Both corners use vertex 0's colour, and the stored
  // u, v get 8 added.
  const GuestAddr r = ui::kPacketArea;
  Guest_WriteU64(r, ui::Tex0(block + hal::gs::GsTextureRecord::kSize * static_cast<GuestAddr>(cell),
                            static_cast<std::uint32_t>(palette)));
  Guest_WriteU64(r + 8, kPrimSprite);
  Guest_WriteU64(r + 16, ui::Uv(std::int64_t{Guest_ReadI32(v0 + 16)} + 8, std::int64_t{Guest_ReadI32(v0 + 20)} + 8));
  Guest_WriteU64(r + 24, ui::Rgbaq(colour));
  Guest_WriteU64(r + 32, ui::Xyz(ScreenX(std::int64_t{Guest_ReadI32(v0 + 4)} + ox),
                                 ScreenY(std::int64_t{Guest_ReadI32(v0 + 8)} + oy), Guest_ReadU32(v0 + 12)));
  Guest_WriteU64(r + 40, ui::Uv(std::int64_t{Guest_ReadI32(v3 + 16)} + 8, std::int64_t{Guest_ReadI32(v3 + 20)} + 8));
  Guest_WriteU64(r + 48, ui::Rgbaq(colour));
  Guest_WriteU64(r + 56, ui::Xyz(ScreenX(std::int64_t{Guest_ReadI32(v3 + 4)} + ox),
                                 ScreenY(std::int64_t{Guest_ReadI32(v3 + 8)} + oy), Guest_ReadU32(v3 + 12)));
  hal::gs::Gs_DrawSpritePacket(Display(), r);
}

void SpriteGroup_DrawCellElement(GuestAddr g, GuestAddr e, GuestAddr offset) {
  // Only cell elements (low nibble 3) are drawn, moved by the x, y pair at offset.
  if (e == 0 || (Guest_ReadU8(e) & 0x0F) != 3) return;
  SpriteGroup_DrawCell(g, e, Guest_ReadI32(offset), Guest_ReadI32(offset + 4));
}

void SpriteGroup_DrawCellAt(GuestAddr g, GuestAddr e, GuestAddr point) {
  if (e == 0 || (Guest_ReadU8(e) & 0x0F) != 3) return;
  // The offset is the point minus vertex 0, so vertex 0 lands on the point: point (50, 50) with
  // vertex 0 at (10, 20) draws with offset (40, 30).
  SpriteGroup_DrawCell(g, e, Guest_ReadI32(point) - Guest_ReadI32(Vertex(e, 0) + 4),
                       Guest_ReadI32(point + 4) - Guest_ReadI32(Vertex(e, 0) + 8));
}

void SpriteGroup_DrawBlock(GuestAddr, GuestAddr e, GuestAddr point, std::uint32_t colour) {
  if (e == 0) return;
  // Width is vertex 1 minus vertex 0 in x, and height is vertex 3 minus vertex 0 in y. The block
  // is a one-colour flat strip at depth 0 with its first corner on the point, ignoring the
  // element's offset and visibility.
  const std::int64_t w = std::int64_t{Guest_ReadI32(Vertex(e, 1) + 4)} - Guest_ReadI32(Vertex(e, 0) + 4);
  const std::int64_t h = std::int64_t{Guest_ReadI32(Vertex(e, 3) + 8)} - Guest_ReadI32(Vertex(e, 0) + 8);
  const std::int64_t x = Guest_ReadI32(point), y = Guest_ReadI32(point + 4);
  const std::int64_t xs[4] = {x, x + w, x, x + w};
  const std::int64_t ys[4] = {y, y, y + h, y + h};
  const GuestAddr packet = ui::kPacketArea;
  Guest_WriteU64(packet, kPrimStrip);
  for (GuestAddr i = 0; i < 4; ++i) ui::PutFlatVertex(packet + 8 + 16 * i, colour, ScreenX(xs[i]), ScreenY(ys[i]), 0);
  hal::gs::Gs_DrawPrimList(Display(), packet, 4);
}

// ---- Cells of a sheet ----------------------------------------------------------------

std::int32_t Sprite_Width(GuestAddr handle, std::int32_t index) {
  const GuestAddr rec = hal::gs::SpriteSet_GetSprite(handle, index);
  // Keeps the low 13 bits of the width or height; an index the set cannot give returns 0.
  return rec != 0 ? hal::gs::SpriteRecord{rec}.w() & 0x1FFF : 0;
}
std::int32_t Sprite_Height(GuestAddr handle, std::int32_t index) {
  const GuestAddr rec = hal::gs::SpriteSet_GetSprite(handle, index);
  return rec != 0 ? hal::gs::SpriteRecord{rec}.h() & 0x1FFF : 0;
}

std::int32_t Sprite_TileCell(const CellSource& cell, std::uint32_t flags, std::int32_t x, std::int32_t y,
                             std::int32_t width, std::int32_t height, CellPiece* out, std::int32_t room) {
  // Sizes are in GS units (16 per pixel). Without kFullExtent, each tile is one pixel (16 units)
  // smaller than the cell, and the texture span ends a pixel early too.
  const std::int64_t e = (flags & cell_draw::kFullExtent) != 0 ? 0 : -16;
  // Texture coordinates add 8 to the cell's origin in GS units. Flipping swaps start and end, so
  // the pieces read the cell backwards.
  std::int64_t u0 = 16 * std::int64_t{cell.u} + 8, v0 = 16 * std::int64_t{cell.v} + 8;
  std::int64_t u1 = u0 + 16 * std::int64_t{cell.width} + e, v1 = v0 + 16 * std::int64_t{cell.height} + e;
  if ((flags & cell_draw::kFlipX) != 0) std::swap(u0, u1);
  if ((flags & cell_draw::kFlipY) != 0) std::swap(v0, v1);
  const std::int64_t tw = 16 * std::int64_t{cell.width} + e, th = 16 * std::int64_t{cell.height} + e;
  const std::int64_t W = width, H = height;
  std::int32_t n = 0;
  auto put = [&](std::int64_t px, std::int64_t py, std::int64_t pw, std::int64_t ph, std::int64_t pu1,
                 std::int64_t pv1) {
    // Pieces past room are dropped silently, and the return counts only those written.
    if (n >= room) return;
    auto i32 = [](std::int64_t v) { return static_cast<std::int32_t>(v); };
    out[n++] = CellPiece{i32(x + px), i32(y + py), i32(x + px + pw), i32(y + py + ph),
                         i32(u0),     i32(v0),     i32(pu1),         i32(pv1)};
  };
  // Mode 2 repeats across, 3 repeats down and 4 repeats both. Any other mode, or a tile of zero or
  // negative size, stretches one piece over the rectangle.
  const std::uint32_t mode = flags & cell_draw::kModeMask;
  // A tile of no size would never fill the rectangle: such cells stretch.
  if (mode == 2 && tw > 0) {
    // Whole tiles come first, then the leftover strip with its texture span cut to the leftover
    // width: W = 100 and tw = 32 give pieces at 0, 32 and 64 and a 4-unit piece at 96 with u1 = u0
    // + 4. A W of 0 or below gives no pieces.
    for (std::int64_t px = 0; px + tw <= W && n < room; px += tw) put(px, 0, tw, H, u1, v1);
    if (W > 0 && W % tw != 0) put(W - W % tw, 0, W % tw, H, u0 + W % tw, v1);
  } else if (mode == 3 && th > 0) {
    // The same down the rectangle, with the leftover height cutting v.
    for (std::int64_t py = 0; py + th <= H && n < room; py += th) put(0, py, W, th, u1, v1);
    if (H > 0 && H % th != 0) put(0, H - H % th, W, H % th, u1, v0 + H % th);
  } else if (mode == 4 && tw > 0 && th > 0) {
    // Each piece is clipped at the right and bottom edges, and its texture span shrinks to match.
    for (std::int64_t py = 0; py < H && n < room; py += th) {
      const std::int64_t ph = std::min(th, H - py);
      for (std::int64_t px = 0; px < W && n < room; px += tw) {
        const std::int64_t pw = std::min(tw, W - px);
        put(px, py, pw, ph, u0 + pw, v0 + ph);
      }
    }
  } else {
    // Always exactly one piece, even for a zero-sized rectangle.
    put(0, 0, W, H, u1, v1);
  }
  return n;
}

namespace {

// The cell record of a drawable cell: its texture block and record, or false.
struct CellTexture {
  GuestAddr block = 0, cell = 0;
  std::uint8_t texture = 0;
  CellSource source{};
};
// Fails for a null handle, a set without its texture block or records, an index out of range, a
// record outside guest memory, or a texture number with no record in the block.
bool FindCell(GuestAddr handle, std::int32_t index, CellTexture* out) {
  if (handle == 0) return false;
  const hal::gs::SpriteSetHandle h{handle};
  const GuestAddr block = h.block().get().addr();
  const GuestAddr records = h.records().get().addr();
  if (block == 0 || records == 0) return false;
  if (index < 0 || static_cast<std::uint32_t>(index) >= h.count()) return false;
  const hal::gs::SpriteRecord cell{records + hal::gs::SpriteRecord::kSize * static_cast<GuestAddr>(index)};
  if (!Guest_InRange(cell.addr(), hal::gs::SpriteRecord::kSize)) return false;
  const std::uint8_t texture = cell.texture();
  if (!ui::HasTextureRecord(block, texture)) return false;
  *out = {block, cell.addr(), texture, CellSource{cell.u(), cell.v(), cell.w(), cell.h()}};
  return true;
}

}  // namespace

std::int32_t Sprite_DrawCell(GuestAddr handle, std::int32_t index, GuestAddr request) {
  CellTexture c;
  if (request == 0 || !FindCell(handle, index, &c)) return 0;
  const GuestAddr block = c.block, cell = c.cell;
  const std::uint8_t texture = c.texture;
  const CellSource source = c.source;
  const CellDraw r{request};
  // A negative width or height in the request means the cell's own size in GS units, and that size
  // is written back into the request.
  if (r.width() < 0) r.width() = 16 * source.width;
  if (r.height() < 0) r.height() = 16 * source.height;

  // At most kSpriteCellPieceLimit pieces; tiles beyond that are not drawn.
  CellPiece pieces[kSpriteCellPieceLimit];
  const std::int32_t n = Sprite_TileCell(source, r.flags(), r.x(), r.y(), r.width(), r.height(), pieces,
                                         kSpriteCellPieceLimit);
  const std::uint32_t depth = r.depth();
  const std::uint64_t colour = ui::Rgbaq(r.colour());
  // Packet: texture word with the cell's palette, the primitive word, then 48 bytes per piece
  // holding texture coordinate, colour and position for each of its two corners.
  const GuestAddr packet = ui::kPacketArea;
  Guest_WriteU64(packet, ui::Tex0(block + hal::gs::GsTextureRecord::kSize * GuestAddr{texture},
                                 hal::gs::SpriteRecord{cell}.palette()));
  Guest_WriteU64(packet + 8, kPrimCellSprites);
  for (std::int32_t i = 0; i < n; ++i) {
    const CellPiece& p = pieces[i];
    const GuestAddr at = packet + 16 + 48 * static_cast<GuestAddr>(i);
    Guest_WriteU64(at, ui::Uv(p.u0, p.v0));
    Guest_WriteU64(at + 8, colour);
    Guest_WriteU64(at + 16, ui::Xyz(p.x0, p.y0, depth));
    Guest_WriteU64(at + 24, ui::Uv(p.u1, p.v1));
    Guest_WriteU64(at + 32, colour);
    Guest_WriteU64(at + 40, ui::Xyz(p.x1, p.y1, depth));
  }
  // Returns 1 whenever the cell exists, even if no piece was drawn.
  if (n > 0) hal::gs::GsDevice_DrawTexturedPrim(Display(), packet, 2 * n);
  return 1;
}

std::int32_t Sprite_DrawCellShaded(GuestAddr handle, std::int32_t index, std::int32_t x, std::int32_t y,
                                   std::uint32_t depth, std::uint32_t left, std::uint32_t right) {
  CellTexture c;
  if (!FindCell(handle, index, &c)) return 0;
  CellPiece p[1];
  // One piece at the cell's own size, with flags 0, so it is a pixel short of the full extent.
  if (Sprite_TileCell(c.source, 0, x, y, 16 * c.source.width, 16 * c.source.height, p, 1) < 1) return 0;
  const GuestAddr packet = ui::kPacketArea;
  // The palette comes from byte 24 of the cell record.
  Guest_WriteU64(packet, ui::Tex0(c.block + 48 * GuestAddr{c.texture}, Guest_ReadU8(c.cell + 24)));
  Guest_WriteU64(packet + 8, kPrimCellStrip);
  // Corners top-left, top-right, bottom-left, bottom-right.
  const std::int32_t xs[2] = {p[0].x0, p[0].x1}, ys[2] = {p[0].y0, p[0].y1};
  const std::int32_t us[2] = {p[0].u0, p[0].u1}, vs[2] = {p[0].v0, p[0].v1};
  // Bit 0 of k picks the column and bit 1 the row, so both left corners get left and both right
  // corners get right, shading across the cell.
  for (GuestAddr k = 0; k < 4; ++k) {
    const GuestAddr at = packet + 16 + 24 * k;
    Guest_WriteU64(at, ui::Uv(us[k & 1], vs[k >> 1]));
    Guest_WriteU64(at + 8, ui::Rgbaq((k & 1) != 0 ? right : left));
    Guest_WriteU64(at + 16, ui::Xyz(xs[k & 1], ys[k >> 1], depth));
  }
  hal::gs::GsDevice_DrawTexturedPrim(Display(), packet, 4);
  return 1;
}

bool SpritePicture_Request(GuestAddr handle_word, GuestAddr path) {
  // A word that is already set returns true at once, whether or not its set has loaded.
  if (Guest_ReadU32(handle_word) != 0) return true;
  const GuestAddr handle = Guest_Addr(Guest_Alloc(hal::gs::kSpriteSetHandleSize));
  if (handle == 0) return false;
  hal::gs::SpriteSet_Init(handle);
  // The handle is stored before loading so that a failed load can release it through the word,
  // which leaves the word 0.
  Guest_WriteU32(handle_word, handle);
  if (path == 0 || !hal::gs::SpriteSet_LoadNamed(handle, static_cast<const char*>(Guest_Ptr(path)))) {
    SpritePicture_Release(handle_word);
    return false;
  }
  return true;
}

void SpritePicture_Release(GuestAddr handle_word) {
  const GuestAddr handle = Guest_ReadU32(handle_word);
  if (handle != 0) hal::gs::SpriteSet_Free(handle, 1);
  // The word is always zeroed, so Request can make a new set afterward.
  Guest_WriteU32(handle_word, 0);
}

namespace {

// Where Sprite_DrawCellAt puts its request: fixed scratch, read whole before
// the cell's packet is written over the scratch. Cells are drawn many times a
// frame and a heap block would cost a walk of the guest heap each time.
constexpr GuestAddr kCellRequest = kGuestScratchStart + 0x3F40;

void WriteCellDraw(GuestAddr req, std::uint32_t flags, std::int64_t x, std::int64_t y, std::uint32_t depth,
                   std::int64_t width, std::int64_t height, std::uint32_t colour) {
  const CellDraw r{req};
  r.flags() = flags;
  r.x() = static_cast<std::int32_t>(x);
  r.y() = static_cast<std::int32_t>(y);
  r.depth() = depth;
  r.width() = static_cast<std::int32_t>(width);
  r.height() = static_cast<std::int32_t>(height);
  r.colour() = colour;
}

}  // namespace

// The caller owns the heap request, which is 0 when the heap is full. Coordinates and sizes are
// narrowed to 32 bits.
GuestAddr CellDraw_New(std::uint32_t flags, std::int64_t x, std::int64_t y, std::uint32_t depth, std::int64_t width,
                       std::int64_t height, std::uint32_t colour) {
  const GuestAddr req = Guest_Addr(Guest_Alloc(cell_draw::kSize));
  if (req != 0) WriteCellDraw(req, flags, x, y, depth, width, height, colour);
  return req;
}

std::int32_t Sprite_DrawCellAt(GuestAddr handle, std::int32_t index, std::uint32_t flags, std::int64_t x,
                               std::int64_t y, std::uint32_t depth, std::int64_t width, std::int64_t height,
                               std::uint32_t colour) {
  if (handle == 0) return 0;
  // Uses the fixed scratch request, so each call overwrites the previous request.
  WriteCellDraw(kCellRequest, flags, x, y, depth, width, height, colour);
  return Sprite_DrawCell(handle, index, kCellRequest);
}
