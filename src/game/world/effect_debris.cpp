/*
 * Start, update and draw callbacks for four effects. Splinters fly, bounce and spin as small
 * models. A shard burst spawns single spinning shards that are drawn as flickering triangles. A
 * candle flame flickers in place, and a firefly wanders around its home and leaves a trail. Each
 * callback works on fixed offsets in the effect record e: Start fills it from a position, Update
 * moves it, and Draw projects and draws it. The splinter and shard updates return Effect_CountDown
 * and the other updates return 1. kRegistrations pairs each callback with a guest address.
 */
#include "game/world/effect_debris.h"

#include <cmath>
#include <cstring>

#include "game/world/effect_draw.h"
#include "game/world/effect_words.h"
#include "game/world/effects.h"
#include "game/world/map_grid.h"
#include "guest/call.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/sprite_set.h"
#include "native/object_model.h"

using namespace effects;
using namespace effect_words;

namespace {

// Splinter: orientation with scale (4 rows), position, velocity, spin, model.
constexpr std::uint32_t kSplinterRows = 0x10, kSplinterAt = 0x50, kSplinterVelocity = 0x60,
                        kSplinterSpin = 0x70, kSplinterModel = 0x80;
// Shards and shard.
constexpr std::uint32_t kAt = 0x10, kShardVelocity = 0x20, kShardRows = 0x30, kShardSize = 0x70;
// Firefly: twinkle angle, home, position, velocity, ring indices and ring.
constexpr std::uint32_t kFlyAngle = 0x4, kFlyHome = 0x10, kFlyAt = 0x20, kFlyVelocity = 0x30, kFlyTail = 0x40,
                        kFlyHead = 0x44, kFlyRing = 0x50;
// Each is subtracted from the y speed once per update.
constexpr float kSplinterGravity = 0.024500001f, kShardGravity = 0.0245f;

// The 16 bytes at `position`, zeros when they are not all in guest memory.
void ReadPosition(GuestAddr position, float v[4]) {
  for (int i = 0; i < 4; ++i) v[i] = 0.0f;
  // The range check covers all 16 bytes, so a bad position address gives zeros instead of a read
  // outside guest memory.
  if (Guest_InRange(position, 16)) ReadVec(position, v);
}

// (Host_Rand % 200 - 100) x 0.01: -0.99 to 0.99.
float RandomUnitish() { return static_cast<float>(Host_Rand() % 200 - 100) * 0.01f; }

// The splinters' model names, texture set name and drawing matrix live in
// one guest block, made on the first draw and kept while the heap lives; the
// names are written at every draw, as a new block holds none.
constexpr std::uint32_t kNameSize = 32, kKeptMatrix = 3 * kNameSize, kKeptSize = kKeptMatrix + 64;
// kKeptSize is 160 bytes: three 32-byte names at 0, 32 and 64, then the 64-byte matrix at 96.
GuestKeptBlock kept_block(kKeptSize);

GuestAddr Kept() {
  const GuestAddr kept = kept_block.Get();
  // With no block there is nothing to draw into, and the callers return.
  if (kept == 0) return 0;
  const char* names[3] = {kSplinterModels[0], kSplinterModels[1], kSplinterTextures};
  for (std::uint32_t i = 0; i < 3; ++i) {
    char* to = static_cast<char*>(Guest_Ptr(kept + kNameSize * i));
    // Each slot is zeroed before the copy, so a name shorter than 32 bytes ends in a NUL.
    std::memset(to, 0, kNameSize);
    std::memcpy(to, names[i], std::strlen(names[i]));
  }
  return kept;
}

void DrawSprite(std::int32_t index, const EffectPoint* points, int n, std::uint8_t flags, std::uint32_t colour) {
  EffectQuad quad;
  quad.flags = flags;
  quad.colour = colour;
  for (int i = 0; i < n; ++i) quad.points[i] = points[i];
  // Only the first n points are copied in, and the quad goes to the sprite set whose address is
  // held at kSpriteSetWord.
  EffectSprite_DrawQuad(U32(kSpriteSetWord), index, quad);
}

}  // namespace

