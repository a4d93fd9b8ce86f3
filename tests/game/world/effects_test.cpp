/*
 * Tests the world effect manager on a guest heap: building it and its particle table from an asset
 * file, the per-update walk over the live list, removal and search by kind, world-effect
 * construction, the effects that the QMR_FX and QMR_DUMP_FX settings turn on, and the draw helpers
 * that fill a shared primitive packet. Each test effect class is a vtable of host functions that
 * append one line to a shared log, so tests check the order of calls by reading that log. The
 * fixtures build on each other: Effects makes the vtables, EffectDrawing adds a view and sprite
 * names, and CombatDrawing loads sprites and places one point ahead of the eye and one behind it.
 */
#include "game/world/effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "game/world/actor_table.h"
#include "game/world/effect_draw.h"
#include "game/world/effect_ground.h"
#include "game/world/effect_spawners.h"
#include "game/world/effect_sparks.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "hal/gs/gs_device.h"
#include "hal/gs/lighting_state.h"
#include "hal/gs/recording.h"
#include "hal/gs/sprite_set.h"
#include "native/view.h"
#include "support/capture.h"
#include "support/effect_image.h"
#include "support/effect_scene.h"
#include "support/kept_renderer_settings.h"

namespace {

using qmr::test::CaptureOutput;

// Shared call log, filled by the test vtable functions. It is cleared in each SetUp and read back
// through Count or by comparing whole lines.
std::vector<std::string> g_log;

// Prints the address in lowercase hex with no prefix, the same form that LogStart uses for its
// arguments, so expected lines such as "start <e> 500 600" can be built with it.
std::string Hex(GuestAddr a) {
  char b[16];
  std::snprintf(b, sizeof b, "%x", a);
  return b;
}

// Test classes. Frames (+4) count down; at 0 the Update answers 0.
std::int32_t CountUpdate(GuestAddr e) {
  // The update is logged before the frames are read, so an effect on its last update still shows
  // in the log.
  g_log.push_back("update " + Hex(e));
  const std::int32_t f = Guest_ReadI32(e + 4);
  // Frames at or below zero end the effect; otherwise they count down. An effect added with frames
  // 5 answers 1 on five updates (5 to 0) and answers 0 on the sixth.
  if (f <= 0) return 0;
  Guest_WriteI32(e + 4, f - 1);
  return 1;
}
// Ends on kind 0, as shadows, trails and ambient sounds do.
std::int32_t KindUpdate(GuestAddr e) {
  g_log.push_back("update " + Hex(e));
  // Reads the kind at offset 0. Any non-zero kind, negative ones included, keeps the effect alive.
  return Guest_ReadI32(e) != 0 ? 1 : 0;
}
std::int32_t LogDraw(GuestAddr e) {
  // Adds " depth" when the device's depth test is on at the moment of the call, which lets the
  // draw tests see the state the pass set.
  g_log.push_back("draw " + Hex(e) + (hal::gs::GsDevice_DepthTest() ? " depth" : ""));
  return 1;
}
// Logs the flag the manager passes to the destructor; the walk test expects -1. Returns the effect
// it was given.
GuestAddr LogDtor(GuestAddr e, std::int32_t flag) {
  g_log.push_back("dtor " + Hex(e) + " " + std::to_string(flag));
  return e;
}
// Logs the effect and both Start arguments in hex, so tests can see what each class's Start
// received.
std::int32_t LogStart(GuestAddr e, GuestAddr a, GuestAddr b) {
  g_log.push_back("start " + Hex(e) + " " + Hex(a) + " " + Hex(b));
  return 1;
}
// An update that always keeps the effect. It stands in for the image's updates when effects must
// stay alive long enough to inspect.
std::int32_t Nothing(GuestAddr) { return 1; }

// These globals let the plain vtable functions reach the counter vtable and the manager that the
// fixture sets up.
GuestAddr g_counter_vtable = 0;
GuestAddr g_manager = 0;
// Appends a counter effect (frames 0) once, from inside the walk.
std::int32_t SpawnUpdate(GuestAddr e) {
  g_log.push_back("update " + Hex(e));
  // Offset 4 acts as a one-shot flag here. It is set before the spawn, so later updates of the
  // same spawner add nothing.
  if (Guest_ReadI32(e + 4) == 0) {
    Guest_WriteI32(e + 4, 1);
    const GuestAddr child = Guest_Addr(Guest_Alloc(16));
    Guest_WriteI32(child + 4, 1);
    Guest_WriteU32(child + 8, g_counter_vtable);
    g_log.push_back("spawn " + Hex(child));
    // Appends to the tail of the live list during the manager's walk. LifetimeOfTheWalk checks
    // that the walk still reaches this child in the same pass.
    GList_Insert(g_manager + effects::kLive, GList_End(g_manager + effects::kLive), child);
  }
  return 1;
}

// Fixture with three test classes that share destructor and draw and differ only in update. Add
// builds effects directly in the manager's live list.
class Effects : public qmr::test::EffectSceneTest {
 protected:
  void SetUp() override {
    EffectSceneTest::SetUp();
    g_log.clear();
    // Vtable slots in order: destructor, an empty slot, update, draw. g_counter_vtable must be set
    // here because SpawnUpdate reads it to build its child.
    counter_ = Guest_MakeVtable({GuestFn(&LogDtor), {}, GuestFn(&CountUpdate), GuestFn(&LogDraw)});
    g_counter_vtable = counter_;
    kind_ = Guest_MakeVtable({GuestFn(&LogDtor), {}, GuestFn(&KindUpdate), GuestFn(&LogDraw)});
    spawner_ = Guest_MakeVtable({GuestFn(&LogDtor), {}, GuestFn(&SpawnUpdate), GuestFn(&LogDraw)});
  }
  // Rebuilds the manager and republishes it to g_manager. Calling the base Init directly would
  // leave SpawnUpdate linking into a stale manager.
  void Init(const std::vector<std::pair<std::uint32_t, std::string>>& assets = {}) {
    EffectSceneTest::Init(assets);
    g_manager = manager_;
  }
  // Effect layout the tests rely on: kind at 0, frames at 4, vtable at 8. The 32 bytes also cover
  // later fields such as the hidden flag at 0x10. Adding at the tail keeps the walk order equal to
  // the order of Add calls.
  GuestAddr Add(GuestAddr vtable, std::int32_t kind, std::int32_t frames) {
    const GuestAddr e = Guest_Addr(Guest_Alloc(32));
    Guest_WriteI32(e, kind);
    Guest_WriteI32(e + 4, frames);
    Guest_WriteU32(e + 8, vtable);
    GList_Insert(manager_ + effects::kLive, GList_End(manager_ + effects::kLive), e);
    return e;
  }
  // rfind(prefix, 0) == 0 is a starts-with test, so "dtor" counts every destructor line whatever
  // its address or flag.
  static std::size_t Count(const std::string& prefix) {
    std::size_t n = 0;
    for (const std::string& s : g_log) n += s.rfind(prefix, 0) == 0;
    return n;
  }

