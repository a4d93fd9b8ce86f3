/*
 * Checks sprite sets against a headless renderer and a test guest heap. A handle allocated on the
 * guest heap is filled by a load from bytes, from a name in the archive or from an asset id. The
 * load copies the file into the guest heap and gives each texture an id recorded in a global id
 * map. Later draws turn sprites into 2D draw records of the current frame. A replaceable table of
 * calls can take draws, loads and polls away from the sets until the built-in table is put back.
 */
#include "hal/gs/sprite_set.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/archive.h"
#include "guest/heap.h"
#include "hal/gs/recording.h"
#include "support/archive_writer.h"
#include "support/capture.h"
#include "support/env.h"
#include "support/guest_memory.h"
#include "support/temp_dir.h"
#include "support/texture_builders.h"

namespace hal::gs {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using qmr::test::CaptureOutput;
using qmr::test::PatternPalette;
using qmr::test::PatternTextureBlock;
using qmr::test::PatternTexels;
using qmr::test::SpriteSpec;
using qmr::test::TexRecordSpec;
using qmr::test::TextureBlockBuilder;
using Bytes = std::vector<std::uint8_t>;

// Synthesizer coordinates of picture pixel (x, y).
constexpr std::int32_t GsX(std::int32_t x) { return (x + 1728) * 16; }
// Same form as GsX with an offset of 1824: GsY(20) = (20 + 1824) * 16 = 29504, and GsX(0) = 27648.
constexpr std::int32_t GsY(std::int32_t y) { return (y + 1824) * 16; }

// Two sprites over two textures: a 16 x 16 one and an 8 x 4 one at (4, 2).
Bytes TwoSprites() {
  // Sprite 1 is 8 x 4 at texel (4, 2); DrawPlacesTheSpriteAtItsOwnSize relies on these numbers.
  return qmr::test::BuildBpm({{0, 0, 16, 16, 0, 0}, {4, 2, 8, 4, 0, 1}}, PatternTextureBlock(2));
}

class SpriteSets : public qmr::test::GuestMemoryTest {
 protected:
  // Each test starts a headless renderer and opens a frame, so draws land in
  // Renderer_State().current and Draws() counts only this test's records.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    Renderer_StartHeadless();
    Renderer_BeginFrame();
  }

  // A fresh handle on the guest heap.
  static GuestAddr NewHandle() {
    // Init takes the address of the new block and returns the handle; on a null address it returns
    // 0.
    return SpriteSet_Init(Guest_Addr(Guest_Alloc(kSpriteSetHandleSize)));
  }
  static bool Load(GuestAddr handle, const Bytes& file) {
    // The load's log lines are silenced here; tests that check the messages call
    // SpriteSet_LoadBytes directly.
    CaptureOutput quiet;
    return SpriteSet_LoadBytes(handle, file.data(), static_cast<std::uint32_t>(file.size()));
  }
  static std::vector<std::uint32_t> Ids(GuestAddr handle, int textures) {
    std::vector<std::uint32_t> ids;
    // The handle points at the texture block, where each texture record is 48 bytes with its
    // 16-bit id at offset 4. Texture i's id is therefore at block + 48 * i + 4.
    const GuestAddr block = Guest_ReadU32(handle + kSpriteHandleBlock);
    for (int i = 0; i < textures; ++i) ids.push_back(Guest_ReadU16(block + 48 * i + 4));
    return ids;
  }
  static void SetFrame(std::int32_t frame) { Renderer_State().frame_number = frame; }
  static const std::vector<DrawRecord>& Records() { return Renderer_State().current.records; }
  static std::size_t Draws() {
    std::size_t n = 0;
    // Only 2D draw records count; records of other kinds in the frame are ignored.
    for (const DrawRecord& r : Records()) n += r.kind == kDraw2D;
    return n;
  }
  static std::vector<SpriteVertex> Vertices(const DrawRecord& r) {
    const auto& all = Renderer_State().current.sprite_vertices;
    // A draw's vertices are its slice of the frame's shared vertex array.
    return {all.begin() + r.first_vertex, all.begin() + r.first_vertex + r.vertex_count};
  }
};