std::int32_t Splinter_Start(GuestAddr e, GuestAddr position, std::int32_t model) {
  float rows[16] = {};
  // The diagonal scale is 1.5 plus a value from -0.99 to 0.99, drawn separately for each axis, so
  // a splinter measures 0.51 to 2.49 along each axis.
  for (int i = 0; i < 3; ++i) rows[5 * i] = 1.5f + RandomUnitish();
  rows[15] = 1.0f;
  // The fourth row written here is never drawn, because the draw takes the position from
  // kSplinterAt.
  for (std::uint32_t i = 0; i < 16; ++i) Guest_WriteF32(e + kSplinterRows + 4 * i, rows[i]);
  WI32(e + kSplinterModel, model);
  float at[4];
  ReadPosition(position, at);
  WriteVec(e + kSplinterAt, at);
  float r[4];
  Effect_RandomUnit(r);
  const float spin[4] = {0.18f * r[0], 0.18f * r[1], 0.18f * r[2], 0.0f};
  WriteVec(e + kSplinterSpin, spin);
  Effect_RandomUnit(r);
  // 4 is added to r's y before scaling, which lifts the start speed by 0.2 upward on top of the
  // 0.05 random spread.
  const float v[4] = {0.05f * r[0], 0.05f * (r[1] + 4.0f), 0.05f * r[2], 0.0f};
  WriteVec(e + kSplinterVelocity, v);
  return 1;
}

std::int32_t Splinter_Update(GuestAddr e) {
  float at[4], v[4];
  ReadMoved(e + kSplinterAt, e + kSplinterVelocity, at, v);
  // The new position is written back before the ground lookup, because MapGrid_AttrAt reads it
  // from the record and not from at.
  WriteVec(e + kSplinterAt, at);
  v[1] -= kSplinterGravity;
  // Bounces only while falling, keeping half its speed.
  if (const GuestAddr grid = U32(kGridWord); grid != 0 && v[1] < 0.0f) {
    const GuestAddr attr = MapGrid_AttrAt(grid, e + kSplinterAt);
    // The speed turns when the ground height under the splinter is above its y, so -0.3 becomes
    // 0.15. The height's address is range-checked before it is read.
    if (attr != 0 && Guest_InRange(MapAttrRecord{attr}.height().addr(), 4) && MapAttrRecord{attr}.height() > at[1])
      v[1] *= -0.5f;
  }
  WriteVec(e + kSplinterVelocity, v);
  float spin[4];
  ReadVec(e + kSplinterSpin, spin);
  Effect_Spin(e + kSplinterRows, spin[0], spin[1], spin[2]);
  return Effect_CountDown(e);
}

std::int32_t Splinter_Draw(GuestAddr e) {
  const std::uint32_t model = U32(e + kSplinterModel);
  // Only models 0 and 1 have names in the block. Any other value, including a negative one read as
  // unsigned, draws nothing but still returns 1.
  if (model >= 2) return 1;
  const GuestAddr block = Kept();
  if (block == 0) return 1;
  Effects_SetBlend(kBlendNormal);
  // Rows 0 to 2 of the orientation with the position as the last row.
  for (std::uint32_t i = 0; i < 12; ++i) Guest_WriteU32(block + kKeptMatrix + 4 * i, U32(e + kSplinterRows + 4 * i));
  for (std::uint32_t i = 0; i < 4; ++i) Guest_WriteU32(block + kKeptMatrix + 48 + 4 * i, U32(e + kSplinterAt + 4 * i));
  // The model named in slot 0 or 1 is drawn with the block's matrix and the texture set name in
  // slot 2.
  Objects_DrawModelWith(block + kNameSize * model, block + kKeptMatrix, block + 2 * kNameSize);
  return 1;
}

