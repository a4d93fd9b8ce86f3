// Sprite groups (loading, visibility, lookups, drawing, tracks, blends) and
// sprite cells (sizes, flips, tiling).
#include "game/ui/sprite_group.h"

#include <gtest/gtest.h>

#include <string>

#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/recording.h"
#include "hal/gs/sprite_set.h"
#include "support/capture.h"
#include "support/game_archive.h"
#include "support/guest_memory.h"
#include "support/texture_builders.h"
#include "support/ui_builders.h"
#include "support/ui_recorder.h"

namespace {

using namespace qmr::test;
using Bytes = std::vector<std::uint8_t>;

constexpr GuestAddr kDisplay = 0x1500;
constexpr GuestAddr kOut = 0x3E0000;  // scratch out-records below the heap

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Elements: two quads with id 5, a line, a triangle, and a cell.
Bytes MainLayout() {
  std::vector<LayoutElement> e;
  e.push_back(LayoutRect(2, 5, 1, 10, 20, 15, 31));
  e.push_back(LayoutRect(2, 5, 2, 0, 0, 4, 4));
  e.push_back(LayoutRect(0, 6, 2, 1, 2, 3, 4));
  e.push_back(LayoutRect(1, 7, 3, -1, -2, 5, 6));
  LayoutElement cell = LayoutRect(3, 8, 3, -8, 8, 8, -8);
  cell.track = 0;
  cell.vertices[0].u = 0;
  cell.vertices[3].u = 256;
  cell.vertices[3].v = 256;
  cell.vertices[0].colour = 0x40404040u;
  e.push_back(cell);
  LayoutTrack t;
  t.length = 15;
  t.keys = {{2, 1, 10}, {1, 0, 0}};  // the frame-10 key first
  return BuildLayout(e, {t});
}

class SpriteGroupTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    hal::gs::Renderer_StartHeadless();
    hal::gs::Renderer_BeginFrame();
    Guest_WriteU32(kGuestDisplayWord, kDisplay);
    bpm_ = BuildBpm({{0, 0, 16, 16, 0, 0}, {4, 2, 8, 4, 3, 2}, {0, 0, 1, 1, 0, 0}}, PatternTextureBlock(3));
    Bytes bad = MainLayout();
    bad[0] = 50;  // more elements than bytes
    ArchiveWriter w;
    w.Add("Us/ui/table.bin", Str(BuildLayoutTable({{"ui/main.lay", "ui/main.bpm"},
                                                    {"ui/none.lay", "ui/main.bpm"},
                                                    {"ui/main.lay", "ui/none.bpm"},
                                                    {"ui/bad.lay", "ui/main.bpm"}})))
        .Add("Us/ui/main.lay", Str(MainLayout()))
        .Add("Us/ui/bad.lay", Str(bad))
        .Add("Us/ui/main.bpm", Str(bpm_));
    CaptureOutput quiet;
    ASSERT_TRUE(archive_.Open(w));
    archive_.NameAsset(kLayoutTableAsset, "ui/table.bin");
  }

  // A group of layout `id`, loaded; the number of calls it took.
  GuestAddr Loaded(std::int32_t id, int* calls = nullptr) {
    const GuestAddr g = SpriteGroup_Init(Guest_Addr(Guest_Alloc(sprite_group::kSize)));
    Guest_WriteI32(g, id);
    int n = 0;
    CaptureOutput cap;
    while (n < 10 && SpriteGroup_Load(g) == 0) ++n;
    load_err_ = cap.err();
    if (calls != nullptr) *calls = n + 1;
    return g;
  }
  std::int32_t Elements(GuestAddr g) { return Guest_ReadI32(Guest_ReadU32(g + 4)); }

  GameArchive archive_;
  Bytes bpm_;
  std::string load_err_;  // what the last Loaded said on standard error
};

