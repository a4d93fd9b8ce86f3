/*
 * Checks the spawners that turn game requests into effects, with several class functions replaced
 * by recording fakes. SetUp installs a ScopedGuestFunction at each class function's guest address.
 * Start or Update calls then land in the fakes below, which append a line to g_log instead of
 * running. MakeChara assembles a character from separate guest blocks (character, status, body and
 * an optional hit volume) linked by pointer words, and options_ turns pools and sprays on. Tests
 * compare the live effects as "vtable kind frames" strings, along with the log, the body's request
 * word and the point lights, calling Forget between cases.
 */
#include "game/world/effect_spawners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/world/effects.h"
#include "game/world/point_lights.h"
#include "guest/call.h"
#include "guest/containers.h"
#include "guest/heap.h"
#include "guest/host_services.h"
#include "support/capture.h"
#include "support/effect_fixture.h"
#include "support/effect_image.h"
#include "support/guest_heap_fill.h"
#include "support/guest_memory.h"

namespace {

using qmr::test::CaptureOutput;
using qmr::test::PutVector;

// The fakes write their lines here in call order; SetUp and Forget clear it.
std::vector<std::string> g_log;

// %g drops trailing zeros and keeps the sign of zero, so expected strings read like "(5 6 7 1)" or
// "(-0 -0 -0.09 0)".
std::string Vec(GuestAddr a) {
  char b[64];
  std::snprintf(b, sizeof b, "(%g %g %g %g)", Guest_ReadF32(a), Guest_ReadF32(a + 4), Guest_ReadF32(a + 8),
                Guest_ReadF32(a + 12));
  return b;
}
// Lowercase hex without a prefix, the form the vtable strings use.
std::string Hex(std::uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%x", v);
  return b;
}

// Recording stand-ins for the class functions the spawners run.
std::int32_t FlashStart(GuestAddr, GuestAddr at, std::uint32_t colour) {
  g_log.push_back("flash " + Vec(at) + " " + Hex(colour));
  return 1;
}
std::int32_t StreakStart(GuestAddr, GuestAddr at, std::uint32_t colour) {
  g_log.push_back("streak " + Vec(at) + " " + Hex(colour));
  return 1;
}
std::int32_t ImpactUpdate(GuestAddr e) {
  // Logs the impact's sub-type from +0x30, its position and its direction.
  g_log.push_back("impact " + std::to_string(Guest_ReadI32(e + 0x30)) + " " + Vec(e + 0x10) + " " + Vec(e + 0x20));
  return 1;
}
std::int32_t SprayStart(GuestAddr, GuestAddr setup, std::int32_t shake) {
  // Logs the set-up word at +36, the set-up's position and direction, and the shake flag.
  g_log.push_back("spray " + std::to_string(Guest_ReadI32(setup + 36)) + " " + Vec(setup) + " " + Vec(setup + 16) +
                  " shake " + std::to_string(shake));
  return 1;
}
std::int32_t SplinterStart(GuestAddr, GuestAddr at, std::int32_t model) {
  g_log.push_back("splinter " + Vec(at) + " " + std::to_string(model));
  return 1;
}
std::int32_t PlacedSoundStart(GuestAddr e, GuestAddr setup) {
  // Logs "own" when the set-up points at the effect's own position field, which the spawner fills
  // before starting it.
  g_log.push_back("placed " + std::string(Guest_ReadU32(setup) == e + 0x10 ? "own" : "other") + " " +
                  std::to_string(Guest_ReadI32(setup + 4)) + " " + std::to_string(Guest_ReadI32(setup + 8)) + " " +
                  std::to_string(Guest_ReadI32(setup + 12)));
  return 1;
}
std::int32_t ShardsStart(GuestAddr, GuestAddr at, std::int32_t) {
  g_log.push_back("shards " + Vec(at));
  return 1;
}

// Addresses of the blocks MakeChara allocates; volume stays 0 when the character has none.
struct Chara {
  GuestAddr chara = 0, status = 0, body = 0, volume = 0;
};

class Spawners : public qmr::test::EffectManagerTest {
 protected:
  void SetUp() override {
    EffectManagerTest::SetUp();
    g_log.clear();
    using qmr::test::ScopedGuestFunction;
    // Each fake is held in fakes_ so it stays installed for the whole test; TearDown clears them
    // before the base class tears down.
    for (auto [address, fn] : {std::pair{effects::kFlashStart, GuestFn(&FlashStart)},
                               {effects::kStreakStart, GuestFn(&StreakStart)},
                               {effects::kImpactUpdate, GuestFn(&ImpactUpdate)},
                               {effects::kSprayStart, GuestFn(&SprayStart)},
                               {effects::kSplinterStart, GuestFn(&SplinterStart)},
                               {effects::kPlacedSoundStart, GuestFn(&PlacedSoundStart)},
                               {effects::kShardsStart, GuestFn(&ShardsStart)}})
      fakes_.push_back(std::make_unique<ScopedGuestFunction>(address, fn));
    options_ = Guest_Addr(Guest_Alloc(256));
    Guest_WriteI32(options_ + 0xc, 1);  // pools and sprays shown
    // The spawners reach the options through kGuestOptionsWord.
    Guest_WriteU32(kGuestOptionsWord, options_);
  }
  void TearDown() override {
    fakes_.clear();
    EffectManagerTest::TearDown();
  }