std::int32_t Shards_Start(GuestAddr e, GuestAddr position) {
  WI32(e + kFrames, 0);
  float at[4];
  ReadPosition(position, at);
  WriteVec(e + kAt, at);
  const GuestAddr manager = U32(kManagerWord);
  // With no effect manager no shards are spawned, but the burst itself still starts.
  if (manager == 0) return 1;
  for (std::int32_t i = 0; i < kShardCount; ++i) {
    // Each shard is a new 128-byte effect with the shard vtable, started at the burst's own
    // position. A shard the manager will not take is freed, and a failed allocation only skips
    // that shard.
    const GuestAddr shard = Effect_New(128, 1, kShardVtable);
    if (shard == 0) continue;
    Shard_Start(shard, e + kAt);
    if (Effects_Append(manager, shard) == 0) Guest_Free(Guest_Ptr(shard));
  }
  return 1;
}

std::int32_t Shards_Update(GuestAddr e) { return Effect_CountDown(e); }
// The burst draws nothing itself.
std::int32_t Shards_Draw(GuestAddr) { return 1; }

std::int32_t Shard_Start(GuestAddr e, GuestAddr position) {
  // Starts the shard at 17 to 20 frames.
  WI32(e + kFrames, 20 - (Host_Rand() & 3));
  float at[4];
  ReadPosition(position, at);
  WriteVec(e + kAt, at);
  // s runs from about 0.05 to 0.15. The shard leaves in a random direction scaled by s, with an
  // extra 0.2 upward.
  const float s = RandomUnitish() * 0.05f + 0.1f;
  float r[4];
  Effect_RandomUnit(r);
  const float v[4] = {s * r[0], s * r[1] + 0.2f, s * r[2], 0.0f};
  WriteVec(e + kShardVelocity, v);
  // Half the side of the square whose three corners make the drawn triangle.
  Guest_WriteF32(e + kShardSize, 0.04f);
  Effect_WriteIdentity(e + kShardRows);
  return 1;
}

std::int32_t Shard_Update(GuestAddr e) {
  float at[4], v[4];
  ReadVec(e + kAt, at);
  ReadVec(e + kShardVelocity, v);
  // Gravity is applied before the move and the 0.98 drag after it, on all four components.
  v[1] -= kShardGravity;
  for (int i = 0; i < 4; ++i) {
    at[i] += v[i];
    v[i] *= 0.98f;
  }
  WriteVec(e + kAt, at);
  WriteVec(e + kShardVelocity, v);
  // The spin is fixed, so every shard tumbles alike from its identity start.
  Effect_Spin(e + kShardRows, 0.4f, 0.6f, 0.0f);
  return Effect_CountDown(e);
}

std::int32_t Shard_Draw(GuestAddr e) {
  static constexpr float kCorners[3][4] = {{1, -1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}};
  float rows[4][4], at[4];
  Effect_ReadRows(e + kShardRows, rows);
  ReadVec(e + kAt, at);
  const float size = F32(e + kShardSize);
  EffectPoint points[3];
  int failed = 0;
  for (int i = 0; i < 3; ++i) {
    const float c[4] = {kCorners[i][0] * size, kCorners[i][1] * size, 0.0f, 1.0f};
    float p[4];
    Effect_Place(c, rows, at, p);
    if (!Effect_Project(p, points[i])) ++failed;
  }
  // The triangle is skipped only when all three corners fail to project.
  if (failed >= 3) return 1;
  Effects_SetBlend(kBlendNormal);
  // The grey steps with the frames, so that the shards flicker.
  const std::uint32_t g = static_cast<std::uint32_t>(I32(e + kFrames) % 8) * 16u & 0xffu;
  // A frames value of 20 gives grey 4 x 16 = 64, and 17 gives 16. The top byte is 0x80 and the
  // flag word is 3.
  DrawSprite(EffectSprite_Index(EffectSprite_FindName(kShardSprite, nullptr)), points, 3, 3,
             0x80000000u | g << 16 | g << 8 | g);
  return 1;
}