  GuestAddr counter_ = 0, kind_ = 0, spawner_ = 0;
};

TEST_F(Effects, InitBuildsTheManagerAndHoldsTheParticleCountToTheFile) {
  // size is the file length and count is the value at offset 4. The file is a 16-byte header
  // followed by 64-byte records, and the count is held to the records present. So 16 + 64 * 2 with
  // count 1000 keeps 2, a negative count keeps 0, and an 8-byte file, shorter than the header,
  // keeps 0 and gets no records pointer.
  struct Case {
    const char* what;
    std::int32_t size, count, want;
  } cases[] = {
      {"count past the records", 16 + 64 * 2, 1000, 2},
      {"count within", 16 + 64 * 3, 2, 2},
      {"negative count", 16 + 64, -5, 0},
      {"file shorter than the header", 8, 7, 0},
  };
  for (const Case& c : cases) {
    std::string file(static_cast<std::size_t>(c.size), '\0');
    // The min bounds the copy by the file size. For the smallest file (8 bytes) it still copies
    // all 4 count bytes.
    std::memcpy(file.data() + 4, &c.count, std::min(4, c.size - 4));
    Init({{10, file}});
    ASSERT_NE(table_, 0u) << c.what;
    EXPECT_EQ(Guest_ReadU32(manager_ + effects::kParticles), table_);
    EXPECT_EQ(Guest_ReadU32(table_ + 4), 1u);
    EXPECT_EQ(Guest_ReadI32(table_ + effects::kTableCount), c.want) << c.what;
    // The records pointer is set exactly when the file holds at least the 16-byte header.
    EXPECT_EQ(Guest_ReadU32(table_ + effects::kTableRecords) != 0, c.size >= 16) << c.what;
  }
  // Without the file: no records at all.
  Init();
  EXPECT_EQ(Guest_ReadI32(table_ + effects::kTableCount), 0);
  EXPECT_EQ(Guest_ReadU32(table_ + effects::kTableRecords), 0u);
  // Init also publishes the manager and its sprite set into fixed guest words. The blend word
  // stays at -1 until a draw sets it.
  EXPECT_EQ(Guest_ReadU32(effects::kManagerWord), manager_);
  EXPECT_EQ(Guest_ReadU32(effects::kSpriteSetWord), Guest_ReadU32(manager_ + effects::kSprites));
  EXPECT_NE(Guest_ReadU32(effects::kSpriteSetWord), 0u);
  EXPECT_EQ(Guest_ReadI32(effects::kBlendWord), -1);
  EXPECT_EQ(Guest_ReadI32(manager_ + effects::kLive), 0);
}

TEST_F(Effects, LifetimeOfTheWalk) {
  Init();
  // done ends on its first update, lasting has five frames left, and spawner appends a child
  // during the walk.
  const GuestAddr done = Add(counter_, 1, 0), lasting = Add(counter_, 1, 5), spawner = Add(spawner_, 1, 0);
  Effects_Update(manager_, 0x1234);
  // The second argument of Effects_Update is stored in kGridWord; the shadow test later uses that
  // word as the grid holder.
  EXPECT_EQ(Guest_ReadU32(effects::kGridWord), 0x1234u);
  // The one answering 0 is destroyed with -1 before it is ever drawn; the
  // effect appended during the walk is updated in that same walk.
  ASSERT_EQ(g_log.size(), 6u);
  EXPECT_EQ(g_log[0], "update " + Hex(done));
  EXPECT_EQ(g_log[1], "dtor " + Hex(done) + " -1");
  EXPECT_EQ(g_log[2], "update " + Hex(lasting));
  EXPECT_EQ(g_log[3], "update " + Hex(spawner));
  EXPECT_EQ(g_log[4].substr(0, 6), "spawn ");
  // The spawned child is the tail of the live list, so its address is read from there.
  const GuestAddr child = Live().back();
  EXPECT_EQ(g_log[5], "update " + Hex(child));
  EXPECT_EQ(Live(), (std::vector<GuestAddr>{lasting, spawner, child}));

  // Kind 0 ends the classes that test it only.
  const GuestAddr shadow = Add(kind_, 15, 0);
  Effect_Finish(shadow);
  Effect_Finish(lasting);
  Effects_Update(manager_, 0);
  EXPECT_FALSE(Effects_IsLive(manager_, shadow));
  EXPECT_TRUE(Effects_IsLive(manager_, lasting));
  Effect_SetHidden(lasting, 1);
  // Effect_SetHidden writes the flag at offset 0x10; Shadow_Draw skips an effect whose flag is
  // set.
  EXPECT_EQ(Guest_ReadI32(lasting + 0x10), 1);
}

TEST_F(Effects, ClearKindsFindKindAndClear) {
  Init();
  // ClearKinds drops kinds 1, 22, 28 and the second 1, which makes four destructor calls. The
  // rest, including -3 and 40, keep their order.
  const std::int32_t kinds[] = {1, 15, 22, 16, 18, -3, 28, 24, 40, 1};
  for (std::int32_t k : kinds) Add(counter_, k, 9);
  EXPECT_EQ(Effects_ClearKinds(manager_), 1);
  std::vector<std::int32_t> left;
  for (GuestAddr e : Live()) left.push_back(Guest_ReadI32(e));
  EXPECT_EQ(left, (std::vector<std::int32_t>{15, 16, 18, -3, 24, 40}));
  EXPECT_EQ(Count("dtor"), 4u);

  Add(counter_, 18, 9);
  // The third argument is a zero-based index among matching effects. After the append, kind 18
  // sits at live positions 2 and 6, so index 2 finds nothing.
  EXPECT_EQ(Effects_FindKind(manager_, 18, 0), Live()[2]);
  EXPECT_EQ(Effects_FindKind(manager_, 18, 1), Live()[6]);
  EXPECT_EQ(Effects_FindKind(manager_, 18, 2), 0u);
  EXPECT_EQ(Effects_FindKind(manager_, 7, 0), 0u);

  // The live block count is taken before Clear so that the drop can be measured against it.
  const auto before = qmr::test::WalkGuestHeap().live_blocks;
  Effects_Clear(manager_);
  EXPECT_TRUE(Live().empty());
  EXPECT_EQ(qmr::test::WalkGuestHeap().live_blocks, before - 14);  // seven effects and their nodes
}

TEST_F(Effects, UnportedUpdateDestroysAndReportsOnceUnportedDtorIsSkipped) {
  Init();
  // A fresh native address with nothing registered. Written into the update slot, it makes the
  // manager's update call reach an unported function.
  const std::uint32_t missing = Guest_NewNativeAddress();
  const GuestAddr no_update = Guest_MakeVtable({GuestFn(&LogDtor), {}, {}, GuestFn(&LogDraw)});
  Guest_WriteU32(no_update + effects::kSlotUpdate, missing);
  const GuestAddr no_dtor = Guest_MakeVtable({{}, {}, GuestFn(&CountUpdate), GuestFn(&LogDraw)});
  const auto before = qmr::test::WalkGuestHeap().live_blocks;
  // Two effects share the missing update. The report is still expected once, which the find/rfind
  // comparison below checks.
  Add(no_update, 1, 3);
  Add(no_update, 1, 3);
  // This class has an empty destructor slot and frames 0, so it ends at once. Only the two
  // no_update effects log a destructor call, yet the heap count returns to its start value, so all
  // three effects and their nodes are freed.
  Add(no_dtor, 1, 0);
  CaptureOutput out;
  Effects_Update(manager_, 0);
  EXPECT_TRUE(Live().empty());
  EXPECT_EQ(Count("dtor"), 2u);
  char line[96];
  std::snprintf(line, sizeof line, "[guest] call to unported function %#x ignored\n", missing);
  // find equal to rfind, together with the npos check, means the line occurs exactly once.
  EXPECT_EQ(out.err().find(line), out.err().rfind(line));
  EXPECT_NE(out.err().find(line), std::string::npos);
  EXPECT_EQ(qmr::test::WalkGuestHeap().live_blocks, before);
}

TEST_F(Effects, WorldEffects) {
  std::string particles(16 + 64 * 2, '\0');
  // The header claims 9 records but the file holds 2, so the table is held to 2, which bounds the
  // particle indices below.
  const std::int32_t count = 9;
  std::memcpy(particles.data() + 4, &count, 4);
  particles[16 + 64 + 0x3e] = 3;  // record 1: shape 3
  Init({{10, particles}});
  // The image's vtables of the shadow, particle (shape 3) and emitter classes.
  const std::uint32_t start = Guest_NewNativeAddress();
  Guest_Register(start, GuestFn(&LogStart), "LogStart");
  // Each of the three image vtables gets the logging Start and the counting update, so the Start
  // call that AddWorldEffect makes shows in the log.
  for (GuestAddr vt : {effects::kShadowVtable, 0x2eaf60u, effects::kEmitterVtable}) {
    Guest_WriteU32(vt + effects::kSlotStart, start);
    Guest_WriteU32(vt + effects::kSlotUpdate, Guest_ReadU32(counter_ + effects::kSlotUpdate));
  }
  const GuestAddr records = Guest_ReadU32(table_ + effects::kTableRecords);

  const GuestAddr shadow = Effects_AddWorldEffect(manager_, 15, 0x500, 0x600);
  ASSERT_NE(shadow, 0u);
  EXPECT_EQ(Guest_ReadI32(shadow), 15);
  EXPECT_EQ(Guest_ReadU32(shadow + 8), effects::kShadowVtable);
  // For kind 25 the third argument selects a particle record. Index 1 passes records + 64 to
  // Start, and index 2 lies past the two records, so nothing is built.
  const GuestAddr particle = Effects_AddWorldEffect(manager_, 25, 0x700, 1);
  ASSERT_NE(particle, 0u);
  EXPECT_EQ(Guest_ReadU32(particle + 8), 0x2eaf60u);
  EXPECT_EQ(Effects_AddWorldEffect(manager_, 25, 0x700, 2), 0u);  // past the two records in the file
  // For kind 26 both arguments reach Start unchanged, as the 800 and 5 in the log show.
  const GuestAddr emitter = Effects_AddWorldEffect(manager_, 26, 0x800, 5);
  ASSERT_NE(emitter, 0u);
  EXPECT_EQ(Guest_ReadI32(emitter), 26);
  EXPECT_EQ(g_log, (std::vector<std::string>{"start " + Hex(shadow) + " 500 600",
                                             "start " + Hex(particle) + " 700 " + Hex(records + 64),
                                             "start " + Hex(emitter) + " 800 5"}));
  EXPECT_EQ(Live(), (std::vector<GuestAddr>{shadow, particle, emitter}));

  {
    CaptureOutput out;
    // Kinds 20 and 40 build nothing. The stub message for 20 is printed once even though it is
    // asked for twice, and 40 prints nothing.
    EXPECT_EQ(Effects_AddWorldEffect(manager_, 20, 0, 0), 0u);
    EXPECT_EQ(Effects_AddWorldEffect(manager_, 20, 0, 0), 0u);
    EXPECT_EQ(Effects_AddWorldEffect(manager_, 40, 0, 0), 0u);
    EXPECT_EQ(out.out(), "[stub] world effect 0x14 is not decompiled\n");
  }

  // A full heap builds nothing and links nothing.
  {
    CaptureOutput quiet;
    // Allocates blocks, halving the size after each failure, until not even 16 bytes fit, which
    // leaves the heap full.
    for (std::uint32_t size = 1u << 24; size >= 16;)
      if (Guest_Alloc(size) == nullptr) size /= 2;
    EXPECT_EQ(Effects_AddWorldEffect(manager_, 15, 0, 0), 0u);
    EXPECT_EQ(Effects_AddWorldEffect(manager_, 26, 0, 0), 0u);
  }
  // The failed constructions linked nothing, so the three earlier effects are still the whole live
  // list.
  EXPECT_EQ(Live().size(), 3u);
  Effects_Clear(manager_);
  // The full heap is reset, and manager_ is zeroed because the manager's memory went with it.
  qmr::test::ResetGuestHeap();
  manager_ = 0;
}

// Character `id` with `bones` bones (none: no bone set); bone k's position is (k, 2k, 3k).
void GiveBones(std::int32_t id, std::int32_t bones) {
  // Status word 0xb8 holds the bone set pointer. GlintCrossesTwoQuadsAndSparksDrawTheirCell and
  // BlobShadowsWaitForRealShadowsAndNeedBothBones set it the same way.
  const GuestAddr status = CharaStatus_Get(ActorTable_Get(), id);
  Guest_WriteU32(status + 0xb8, qmr::test::MakeBoneSet(bones));
}

TEST_F(Effects, TestEffectsOfQmrFx) {
  struct Case {
    const char* setting;
    // For the glare case, x 9 is bone 9's x, since bone k lies at (k, 2k, 3k).
    std::int32_t bones, made_at;  // update that makes it (0: none)
    std::uint32_t vtable;
    std::int32_t kind;
    float x;  // the bone's x
  } cases[] = {
      {"0:2:0", 30, 1, effects::kShardsVtable, 1, 29},
      {"30:3:1", 30, 30, effects::kGlareVtable, 19, 9},
      {"1:1:1", 0, 1, effects::kGlintVtable, 24, 0},
      {"0:2:0", 20, 0, 0, 0, 0},  // no bone 29: nothing
      {"0:3:0", 0, 0, 0, 0, 0},   // no bone set
  };
  for (const Case& c : cases) {
    env_.Set("QMR_FX", c.setting);
    // Called after each change of QMR_FX and before Init, so each case's manager starts from its
    // own setting.
    Effects_ResetForTest();
    Init();
    {
      CaptureOutput quiet;  // the actor table finds no tables
      GiveBones(0, c.bones);
      GiveBones(1, c.bones);
    }
    // Keep the test effects alive to look at them; the shards' Start is
    // recorded.
    const GuestAddr keep = Guest_MakeVtable({{}, {}, GuestFn(&Nothing)});
    // The image's updates are swapped for Nothing, so an effect once made stays for all 40 updates
    // and can be checked.
    for (GuestAddr vt : {effects::kShardsVtable, effects::kGlareVtable, effects::kGlintVtable})
      Guest_WriteU32(vt + effects::kSlotUpdate, Guest_ReadU32(keep + effects::kSlotUpdate));
    const qmr::test::ScopedGuestFunction log_start(effects::kShardsStart, GuestFn(&LogStart));
    for (std::int32_t i = 1; i <= 40; ++i) {
      {
        CaptureOutput quiet;
        Effects_Update(manager_, 0);
      }
      const std::vector<GuestAddr> live = Live();
      // Before made_at, or when the case makes nothing, the list must be empty. From made_at on
      // there is exactly one effect, so it is not made again on later updates.
      if (c.made_at == 0 || i < c.made_at) {
        EXPECT_TRUE(live.empty()) << c.setting << " at " << i;
        continue;
      }
      ASSERT_EQ(live.size(), 1u) << c.setting;  // made once
      const GuestAddr e = live.front();
      EXPECT_EQ(Guest_ReadU32(e + 8), c.vtable) << c.setting;
      EXPECT_EQ(Guest_ReadI32(e), c.kind) << c.setting;
      // Per kind: the glare holds the bone's x at 0x20, the shards' Start ran once, and the glint
      // holds character 1's status at 0x54.
      if (c.kind == 19) {
        EXPECT_EQ(Guest_ReadF32(e + 0x20), c.x);
      } else if (c.kind == 1) {
        EXPECT_EQ(Count("start " + Hex(e)), 1u);
      } else {
        EXPECT_EQ(Guest_ReadU32(e + 0x54), CharaStatus_Get(ActorTable_Get(), 1));
      }
    }
    CaptureOutput quiet;  // the image's destructors are not there
    Effects_Clear(manager_);
    g_log.clear();
  }
}

TEST_F(Effects, DumpEveryNUpdates) {
  // With a dump every 3 updates, the 7 updates below give two identical dumps. The kind-1 effects
  // and the 99-frame counter all survive those updates.
  env_.Set("QMR_DUMP_FX", "3");
  Effects_ResetForTest();
  Init();
  Add(kind_, 1, 0);
  Add(counter_, 1, 99);
  Add(kind_, 1, 0);
  CaptureOutput out;
  for (int i = 0; i < 7; ++i) Effects_Update(manager_, 0);
  char line[96];
  // Each dump line lists the vtables in ascending address order with their live counts: two of
  // kind_ and one of counter_.
  const auto [lo, hi] = std::minmax(counter_, kind_);
  std::snprintf(line, sizeof line, "[fx] %#x \u00d7 %d %#x \u00d7 %d\n", lo, lo == kind_ ? 2 : 1, hi,
                hi == kind_ ? 2 : 1);
  EXPECT_EQ(out.out(), std::string(line) + line);
}

// Drawing with a real sprite set and view.
class EffectDrawing : public Effects {
 protected:
  void SetUp() override {
    Effects::SetUp();
    Init();
    SetUpView();
    // kName is a fixed guest slot holding the packed name "glow"; the draw calls take the slot's
    // address, not the name.
    Guest_WriteU64(kName, Name("glow"));
    Guest_WriteU64(effects::kFacingSpriteName, Name("dot"));
  }
  static std::uint64_t Name(const char* s) { return qmr::test::SpriteName(s); }
  void LoadSprites() {
    // "glow" is the second sprite loaded, so its record is the one at index 1 that later checks
    // locate.
    EffectSceneTest::LoadSprites(
        {{0, 0, 16, 16, 0, 0, "dot"}, {4, 2, 8, 4, 3, 1, "glow"}, {0, 0, 8, 8, 0, 0, "mikiru"}});
  }
  // Guest address of the sprite-name slots; kName + 8 serves as a second slot for names missing
  // from the set.
  static constexpr GuestAddr kName = 0x3e0100;
};

TEST_F(EffectDrawing, DrawWaitsForTheSpriteSetButSetsAndRestoresTheState) {
  Add(counter_, 1, 5);
  // Even with nothing drawn, the draw leaves the depth test off and the blend word at 2.
  Effects_Draw(manager_);  // the set is not loaded yet
  EXPECT_EQ(Count("draw"), 0u);
  EXPECT_FALSE(hal::gs::GsDevice_DepthTest());
  EXPECT_EQ(Guest_ReadI32(effects::kBlendWord), 2);

  LoadSprites();
  Effects_Draw(manager_);
  EXPECT_EQ(g_log.back(), "draw " + Hex(Live().front()) + " depth");  // depth test on during the pass
  EXPECT_FALSE(hal::gs::GsDevice_DepthTest());
}

TEST_F(EffectDrawing, SpriteLookupAndTex0) {
  std::uint64_t tex0 = 0;
  EXPECT_EQ(EffectSprite_Find(kName, &tex0), 0u);  // not loaded
  LoadSprites();
  const GuestAddr sprite = EffectSprite_Find(kName, &tex0);
  ASSERT_NE(sprite, 0u);
  // "glow", the second loaded sprite, lies 32 bytes past the start of the records.
  EXPECT_EQ(sprite, Guest_ReadU32(Handle() + hal::gs::kSpriteHandleRecords) + 32);
  const GuestAddr t = Guest_ReadU32(Handle() + hal::gs::kSpriteHandleBlock) + 48;
  const std::uint64_t id = Guest_ReadU16(t + 4);
  // The expected value is built from the two 16-bit fields of the sprite's texture entry plus
  // constant bits, so it follows whatever the sprite set allocated.
  EXPECT_EQ(tex0, id | std::uint64_t{Guest_ReadU16(t + 6)} << 14 | 0x13ull << 20 | 4ull << 26 | 4ull << 30 |
                      1ull << 34 | (std::uint64_t{hal::gs::kSpritePaletteBase} + 3) << 37 | 1ull << 61);
  Guest_WriteU64(kName + 8, Name("none"));
  EXPECT_EQ(EffectSprite_Find(kName + 8, &tex0), 0u);
}

TEST_F(EffectDrawing, BillboardsProjectTheirCorners) {
  LoadSprites();
  // Identity rows, with the billboard at (0, 0, 5), five units ahead of the eye.
  const float rows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  const float at[4] = {0, 0, 5, 1};
  // One corner on screen, one off it to the side, two behind the eye.
  const float corners[4][4] = {{0, 0, 0, 0}, {5, 0, 0, 0}, {0, 0, -10, 0}, {1, 0, -10, 0}};
  Effect_DrawBillboard(kName, corners, rows, at, 0x80808080u);
  ASSERT_EQ(Prims(), 1u);
  const GuestAddr p = EffectDraw_Packet();
  // The primitive tag is at packet + 8. Vertices start at packet + 16 and are 24 bytes each, with
  // UV at 0 and 2 and screen XY at 0x10 and 0x12.
  EXPECT_EQ(Guest_ReadU64(p + 8), effects::kPrimStrip);
  // Corner 0 at the screen's centre, whole pixels; sprite 1 with texel centres.
  EXPECT_EQ(Guest_ReadU16(p + 16 + 0x10), (320 + 1728) * 16);
  EXPECT_EQ(Guest_ReadU16(p + 16 + 0x12), (224 + 1824) * 16);
  // The sprite's u origin is 4, counted in sixteenths, plus half a texel. Corner 1's v, (2 + 4 -
  // 1) * 16, is the last row of the 4-texel-high cell that starts at 2.
  EXPECT_EQ(Guest_ReadU16(p + 16), 4 * 16 + 8);
  EXPECT_EQ(Guest_ReadU16(p + 16 + 24 + 2), (2 + 4 - 1) * 16);
  EXPECT_LT(Guest_ReadU16(p + 16 + 24 + 0x10), 1728 * 16);  // off screen, still projected
  for (std::uint32_t i = 2; i < 4; ++i) {
    // Corners behind the eye are written as zero screen coordinates.
    EXPECT_EQ(Guest_ReadU16(p + 16 + 24 * i + 0x10), 0) << i;
    EXPECT_EQ(Guest_ReadU16(p + 16 + 24 * i + 0x12), 0) << i;
  }

  // Nothing on screen, or a name not in the set: nothing drawn.
  const float behind[4] = {0, 0, -5, 1};
  Effect_DrawBillboard(kName, corners, rows, behind, 0x80808080u);
  Guest_WriteU64(kName + 8, Name("none"));
  Effect_DrawBillboard(kName + 8, corners, rows, at, 0x80808080u);
  // Neither the billboard behind the eye nor the unknown name adds a primitive.
  EXPECT_EQ(Prims(), 1u);
}

// The packet is kept while the heap lives: a heap started again hands its
// address to another owner, and the next draw makes a packet of its own.
TEST_F(EffectDrawing, ThePacketBelongsToTheHeapItCameFrom) {
  const GuestAddr old = EffectDraw_Packet();
  ASSERT_NE(old, 0u);
  EXPECT_EQ(EffectDraw_Packet(), old);
  Effects_Clear(manager_);
  qmr::test::ResetGuestHeap();
  manager_ = 0;
  // One block over all the heap up to the old packet's end.
  const std::uint32_t cover = old + 256 - (kGuestHeapStart + 16);
  const GuestAddr other = Guest_Addr(Guest_Alloc(cover));
  ASSERT_EQ(other, kGuestHeapStart + 16);
  const GuestAddr now = EffectDraw_Packet();
  ASSERT_NE(now, 0u);
  EXPECT_GE(now, other + cover) << "the packet lies in another block";
  // Two live blocks, the cover and the new packet, show that the packet was made again and not
  // taken from the old address.
  EXPECT_EQ(qmr::test::WalkGuestHeap().live_blocks, 2u);
  EXPECT_EQ(EffectDraw_Packet(), now);
  Guest_Free(Guest_Ptr(other));
}

TEST_F(EffectDrawing, RibbonWalksTheRingFromStartToEnd) {
  LoadSprites();
  // Each ring holds 32 slots of 16 bytes with z at +8, 5 in A and 6 in B.
  const GuestAddr a = Guest_Addr(Guest_Alloc(32 * 16)), b = Guest_Addr(Guest_Alloc(32 * 16));
  for (std::uint32_t s = 0; s < 32; ++s) {
    Guest_WriteF32(a + 16 * s + 8, 5.0f);
    Guest_WriteF32(b + 16 * s + 8, 6.0f);
  }
  struct Case {
    std::int32_t end, start;
    std::size_t drawn;
  } cases[] = {{4, 4, 0}, {6, 4, 4}, {33, 31, 4}, {-31, 30, 6}, {3, 5, 60}};
  for (const Case& c : cases) {
    const std::size_t before = Prims();
    Effects_DrawRibbon(a, b, c.end, c.start);
    EXPECT_EQ(Prims() - before, c.drawn) << c.end << " " << c.start;
  }
  // The last sprite drawn is at A with alpha 0x10 + 3 per slot.
  EXPECT_EQ(Guest_ReadU32(EffectDraw_Packet() + 16 + 8), 0x010140u | (0x10u + 3 * 29) << 24);
}

TEST_F(EffectDrawing, AccessoriesSetAndRestoreBlendAndDepth) {
  const GuestAddr m = Guest_Addr(Guest_Alloc(64));
  // Identity with the last row (0, 0, 5, 1), placing the accessory five units ahead.
  const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
  for (std::uint32_t k = 0; k < 16; ++k) Guest_WriteF32(m + 4 * k, matrix[k]);
  const float heights[2] = {0.1f, 0.2f};
  const std::uint32_t colours[2] = {0x80ffffffu, 0x80ffffffu};
  Effects_DrawAccessoryType1(m, heights, colours);  // not loaded: nothing
  EXPECT_EQ(Prims(), 0u);
  EXPECT_FALSE(hal::gs::GsDevice_DepthTest());
  EXPECT_EQ(Guest_ReadI32(effects::kBlendWord), 2);

  LoadSprites();
  Guest_WriteU64(effects::kAccessory1SpriteName, Name("glow"));
  Effects_DrawAccessoryType1(m, heights, colours);
  EXPECT_EQ(Prims(), 2u);
  Guest_WriteU64(effects::kAccessory3SpriteName, Name("dot"));
  // Ten offsets, 16 bytes apart. Type 3 adds ten primitives, going from 2 to 12, and ends with a
  // fan.
  for (std::uint32_t i = 0; i < 10; ++i) Guest_WriteF32(effects::kAccessory3Offsets + 16 * i, 0.1f * i);
  Effects_DrawAccessoryType3(m);
  EXPECT_EQ(Prims(), 12u);
  EXPECT_EQ(Guest_ReadU64(EffectDraw_Packet() + 8), effects::kPrimFan);
  // After both draws the depth test is off again and the blend word is back at 2.
  EXPECT_FALSE(hal::gs::GsDevice_DepthTest());
  EXPECT_EQ(Guest_ReadI32(effects::kBlendWord), 2);
}

// The combat effects' packets: an effect at (0, 0, 5) in front of the eye.
// The frame's lighting inputs are the renderer's: a case that gives them puts
// back what was there.
class KeptFrameLighting {
 public:
  KeptFrameLighting() : kept_(hal::gs::Renderer_FrameLighting()) {}
  ~KeptFrameLighting() { hal::gs::Renderer_FrameLighting() = kept_; }
  KeptFrameLighting(const KeptFrameLighting&) = delete;
  KeptFrameLighting& operator=(const KeptFrameLighting&) = delete;