  // A character of `bones` bones standing on ground of that switch; its body
  // volume was hit at (5, 6, 7, 1) from the direction (0, 0, 2, 0).
  Chara MakeChara(std::int32_t bones = 20, std::int32_t ground = 1, bool volume = true) {
    Chara c;
    c.chara = Guest_Addr(Guest_Alloc(528));
    c.status = Guest_Addr(Guest_Alloc(224));
    c.body = Guest_Addr(Guest_Alloc(0x90));
    // MakeBoneSet places bone i at (i, 2i, 3i), as the expected positions in these tests show.
    Guest_WriteU32(c.status + 0xb8, qmr::test::MakeBoneSet(bones));
    // The character points to its status at +0x198, its body at +0x1a0 and its volume at +0x1a4;
    // +0x158 is the ground switch and +0x84 the id.
    Guest_WriteU32(c.chara + 0x198, c.status);
    Guest_WriteU32(c.chara + 0x1a0, c.body);
    Guest_WriteI32(c.chara + 0x158, ground);
    // Id 0 here; the spray test rewrites it.
    Guest_WriteI32(c.chara + 0x84, 0);
    if (volume) {
      c.volume = Guest_Addr(Guest_Alloc(0x1c0));
      PutVector(c.volume + 0x1b0, 5, 6, 7, 1);
      PutVector(c.volume + 0x1a0, 0, 0, 2, 0);
      Guest_WriteU32(c.chara + 0x1a4, c.volume);
    }
    return c;
  }

  std::vector<GuestAddr> Live() const { return qmr::test::LiveEffects(manager_); }
  // Each live effect as "vtable kind frames".
  std::vector<std::string> Shapes() const {
    std::vector<std::string> out;
    for (GuestAddr e : Live())
      out.push_back(Hex(Guest_ReadU32(e + 8)) + " " + std::to_string(Guest_ReadI32(e)) + " " +
                    std::to_string(Guest_ReadI32(e + 4)));
    return out;
  }
  void Forget() {
    // Clears the effects, lights and log between cases, with any output captured.
    CaptureOutput quiet;
    Effects_Clear(manager_);
    Lights_ResetForTest();
    g_log.clear();
  }

