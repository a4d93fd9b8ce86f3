#pragma once
// Sprite groups: screen layouts loaded from the archive (lines, triangles,
// quads and textured cells of a sprite sheet, each with an id and a sub-id)
// that screens show, hide, move and draw in one call; and sprite cells: one
// picture of a loaded sprite sheet drawn stretched, flipped or tiled.
//
// Group coordinates are pixels from the screen centre, y up; cell
// coordinates are 1/16-pixel screen positions.
#include <cstdint>

#include "guest/guest_field.h"
#include "guest/memory.h"

// SpriteGroup, 48 bytes.
namespace sprite_group {
inline constexpr std::uint32_t kSize = 48;
inline constexpr GuestAddr kId = 0;          // i32 layout id, -1 none
inline constexpr GuestAddr kLayout = 4;      // u32 SpriteLayout
inline constexpr GuestAddr kLoaded = 12;     // u8 (word) 1 once ready
inline constexpr GuestAddr kFile = 16;       // u32 GameFile while reading
inline constexpr GuestAddr kBytes = 20;      // u32 the file's bytes
inline constexpr GuestAddr kLimit = 28;      // i32 element limit
inline constexpr GuestAddr kVisible = 32;    // u32 visibility bits
inline constexpr GuestAddr kOffsets = 36;    // u32 {x, y} per element
inline constexpr GuestAddr kSprites = 40;    // u32 SpriteSetHandle
inline constexpr GuestAddr kBlend = 44;      // i32 blend in force
}  // namespace sprite_group

// SpriteLayout (20 bytes): +0 i32 element count, +4 u32 elements, +8 GArray
// of 20-byte SpriteTracks {i32 frame, i32 length, i32 key count, u32 keys, 0}
// with 12-byte keys {i32 cell, i32 palette offset, i32 start frame}.
inline constexpr std::uint32_t kSpriteLayoutSize = 20;
inline constexpr std::uint32_t kSpriteElementSize = 112;
inline constexpr std::uint32_t kSpriteTrackSize = 20;
inline constexpr std::uint32_t kSpriteKeySize = 12;
// Element vertices: 4 x {u32 colour, i32 x, i32 y, i32 depth, i32 u, i32 v} from +16.
inline constexpr GuestAddr kSpriteElementVertices = 16;
inline constexpr std::uint32_t kSpriteVertexSize = 24;

// The layout name table (asset 44): a GArray of {u32 layout name, u32 sprite name}.
inline constexpr GuestAddr kGuestLayoutTableWord = 0x2EE5B8;
inline constexpr std::uint32_t kLayoutTableAsset = 44;

// CellDraw, 28 bytes: flags, x, y, depth, width, height (GS units; negative:
// the cell's own size, written back), colour.
namespace cell_draw {
inline constexpr std::uint32_t kSize = 28;
inline constexpr std::uint32_t kModeMask = 0x0F;  // 2 across, 3 down, 4 both
inline constexpr std::uint32_t kFullExtent = 0x10;
inline constexpr std::uint32_t kFlipX = 0x20;
inline constexpr std::uint32_t kFlipY = 0x40;
}  // namespace cell_draw

// The request of one cell's drawing (GS units), built by the caller.
struct CellDraw : GuestRecord {
  using GuestRecord::GuestRecord;
  static constexpr std::uint32_t kSize = cell_draw::kSize;
  // cell_draw::kModeMask, kFullExtent, kFlipX, kFlipY.
  GuestField<std::uint32_t> flags() const { return At<std::uint32_t>(0); }
  GuestField<std::int32_t> x() const { return At<std::int32_t>(4); }
  GuestField<std::int32_t> y() const { return At<std::int32_t>(8); }
  GuestField<std::uint32_t> depth() const { return At<std::uint32_t>(12); }
  // Negative: the cell's own size times 16, written back.
  GuestField<std::int32_t> width() const { return At<std::int32_t>(16); }
  GuestField<std::int32_t> height() const { return At<std::int32_t>(20); }
  GuestField<std::uint32_t> colour() const { return At<std::uint32_t>(24); }
};
// The scratchpad's room for the pieces of one cell.
inline constexpr std::int32_t kSpriteCellPieceLimit = 341;

// The parse steps of loading alone. A layout file of `size` bytes becomes the
// group's layout, visibility bits and offsets (bytes that do not fit: an
// empty layout, said once under `name`); asset-44 bytes become a new name
// table (bytes that do not fit: an empty one, said once).
void SpriteGroup_ParseLayout(GuestAddr group, GuestAddr bytes, std::uint32_t size, const char* name);
GuestAddr LayoutTable_Build(GuestAddr bytes, std::uint32_t size);