std::int32_t CandleFlame_Start(GuestAddr e, GuestAddr position) {
  float at[4];
  ReadPosition(position, at);
  WriteVec(e + kAt, at);
  return 1;
}

// The flame never moves; only its draw varies.
std::int32_t CandleFlame_Update(GuestAddr) { return 1; }

std::int32_t CandleFlame_Draw(GuestAddr e) {
  float at[4], rows[4][4];
  ReadVec(e + kAt, at);
  Effect_FacingRows(at, rows);
  // Height and brightness flicker apart, each from its own number.
  const float h = static_cast<float>(Host_Rand() % 30 + 70) * 0.002f;
  // h runs from 0.14 to 0.198, and alpha is (70 to 99) x 128 / 100, which is 89 to 126.
  const std::uint32_t alpha = static_cast<std::uint32_t>((Host_Rand() % 30 + 70) * 128 / 100);
  // The quad is 0.1 wide and stands on the position from 0 up to h, in the rows Effect_FacingRows
  // gives for it.
  const float corners[4][4] = {{0.05f, h, 0, 0}, {0.05f, 0, 0, 0}, {-0.05f, h, 0, 0}, {-0.05f, 0, 0, 0}};
  Effects_SetBlend(kBlendAdditive);
  // The colour is grey 0x808080 with the flickered alpha in the top byte, drawn additively.
  Effect_DrawBillboard(kCandleSpriteName, corners, rows, at, 0x808080u | alpha << 24);
  return 1;
}

std::int32_t Firefly_Start(GuestAddr e, GuestAddr position) {
  float at[4];
  ReadPosition(position, at);
  WriteVec(e + kFlyHome, at);
  // Home and position start equal, at rest, with an empty ring (tail = head = 0).
  WriteVec(e + kFlyAt, at);
  const float zero[4] = {};
  WriteVec(e + kFlyVelocity, zero);
  WI32(e + kFlyAngle, 0);
  WI32(e + kFlyTail, 0);
  WI32(e + kFlyHead, 0);
  return 1;
}

std::int32_t Firefly_Update(GuestAddr e) {
  float home[4], at[4], v[4], r[4];
  ReadVec(e + kFlyHome, home);
  ReadMoved(e + kFlyAt, e + kFlyVelocity, at, v);
  Effect_RandomUnit(r);
  float d[4];
  for (int i = 0; i < 4; ++i) d[i] = home[i] - at[i];
  const float distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // Each frame the velocity gets a random push of 0.005 x r and a pull of 0.004 times the offset
  // toward home. A firefly 1 unit east of home therefore gains 0.004 of westward speed.
  for (int i = 0; i < 3; ++i) v[i] += 0.005f * r[i] + 0.004f * d[i];
  v[3] += 0.005f * r[3] + distance * 0.004f * d[3];
  const std::int32_t angle = I32(e + kFlyAngle);
  // The twinkle angle advances 7 to 14 degrees a frame and wraps at 360. The sum is taken in 64
  // bits so a large stored angle cannot overflow.
  WI32(e + kFlyAngle, static_cast<std::int32_t>((static_cast<std::int64_t>(angle) + 7 + (Host_Rand() & 7)) % 360));
  // One frame in 16 on average the speed is cut by 0.7 instead of 0.98.
  const float damping = (Host_Rand() & 15) == 0 ? 0.7f : 0.98f;
  for (float& c : v) c *= damping;
  WriteVec(e + kFlyAt, at);
  WriteVec(e + kFlyVelocity, v);
  // The ring keeps one slot free, so at most 15 positions are drawn.
  const std::uint32_t head = U32(e + kFlyHead) % kFireflyRing;
  // Both indices are taken modulo the ring size, so a stored value always names a valid slot.
  std::uint32_t tail = U32(e + kFlyTail) % kFireflyRing;
  WriteVec(e + kFlyRing + 16 * head, at);
  const std::uint32_t next = (head + 1) % kFireflyRing;
  // When the new head meets the tail, the tail moves on and the oldest position is dropped.
  if (next == tail) tail = (tail + 1) % kFireflyRing;
  Guest_WriteU32(e + kFlyHead, next);
  Guest_WriteU32(e + kFlyTail, tail);
  return 1;
}