  std::vector<std::unique_ptr<qmr::test::ScopedGuestFunction>> fakes_;
  GuestAddr options_ = 0;
};

std::vector<std::string> Repeat(const std::string& s, int n) { return std::vector<std::string>(static_cast<std::size_t>(n), s); }

TEST_F(Spawners, CombatEffectsByType) {
  const std::string hit = "(5 6 7 1)";
  // Each expected string is "vtable kind frames"; each case appends the emitter's frames.
  const std::string emitter = "2eafc0 26 ";
  // Type 28 yields a flash, ten streaks and one more effect of kind 19 with 7 frames; the log
  // records the flash and then ten streaks at the hit, all coloured 0x80709090.
  std::vector<std::string> big = Repeat("2ecc00 18 0", 10);
  big.insert(big.begin(), "2ecc20 18 0");
  big.push_back("2ec660 19 7");
  std::vector<std::string> big_log = Repeat("streak " + hit + " 80709090", 10);
  big_log.insert(big_log.begin(), "flash " + hit + " 80709090");
  struct Case {
    std::int32_t type, ground = 1;
    bool volume = true;
    std::vector<std::string> effects, log;
    // Most types leave the request word at 0x1c001; types 22, 26 and 27 each clear one bit
    // (0x10000, 0x8000 and 0x4000), so for 22 it becomes 0xc001.
    std::uint32_t request = 0x1c001;
    std::vector<std::int32_t> lights = {};
  } cases[] = {
      {.type = 30},
      {.type = -1},
      {.type = 0, .effects = {emitter + "2"}},
      {.type = 0, .ground = 0},
      {.type = 0, .ground = 2},
      {.type = 4, .effects = {emitter + "3"}},
      {.type = 5, .effects = {emitter + "5"}},
      {.type = 16, .effects = {emitter + "5"}},
      {.type = 17, .effects = {emitter + "5"}},
      {.type = 24, .effects = {emitter + "2"}},
      {.type = 25, .ground = 0},
      {.type = 6, .effects = {"2ecc20 18 0"}, .log = {"flash " + hit + " 0"}},
      {.type = 6, .volume = false},
      {.type = 7, .ground = 0, .volume = false, .effects = {"2ec510 23 10"},
       .log = {"spray 0 (7 14 21 1) (0 0 0 0) shake 1"}},
      {.type = 8, .effects = {"2ec510 23 10"}, .log = {"spray 1 (7 14 21 1) (0 0 2 0) shake 1"}},
      {.type = 21, .effects = {"2ec510 23 10"}, .log = {"spray 2 (17 34 51 1) (0 0 2 0) shake 1"}},
      {.type = 20, .effects = {"2ec510 23 10"}, .log = {"spray 2 (14 28 42 1) (0 0 2 0) shake 1"}},
      {.type = 14, .effects = {"2ec510 23 10"}, .log = {"spray 3 (7 14 21 1) (0 0 2 0) shake 1"}},
      {.type = 10, .effects = {"2ec6d0 1 3"}, .log = {"impact 0 " + hit + " (-0 -0 -0.09 0)"}, .lights = {3}},
      {.type = 11, .effects = {"2ec6d0 1 4"}, .log = {"impact 1 " + hit + " (-0 -0 -0.09 0)"}, .lights = {4}},
      {.type = 12, .effects = {"2ec6d0 1 5"}, .log = {"impact 2 " + hit + " (-0 -0 -0.09 0)"}, .lights = {5}},
      {.type = 13, .effects = {"2ec6d0 1 5"}, .log = {"impact 3 " + hit + " (-0 -0 -0.09 0)"}, .lights = {5}},
      {.type = 13, .volume = false},
      {.type = 22, .request = 0xc001},
      {.type = 23, .request = 0x1c001},
      {.type = 26, .request = 0x14001},
      {.type = 27, .request = 0x18001},
      {.type = 28, .effects = big, .log = big_log},
      {.type = 28, .volume = false},
  };
  // Types 30 and -1 make nothing, and emitters need ground 1. Without the hit volume, types 6, 13
  // and 28 make nothing, and type 7's spray gets a zero direction. Sprays stand on bones (7, 14
  // and 17 at (i, 2i, 3i)), while impacts stand at the hit point, facing back along the hit
  // direction.
  for (const Case& c : cases) {
    const Chara ch = MakeChara(20, c.ground, c.volume);
    // The request word is reset to 0x1c001 before each case, so a change shows only for this type.
    Guest_WriteU32(ch.body + 0x18, 0x1c001);
    {
      // Output is captured because some types print while spawning.
      CaptureOutput quiet;
      Effects_AddCombat(ch.chara, c.type);
    }
    EXPECT_EQ(Shapes(), c.effects) << c.type;
    EXPECT_EQ(g_log, c.log) << c.type;
    EXPECT_EQ(Guest_ReadU32(ch.body + 0x18), c.request) << c.type;
    std::vector<std::int32_t> lights;
    for (const PointLight& l : Lights_List()) {
      lights.push_back(l.frames_left);
      EXPECT_EQ(l.flags, 9);
      // Every light sits at x 5, the hit position.
      EXPECT_EQ(l.position[0], 5.0f);
    }
    EXPECT_EQ(lights, c.lights) << c.type;
    Forget();
  }
}

TEST_F(Spawners, BurstsStandOnTheirBonesAndShareOneBuffer) {
  // Each burst carries this direction at +0x20.
  PutVector(effects::kBurstDirection, 0, 1, 0, 1);
  const Chara ch = MakeChara();
  Effects_AddCombat(ch.chara, 17);  // between bones 4 and 1
  Effects_AddCombat(ch.chara, 0);   // bone 3
  const std::vector<GuestAddr> live = Live();
  ASSERT_EQ(live.size(), 2u);
  // Both bursts point into one buffer: its position at the start and its direction 16 bytes on.
  const GuestAddr buffer = Guest_ReadU32(live[0] + 0x30);
  for (GuestAddr e : live) {
    EXPECT_EQ(Guest_ReadU32(e + 0x30), buffer);
    EXPECT_EQ(Guest_ReadU32(e + 0x34), buffer + 16);
    EXPECT_EQ(Guest_ReadU16(e + 0x38), 0);
    EXPECT_EQ(Guest_ReadU16(e + 0x3c), 1);
    EXPECT_EQ(Guest_ReadU8(e + 0x3e), 2);
    // +0x3a holds the burst's frames as a 16-bit value.
    EXPECT_EQ(Guest_ReadU16(e + 0x3a), static_cast<std::uint16_t>(Guest_ReadI32(e + 4)));
    EXPECT_EQ(Vec(e + 0x20), "(0 1 0 1)");
  }
  // Halfway between bone 4 at (4 8 12) and bone 1 at (1 2 3) is (2.5 5 7.5).
  EXPECT_EQ(Vec(live[0] + 0x10), "(2.5 5 7.5 1)");
  EXPECT_EQ(Vec(live[1] + 0x10), "(3 6 9 1)");
  EXPECT_EQ(Vec(buffer), "(3 6 9 1)");  // the last burst's
  EXPECT_EQ(Vec(buffer + 16), "(0 1 0 1)");
}

TEST_F(Spawners, RingFollowsTheInputGrade) {
  struct Case {
    std::int32_t grade, size_class;
    std::vector<std::int32_t> light_frames;
  } cases[] = {{-1, 0, {}}, {0, 0, {6}}, {1, 1, {8}}, {2, 2, {10}}, {3, 2, {}}};
  for (const Case& c : cases) {
    const Chara ch = MakeChara();
    // Type 29 reads the grade from body +0x8c.
    Guest_WriteI32(ch.body + 0x8c, c.grade);
    Effects_AddCombat(ch.chara, 29);
    ASSERT_EQ(Shapes(), (std::vector<std::string>{"2ed900 1 6"})) << c.grade;
    const GuestAddr ring = Live()[0];
    // The ring stands at the hit point.
    EXPECT_EQ(Vec(ring + 0x10), "(5 6 7 1)");
    EXPECT_EQ(Guest_ReadI32(ring + 0x20), c.size_class) << c.grade;
    std::vector<std::int32_t> frames;
    for (const PointLight& l : Lights_List()) {
      frames.push_back(l.frames_left);
      EXPECT_EQ(l.colour[2], 0.0f);
    }
    EXPECT_EQ(frames, c.light_frames) << c.grade;
    Forget();
  }
}

TEST_F(Spawners, CharacterPointersAndBonesAreUsedOnlyWhenThere) {
  // A status word and a volume word that lead outside guest memory, and a
  // skeleton of four bones: bursts stand at bone 3, bone 7 reads as zero,
  // the volume's effects are skipped.
  Chara ch = MakeChara(4);
  Effects_AddCombat(ch.chara, 0);
  {
    CaptureOutput quiet;
    Effects_AddCombat(ch.chara, 9);
  }
  ASSERT_EQ(Live().size(), 2u);
  EXPECT_EQ(Vec(Live()[0] + 0x10), "(3 6 9 1)");
  // Bone 7 does not exist in a skeleton of four bones, so the spray's position reads as zeros,
  // while its direction still comes from the volume.
  EXPECT_EQ(g_log, (std::vector<std::string>{"spray 2 (0 0 0 0) (0 0 2 0) shake 1"}));
  Forget();

  Guest_WriteU32(ch.chara + 0x198, 0xfffffff0u);
  Guest_WriteU32(ch.chara + 0x1a4, 0xfffffff0u);
  Guest_WriteU32(ch.chara + 0x1a0, 0xfffffff0u);
  // With all three words unusable, only type 0 makes anything: its burst.
  for (std::int32_t type : {0, 6, 9, 10, 22, 28, 29}) Effects_AddCombat(ch.chara, type);
  EXPECT_EQ(Shapes(), (std::vector<std::string>{"2eafc0 26 2"}));  // the burst, at the origin
  EXPECT_EQ(Vec(Live()[0] + 0x10), "(0 0 0 0)");
  EXPECT_TRUE(g_log.empty());
  // A null character pointer makes nothing, and so does one outside guest memory.
  Effects_AddCombat(0, 0);
  Effects_AddCombat(0xfffffff0u, 0);
  EXPECT_EQ(Live().size(), 1u);
}

TEST_F(Spawners, SpraysSkipUnhurtAndDeadCharactersAndShakeOnlyForPlayers) {
  const float at[4] = {1, 2, 3, 1};
  struct Case {
    const char* what;
    std::int32_t id, no_damage;
    std::uint8_t posture;
    std::int32_t attacker;  // id of the last attacker's status; -1 none
    const char* shake;      // empty: no spray
  } cases[] = {
      {"player 1", 1, 0, 0, -1, "1"},
      {"no damage", 0, 1, 0, -1, ""},
      {"dead", 0, 0, 0x10, -1, ""},
      {"other posture bits", 0, 0, 0xef, -1, "1"},
      {"hit by a player", 7, 0, 0, 1, "1"},
      {"hit by another", 7, 0, 0, 2, "0"},
      {"no attacker", 7, 0, 0, -1, "0"},
  };
  for (const Case& c : cases) {
    const Chara ch = MakeChara();
    // Id 1 shakes; any other id shakes only when the last attacker's status has id 1.
    Guest_WriteI32(ch.chara + 0x84, c.id);
    // A nonzero no-damage word at status +0x10 stops the spray.
    Guest_WriteI32(ch.status + 0x10, c.no_damage);
    // The posture pointer at status +0xc8 leads to a byte whose 0x10 bit stops the spray; the
    // other bits (0xef) leave it alone.
    const GuestAddr posture = Guest_Addr(Guest_Alloc(16));
    Guest_WriteU8(posture, c.posture);
    Guest_WriteU32(ch.status + 0xc8, posture);
    if (c.attacker >= 0) {
      // The attacker's id is the first word of its status, which the character points to from
      // +0x1dc.
      const GuestAddr other = Guest_Addr(Guest_Alloc(224));
      Guest_WriteI32(other, c.attacker);
      Guest_WriteU32(ch.chara + 0x1dc, other);
    }
    Chara_AddSpray(ch.chara, at, 1);
    if (*c.shake == 0) {
      EXPECT_TRUE(Live().empty()) << c.what;
      EXPECT_TRUE(g_log.empty()) << c.what;
    } else {
      EXPECT_EQ(Shapes(), (std::vector<std::string>{"2ec510 23 10"})) << c.what;
      EXPECT_EQ(g_log, (std::vector<std::string>{"spray 1 (1 2 3 1) (0 0 2 0) shake " + std::string(c.shake)}))
          << c.what;
      EXPECT_EQ(Guest_ReadU32(Live()[0] + 0x8), effects::kSprayVtable);
    }
    Forget();
  }
}

TEST_F(Spawners, PoolsAndSpraysOfScriptsWithTheOptionOnAndOff) {
  const float at[4] = {1, 2, 3, 1}, up[4] = {0, 1, 0, 1}, dir[4] = {1, 0, 0, 0};
  const Chara ch = MakeChara();
  // CharEffect22 makes a pool at the given point with the given up vector; CharEffect23 makes a
  // spray with set-up word 3, facing dir, without shake.
  EXPECT_NE(Effects_AddCharEffect22(at, up), 0u);
  EXPECT_NE(Effects_AddCharEffect23(ch.status, dir), 0u);
  EXPECT_EQ(Shapes(), (std::vector<std::string>{"2eb0f0 22 120", "2ec510 23 10"}));
  const GuestAddr pool = Live()[0];
  EXPECT_EQ(Vec(pool + 0x10), "(1 2 3 1)");
  EXPECT_EQ(Vec(pool + 0x20), "(0 1 0 1)");
  EXPECT_EQ(Guest_ReadF32(pool + 0x30), 0.2f);
  // The pool's 120 frames are also stored at +0x34, with 0.2 at +0x30.
  EXPECT_EQ(Guest_ReadI32(pool + 0x34), 120);
  EXPECT_EQ(g_log, (std::vector<std::string>{"spray 3 (0 0 0 0) (1 0 0 0) shake 0"}));
  Forget();

  // Off: both are still appended, with no frames and nothing set up.
  Guest_WriteI32(options_ + 0xc, 0);  // pools and sprays off
  // With the option off, both still add an effect with 0 frames, and Chara_AddSpray does the same.
  Effects_AddCharEffect22(at, up);
  Effects_AddCharEffect23(ch.status, dir);
  Chara_AddSpray(ch.chara, at, 2);
  EXPECT_EQ(Shapes(), (std::vector<std::string>{"2eb0f0 22 0", "2ec510 23 0", "2ec510 23 0"}));
  EXPECT_EQ(Guest_ReadF32(Live()[0] + 0x30), 0.0f);
  EXPECT_TRUE(g_log.empty());
  EXPECT_TRUE(Lights_List().empty());
  {
    CaptureOutput quiet;  // the classes' Update is not there: they end now
    Effects_Update(manager_, 0);
  }
  // Effects with 0 frames are gone after one manager update.
  EXPECT_TRUE(Live().empty());
}

TEST_F(Spawners, AmbientSoundsAreNumberedByTheLiveCount) {
  // Each new ambient sound takes the count of live ambient sounds as its number: 0, then 1.
  EXPECT_EQ(Effects_AddEnvSound(manager_, 11, 8191, 90), 0);
  EXPECT_EQ(Effects_AddEnvSound(manager_, 12, 100, 30), 1);
  const GuestAddr second = Live()[1];
  EXPECT_EQ(Shapes(), (std::vector<std::string>{"2ed730 28 0", "2ed730 28 0"}));
  // From +0x10 the fields run period, sound, volume and number.
  EXPECT_EQ(Guest_ReadI32(second + 0x10), 30);
  EXPECT_EQ(Guest_ReadI32(second + 0x14), 12);
  EXPECT_EQ(Guest_ReadI32(second + 0x18), 100);
  EXPECT_EQ(Guest_ReadI32(second + 0x1c), 1);
  EXPECT_EQ(Effects_DelEnvSound(manager_, 0), 1);
  // Deleting sets the kind to 0; the effect stays in the list until its next update.
  EXPECT_EQ(Guest_ReadI32(Live()[0]), 0);  // ends at its next update
  // A number that was already deleted, or never given, returns 0.
  EXPECT_EQ(Effects_DelEnvSound(manager_, 0), 0);
  EXPECT_EQ(Effects_DelEnvSound(manager_, 5), 0);
  // Returns 1, since the deleted sound no longer counts.
  EXPECT_EQ(Effects_AddEnvSound(manager_, 13, 1, 1), 1);
  // A null manager makes nothing and deletes nothing.
  EXPECT_EQ(Effects_AddEnvSound(0, 13, 1, 1), 0);
  EXPECT_EQ(Effects_DelEnvSound(0, 0), 0);
}

TEST_F(Spawners, MapObjectsGlintAndShards) {
  const GuestAddr at = Guest_Addr(Guest_Alloc(16));
  PutVector(at, 4, 5, 6, 1);
  const Chara ch = MakeChara();
  Effects_AddCandleFlame(at);
  Effects_AddSmokeEmitter(at, 0);
  Effects_AddSmokeEmitter(at, 1);
  Effects_AddFirefly(at);
  Effects_AddPlacedSound(at, 60, 7, 1);
  Effects_AddTechniqueEffect(ch.status);
  // Status 0 makes no technique effect, so eight calls yield seven shapes.
  Effects_AddTechniqueEffect(0);
  Effects_AddShards(at);
  EXPECT_EQ(Shapes(), (std::vector<std::string>{"2ed770 1 0", "2ec770 1 60", "2ec770 1 5", "2ed8c0 1 0",
                                                "2ec490 1 0", "2eb0d0 24 30", "2ec8c0 1 0"}));
  const std::vector<GuestAddr> live = Live();
  // The candle, the first emitter, the firefly and the placed sound stand at the given point.
  for (std::size_t i : {0u, 1u, 3u, 4u}) EXPECT_EQ(Vec(live[i] + 0x10), "(4 5 6 1)") << i;
  // The second emitter, made with 1, holds 1 at both +0x20 and +0x24.
  EXPECT_EQ(Guest_ReadI32(live[2] + 0x20), 1);
  EXPECT_EQ(Guest_ReadI32(live[2] + 0x24), 1);
  EXPECT_EQ(Vec(live[3] + 0x20), "(4 5 6 1)");
  EXPECT_EQ(Guest_ReadU32(live[5] + 0x54), ch.status);
  EXPECT_EQ(Guest_ReadF32(live[5] + 0x50), 0.01f);
  EXPECT_EQ(Guest_ReadF32(live[5] + 0x10), 1.0f);
  EXPECT_EQ(Guest_ReadF32(live[5] + 0x24), 1.0f);
  // The placed sound starts from its own copy of the position, with period 60, sound 7 and flag 1.
  EXPECT_EQ(g_log, (std::vector<std::string>{"placed own 60 7 1", "shards (4 5 6 1)"}));

  // A position outside guest memory makes nothing.
  Forget();
  // Neither a null pointer nor this high one makes any effect.
  for (GuestAddr bad : {0u, 0xfffffff8u}) {
    Effects_AddCandleFlame(bad);
    Effects_AddSmokeEmitter(bad, 0);
    Effects_AddFirefly(bad);
    Effects_AddPlacedSound(bad, 1, 1, 1);
    Effects_AddShards(bad);
    Effects_AddCrateDebris(bad, 1.0f, 0);
  }
  EXPECT_TRUE(Live().empty());
}

TEST_F(Spawners, CrateDebrisDrawsItsRandomNumbersInOrder) {
  const GuestAddr at = Guest_Addr(Guest_Alloc(16));
  PutVector(at, 10, 1, 20, 1);
  // What the first dust puff and splinter draw.
  const std::int32_t frames = (Host_Rand() & 7) + 7;
  // These draws copy what the spawner takes first: dust frames (rand & 7) + 7 in 7 to 14, a random
  // unit offset, then splinter frames (rand & 31) + 15 in 15 to 46. The reset lets the spawner
  // repeat them.
  float r[4];
  Effect_RandomUnit(r);
  const std::int32_t splinter_frames = (Host_Rand() & 31) + 15;
  Host_ResetRand();

  Effects_AddCrateDebris(at, 2.0f, 1);
  const std::vector<GuestAddr> live = Live();
  // Ten dust puffs, each followed by a splinter.
  ASSERT_EQ(live.size(), 20u);
  for (std::size_t i = 0; i < 20; i += 2) {
    EXPECT_EQ(Guest_ReadU32(live[i] + 8), effects::kDustVtable);
    EXPECT_EQ(Guest_ReadU32(live[i + 1] + 8), effects::kSplinterVtable);
    const std::int32_t f = Guest_ReadI32(live[i] + 4);
    EXPECT_TRUE(f >= 7 && f <= 14) << f;
    EXPECT_EQ(Guest_ReadI32(live[i] + 0x34), f);
    EXPECT_EQ(Guest_ReadF32(live[i] + 0x30), 1.0f);
    EXPECT_EQ(Guest_ReadF32(live[i] + 0x14), 1.0f);  // no height change
    const std::int32_t s = Guest_ReadI32(live[i + 1] + 4);
    EXPECT_TRUE(s >= 15 && s <= 46) << s;
  }
  EXPECT_EQ(Guest_ReadI32(live[0] + 4), frames);
  // The dust is offset by half the random unit in x and z, and moves at 0.3 of that offset: 0.15 ×
  // r[0] in x and nothing in y.
  EXPECT_FLOAT_EQ(Guest_ReadF32(live[0] + 0x10), 10 + r[0] * 0.5f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(live[0] + 0x18), 20 + r[2] * 0.5f);
  EXPECT_FLOAT_EQ(Guest_ReadF32(live[0] + 0x20), r[0] * 0.5f * 0.3f);
  EXPECT_EQ(Guest_ReadF32(live[0] + 0x24), 0.0f);
  EXPECT_EQ(Guest_ReadI32(live[1] + 4), splinter_frames);
  // Each splinter starts at the crate position with model 1.
  EXPECT_EQ(g_log, Repeat("splinter (10 1 20 1) 1", 10));
}

TEST_F(Spawners, RandomUnitVectorsAreUnitOrZero) {
  for (int i = 0; i < 50; ++i) {
    float v[4];
    Effect_RandomUnit(v);
    EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0f, 1e-5f);
    EXPECT_EQ(v[3], 0.0f);
  }
  // The first three numbers of a fresh generator, in x, y, z order.
  Host_ResetRand();
  float raw[3];
  // Each raw component is (rand % 200 - 100) × 0.01, which lies in -1 to 0.99.
  for (float& c : raw) c = static_cast<float>(Host_Rand() % 200 - 100) * 0.01f;
  Host_ResetRand();
  float v[4];
  Effect_RandomUnit(v);
  const float len = std::sqrt(raw[0] * raw[0] + raw[1] * raw[1] + raw[2] * raw[2]);
  // Effect_RandomUnit normalises those three numbers to unit length.
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(v[i], raw[i] / len);
}