TEST_F(SpriteGroupTest, LoadsInStepsAndDrawsEveryElement) {
  int calls = 0;
  const GuestAddr g = Loaded(0, &calls);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(SpriteGroup_Load(g), 1);
  EXPECT_EQ(Elements(g), 5);
  UiRecorder rec;
  SpriteGroup_Draw(g);
  ASSERT_EQ(rec.Of("Prims").size(), 4u);
  ASSERT_EQ(rec.Of("Sprite").size(), 1u);
  EXPECT_EQ(rec.calls.front().op, "BeginPacket");
  EXPECT_EQ(rec.calls.back().op, "EndPacket");
  EXPECT_EQ(rec.calls.front().env, kDisplay);
  const auto prims = rec.Of("Prims");
  EXPECT_EQ(prims[0].prim, 76u);
  EXPECT_EQ(prims[0].vertices.size(), 4u);
  EXPECT_EQ(prims[2].prim, 73u);
  EXPECT_EQ(prims[2].vertices.size(), 2u);
  EXPECT_EQ(prims[3].prim, 75u);
  EXPECT_EQ(prims[3].vertices.size(), 3u);
  // Pixels from the centre, y up.
  EXPECT_EQ(prims[0].vertices[0].x, 16 * 10 + 32768);
  EXPECT_EQ(prims[0].vertices[0].y, 32768 - 16 * 20);

  // Hiding id 5 hides both of its quads and nothing else.
  SpriteGroup_Hide(g, 5);
  rec.calls.clear();
  SpriteGroup_Draw(g);
  EXPECT_EQ(rec.Of("Prims").size(), 2u);
  SpriteGroup_ShowSub(g, 2);
  rec.calls.clear();
  SpriteGroup_Draw(g);
  EXPECT_EQ(rec.Of("Prims").size(), 3u);

  // The limit cuts every walk short.
  Guest_WriteI32(g + sprite_group::kLimit, 1);
  SpriteGroup_Show(g, 7);
  rec.calls.clear();
  SpriteGroup_Draw(g);
  EXPECT_TRUE(rec.Of("Prims").empty());
  SpriteGroup_Free(g, 1);
}

TEST_F(SpriteGroupTest, LookupsAndMoves) {
  const GuestAddr g = Loaded(0);
  SpriteGroup_GetCentre(kOut, g, 5, -1);
  EXPECT_EQ(Guest_ReadI32(kOut), 12);
  EXPECT_EQ(Guest_ReadI32(kOut + 4), 25);
  SpriteGroup_GetPos(kOut, g, 5, 2);
  EXPECT_EQ(Guest_ReadI32(kOut), 0);
  SpriteGroup_GetRect(kOut, g, 7, -1);
  EXPECT_EQ(Guest_ReadI32(kOut + 0), -1);
  EXPECT_EQ(Guest_ReadI32(kOut + 12), 6);
  SpriteGroup_GetRect(kOut, g, 99, -1);
  EXPECT_EQ(Guest_ReadI32(kOut + 12), 0);
  EXPECT_EQ(SpriteGroup_FindElement(g, 99), 0u);
  EXPECT_EQ(SpriteGroup_FindElement(g, 6), Guest_ReadU32(Guest_ReadU32(g + 4) + 4) + 2 * kSpriteElementSize);

  // Sub-id -1 moves the first element with the id; a sub-id picks the match.
  Guest_WriteI32(kOut, 100);
  Guest_WriteI32(kOut + 4, 200);
  SpriteGroup_MoveElement(g, kOut, 5, -1);
  const GuestAddr offsets = Guest_ReadU32(g + sprite_group::kOffsets);
  EXPECT_EQ(Guest_ReadI32(offsets), 100);
  EXPECT_EQ(Guest_ReadI32(offsets + 8), 0);
  SpriteGroup_MoveElement(g, kOut, 5, 2);
  EXPECT_EQ(Guest_ReadI32(offsets + 12), 200);
  SpriteGroup_MoveSub(g, kOut, 3);
  EXPECT_EQ(Guest_ReadI32(offsets + 24), 100);
  EXPECT_EQ(Guest_ReadI32(offsets + 32), 100);
  SpriteGroup_SetDepthSub(g, 0x1234, 2);
  EXPECT_EQ(Guest_ReadU32(SpriteGroup_FindElement(g, 6) + 16 + 24 * 3 + 12), 0x1234u);

  UiRecorder rec;
  Guest_WriteI32(kOut, 5);
  Guest_WriteI32(kOut + 4, 6);
  SpriteGroup_DrawBlock(g, SpriteGroup_FindElement(g, 5), kOut, 0x80112233u);
  const auto block = rec.Of("Prims");
  ASSERT_EQ(block.size(), 1u);
  EXPECT_EQ(block[0].prim, 76u);
  EXPECT_EQ(block[0].vertices[3].x, 16 * (5 + 5) + 32768);
  EXPECT_EQ(block[0].vertices[3].y, 32768 - 16 * (6 + 11));
  EXPECT_EQ(block[0].vertices[0].colour, 0x80112233u);
  SpriteGroup_Free(g, 1);
}