TEST_F(SpriteSets, LoadCopiesTheFileIntoTheGuestHeapAndFillsTheHandle) {
  const GuestAddr handle = NewHandle();
  const Bytes file = TwoSprites();
  CaptureOutput out;
  ASSERT_TRUE(SpriteSet_LoadBytes(handle, file.data(), static_cast<std::uint32_t>(file.size())));
  EXPECT_EQ(out.out(), "[sprites] (part of a pack): 2 sprites\n");

  const GuestAddr records = Guest_ReadU32(handle + kSpriteHandleRecords);
  const GuestAddr block = Guest_ReadU32(handle + kSpriteHandleBlock);
  // The first set takes slot 1; index 0 is what a handle that names no set holds.
  EXPECT_EQ(Guest_ReadU32(handle + kSpriteHandleIndex), 1u);
  EXPECT_EQ(Guest_ReadU32(handle + kSpriteHandleZero), 0u);
  EXPECT_EQ(Guest_ReadU32(handle + kSpriteHandleCount), 2u);
  // Sprite records are 32 bytes each, so two sprites end 64 bytes after records, where the texture
  // block starts. The file's 16-byte header sits just before the records.
  EXPECT_EQ(block, records + 64);
  // The copy is the file, but for the ids written into its texture records.
  const GuestAddr copy = records - 16;
  // The first 16 + 64 + 4 bytes match the file unchanged: header, sprite records, and the first
  // texture record up to its id field.
  EXPECT_EQ(std::memcmp(Guest_Ptr(copy), file.data(), 16 + 64 + 4), 0);
  EXPECT_THAT(Ids(handle, 2), ElementsAre(1u, 2u));
  // Offset 30 of each texture record holds 4096, the same value the id map keeps as palette_base.
  EXPECT_EQ(Guest_ReadI16(block + 30), 4096);
  EXPECT_EQ(Guest_ReadI16(block + 48 + 30), 4096);

  // The map holds one entry per texture. Id 2 is the set's texture 1, with a pointer back to the
  // set and its two entries.
  const auto& ids = Sprites_TextureIds();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids.at(2).texture, 1);
  EXPECT_EQ(ids.at(2).palette_base, 4096);
  ASSERT_NE(ids.at(2).set, nullptr);
  EXPECT_EQ(ids.at(2).set->entries.size(), 2u);

  // Sprite i is at records + 32 * i; a negative index or one at or past the count gives 0.
  EXPECT_EQ(SpriteSet_GetSprite(handle, 1), records + 32);
  EXPECT_EQ(SpriteSet_GetSprite(handle, 2), 0u);
  EXPECT_EQ(SpriteSet_GetSprite(handle, -1), 0u);
}

TEST_F(SpriteSets, BareTextureBlocksLoadWithoutSprites) {
  const GuestAddr handle = NewHandle();
  // A file that is only a texture block leaves the record pointer and count at 0. It still gets
  // ids 1 to 3, and every sprite index gives 0.
  ASSERT_TRUE(Load(handle, PatternTextureBlock(3)));
  EXPECT_EQ(Guest_ReadU32(handle + kSpriteHandleRecords), 0u);
  EXPECT_EQ(Guest_ReadU32(handle + kSpriteHandleCount), 0u);
  EXPECT_THAT(Ids(handle, 3), ElementsAre(1u, 2u, 3u));
  EXPECT_EQ(SpriteSet_GetSprite(handle, 0), 0u);
}