 private:
  hal::gs::FrameLighting kept_;
};

class CombatDrawing : public EffectDrawing {
 protected:
  void SetUp() override {
    EffectDrawing::SetUp();
    LoadSprites();
    // Two 16-byte points: at_ five units ahead, behind_ fifty units behind the eye.
    at_ = Guest_Addr(Guest_Alloc(16));
    qmr::test::PutVector(at_, 0, 0, 5, 1);
    behind_ = Guest_Addr(Guest_Alloc(16));
    qmr::test::PutVector(behind_, 0, 0, -50, 1);
  }
  void TearDown() override { EffectDrawing::TearDown(); }
  // Address of one field of vertex i in the current packet: a 16-byte header, then 24 bytes per
  // vertex.
  static std::uint32_t Vertex(std::uint32_t i, std::uint32_t field) {
    return EffectDraw_Packet() + 16 + 24 * i + field;
  }
  GuestAddr at_ = 0, behind_ = 0;
};

TEST_F(CombatDrawing, RingFanGrowsFadesAndTakesItsCorners) {
  Guest_WriteU64(effects::kRingSpriteName, Name("glow"));
  std::vector<std::vector<float>> points;
  // Ten unit-circle points, 0.6 radians apart, used as the ring's outline.
  for (int i = 0; i < 10; ++i) points.push_back({std::cos(0.6f * i), std::sin(0.6f * i), 0, 0});
  qmr::test::PutVectors(effects::kRingPoints, points);
  const GuestAddr ring = Effect_New(48, 1, effects::kRingVtable);
  Ring_Start(ring, at_, 1);
  Ring_Draw(ring);
  ASSERT_EQ(Prims(), 1u);
  EXPECT_EQ(Guest_ReadU64(EffectDraw_Packet() + 8), effects::kPrimFan);
  EXPECT_EQ(Guest_ReadI32(effects::kBlendWord), effects::kBlendAdditive);
  // Corner 3 then 2 then 0: the cell's far U and V, near U far V, near both.
  EXPECT_EQ(Guest_ReadU16(Vertex(0, 0)), 184);
  EXPECT_EQ(Guest_ReadU16(Vertex(0, 2)), 88);
  EXPECT_EQ(Guest_ReadU16(Vertex(1, 0)), 72);
  EXPECT_EQ(Guest_ReadU16(Vertex(2, 2)), 40);
  EXPECT_EQ(Guest_ReadU32(Vertex(0, 8)), 0x80808080u);
  EXPECT_EQ(Guest_ReadU32(Vertex(0, 0x14)), 0xfff000u);
  // Radius 8 x 0.04 at the start, growing: point 0 lies off the centre.
  constexpr std::int32_t kCentre = (320 + 1728) * 16;
  const std::int32_t x0 = std::abs(Guest_ReadU16(Vertex(0, 0x10)) - kCentre);
  EXPECT_GT(x0, 0);
  // Three updates lower the alpha from 0x80 to 64 and widen the ring.
  Ring_Update(ring);
  Ring_Update(ring);
  Ring_Update(ring);
  Ring_Draw(ring);
  EXPECT_EQ(Guest_ReadU32(Vertex(0, 8)), 0x808080u | 64u << 24);
  EXPECT_GT(std::abs(Guest_ReadU16(Vertex(0, 0x10)) - kCentre), x0);
  // Moving the ring's position (+0x10) behind the eye makes the next draw add nothing; the count
  // of 2 comes from the two earlier draws.
  qmr::test::PutVector(ring + 0x10, 0, 0, -50, 1);
  Ring_Draw(ring);
  EXPECT_EQ(Prims(), 2u);
  Guest_Free(Guest_Ptr(ring));
}

TEST_F(CombatDrawing, FlashQuadAtTheFarDepthFadesOverItsLastFrames) {
  Guest_WriteU32(effects::kFlashSpriteWord, kName);
  qmr::test::PutVectors(effects::kFlashCorners, {{1, -1, 0, 0}, {1, 1, 0, 0}, {-1, -1, 0, 0}, {-1, 1, 0, 0}});
  const GuestAddr flash = Effect_New(48, 18, effects::kFlashVtable);
  {
    CaptureOutput quiet;
    Flash_Start(flash, at_, 0);
  }
  Flash_Draw(flash);
  ASSERT_EQ(Prims(), 1u);
  EXPECT_EQ(Guest_ReadU64(EffectDraw_Packet() + 8), effects::kPrimStrip);
  EXPECT_EQ(Guest_ReadU32(Vertex(0, 8)), 0x80808080u);
  EXPECT_EQ(Guest_ReadU32(Vertex(3, 0x14)), 0xfff00u);
  // Two frames left halves the alpha from 0x80 to 0x40.
  Guest_WriteI32(flash + 4, 2);
  Flash_Draw(flash);
  EXPECT_EQ(Guest_ReadU32(Vertex(0, 8)), 0x40808080u);
  // Behind the eye the flash adds no primitive, so the count stays at 2.
  qmr::test::PutVector(flash + 0x10, 0, 0, -50, 1);
  Flash_Draw(flash);
  EXPECT_EQ(Prims(), 2u);
  Guest_Free(Guest_Ptr(flash));
}

TEST_F(CombatDrawing, StreakLineFadesOverItsLifetime) {
  const GuestAddr streak = Effect_New(64, 18, effects::kStreakVtable);
  Streak_Start(streak, at_, 0x80123456u);
  qmr::test::PutVector(streak + 0x20, 0.1f, 0, 0, 0);
  // Two frames left of a four-frame lifetime (+0x30) halve the colour's 0x80 alpha to 0x40.
  Guest_WriteI32(streak + 4, 2);
  Guest_WriteI32(streak + 0x30, 4);
  Streak_Draw(streak);
  const GuestAddr p = EffectDraw_Packet();
  // Line packet: the tag at +0, then two 16-byte vertices from +8, each with colour at +0, XY at
  // +8 and depth at +12.
  EXPECT_EQ(Guest_ReadU64(p), effects::kStreakPrim);
  for (std::uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Guest_ReadU32(p + 8 + 16 * i), 0x40123456u);
    EXPECT_EQ(Guest_ReadU32(p + 8 + 16 * i + 12), effects::kFarDepth);
  }
  EXPECT_EQ(Guest_ReadU16(p + 8 + 8), (320 + 1728) * 16);
  EXPECT_NE(Guest_ReadU16(p + 8 + 16 + 8), (320 + 1728) * 16);
  // The tag is cleared so that the next check can tell whether the draw wrote a packet.
  Guest_WriteU64(p, 0);
  qmr::test::PutVector(streak + 0x10, 0, 0, -50, 1);
  Streak_Draw(streak);
  EXPECT_EQ(Guest_ReadU64(p), 0u);  // both ends behind the eye
  Guest_Free(Guest_Ptr(streak));
}