std::int32_t Firefly_Draw(GuestAddr e) {
  const GuestAddr sprite = EffectSprite_Find(kFireflySpriteName, nullptr);
  const std::int32_t index = EffectSprite_Index(sprite);
  if (sprite == 0 || index < 0) return 1;
  const std::uint32_t head = U32(e + kFlyHead) % kFireflyRing;
  std::uint32_t slot = U32(e + kFlyTail) % kFireflyRing;
  // An empty ring (tail equal to head) draws nothing.
  if (slot == head) return 1;
  const float t = std::sin(static_cast<float>(I32(e + kFlyAngle)) * 3.1415927f / 180.0f);
  // Alpha is 6 x sin(angle) + 12, so it is 18 at 90 degrees and 6 at 270.
  const auto alpha = static_cast<std::uint32_t>(static_cast<std::int32_t>(6.0f * t + 12.0f));
  // The half sizes are 12 times half the sprite's width and height, using integer division, so a
  // 16-wide sprite gives 96.
  const std::int32_t w = 12 * (hal::gs::SpriteRecord{sprite}.w() / 2);
  const std::int32_t h = 12 * (hal::gs::SpriteRecord{sprite}.h() / 2);
  // Positions are drawn oldest first, from tail to head, and one that fails to project is skipped.
  for (; slot != head; slot = (slot + 1) % kFireflyRing) {
    Effects_SetBlend(kBlendAdditive);
    float p[4];
    ReadVec(e + kFlyRing + 16 * slot, p);
    EffectPoint c;
    if (!Effect_Project(p, c)) continue;
    const EffectPoint points[4] = {{c.x + w, c.y + h, c.z, 0}, {c.x + w, c.y - h, c.z, 0},
                                   {c.x - w, c.y + h, c.z, 0}, {c.x - w, c.y - h, c.z, 0}};
    // The colour is 0x0b2020 with the twinkle alpha in the top byte.
    DrawSprite(index, points, 4, 0, 0x0b2020u | alpha << 24);
  }
  return 1;
}

// Replaces the kept block with a fresh one, so the next splinter draw gets a new block.
void EffectDebris_ResetForTest() { kept_block = GuestKeptBlock(kKeptSize); }

namespace {
// Pairs each callback with a guest address and a name, and is built once as a static object.
const GuestRegistrar kRegistrations{{
    {0x29b200, GuestFn(&Splinter_Start), "Splinter_Start"},
    {0x29b120, GuestFn(&Splinter_Update), "Splinter_Update"},
    {0x29b060, GuestFn(&Splinter_Draw), "Splinter_Draw"},
    {0x24c1f0, GuestFn(&Shards_Start), "Shards_Start"},
    {0x24c1c0, GuestFn(&Shards_Update), "Shards_Update"},
    {0x24c1b0, GuestFn(&Shards_Draw), "Shards_Draw"},
    {0x24c580, GuestFn(&Shard_Start), "Shard_Start"},
    {0x24c4e0, GuestFn(&Shard_Update), "Shard_Update"},
    {0x24c380, GuestFn(&Shard_Draw), "Shard_Draw"},
    {0x2b2d80, GuestFn(&CandleFlame_Start), "CandleFlame_Start"},
    {0x2b2d70, GuestFn(&CandleFlame_Update), "CandleFlame_Update"},
    {0x2b2ac0, GuestFn(&CandleFlame_Draw), "CandleFlame_Draw"},
    {0x2bae50, GuestFn(&Firefly_Start), "Firefly_Start"},
    {0x2bac90, GuestFn(&Firefly_Update), "Firefly_Update"},
    {0x2baaa0, GuestFn(&Firefly_Draw), "Firefly_Draw"},
}};
}  // namespace