TEST_F(SpriteSets, FailedLoadsSaySoAndLeaveTheHandleAlone) {
  const GuestAddr handle = NewHandle();
  // The count written before the loads shows that a failed load writes nothing into the handle.
  Guest_WriteU32(handle + kSpriteHandleCount, 77);
  const auto before = qmr::test::WalkGuestHeap();
  Bytes truncated = TwoSprites();
  truncated.resize(100);
  // Empty input, 40 bytes of 1 and the two-sprite file cut at 100 bytes all fail with the same
  // message and print nothing on standard output.
  for (const Bytes& bad : {Bytes{}, Bytes(40, 1), truncated}) {
    CaptureOutput out;
    EXPECT_FALSE(SpriteSet_LoadBytes(handle, bad.data(), static_cast<std::uint32_t>(bad.size())));
    EXPECT_EQ(out.err(), "[sprites] failed to load (part of a pack)\n");
    EXPECT_EQ(out.out(), "");
  }
  EXPECT_EQ(Guest_ReadU32(handle + kSpriteHandleIndex), 0u);
  EXPECT_EQ(Guest_ReadU32(handle + kSpriteHandleCount), 77u);
  // After the failed loads no guest memory stays allocated and no id is handed out; a null handle
  // fails too.
  EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before));
  EXPECT_TRUE(Sprites_TextureIds().empty());
  EXPECT_FALSE(Load(0, TwoSprites()));
}

TEST_F(SpriteSets, LoadsByNameAndAssetFromTheArchive) {
  qmr::test::TempDir dir;
  const Bytes file = TwoSprites();
  const std::string path =
      qmr::test::ArchiveWriter()
          .Add("Us/ui/menu.bpm", std::string(file.begin(), file.end()))
          .Write(dir / "VOLUME.DAT")
          .string();
  {
    CaptureOutput quiet;
    ASSERT_TRUE(Archive_Open(path));
  }
  // Asset 5 names the file; asset 6 has no name.
  const char name[] = "ui/menu.bpm";
  const GuestAddr text = Guest_Addr(Guest_Alloc(sizeof name));
  std::memcpy(Guest_Ptr(text), name, sizeof name);
  // Entry 5 of the asset table gets the guest address of the name; entry 6 is left unwritten.
  Guest_WriteU32(kArchiveAssetTable + 5 * 4, text);

  CaptureOutput out;
  // The file stored as Us/ui/menu.bpm is found by the name ui/menu.bpm, and the asset load logs
  // the name its entry points at.
  EXPECT_TRUE(SpriteSet_LoadNamed(NewHandle(), "ui/menu.bpm"));
  EXPECT_TRUE(SpriteSet_LoadAsset(NewHandle(), 5, -1));
  EXPECT_FALSE(SpriteSet_LoadNamed(NewHandle(), "ui/none.bpm"));
  EXPECT_FALSE(SpriteSet_LoadAsset(NewHandle(), 6));
  EXPECT_EQ(out.out(), "[sprites] ui/menu.bpm: 2 sprites\n[sprites] ui/menu.bpm: 2 sprites\n");
  EXPECT_THAT(out.err(), HasSubstr("[sprites] failed to load ui/none.bpm\n"));
  // The failing asset load logs the archive's message first, then the sprite set's.
  EXPECT_THAT(out.err(), HasSubstr("[archive] bad asset id 0x6\n[sprites] failed to load asset 6\n"));
}

