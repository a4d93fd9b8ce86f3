#pragma once
// Sprite sets: a BPM sprite file loaded for the game. Its bytes are copied
// into the guest heap (the game reads its sprite records there), its textures
// are decoded into a TextureSet, and every texture gets a small texture id,
// written into the game's copy of the texture record, that the graphics
// device later maps back to the set through the texture-id map kept here.
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "guest/guest_field.h"
#include "guest/memory.h"
#include "hal/gs/texture_set.h"

namespace hal::gs {

// SpriteSetHandle, 20 bytes of guest memory owned by the game code.
inline constexpr std::uint32_t kSpriteSetHandleSize = 20;
inline constexpr std::uint32_t kSpriteHandleIndex = 0;     // u32 table index, 0 = none
inline constexpr std::uint32_t kSpriteHandleZero = 4;      // u32, 0
inline constexpr std::uint32_t kSpriteHandleBlock = 8;     // u32 texture block in the copy
inline constexpr std::uint32_t kSpriteHandleRecords = 12;  // u32 sprite records, 0 for none
inline constexpr std::uint32_t kSpriteHandleCount = 16;    // u32 sprite count

// A sprite record of a BPM file's guest copy (32 bytes): the name, the
// rectangle in texels, the palette and the texture record it is drawn from.
struct SpriteRecord : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 32;
  // Eight characters padded with spaces, compared as one value.
  GuestField<std::uint64_t> name() const { return At<std::uint64_t>(0); }
  GuestField<std::uint16_t> u() const { return At<std::uint16_t>(8); }
  GuestField<std::uint16_t> v() const { return At<std::uint16_t>(10); }
  GuestField<std::uint16_t> w() const { return At<std::uint16_t>(12); }
  GuestField<std::uint16_t> h() const { return At<std::uint16_t>(14); }
  GuestField<std::uint8_t> palette() const { return At<std::uint8_t>(24); }
  GuestField<std::uint8_t> texture() const { return At<std::uint8_t>(25); }
};

// SpriteSetHandle, the game's view of a loaded set.
struct SpriteSetHandle : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = kSpriteSetHandleSize;
  GuestField<std::uint32_t> index() const { return At<std::uint32_t>(kSpriteHandleIndex); }
  GuestField<std::uint32_t> zero() const { return At<std::uint32_t>(kSpriteHandleZero); }
  // The texture block: GsTextureRecords, indexed by a sprite record's texture.
  GuestPtrField<GsTextureRecord> block() const { return PtrAt<GsTextureRecord>(kSpriteHandleBlock); }
  // The first of `count` sprite records, 0 for a bare texture block.
  GuestPtrField<SpriteRecord> records() const { return PtrAt<SpriteRecord>(kSpriteHandleRecords); }
  GuestField<std::uint32_t> count() const { return At<std::uint32_t>(kSpriteHandleCount); }
};

// The palette base written with every texture id (TEX0's palette base field).
inline constexpr std::int32_t kSpritePaletteBase = 4096;

// What a texture id stands for.
struct TextureIdTarget {
  TextureSet* set = nullptr;
  std::int32_t texture = 0;
  std::int32_t palette_base = kSpritePaletteBase;
};

// The transform a SpriteSet_DrawEx draws by, 32 bytes that the caller fills.
struct SpriteTransform : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = 32;
  // Bit 0 insets the texture coordinates; bits 4..7 choose the shape.
  GuestField<std::int32_t> flags() const { return At<std::int32_t>(0); }
  // The centre, in 1/16 pixel.
  GuestField<std::int32_t> x() const { return At<std::int32_t>(4); }
  GuestField<std::int32_t> y() const { return At<std::int32_t>(8); }
  GuestField<std::uint32_t> depth() const { return At<std::uint32_t>(12); }
  GuestField<std::uint32_t> colour() const { return At<std::uint32_t>(16); }
  // 16 is one texel a pixel; used truncated.
  GuestField<float> scale_x() const { return At<float>(20); }
  GuestField<float> scale_y() const { return At<float>(24); }
  // In degrees.
  GuestField<float> rotation() const { return At<float>(28); }
};