TEST_F(SpriteGroupTest, CellTracksStepOncePerDraw) {
  const GuestAddr g = Loaded(0);
  const GuestAddr block = Guest_ReadU32(Guest_ReadU32(g + sprite_group::kSprites) + 8);
  auto tbp = [&](int record) { return std::uint64_t{Guest_ReadU16(block + 48 * record + 4)}; };
  SpriteGroup_HideSub(g, 1);
  SpriteGroup_HideSub(g, 2);
  UiRecorder rec;
  for (int i = 0; i < 16; ++i) SpriteGroup_Draw(g);
  const auto sprites = rec.Of("Sprite");
  ASSERT_EQ(sprites.size(), 16u);
  EXPECT_EQ(sprites[0].tex0 & 0x3FFF, tbp(1));
  EXPECT_EQ(sprites[9].tex0 & 0x3FFF, tbp(1));
  EXPECT_EQ(sprites[10].tex0 & 0x3FFF, tbp(2));
  EXPECT_EQ(sprites[10].tex0 >> 37 & 0x3FFF, 4096u + 1);  // the key's palette offset
  EXPECT_EQ(sprites[14].tex0 & 0x3FFF, tbp(2));
  EXPECT_EQ(sprites[15].tex0 & 0x3FFF, tbp(1));
  EXPECT_EQ(sprites[0].prim, 0x156u);
  EXPECT_EQ(sprites[0].vertices[0].u, 8);
  EXPECT_EQ(sprites[0].vertices[1].u, 264);
  EXPECT_EQ(sprites[0].vertices[1].colour, 0x40404040u);
  EXPECT_EQ(sprites[0].vertices[0].x, 32768 - 16 * 8);
  SpriteGroup_Free(g, 1);
}

TEST_F(SpriteGroupTest, BlendIsSetOncePerChange) {
  std::vector<LayoutElement> e;
  for (std::uint8_t kind : {0x12, 0x12, 0x02, 0x02, 0x22, 0x42}) e.push_back(LayoutRect(kind, 1, 0, 0, 0, 1, 1));
  ArchiveWriter w;
  w.Add("Us/ui/table.bin", Str(BuildLayoutTable({{"ui/blend.lay", "ui/main.bpm"}})))
      .Add("Us/ui/blend.lay", Str(BuildLayout(e, {})))
      .Add("Us/ui/main.bpm", Str(bpm_));
  {
    CaptureOutput quiet;
    ASSERT_TRUE(archive_.Open(w));
  }
  const GuestAddr g = Loaded(0);
  UiRecorder rec;
  SpriteGroup_Draw(g);
  std::vector<std::uint64_t> blends;
  for (const RecordedCall& c : rec.Of("Blend")) blends.push_back(c.prim);
  // Normal at the start, additive, normal, subtractive; the unknown nibble
  // changes nothing at the device; normal again at the end.
  EXPECT_EQ(blends, (std::vector<std::uint64_t>{0x8000000044, 0x8000000048, 0x8000000044, 0x42, 0x8000000044}));
  EXPECT_EQ(rec.Of("Prims").size(), 6u);
  EXPECT_EQ(Guest_ReadI32(g + sprite_group::kBlend), 0);
  SpriteGroup_Free(g, 1);
}