TEST_F(SpriteSets, ReadyOnlyAfterTheLoadDelay) {
  qmr::test::ScopedEnv env;
  // Sprites_ResetLoadDelay runs whenever the variable changes, so the delay of 3 set here applies
  // to this test.
  env.OnChange(Sprites_ResetLoadDelay).Set("QMR_LOAD_DELAY", "3");
  SetFrame(100);
  const GuestAddr handle = NewHandle();
  ASSERT_TRUE(Load(handle, TwoSprites()));
  // Transform layout as used here and in SpriteShapes: flags at 0, x and y at 4 and 8, depth at
  // 12, colour at 16, and the two scales at 20 and 24, where 16 is the sprite's own size. Rotation
  // sits at 28.
  const GuestAddr transform = Guest_Addr(Guest_Alloc(32));
  Guest_WriteI32(transform + 4, GsX(100));
  Guest_WriteI32(transform + 8, GsY(100));
  Guest_WriteF32(transform + 20, 16.0f);
  Guest_WriteF32(transform + 24, 16.0f);

  // Loaded at frame 100 with delay 3, the set is not ready on frames 100 to 102, and sprites read
  // as 0.
  for (const std::int32_t frame : {100, 101, 102}) {
    SetFrame(frame);
    EXPECT_FALSE(SpriteSet_IsReady(handle)) << frame;
    EXPECT_FALSE(SpriteSet_IsLoaded(handle)) << frame;
    EXPECT_EQ(SpriteSet_GetSprite(handle, 0), 0u) << frame;
  }
  SetFrame(100);
  SpriteSet_Draw(handle, 0, GsX(0), GsY(0), 0, 0x80808080u);
  EXPECT_EQ(Draws(), 1u);  // drawing does not wait
  SpriteSet_DrawEx(handle, 0, transform);
  EXPECT_EQ(Draws(), 1u);  // the transformed draw does

  // Frame 103 = 100 + 3 is the first ready frame.
  SetFrame(103);
  EXPECT_TRUE(SpriteSet_IsReady(handle));
  EXPECT_TRUE(SpriteSet_IsLoaded(handle));
  EXPECT_NE(SpriteSet_GetSprite(handle, 0), 0u);
  SpriteSet_DrawEx(handle, 0, transform);
  EXPECT_EQ(Draws(), 2u);
}

TEST_F(SpriteSets, FreedIdsAreReusedInReverseOrderOfReturn) {
  // Each two-texture set takes two new ids: the first set gets 1 and 2, the second 3 and 4.
  const GuestAddr first = NewHandle(), second = NewHandle(), third = NewHandle();
  ASSERT_TRUE(Load(first, PatternTextureBlock(2)));
  ASSERT_TRUE(Load(second, PatternTextureBlock(2)));
  EXPECT_THAT(Ids(second, 2), ElementsAre(3u, 4u));
  // The freed ids come back last first, so the third set gets 2, then 1, then the new id 5.
  SpriteSet_Free(first, 0);
  EXPECT_FALSE(Sprites_TextureIds().contains(1));
  EXPECT_FALSE(Sprites_TextureIds().contains(2));
  ASSERT_TRUE(Load(third, PatternTextureBlock(3)));
  EXPECT_THAT(Ids(third, 3), ElementsAre(2u, 1u, 5u));
  // Slots are not reused the way ids are: the third set takes slot 3 though slot 1 was freed.
  EXPECT_EQ(Guest_ReadU32(third + kSpriteHandleIndex), 3u);  // a new slot
  // Id 1 now maps to the third set's texture 1; ids 1 and 5 both point at that set.
  EXPECT_EQ(Sprites_TextureIds().at(1).texture, 1);
  EXPECT_EQ(Sprites_TextureIds().at(1).set, Sprites_TextureIds().at(5).set);
}

// Ids are 14 bits wide: past the last one a texture gets none (id 0, not
// mapped) rather than another set's.
TEST_F(SpriteSets, TexturesPastTheLastIdGetNone) {
  TextureBlockBuilder many;
  // 0x3fff empty textures take every id from 1 to 0x3fff, so id 0x3fff belongs to texture 0x3ffe.
  for (int i = 0; i < 0x3fff; ++i) many.Add({});
  const GuestAddr first = NewHandle(), second = NewHandle();
  ASSERT_TRUE(Load(first, many.Build()));
  const Bytes two = PatternTextureBlock(2);
  CaptureOutput out;
  // Both textures of the next set get id 0, with one error line for the whole set.
  ASSERT_TRUE(SpriteSet_LoadBytes(second, two.data(), static_cast<std::uint32_t>(two.size())));
  EXPECT_THAT(Ids(second, 2), ElementsAre(0u, 0u));
  EXPECT_EQ(out.err(), "[sprites] out of texture ids\n");
  EXPECT_EQ(Sprites_TextureIds().size(), 0x3fffu);
  EXPECT_EQ(Sprites_TextureIds().at(0x3fff).texture, 0x3ffe);
  // Returned ids are handed out again.
  SpriteSet_Free(first, 0);
  const GuestAddr third = NewHandle();
  ASSERT_TRUE(Load(third, PatternTextureBlock(1)));
  // The first id handed out after the free is 0x3fff.
  EXPECT_THAT(Ids(third, 1), ElementsAre(0x3fffu));
}