// Guest-facing operations (the handle is a guest pointer). Every operation on
// a null handle or one that names no loaded set does nothing or returns 0 or
// false.
GuestAddr SpriteSet_Init(GuestAddr handle);
bool SpriteSet_LoadBytes(GuestAddr handle, const void* data, std::uint32_t size);
// The third argument of the game's call is ignored.
bool SpriteSet_LoadAsset(GuestAddr handle, std::uint32_t asset_id, std::int32_t unused = -1);
bool SpriteSet_LoadNamed(GuestAddr handle, const char* path);
// True once QMR_LOAD_DELAY renderer frames have passed since the load.
bool SpriteSet_IsReady(GuestAddr handle);
bool SpriteSet_IsLoaded(GuestAddr handle);
GuestAddr SpriteSet_GetSprite(GuestAddr handle, std::int32_t index);
// Sprite `index` at its own size with its top-left corner at (x, y) in
// synthesizer coordinates (1/16 pixel).
void SpriteSet_Draw(GuestAddr handle, std::int32_t index, std::int32_t x, std::int32_t y,
                    std::uint32_t depth, std::uint32_t colour);
// Sprite `index` scaled, rotated and optionally mirrored by a guest transform
// record (flags, centre x, y, depth, colour, f32 scale x, scale y, degrees).
void SpriteSet_DrawEx(GuestAddr handle, std::int32_t index, GuestAddr transform);
// Releases the set; frees the handle itself when flag > 0.
void SpriteSet_Free(GuestAddr handle, std::int16_t flag);

// Host-facing.
bool Sprites_LoadBpm(GuestAddr handle, std::span<const std::uint8_t> bytes, const char* name);
// Gives texture i of the set an id, written with the palette base into guest
// record i of `block`; appends the ids to `ids` when given. Returns the number
// of textures.
std::int32_t Sprites_AssignIds(TextureSet& set, GuestAddr block, std::vector<std::uint32_t>* ids);
// The texture-id map (read by the graphics device).
const std::map<std::uint32_t, TextureIdTarget>& Sprites_TextureIds();
// Takes every id of `set` out of the map and hands it out again later (for
// sets the sprite-set table does not own).
void Sprites_ReleaseIds(const TextureSet& set);
// Forgets the cached QMR_LOAD_DELAY (for tests that change it).
void Sprites_ResetLoadDelay();
// Forgets every set, id and the cached QMR_LOAD_DELAY (tests that start a new
// guest heap).
void Sprites_ResetForTest();

// Where the game's sprite draws (SpriteSet_Draw and SpriteSet_DrawEx) and
// the loading, polling and freeing of its sets go: the renderer and the sets
// kept here, or a test's recorder. An entry a recorder leaves empty goes to
// the built one. SpriteSet_SetCalls(nullptr) puts the built table back; it
// returns the table that was in place, so that an install can be undone in
// turn.
struct SpriteSetCalls {
  void (*draw)(GuestAddr handle, std::int32_t index, std::int32_t x, std::int32_t y, std::uint32_t depth,
               std::uint32_t colour);
  void (*draw_ex)(GuestAddr handle, std::int32_t index, GuestAddr transform);
  bool (*load_bytes)(GuestAddr handle, const void* data, std::uint32_t size);
  bool (*load_asset)(GuestAddr handle, std::uint32_t asset_id);
  bool (*load_named)(GuestAddr handle, const char* path);
  bool (*is_ready)(GuestAddr handle);
  bool (*is_loaded)(GuestAddr handle);
  GuestAddr (*get_sprite)(GuestAddr handle, std::int32_t index);
  void (*free)(GuestAddr handle, std::int16_t flag);
};
const SpriteSetCalls* SpriteSet_SetCalls(const SpriteSetCalls* calls);
// The renderer's own sprite draws (for a recorder that passes calls on).
const SpriteSetCalls& SpriteSet_BuiltCalls();

}  // namespace hal::gs