TEST_F(CombatDrawing, GlareAddsTheFrameBufferUnderItselfBrightestAtItsFirstPoint) {
  // A centre point followed by seven points, 0.9 radians apart, around it.
  std::vector<std::vector<float>> points = {{0, 0, 0, 0}};
  for (int i = 0; i < 7; ++i) points.push_back({std::cos(0.9f * i), std::sin(0.9f * i), 0, 0});
  qmr::test::PutVectors(effects::kGlarePoints, points);
  const GuestAddr glare = Effect_MakeGlare(at_);
  struct Case {
    std::int32_t frames;
    std::uint32_t g;
  };
  // Frames 0 and 7 both give a first-vertex grey of 65, and frames 3 gives 94.
  for (const Case c : {Case{0, 65}, Case{7, 65}, Case{3, 94}}) {
    Guest_WriteI32(glare + 4, c.frames);
    Glare_Draw(glare);
    EXPECT_EQ(Guest_ReadU32(Vertex(0, 8)), 0x80000000u | c.g * 0x10101u) << c.frames;
  }
  EXPECT_EQ(Guest_ReadU64(EffectDraw_Packet()), (640ull >> 6) << 14 | 0x268100000ull);
  EXPECT_EQ(Guest_ReadU64(EffectDraw_Packet() + 8), effects::kPrimFan);
  EXPECT_EQ(Guest_ReadU32(Vertex(1, 8)), 0x80000000u);
  EXPECT_FLOAT_EQ(Guest_ReadF32(Vertex(0, 0xc)), 1.0f);
  EXPECT_EQ(Guest_ReadU32(Vertex(7, 0x14)), 0xfff00u);
  // Each vertex samples the frame buffer at its own screen point.
  EXPECT_EQ(Guest_ReadU16(Vertex(0, 0)), 320 * 16);
  EXPECT_EQ(Guest_ReadU16(Vertex(0, 2)), 224 * 16);
  EXPECT_EQ(Guest_ReadU16(Vertex(3, 0)) - Guest_ReadU16(Vertex(0, 0)),
            Guest_ReadU16(Vertex(3, 0x10)) - Guest_ReadU16(Vertex(0, 0x10)));
  // One primitive per draw in the three cases; the draw behind the eye adds none.
  EXPECT_EQ(Prims(), 3u);
  qmr::test::PutVector(glare + 0x20, 0, 0, -50, 1);
  Glare_Draw(glare);
  EXPECT_EQ(Prims(), 3u);
  Guest_Free(Guest_Ptr(glare));
}