TEST_F(SpriteSets, FreeGivesEverythingBack) {
  const auto before = qmr::test::WalkGuestHeap();
  const GuestAddr handle = NewHandle();
  ASSERT_TRUE(Load(handle, TwoSprites()));
  // After a draw the record names a live renderer texture, which freeing the set deletes.
  SpriteSet_Draw(handle, 0, GsX(0), GsY(0), 0, 0x80808080u);
  const std::int32_t texture = Records().back().texture;
  ASSERT_TRUE(Renderer_IsLiveTexture(texture));

  SpriteSet_Free(handle, 0);
  EXPECT_FALSE(Renderer_IsLiveTexture(texture));
  EXPECT_FALSE(SpriteSet_IsReady(handle));
  EXPECT_TRUE(Sprites_TextureIds().empty());
  // The handle is not cleared, and still names the empty slot.
  EXPECT_EQ(Guest_ReadU32(handle + kSpriteHandleIndex), 1u);
  SpriteSet_Free(handle, 0);  // an empty slot: nothing

  SpriteSet_Free(handle, 1);  // frees the handle itself
  // With the handle freed as well, the guest heap matches its state before the handle was made.
  EXPECT_TRUE(qmr::test::GuestHeapUnchangedSince(before));
}

TEST_F(SpriteSets, HandlesThatNameNoSetDoNothing) {
  const GuestAddr empty = NewHandle();
  const GuestAddr beyond = NewHandle();
  // A slot index 9 that no load made is treated like index 0.
  Guest_WriteU32(beyond + kSpriteHandleIndex, 9);
  const GuestAddr transform = Guest_Addr(Guest_Alloc(32));
  // For a null handle, a fresh handle and one past the used slots, polls give false or 0, and
  // draws and frees do nothing.
  for (const GuestAddr h : {GuestAddr{0}, empty, beyond}) {
    EXPECT_FALSE(SpriteSet_IsReady(h));
    EXPECT_EQ(SpriteSet_GetSprite(h, 0), 0u);
    SpriteSet_Draw(h, 0, 0, 0, 0, 0);
    SpriteSet_DrawEx(h, 0, transform);
    SpriteSet_Free(h, 0);
  }
  EXPECT_EQ(Draws(), 0u);
  EXPECT_EQ(SpriteSet_Init(0), 0u);
}

TEST_F(SpriteSets, DrawPlacesTheSpriteAtItsOwnSize) {
  const GuestAddr handle = NewHandle();
  ASSERT_TRUE(Load(handle, TwoSprites()));
  // x and y are taken as 16-bit values.
  SpriteSet_Draw(handle, 1, GsX(10) + 0x10000, GsY(20), 0x1234, 0x80808080u);
  ASSERT_EQ(Draws(), 1u);
  // GsX(10) + 0x10000 cut to 16 bits is GsX(10), so the sprite lands at x 10; the depth 0x1234
  // goes into the record with its depth flag.
  const DrawRecord& r = Records().back();
  EXPECT_EQ(r.sprite_depth, 0x1234u);
  EXPECT_TRUE(r.flags & kFlagSpriteDepth);
  const auto v = Vertices(r);
  // One quad as two triangles gives six vertices; v[0] and v[2] are opposite corners.
  ASSERT_EQ(v.size(), 6u);
  // Corners (10, 20) and (18, 24), texels (4, 2) to (12, 6) of 16 x 16.
  EXPECT_FLOAT_EQ(v[0].x, 10);
  EXPECT_FLOAT_EQ(v[0].y, 20);
  EXPECT_FLOAT_EQ(v[2].x, 18);
  EXPECT_FLOAT_EQ(v[2].y, 24);
  EXPECT_FLOAT_EQ(v[0].u, 4 / 16.0f);
  EXPECT_FLOAT_EQ(v[0].v, 2 / 16.0f);
  EXPECT_FLOAT_EQ(v[2].u, 12 / 16.0f);
  EXPECT_FLOAT_EQ(v[2].v, 6 / 16.0f);

  // An index below 0 or at the count draws nothing.
  for (const std::int32_t index : {-1, 2}) SpriteSet_Draw(handle, index, 0, 0, 0, 0);
  EXPECT_EQ(Draws(), 1u);
}

