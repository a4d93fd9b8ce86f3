/*
 * Loads sprite sets from BPM bytes into the guest heap, hands out 14-bit texture ids for their
 * textures and draws their sprites through the 2D renderer. A load copies the file into guest
 * memory and appends an entry to a process-wide table. It then writes that entry's index, plus
 * guest pointers to its texture records and sprite records, into the caller's handle; later calls
 * find the entry through that index. Texture ids come from a free list first, then from a counter,
 * and go back to the free list when a set is freed. The public SpriteSet_ calls go through a
 * replaceable table of functions, falling back entry by entry to the built ones.
 */
#include "hal/gs/sprite_set.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <string>

#include "files/archive.h"
#include "guest/heap.h"
#include "hal/gs/draw_record.h"
#include "hal/gs/recording.h"

namespace hal::gs {
namespace {

// Texture ids are 14 bits wide: the texture base pointer field of TEX0.
constexpr std::uint32_t kLastTextureId = 0x3fff;

// One loaded set. After Free the slot is kept but emptied, and loads always append, so a stale
// handle index finds no set rather than another one.
struct SpriteSetEntry {
  std::unique_ptr<TextureSet> set;  // null: an empty slot
  GuestAddr copy = 0;               // the file's copy in the guest heap
  std::int32_t frame = 0;           // renderer frame at load
  // Only the nonzero ids taken for this set; Free returns them to the free list.
  std::vector<std::uint32_t> ids;
  GuestAddr records = 0;            // sprite records in the copy, 0 for none
  std::uint32_t count = 0;          // sprite records
};

// State shared by every set: ids maps each texture id to the set and texture it draws, and delay
// caches the load delay once read.
struct SpriteState {
  // Entry 0 stays empty, so that a handle index of 0 names no set.
  std::vector<SpriteSetEntry> table = std::vector<SpriteSetEntry>(1);
  std::map<std::uint32_t, TextureIdTarget> ids;
  std::vector<std::uint32_t> free_ids;  // the most recently returned last
  std::uint32_t next_id = 1;
  bool reported_out_of_ids = false;
  bool delay_read = false;
  std::int64_t delay = 0;
};

SpriteState& S() {
  static SpriteState state;
  return state;
}

// The two compares overlap at byte 11, so together they ask for the seven bytes BPMFile at offset
// 8; the 16-byte minimum covers the count at offset 4 and the records at offset 16.
bool HasMark(const std::uint8_t* p, std::size_t size) {
  return size >= 16 && std::memcmp(p + 8, "BPMF", 4) == 0 && std::memcmp(p + 11, "File", 4) == 0;
}

// Unset or non-numeric text gives 0, and the value is clamped to the 32-bit range, so 99999999999
// becomes 2147483647; it stays cached until Sprites_ResetLoadDelay.
std::int64_t LoadDelay() {
  auto& s = S();
  if (!s.delay_read) {
    s.delay_read = true;
    s.delay = 0;
    if (const char* v = std::getenv("QMR_LOAD_DELAY")) {
      const long long n = std::strtoll(v, nullptr, 10);
      s.delay = std::clamp<long long>(n, std::numeric_limits<std::int32_t>::min(),
                                      std::numeric_limits<std::int32_t>::max());
    }
  }
  return s.delay;
}

// The loaded entry a handle names, or null.
SpriteSetEntry* Loaded(GuestAddr handle) {
  if (handle == 0) return nullptr;
  const std::uint32_t index = SpriteSetHandle{handle}.index();
  auto& table = S().table;
  // Index 0, an index past the table and a freed slot all give null.
  if (index == 0 || index >= table.size() || !table[index].set) return nullptr;
  return &table[index];
}

// The sprite of a loaded set, or null for an index outside its sprites.
const SpriteRef* Sprite(const SpriteSetEntry& entry, std::int32_t index) {
  if (index < 0 || static_cast<std::size_t>(index) >= entry.set->sprites.size()) return nullptr;
  return &entry.set->sprites[static_cast<std::size_t>(index)];
}

// Ids come back last in, first out, so the most recently freed id is reused first; only with none
// free does the counter advance, from 1 up to 0x3fff.
std::uint32_t TakeId() {
  auto& s = S();
  if (!s.free_ids.empty()) {
    const std::uint32_t id = s.free_ids.back();
    s.free_ids.pop_back();
    return id;
  }
  if (s.next_id <= kLastTextureId) return s.next_id++;
  // Beyond 14 bits an id would alias another set's texture; the texture gets
  // none and is not drawn.
  if (!s.reported_out_of_ids) {
    s.reported_out_of_ids = true;
    std::fprintf(stderr, "[sprites] out of texture ids\n");
  }
  return 0;
}

// Truncation of a float from guest data, defined for every value.
std::int64_t Trunc(float f) {
  // Casting NaN or an out-of-range float is undefined, so NaN gives 0 and the rest is clamped to
  // 4e18, below the int64 limit of about 9.2e18; infinity gives 4e18.
  if (std::isnan(f)) return 0;
  constexpr float kLimit = 4.0e18f;
  return static_cast<std::int64_t>(std::clamp(f, -kLimit, kLimit));
}

}  // namespace

// A zeroed handle has index 0, so Loaded treats it as naming no set until a load succeeds.
GuestAddr SpriteSet_Init(GuestAddr handle) {
  if (handle != 0) std::memset(Guest_Ptr(handle), 0, kSpriteSetHandleSize);
  return handle;
}

bool Sprites_LoadBpm(GuestAddr handle, std::span<const std::uint8_t> bytes, const char* name) {
  if (handle == 0) return false;
  auto set = std::make_unique<TextureSet>();
  void* copy = nullptr;
  // Empty bytes, a size past 32 bits, a rejected file or a failed guest allocation all fail with
  // one message and leave the handle unchanged.
  if (!bytes.empty() && bytes.size() <= std::numeric_limits<std::uint32_t>::max() &&
      TextureSet_Load(*set, bytes)) {
    std::printf("[sprites] %s: %zu sprites\n", name, set->sprites.size());
    copy = Guest_Alloc(static_cast<std::uint32_t>(bytes.size()));
  }
  if (copy == nullptr) {
    std::fprintf(stderr, "[sprites] failed to load %s\n", name);
    return false;
  }
  std::memcpy(copy, bytes.data(), bytes.size());

  SpriteSetEntry entry;
  entry.frame = Renderer_FrameNumber();
  entry.copy = Guest_Addr(copy);
  GuestAddr block = entry.copy;
  // Without the mark, records and count stay 0 and the texture records start at the copy itself;
  // with it, a count of 3 puts them at copy + 16 + 96.
  if (HasMark(bytes.data(), bytes.size())) {
    // The load checked that the sprite table and a record after it fit.
    entry.count = Guest_ReadU32(entry.copy + 4);
    entry.records = entry.copy + 16;
    block = entry.copy + 16 + 32 * entry.count;
  }
  // The id map keeps a pointer to the TextureSet, which the unique_ptr holds on the heap, so
  // moving the entry or growing the table does not move it.
  Sprites_AssignIds(*set, block, &entry.ids);
  entry.set = std::move(set);

  auto& table = S().table;
  const GuestAddr records = entry.records;
  const std::uint32_t count = entry.count;
  // Freed slots are never reused, so the table grows by one per successful load.
  table.push_back(std::move(entry));
  const SpriteSetHandle h{handle};
  h.index() = static_cast<std::uint32_t>(table.size() - 1);
  h.zero() = 0;
  h.block() = GuestPtr<GsTextureRecord>(block);
  h.records() = GuestPtr<SpriteRecord>(records);
  h.count() = count;
  return true;
}

// Writes each texture's id and kSpritePaletteBase into its guest record at block + i *
// kGsTextureRecordSize. An id of 0 is still written but enters neither the map nor ids. The count
// returned includes textures left without an id.
std::int32_t Sprites_AssignIds(TextureSet& set, GuestAddr block, std::vector<std::uint32_t>* ids) {
  auto& s = S();
  for (std::size_t i = 0; i < set.entries.size(); ++i) {
    const std::uint32_t id = TakeId();
    const GsTextureRecord record{block + static_cast<GuestAddr>(i * kGsTextureRecordSize)};
    record.texture_id() = static_cast<std::uint16_t>(id);
    record.palette_base() = static_cast<std::uint16_t>(kSpritePaletteBase);
    if (id == 0) continue;
    s.ids[id] = TextureIdTarget{&set, static_cast<std::int32_t>(i), kSpritePaletteBase};
    if (ids != nullptr) ids->push_back(id);
  }
  return static_cast<std::int32_t>(set.entries.size());
}

const std::map<std::uint32_t, TextureIdTarget>& Sprites_TextureIds() { return S().ids; }

// One pass over every id in use, returning each id of this set to the free list.
void Sprites_ReleaseIds(const TextureSet& set) {
  auto& s = S();
  for (auto it = s.ids.begin(); it != s.ids.end();) {
    if (it->second.set == &set) {
      s.free_ids.push_back(it->first);
      it = s.ids.erase(it);
    } else {
      ++it;
    }
  }
}

void Sprites_ResetLoadDelay() { S().delay_read = false; }

// Replaces the table as well, so every handle index loaded before names no set afterwards.
void Sprites_ResetForTest() { S() = SpriteState{}; }

namespace built {

bool LoadBytes(GuestAddr handle, const void* data, std::uint32_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  // A null pointer gives an empty span whatever size says, and the load then fails.
  return Sprites_LoadBpm(handle, std::span(p, p != nullptr ? size : 0), "(part of a pack)");
}

bool LoadAsset(GuestAddr handle, std::uint32_t asset_id) {
  std::vector<std::uint8_t> bytes;
  // A failed read leaves the vector empty, so the load fails, reported under the asset's name, or
  // as asset 42 for id 42 when the archive has none.
  if (!Archive_ReadAsset(asset_id, bytes)) bytes.clear();
  std::string name;
  if (const char* known = Archive_AssetName(asset_id)) {
    name = known;
  } else {
    name = "asset " + std::to_string(asset_id);
  }
  return Sprites_LoadBpm(handle, bytes, name.c_str());
}

bool LoadNamed(GuestAddr handle, const char* path) {
  if (path == nullptr) return false;
  std::vector<std::uint8_t> bytes;
  if (!Archive_Read(path, bytes)) bytes.clear();
  return Sprites_LoadBpm(handle, bytes, path);
}

bool IsReady(GuestAddr handle) {
  const SpriteSetEntry* entry = Loaded(handle);
  if (entry == nullptr) return false;
  // With a delay of 3, a set loaded at frame 10 is ready from frame 13; a delay of 0 or less makes
  // it ready at once.
  return std::int64_t{Renderer_FrameNumber()} - entry->frame >= LoadDelay();
}

bool IsLoaded(GuestAddr handle) { return IsReady(handle); }

GuestAddr GetSprite(GuestAddr handle, std::int32_t index) {
  const SpriteSetEntry* entry = Loaded(handle);
  // Sets without the mark have records 0, so they give 0 here, as does any set before its delay
  // has passed.
  if (entry == nullptr || !IsReady(handle) || entry->records == 0 || index < 0 ||
      static_cast<std::uint32_t>(index) >= entry->count) {
    return 0;
  }
  // Records are 32 bytes apart: index 2 lies at records + 64.
  return entry->records + 32 * static_cast<GuestAddr>(index);
}

void Draw(GuestAddr handle, std::int32_t index, std::int32_t x, std::int32_t y, std::uint32_t depth,
          std::uint32_t colour) {
  SpriteSetEntry* entry = Loaded(handle);
  if (entry == nullptr) return;
  const SpriteRef* ref = Sprite(*entry, index);
  if (ref == nullptr) return;
  // Draw does not wait for the load delay, and the depth is set even when no texture name comes
  // back below.
  Renderer_SetSpriteDepth(depth);
  const std::uint32_t name = TextureSet_GetTexture(*entry->set, *ref);
  if (name == 0) return;
  const TextureEntry& tex = entry->set->entries[ref->texture];
  const float u = ref->u, v = ref->v, w = ref->w, h = ref->h;
  // Coordinates are read as unsigned 16-bit and divided by 16: x 0x8000 gives 2048 - 1728 = 320,
  // while x -16 wraps to 65520 and gives 4095 - 1728 = 2367.
  Renderer_DrawSpriteTexels(name, tex.width, tex.height,
                            static_cast<std::uint16_t>(x) / 16.0f - 1728.0f,
                            static_cast<std::uint16_t>(y) / 16.0f - 1824.0f, w, h, u, v, u + w,
                            v + h, colour);
}

void DrawEx(GuestAddr handle, std::int32_t index, GuestAddr transform) {
  SpriteSetEntry* entry = Loaded(handle);
  if (entry == nullptr || transform == 0 || !IsReady(handle)) return;
  const SpriteRef* ref = Sprite(*entry, index);
  if (ref == nullptr) return;
  const SpriteTransform t{transform};
  const std::int32_t flags = t.flags();
  // Bits 4 to 7 pick the shape: 0 a quad, 0x10 or 0x20 a mirrored fan; any other value draws
  // nothing.
  const std::int32_t shape = flags & 0xf0;
  if (shape != 0 && shape != 0x10 && shape != 0x20) return;
  const std::uint32_t name = TextureSet_GetTexture(*entry->set, *ref);
  if (name == 0) return;
  const TextureEntry& tex = entry->set->entries[ref->texture];

  const std::int64_t cx = t.x();
  const std::int64_t cy = t.y();
  const std::uint32_t depth = t.depth();
  const std::uint32_t colour = t.colour();
  // Scales as 32-bit integers: times a 16-bit size they stay far from overflow.
  auto scale = [](float f) {
    return std::clamp<std::int64_t>(Trunc(f), std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
  };
  const std::int64_t scale_x = scale(t.scale_x());
  const std::int64_t scale_y = scale(t.scale_y());
  const float rotation = t.rotation();

  float ua = ref->u, va = ref->v;
  float ub = static_cast<float>(ref->u + ref->w), vb = static_cast<float>(ref->v + ref->h);
  // Bit 0 insets the texture rectangle: for u 0 and width 32, u runs from 0.5 to 31 instead of 0
  // to 32.
  if (flags & 1) {
    ua += 0.5f;
    va += 0.5f;
    ub -= 1.0f;
    vb -= 1.0f;
  }
  // The rotation is in degrees, so 90 gives pi / 2.
  const float angle = std::numbers::pi_v<float> * rotation / 180.0f;
  const float cosine = std::cos(angle), sine = std::sin(angle);
  auto corner = [&](std::int64_t dx, std::int64_t dy, float s, float t) {
    const float fx = static_cast<float>(dx), fy = static_cast<float>(dy);
    // Whole pixels within the synthesizer's 16-bit coordinates.
    const std::int64_t x = (cx + Trunc(fx * cosine - fy * sine)) & 0xfff0;
    const std::int64_t y = (cy + Trunc(fx * sine + fy * cosine)) & 0xfff0;
    // The mask keeps every value between 0 and 65520: cx 0 with an offset of -16 wraps to 65520
    // and lands at 4095 - 1728 = 2367.
    return GsVertex2D{static_cast<float>(x / 16 - 1728), static_cast<float>(y / 16 - 1824), s, t,
                      colour};
  };

  GsVertex2D v[10];
  std::int32_t count;
  std::uint8_t primitive;
  if (shape == 0) {
    // Offsets are in the same sixteenths as cx, so scale 16 draws one pixel per texel: width 32
    // gives hw 16 * 16 = 256, which is 16 pixels either side. An odd size loses a texel to the
    // shift.
    const std::int64_t hw = scale_x * (ref->w >> 1), hh = scale_y * (ref->h >> 1);
    v[0] = corner(hw, -hh, ua, va);
    v[1] = corner(hw, hh, ua, vb);
    v[2] = corner(-hw, -hh, ub, va);
    v[3] = corner(-hw, hh, ub, vb);
    count = 4;
    primitive = kPrimStrip;
  } else {
    // One quarter of the picture, mirrored into the other three.
    const std::int64_t hw = scale_x * ref->w, hh = scale_y * ref->h;
    // Each quarter spans the full scaled width and height. 0x20 swaps the v ends, flipping every
    // quarter vertically.
    const float a = shape == 0x10 ? va : vb;
    const float b = shape == 0x10 ? vb : va;
    // The centre takes the far u corner; the ring of nine vertices ends on v[1]'s position,
    // closing the fan's eight triangles.
    v[0] = corner(0, 0, ub, a);
    v[1] = corner(hw, 0, ua, a);
    v[2] = corner(hw, -hh, ua, b);
    v[3] = corner(0, -hh, ub, b);
    v[4] = corner(-hw, -hh, ua, b);
    v[5] = corner(-hw, 0, ua, a);
    v[6] = corner(-hw, hh, ua, b);
    v[7] = corner(0, hh, ub, b);
    v[8] = corner(hw, hh, ua, b);
    v[9] = corner(hw, 0, ua, a);
    count = 10;
    primitive = kPrimFan;
  }
  Renderer_SetSpriteDepth(depth);
  Renderer_DrawTriangles2D(name, tex.width, tex.height, primitive, v, count);
}

// A positive flag also frees the handle's own guest memory, even when the handle names no loaded
// set.
void Free(GuestAddr handle, std::int16_t flag) {
  if (SpriteSetEntry* entry = Loaded(handle)) {
    auto& s = S();
    for (const std::uint32_t id : entry->ids) {
      s.ids.erase(id);
      s.free_ids.push_back(id);
    }
    TextureSet_Release(*entry->set);
    Guest_Free(Guest_Ptr(entry->copy));
    *entry = SpriteSetEntry{};
  }
  if (flag > 0 && handle != 0) Guest_Free(Guest_Ptr(handle));
}

}  // namespace built

namespace {

constexpr SpriteSetCalls kBuilt{.draw = &built::Draw,
                                .draw_ex = &built::DrawEx,
                                .load_bytes = &built::LoadBytes,
                                .load_asset = &built::LoadAsset,
                                .load_named = &built::LoadNamed,
                                .is_ready = &built::IsReady,
                                .is_loaded = &built::IsLoaded,
                                .get_sprite = &built::GetSprite,
                                .free = &built::Free};
const SpriteSetCalls* g_calls = &kBuilt;

// The installed table's entry, or the built one where it has none.
template <auto SpriteSetCalls::*Entry>
auto Call() {
  // The choice is made per entry on each call, so an installed table may fill only some entries
  // and use the built ones for the rest.
  return g_calls->*Entry != nullptr ? g_calls->*Entry : kBuilt.*Entry;
}

}  // namespace

void SpriteSet_Draw(GuestAddr handle, std::int32_t index, std::int32_t x, std::int32_t y, std::uint32_t depth,
                    std::uint32_t colour) {
  Call<&SpriteSetCalls::draw>()(handle, index, x, y, depth, colour);
}

void SpriteSet_DrawEx(GuestAddr handle, std::int32_t index, GuestAddr transform) {
  Call<&SpriteSetCalls::draw_ex>()(handle, index, transform);
}

bool SpriteSet_LoadBytes(GuestAddr handle, const void* data, std::uint32_t size) {
  return Call<&SpriteSetCalls::load_bytes>()(handle, data, size);
}

// The third argument is ignored.
bool SpriteSet_LoadAsset(GuestAddr handle, std::uint32_t asset_id, std::int32_t) {
  return Call<&SpriteSetCalls::load_asset>()(handle, asset_id);
}

bool SpriteSet_LoadNamed(GuestAddr handle, const char* path) { return Call<&SpriteSetCalls::load_named>()(handle, path); }

bool SpriteSet_IsReady(GuestAddr handle) { return Call<&SpriteSetCalls::is_ready>()(handle); }

bool SpriteSet_IsLoaded(GuestAddr handle) { return Call<&SpriteSetCalls::is_loaded>()(handle); }

GuestAddr SpriteSet_GetSprite(GuestAddr handle, std::int32_t index) {
  return Call<&SpriteSetCalls::get_sprite>()(handle, index);
}

void SpriteSet_Free(GuestAddr handle, std::int16_t flag) { Call<&SpriteSetCalls::free>()(handle, flag); }

// Null restores the built table. The previous table is returned so a caller can put it back.
const SpriteSetCalls* SpriteSet_SetCalls(const SpriteSetCalls* calls) {
  const SpriteSetCalls* before = g_calls;
  g_calls = calls != nullptr ? calls : &kBuilt;
  return before;
}

const SpriteSetCalls& SpriteSet_BuiltCalls() { return kBuilt; }

}  // namespace hal::gs