TEST_F(CombatDrawing, GlintCrossesTwoQuadsAndSparksDrawTheirCell) {
  const GuestAddr status = Guest_Addr(Guest_Alloc(224));
  const GuestAddr bones = qmr::test::MakeBoneSet(22);
  Guest_WriteU32(status + 0xb8, bones);
  // Bones are 160 bytes apart in the block at bones + 4, each with its position at +48.
  qmr::test::PutVector(Guest_ReadU32(bones + 4) + 160 * 21 + 48, 0, 0, 5, 1);  // bone 21 ahead
  const GuestAddr glint = Effect_MakeGlint(status);
  // Field 0x50 is set to 0.3 before drawing.
  Guest_WriteF32(glint + 0x50, 0.3f);
  Glint_Draw(glint);
  ASSERT_EQ(Prims(), 2u);
  EXPECT_EQ(Guest_ReadU64(EffectDraw_Packet() + 8), effects::kPrimStrip);
  EXPECT_EQ(Guest_ReadU32(Vertex(0, 8)), 0x80808080u);
  Guest_Free(Guest_Ptr(glint));

  Guest_WriteU32(effects::kSparkSpriteWord, kName);
  const GuestAddr spark = Effect_New(64, 1, effects::kSparkVtable);
  qmr::test::PutVector(spark + 0x10, 0, 0, 5, 1);
  // The spark draws its cell with normal blending while its position is ahead of the eye.
  Guest_WriteI32(spark + 4, 3);
  Spark_Draw(spark);
  EXPECT_EQ(Prims(), 3u);
  EXPECT_EQ(Guest_ReadI32(effects::kBlendWord), effects::kBlendNormal);
  qmr::test::PutVector(spark + 0x10, 0, 0, -50, 1);
  Spark_Draw(spark);
  EXPECT_EQ(Prims(), 3u);
  Guest_Free(Guest_Ptr(spark));
}