// An installed table sees every sprite draw and the renderer none; taking it
// out puts the renderer back.
TEST_F(SpriteSets, AnInstalledTableTakesTheDrawsUntilTakenOut) {
  // The vector is static so the lambdas reach it without capturing, and it is cleared because it
  // outlives the test.
  static std::vector<std::string> seen;
  seen.clear();
  const SpriteSetCalls recorder{
      .draw = [](GuestAddr, std::int32_t index, std::int32_t x, std::int32_t, std::uint32_t, std::uint32_t) {
        seen.push_back("draw " + std::to_string(index) + " " + std::to_string(x));
      },
      .draw_ex = [](GuestAddr, std::int32_t index, GuestAddr transform) {
        seen.push_back("draw_ex " + std::to_string(index) + " " + std::to_string(Guest_ReadI32(transform + 4)));
      }};
  const GuestAddr handle = NewHandle();
  ASSERT_TRUE(Load(handle, TwoSprites()));
  const GuestAddr transform = Guest_Addr(Guest_Alloc(32));
  std::memset(Guest_Ptr(transform), 0, 32);
  Guest_WriteI32(transform + 4, GsX(8));
  Guest_WriteF32(transform + 20, 1.0f);
  Guest_WriteF32(transform + 24, 1.0f);

  // SetCalls installs a table and returns the one it replaces, which at first is the built-in
  // table.
  const SpriteSetCalls* before = SpriteSet_SetCalls(&recorder);
  EXPECT_EQ(before, &SpriteSet_BuiltCalls());
  SpriteSet_Draw(handle, 1, GsX(10), GsY(20), 0, 0x80808080u);
  SpriteSet_DrawEx(handle, 0, transform);
  EXPECT_THAT(seen, ElementsAre("draw 1 " + std::to_string(GsX(10)), "draw_ex 0 " + std::to_string(GsX(8))));
  // While the recorder is in, the renderer gets no draw records.
  EXPECT_EQ(Draws(), 0u);

  // Passing null puts the built-in calls back and returns the recorder; the same draws then reach
  // the renderer and not the recorder.
  EXPECT_EQ(SpriteSet_SetCalls(nullptr), &recorder);
  SpriteSet_Draw(handle, 1, GsX(10), GsY(20), 0, 0x80808080u);
  SpriteSet_DrawEx(handle, 0, transform);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(Draws(), 2u);
  Guest_Free(Guest_Ptr(transform));
}