// Layouts that are missing, do not fit, or have no sheet still come ready.
TEST_F(SpriteGroupTest, FailedRequestsLeaveTheGroupReady) {
  struct Case {
    std::int32_t id;
    std::int32_t elements;
    const char* says;
  } cases[] = {
      {1, 0, "[archive] ui/none.lay could not be read\n"},
      {2, 5, "ui/none.bpm"},
      {3, 0, "[archive] ui/bad.lay could not be read\n"},
      {9, 0, ""},
  };
  for (const Case& c : cases) {
    int calls = 0;
    const GuestAddr g = Loaded(c.id, &calls);
    const std::string err = load_err_;
    EXPECT_LE(calls, 3) << c.id;
    EXPECT_EQ(Elements(g), c.elements) << c.id;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.id << err;
    UiRecorder rec;
    SpriteGroup_Draw(g);
    EXPECT_EQ(static_cast<std::int32_t>(rec.Of("Prims").size()), c.elements == 0 ? 0 : 4) << c.id;
    EXPECT_TRUE(rec.Of("Sprite").empty()) << c.id;  // no textures, no cells
    SpriteGroup_Free(g, 1);
  }
  // The name table stays for the process.
  const GuestAddr table = Guest_ReadU32(kGuestLayoutTableWord);
  ASSERT_NE(table, 0u);
  EXPECT_EQ(Guest_ReadI32(table + 4), 4);
}

TEST_F(SpriteGroupTest, ATableThatDoesNotFitIsEmpty) {
  Bytes table = BuildLayoutTable({{"ui/main.lay", "ui/main.bpm"}});
  table[4] = 200;  // the first name runs past the end
  ArchiveWriter w;
  w.Add("Us/ui/table.bin", Str(table));
  {
    CaptureOutput quiet;
    ASSERT_TRUE(archive_.Open(w));
  }
  const GuestAddr g = Loaded(0);
  EXPECT_EQ(load_err_, "[archive] asset 0x2c could not be read\n");
  EXPECT_EQ(Elements(g), 0);
  EXPECT_EQ(Guest_ReadI32(Guest_ReadU32(kGuestLayoutTableWord) + 4), 0);
}

// ---- Sprite cells --------------------------------------------------------------

TEST(SpriteTile, PiecesOfEachMode) {
  CellPiece p[kSpriteCellPieceLimit];
  const CellSource cell{4, 2, 8, 4};
  // One stretched picture; the far edge one texel in unless 0x10.
  ASSERT_EQ(Sprite_TileCell(cell, 0, 100, 200, 300, 400, p, 341), 1);
  EXPECT_EQ(p[0].x1, 400);
  EXPECT_EQ(p[0].u0, 72);
  EXPECT_EQ(p[0].u1, 72 + 128 - 16);
  ASSERT_EQ(Sprite_TileCell(cell, 0x10, 0, 0, 1, 1, p, 341), 1);
  EXPECT_EQ(p[0].u1, 72 + 128);
  // Mirrored: the corners' u swap.
  Sprite_TileCell(cell, 0x20, 0, 0, 1, 1, p, 341);
  EXPECT_EQ(p[0].u0, 72 + 112);
  EXPECT_EQ(p[0].u1, 72);
  // Mode 2 over 2.5 tiles (tile 128 wide with 0x10): three pieces, the last
  // half a tile with half the texture.
  ASSERT_EQ(Sprite_TileCell(cell, 0x12, 0, 0, 320, 64, p, 341), 3);
  EXPECT_EQ(p[1].x0, 128);
  EXPECT_EQ(p[2].x0, 256);
  EXPECT_EQ(p[2].x1, 320);
  EXPECT_EQ(p[2].u1, 72 + 64);
  EXPECT_EQ(p[2].v1, 40 + 64);
  // Mode 3 downwards, mode 4 both ways with the last row and column cut.
  ASSERT_EQ(Sprite_TileCell(cell, 0x13, 0, 0, 10, 100, p, 341), 2);
  EXPECT_EQ(p[1].y1, 100);
  EXPECT_EQ(p[1].v1, 40 + 36);
  ASSERT_EQ(Sprite_TileCell(cell, 0x14, 0, 0, 200, 100, p, 341), 4);
  EXPECT_EQ(p[3].x0, 128);
  EXPECT_EQ(p[3].y0, 64);
  EXPECT_EQ(p[3].u1, 72 + 72);
  EXPECT_EQ(p[3].v1, 40 + 36);
  // A cell one texel wide without 0x10 has tiles of no size: one stretched
  // piece instead of a division by zero or an endless tiling.
  ASSERT_EQ(Sprite_TileCell({0, 0, 1, 1}, 2, 0, 0, 500, 500, p, 341), 1);
  ASSERT_EQ(Sprite_TileCell({0, 0, 1, 1}, 4, 0, 0, 500, 500, p, 341), 1);
  // Never more pieces than the scratchpad holds.
  EXPECT_EQ(Sprite_TileCell(cell, 0x14, 0, 0, 30000, 30000, p, 341), 341);
  EXPECT_EQ(Sprite_TileCell(cell, 0x12, 0, 0, 0x7FFFFFFF, 16, p, 341), 341);
}