TEST_F(CombatDrawing, BlobShadowsWaitForRealShadowsAndNeedBothBones) {
  // Real shadows: the renderer's live shadows on, and this frame's lights
  // given by the world drawer; a new frame without them turns them off.
  qmr::test::KeptRendererSettings kept_settings;
  const KeptFrameLighting kept_lighting;
  hal::gs::RenderSettings settings;
  hal::gs::RenderSettings_Get(settings);
  settings.shadows = 1;
  settings.shadow_strength = 0.55f;
  hal::gs::RenderSettings_Set(settings);
  // Toggles only when the renderer is in its original look, so the modern lighting ends up on.
  if (hal::gs::Renderer_IsOriginalLook()) hal::gs::Renderer_ToggleModernLighting();
  // Begins a new frame; with on, it also sets one sun light, which the assert below shows makes
  // real shadows active.
  const auto real_shadows = [](bool on) {
    hal::gs::Renderer_FrameLighting().BeginFrame();
    if (!on) return;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float sun[3] = {0, 1, 0}, white[3] = {1, 1, 1};
    hal::gs::Renderer_SetLights(identity, identity, sun, white, nullptr, 0, nullptr);
  };
  real_shadows(false);
  Guest_WriteU32(effects::kShadowSpriteWord, kName);
  qmr::test::PutVector(effects::kShadowAcross, 0, 1, 0, 0);
  const GuestAddr status = Guest_Addr(Guest_Alloc(224));
  const GuestAddr bones = qmr::test::MakeBoneSet(7);
  Guest_WriteU32(status + 0xb8, bones);
  const auto bone = [bones](std::uint32_t k) { return Guest_ReadU32(bones + 4) + 160 * k + 48; };
  qmr::test::PutVector(bone(3), 0.3f, 0.5f, 5, 1);
  qmr::test::PutVector(bone(6), -0.3f, 0.5f, 5, 1);
  const GuestAddr shadow = Effect_New(24, 15, effects::kShadowVtable);
  EXPECT_EQ(Shadow_Start(shadow, status, 0), 0);
  // Start returns 0 and sets field 0x14 to 1.
  EXPECT_EQ(Guest_ReadI32(shadow + 0x14), 1);
  real_shadows(true);
  ASSERT_TRUE(hal::gs::Renderer_ShadowsActive());
  // While real shadows are active the blob shadow draws nothing.
  Shadow_Draw(shadow);
  EXPECT_EQ(Prims(), 0u);
  real_shadows(false);
  Shadow_Draw(shadow);
  ASSERT_EQ(Prims(), 1u);
  EXPECT_EQ(Guest_ReadI32(effects::kBlendWord), effects::kBlendSubtractive);
  EXPECT_EQ(Guest_ReadU32(Vertex(0, 8)), 0x80808080u);
  EXPECT_NE(Guest_ReadU16(Vertex(0, 0x12)), Guest_ReadU16(Vertex(2, 0x12)));  // 0.22 to each side
  // Over a grid holder the bones are put on the ground (0.03), lower on screen.
  const std::uint16_t high = Guest_ReadU16(Vertex(0, 0x12));
  // A grid holder with no grid puts the ground at 0, so the bones are dropped to 0.03 and the blob
  // moves lower on screen.
  const GuestAddr holder = Guest_Addr(Guest_Alloc(64));  // no grid: the ground at 0
  Guest_WriteU32(effects::kGridWord, holder);
  Shadow_Draw(shadow);
  ASSERT_EQ(Prims(), 2u);
  EXPECT_GT(Guest_ReadU16(Vertex(0, 0x12)), high);

  // Hidden, ended or without bone 6: nothing.
  Guest_WriteI32(shadow + 0x10, 1);
  Shadow_Draw(shadow);
  Guest_WriteI32(shadow + 0x10, 0);
  Guest_WriteI32(shadow, 0);
  Shadow_Draw(shadow);
  EXPECT_EQ(Shadow_Update(shadow), 0);
  Guest_WriteI32(shadow, 15);
  EXPECT_EQ(Shadow_Update(shadow), 1);
  Guest_WriteU32(status + 0xb8, qmr::test::MakeBoneSet(6));
  Shadow_Draw(shadow);
  EXPECT_EQ(Prims(), 2u);

  // Both bones at one spot: finite corners, all at the spot.
  Guest_WriteU32(status + 0xb8, bones);
  // Bone 6 moved onto bone 3 gives a zero-length span, yet the corners stay finite.
  qmr::test::PutVector(bone(6), 0.3f, 0.5f, 5, 1);
  Shadow_Draw(shadow);
  ASSERT_EQ(Prims(), 3u);
  for (std::uint32_t i = 1; i < 4; ++i) EXPECT_EQ(Guest_ReadU16(Vertex(i, 0x10)), Guest_ReadU16(Vertex(0, 0x10)));
  Guest_Free(Guest_Ptr(shadow));
}