// A table that takes the loads, polls and frees sees them with their
// arguments and the sets see none; what it leaves empty goes to the sets.
TEST_F(SpriteSets, AnInstalledTableTakesTheLoadsItHasAndLeavesTheRest) {
  static std::vector<std::string> seen;
  seen.clear();
  // Only the entries set here are taken over; the draw entries and the load from bytes stay empty.
  SpriteSetCalls recorder{};
  recorder.load_asset = [](GuestAddr, std::uint32_t asset) {
    seen.push_back("asset " + std::to_string(asset));
    return true;
  };
  recorder.load_named = [](GuestAddr, const char* path) {
    seen.push_back(std::string("named ") + path);
    return false;
  };
  recorder.is_ready = [](GuestAddr) {
    seen.push_back("ready");
    return true;
  };
  recorder.is_loaded = [](GuestAddr) {
    seen.push_back("loaded");
    return false;
  };
  recorder.get_sprite = [](GuestAddr, std::int32_t index) -> GuestAddr {
    seen.push_back("sprite " + std::to_string(index));
    return 0x1234;
  };
  recorder.free = [](GuestAddr, std::int16_t flag) { seen.push_back("free " + std::to_string(flag)); };
  const GuestAddr handle = NewHandle();
  const SpriteSetCalls* before = SpriteSet_SetCalls(&recorder);
  EXPECT_TRUE(SpriteSet_LoadAsset(handle, 77));
  EXPECT_FALSE(SpriteSet_LoadNamed(handle, "ui/a.bpm"));
  EXPECT_TRUE(SpriteSet_IsReady(handle));
  EXPECT_FALSE(SpriteSet_IsLoaded(handle));
  EXPECT_EQ(SpriteSet_GetSprite(handle, 3), 0x1234u);
  SpriteSet_Free(handle, 0);
  EXPECT_THAT(seen, ElementsAre("asset 77", "named ui/a.bpm", "ready", "loaded", "sprite 3", "free 0"));
  EXPECT_EQ(Guest_ReadU32(handle + kSpriteHandleRecords), 0u);  // nothing was loaded

  // The bytes' load has no entry: the set loads them itself.
  ASSERT_TRUE(Load(handle, TwoSprites()));
  EXPECT_NE(Guest_ReadU32(handle + kSpriteHandleRecords), 0u);
  // Putting the built-in table back returns the recorder, so the final free goes to the set and
  // the recorder sees no seventh call.
  EXPECT_EQ(SpriteSet_SetCalls(before), &recorder);
  SpriteSet_Free(handle, 1);
  EXPECT_EQ(seen.size(), 6u);
}

TEST_F(SpriteSets, SpritesWhoseTextureCannotBeMadeAreNotDrawn) {
  // Palette byte 4 asks for a second 256-colour palette the file lacks.
  const GuestAddr handle = NewHandle();
  ASSERT_TRUE(Load(handle, qmr::test::BuildBpm({{0, 0, 16, 16, 4, 0}}, PatternTextureBlock(1))));
  CaptureOutput out;
  SpriteSet_Draw(handle, 0, GsX(0), GsY(0), 0, 0);
  EXPECT_EQ(Draws(), 0u);
  // The load succeeds; the failure shows only at draw time, and one line is printed.
  EXPECT_EQ(out.err(), "[sprites] palette 1 out of range\n");
}

class SpriteShapes : public SpriteSets {
 protected:
  // Each shape test loads TwoSprites and fills a transform centred on pixel (100, 100), with depth
  // 0x55, colour 0x80808080 and both scales 16.
  void SetUp() override {
    SpriteSets::SetUp();
    handle_ = NewHandle();
    ASSERT_TRUE(Load(handle_, TwoSprites()));
    transform_ = Guest_Addr(Guest_Alloc(32));
    Guest_WriteI32(transform_ + 4, GsX(100));
    Guest_WriteI32(transform_ + 8, GsY(100));
    Guest_WriteU32(transform_ + 12, 0x55);
    Guest_WriteU32(transform_ + 16, 0x80808080u);
    Guest_WriteF32(transform_ + 20, 16.0f);
    Guest_WriteF32(transform_ + 24, 16.0f);
  }
  // The vertices of one transformed draw of sprite 0 (16 x 16) as
  // {x, y, s, t} in pixels and texels.
  std::vector<std::array<float, 4>> Draw(std::int32_t flags, float rotation = 0) {
    // Only the flags and the rotation change between calls.
    Guest_WriteI32(transform_, flags);
    Guest_WriteF32(transform_ + 28, rotation);
    const std::size_t before = Draws();
    SpriteSet_DrawEx(handle_, 0, transform_);
    std::vector<std::array<float, 4>> out;
    // A shape that draws nothing adds no record and gives an empty list; otherwise the record's
    // primitive and depth are kept for the test.
    if (Draws() == before) return out;
    const DrawRecord& r = Records().back();
    primitive_ = r.primitive;
    depth_ = r.sprite_depth;
    // u and v are fractions of the 16 x 16 texture, so times 16 gives texels.
    for (const SpriteVertex& v : Vertices(r)) out.push_back({v.x, v.y, v.u * 16, v.v * 16});
    return out;
  }
  GuestAddr handle_ = 0, transform_ = 0;
  std::uint8_t primitive_ = 0;
  std::uint32_t depth_ = 0;
};