TEST_F(Spawners, AnExhaustedHeapMakesNothing) {
  const Chara ch = MakeChara();
  const GuestAddr at = Guest_Addr(Guest_Alloc(16));
  const float p[4] = {1, 2, 3, 1};
  // Every remaining block is taken, so each spawner's allocation fails.
  const std::vector<GuestAddr> taken = qmr::test::ExhaustGuestHeap();
  CaptureOutput quiet;  // the heap says it is exhausted
  // Types 0 to 29 are tried.
  for (std::int32_t type = 0; type < 30; ++type) Effects_AddCombat(ch.chara, type);
  Effects_AddParticleBurst(0, p);
  Effects_AddTechniqueEffect(ch.status);
  Effects_AddShards(at);
  Effects_AddCrateDebris(at, 1.0f, 0);
  Effects_AddCandleFlame(at);
  Effects_AddSmokeEmitter(at, 0);
  Effects_AddFirefly(at);
  Effects_AddPlacedSound(at, 1, 1, 1);
  EXPECT_EQ(Effects_AddCharEffect22(p, p), 0u);
  EXPECT_EQ(Effects_AddCharEffect23(ch.status, p), 0u);
  EXPECT_EQ(Effects_AddEnvSound(manager_, 1, 1, 1), 0);
  EXPECT_TRUE(Live().empty());
  EXPECT_TRUE(g_log.empty());
  qmr::test::ReleaseGuestHeap(taken);

  // With the heap back the burst buffer is made on the next burst.
  Effects_AddParticleBurst(1, p);
  // No burst buffer was made while the heap was full; this burst makes one and stores its position
  // there.
  ASSERT_EQ(Live().size(), 1u);
  EXPECT_EQ(Vec(Guest_ReadU32(Live()[0] + 0x30)), "(1 2 3 1)");
}

}  // namespace