TEST_F(CombatDrawing, PoolsLieFlatAndFadeOverTheirLast110Frames) {
  Guest_WriteU32(effects::kPoolSpriteWord, kName);
  qmr::test::PutVectors(effects::kPoolCorners, {{1, 0, 1, 0}, {1, 0, -1, 0}, {-1, 0, 1, 0}, {-1, 0, -1, 0}});
  const GuestAddr options = Guest_Addr(Guest_Alloc(16));
  // Options word +0xc turns pools and sprays on; the options block is published through
  // kGuestOptionsWord.
  Guest_WriteI32(options + 0xc, 1);  // pools and sprays shown
  Guest_WriteU32(kGuestOptionsWord, options);
  const GuestAddr pool = Effect_New(64, 22, effects::kPoolVtable);
  const GuestAddr at = Guest_Addr(Guest_Alloc(16));
  qmr::test::PutVector(at, 0, -1, 5, 1);
  Pool_Start(pool, at, at);
  struct Case {
    std::int32_t frames;
    std::uint32_t alpha;
  };
  // Above 110 frames the alpha stays at 0x80. From 110 down it scales as frames / 110 of 128, so
  // 110 gives 128 and 55 gives 64.
  for (const Case c : {Case{120, 0x80}, Case{111, 0x80}, Case{110, 128}, Case{55, 64}}) {
    Guest_WriteI32(pool + 4, c.frames);
    EXPECT_EQ(Pool_Draw(pool), 1);
    EXPECT_EQ(Guest_ReadU32(Vertex(0, 8)), 0x808080u | c.alpha << 24) << c.frames;
  }
  EXPECT_EQ(Guest_ReadU64(EffectDraw_Packet() + 8), effects::kPrimStrip);
  EXPECT_EQ(Prims(), 4u);
  // With no sprite word, Pool_Draw answers 0 and draws nothing.
  Guest_WriteU32(effects::kPoolSpriteWord, 0);
  EXPECT_EQ(Pool_Draw(pool), 0);
  Guest_Free(Guest_Ptr(pool));
}

}  // namespace