GuestAddr SpriteGroup_Init(GuestAddr group);
void SpriteGroup_Reset(GuestAddr group);
// One loading step; 1 once the group is ready.
std::int32_t SpriteGroup_Load(GuestAddr group);
void SpriteGroup_Free(GuestAddr group, std::int32_t flag);
void SpriteGroup_Draw(GuestAddr group);

void SpriteGroup_Show(GuestAddr group, std::int32_t id);
void SpriteGroup_Hide(GuestAddr group, std::int32_t id);
void SpriteGroup_ShowSub(GuestAddr group, std::int32_t sub_id);
void SpriteGroup_HideSub(GuestAddr group, std::int32_t sub_id);
void SpriteGroup_SetShown(GuestAddr group, std::int32_t by_id, std::int32_t on, std::int32_t key);

GuestAddr SpriteGroup_FindElement(GuestAddr group, std::int32_t id);
// Out records are guest pairs {x, y} or, for the rectangle, {x0, y0, x3, y3}.
void SpriteGroup_GetPos(GuestAddr out, GuestAddr group, std::int32_t id, std::int32_t sub_id);
void SpriteGroup_GetCentre(GuestAddr out, GuestAddr group, std::int32_t id, std::int32_t sub_id);
void SpriteGroup_GetRect(GuestAddr out, GuestAddr group, std::int32_t id, std::int32_t sub_id);
void SpriteGroup_MoveElement(GuestAddr group, GuestAddr offset, std::int32_t id, std::int32_t sub_id);
void SpriteGroup_MoveSub(GuestAddr group, GuestAddr offset, std::int32_t sub_id);
void SpriteGroup_SetDepth(GuestAddr group, std::uint32_t depth);
void SpriteGroup_SetDepthSub(GuestAddr group, std::uint32_t depth, std::int32_t sub_id);

void SpriteGroup_DrawCell(GuestAddr group, GuestAddr element, std::int32_t offset_x, std::int32_t offset_y);
void SpriteGroup_DrawCellElement(GuestAddr group, GuestAddr element, GuestAddr offset);
void SpriteGroup_DrawCellAt(GuestAddr group, GuestAddr element, GuestAddr point);
void SpriteGroup_DrawBlock(GuestAddr group, GuestAddr element, GuestAddr point, std::uint32_t colour);

// The size in pixels of sprite `index` of a sprite set, 0 when it has none.
std::int32_t Sprite_Width(GuestAddr handle, std::int32_t index);
std::int32_t Sprite_Height(GuestAddr handle, std::int32_t index);

// One cell of a sprite sheet; 1 when drawn.
std::int32_t Sprite_DrawCell(GuestAddr handle, std::int32_t index, GuestAddr request);
// A CellDraw request in a guest block of its own (free it with Guest_Free);
// 0 when the heap is full.
GuestAddr CellDraw_New(std::uint32_t flags, std::int64_t x, std::int64_t y, std::uint32_t depth, std::int64_t width,
                       std::int64_t height, std::uint32_t colour);
// Sprite_DrawCell with a request made of these numbers; 0 for a null handle.
std::int32_t Sprite_DrawCellAt(GuestAddr handle, std::int32_t index, std::uint32_t flags, std::int64_t x,
                               std::int64_t y, std::uint32_t depth, std::int64_t width, std::int64_t height,
                               std::uint32_t colour);
// One cell at its own size at (x, y) as a shaded strip whose left corners
// take `left` and right corners `right`; 1 when drawn.
std::int32_t Sprite_DrawCellShaded(GuestAddr handle, std::int32_t index, std::int32_t x, std::int32_t y,
                                   std::uint32_t depth, std::uint32_t left, std::uint32_t right);

// A picture loaded on first use from an archive path: the sprite set handle
// lives in the guest word `handle_word`. Request makes and loads it when the
// word is 0; false when that fails (the handle is freed, the word cleared, to
// be tried again). Release frees it and clears the word.
bool SpritePicture_Request(GuestAddr handle_word, GuestAddr path);
void SpritePicture_Release(GuestAddr handle_word);

// The pieces a CellDraw becomes, as plain numbers (GS units and 1/16 texel).
struct CellPiece {
  std::int32_t x0, y0, x1, y1;
  std::int32_t u0, v0, u1, v1;
};
struct CellSource {
  std::int32_t u, v, width, height;  // texels
};
// Fills at most `room` pieces; returns how many.
std::int32_t Sprite_TileCell(const CellSource& cell, std::uint32_t flags, std::int32_t x, std::int32_t y,
                             std::int32_t width, std::int32_t height, CellPiece* out, std::int32_t room);