using Corner = std::array<float, 4>;

TEST_F(SpriteShapes, QuadAroundTheCentre) {
  // Flags 0 give a strip of four corners at 100 +- 8, with texel (0, 0) at x 108, the right edge.
  EXPECT_THAT(Draw(0), ElementsAre(Corner{108, 92, 0, 0}, Corner{108, 108, 0, 16},
                                   Corner{92, 92, 16, 0}, Corner{92, 108, 16, 16}));
  EXPECT_EQ(primitive_, kPrimStrip);
  EXPECT_EQ(depth_, 0x55u);
  // Inset texture coordinates: half a texel in, one texel off the far side.
  EXPECT_THAT(Draw(1), ElementsAre(Corner{108, 92, 0.5f, 0.5f}, Corner{108, 108, 0.5f, 15},
                                   Corner{92, 92, 15, 0.5f}, Corner{92, 108, 15, 15}));
  // Scale 32 doubles the size.
  Guest_WriteF32(transform_ + 20, 32.0f);
  // Scale 32 makes the half width 16: 100 + 16 = 116.
  EXPECT_EQ(Draw(0)[0], (Corner{116, 92, 0, 0}));
}

TEST_F(SpriteShapes, MirroredShapesFillTheFourQuarters) {
  // Shape 0x20: upright in the upper-left quarter (its corner (84, 84) shows
  // texel (0, 0)), mirrored into the others.
  const auto upright = Draw(0x20);
  // The fan has the centre first, then eight outer points and the first of them again to close the
  // ring, ten vertices in all. Each quarter spans 16 pixels, the sprite's full size.
  EXPECT_EQ(primitive_, kPrimFan);
  EXPECT_THAT(upright, ElementsAre(Corner{100, 100, 16, 16}, Corner{116, 100, 0, 16},
                                   Corner{116, 84, 0, 0}, Corner{100, 84, 16, 0},
                                   Corner{84, 84, 0, 0}, Corner{84, 100, 0, 16},
                                   Corner{84, 116, 0, 0}, Corner{100, 116, 16, 0},
                                   Corner{116, 116, 0, 0}, Corner{116, 100, 0, 16}));
  // Shape 0x10: upside down there.
  const auto flipped = Draw(0x10);
  ASSERT_EQ(flipped.size(), 10u);
  EXPECT_EQ(flipped[4], (Corner{84, 84, 0, 16}));
  EXPECT_EQ(flipped[0], (Corner{100, 100, 16, 0}));
  // Any other shape draws nothing.
  EXPECT_TRUE(Draw(0x30).empty());
  EXPECT_TRUE(Draw(0x40).empty());
}

TEST_F(SpriteShapes, RotationTurnsTheCornersAboutTheCentre) {
  // A quarter turn takes corner (+8, -8) to (+8, +8), give or take the
  // whole-pixel rounding of the rotated offsets.
  const auto turned = Draw(0, 90.0f);
  ASSERT_EQ(turned.size(), 4u);
  // Corner 0 starts at (108, 92) and corner 3 at (92, 108); turning by 90 degrees moves them to
  // about (108, 108) and (92, 92).
  EXPECT_NEAR(turned[0][0], 108, 1);
  EXPECT_NEAR(turned[0][1], 108, 1);
  EXPECT_NEAR(turned[3][0], 92, 1);
  EXPECT_NEAR(turned[3][1], 92, 1);
  // Values no float-to-integer conversion could take are drawn without harm.
  Guest_WriteF32(transform_ + 20, std::numeric_limits<float>::quiet_NaN());
  Guest_WriteF32(transform_ + 24, 3e38f);
  EXPECT_EQ(Draw(0, std::numeric_limits<float>::infinity()).size(), 4u);
}

}  // namespace
}  // namespace hal::gs