TEST_F(SpriteGroupTest, DrawCellOfASheet) {
  const GuestAddr handle = hal::gs::SpriteSet_Init(Guest_Addr(Guest_Alloc(hal::gs::kSpriteSetHandleSize)));
  {
    CaptureOutput quiet;
    ASSERT_TRUE(hal::gs::SpriteSet_LoadBytes(handle, bpm_.data(), static_cast<std::uint32_t>(bpm_.size())));
  }
  const GuestAddr req = Guest_Addr(Guest_Alloc(cell_draw::kSize));
  Guest_WriteU32(req, 0);
  Guest_WriteI32(req + 4, 1000);
  Guest_WriteI32(req + 8, 2000);
  Guest_WriteU32(req + 12, 77);
  Guest_WriteI32(req + 16, -1);
  Guest_WriteI32(req + 20, -1);
  Guest_WriteU32(req + 24, 0x80404040u);
  UiRecorder rec;
  EXPECT_EQ(Sprite_DrawCell(handle, 1, req), 1);
  EXPECT_EQ(Guest_ReadI32(req + 16), 128);
  EXPECT_EQ(Guest_ReadI32(req + 20), 64);
  auto drawn = rec.Of("Textured");
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].address, kGuestScratchStart);
  EXPECT_EQ(drawn[0].prim, 0x15Eu);
  ASSERT_EQ(drawn[0].vertices.size(), 2u);
  EXPECT_EQ(drawn[0].vertices[1].x, 1128);
  EXPECT_EQ(drawn[0].vertices[1].z, 77u);
  EXPECT_EQ(drawn[0].vertices[0].colour, 0x80404040u);
  const GuestAddr block = Guest_ReadU32(handle + 8);
  EXPECT_EQ(drawn[0].tex0 & 0x3FFF, Guest_ReadU16(block + 2 * 48 + 4));  // texture record 2
  EXPECT_EQ(drawn[0].tex0 >> 37 & 0x3FFF, 4096u + 3);                    // palette offset 3
  // A shaded strip at the cell's own size: left corners in one colour,
  // right corners in the other.
  rec.calls.clear();
  EXPECT_EQ(Sprite_DrawCellShaded(handle, 1, 1000, 2000, 77, 0x80808080u, 0x00808080u), 1);
  drawn = rec.Of("Textured");
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].prim, 0x15Cu);
  ASSERT_EQ(drawn[0].vertices.size(), 4u);
  EXPECT_EQ(drawn[0].vertices[0].colour, 0x80808080u);
  EXPECT_EQ(drawn[0].vertices[2].colour, 0x80808080u);
  EXPECT_EQ(drawn[0].vertices[3].colour, 0x00808080u);
  EXPECT_EQ(drawn[0].vertices[3].x - drawn[0].vertices[0].x, 128);
  EXPECT_EQ(drawn[0].vertices[3].y - drawn[0].vertices[1].y, 64);
  EXPECT_EQ(Sprite_DrawCellShaded(handle, 3, 0, 0, 0, 0, 0), 0);
  // Indices outside the sheet and sheets without textures draw nothing.
  rec.calls.clear();
  EXPECT_EQ(Sprite_DrawCell(handle, 3, req), 0);
  EXPECT_EQ(Sprite_DrawCell(handle, -1, req), 0);
  Guest_WriteU8(Guest_ReadU32(handle + 12) + 32 * 2 + 25, 9);  // a texture record the sheet lacks
  EXPECT_EQ(Sprite_DrawCell(handle, 2, req), 0);
  const GuestAddr bare = hal::gs::SpriteSet_Init(Guest_Addr(Guest_Alloc(hal::gs::kSpriteSetHandleSize)));
  EXPECT_EQ(Sprite_DrawCell(bare, 0, req), 0);
  EXPECT_TRUE(rec.calls.empty());
}

}  // namespace
